/*
 * Reads catalogue.json once and turns it into ready-to-send compact JSON texts: the channel list,
 * one text per channel with its article summaries, and a full record and a sentence-data record
 * per article. It also keeps each article's file locations, the user list and the update note.
 * Articles are read before channels because each channel's article list is assembled from the
 * summaries built in the article pass. After load, the lookups below are a map find or a linear
 * user scan, returning a copy or a pointer into the stored data.
 */
#include "Catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hark::service {

namespace {

// Serialises without whitespace; each text is built once here and later sent as it is.
std::string compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

QString str(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// error must point somewhere, since both failure paths write through it unchecked. load keeps what
// earlier calls stored: users are appended and map entries replaced per key, so calling it twice
// lists each user twice.
bool Catalogue::load(const std::string& contentDir, const std::string& httpBase,
                     const std::string& httpsBase, std::string* error)
{
    contentDir_ = contentDir;
    QFile file(str(contentDir + "/catalogue.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + file.fileName().toStdString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Fails both on a parse error and on valid JSON whose top level is not an object.
    if (!doc.isObject()) {
        *error = "catalogue.json: " + parseError.errorString().toStdString();
        return false;
    }
    const QJsonObject root = doc.object();
    const QString http = str(httpBase);
    const QString https = str(httpsBase);

    const QJsonObject update = root.value("update").toObject();
    // Without an update object the UpdateInfo defaults stay; with one, each missing field becomes
    // an empty string.
    if (!update.isEmpty()) {
        update_.version = update.value("version").toString().toStdString();
        update_.publishDate = update.value("publish_date").toString().toStdString();
        update_.info = update.value("info").toString().toStdString();
    }
    // Missing user fields become empty strings, and duplicate usernames are all kept; findUser
    // returns the first.
    for (const QJsonValue& u : root.value("users").toArray()) {
        const QJsonObject o = u.toObject();
        users_.push_back({o.value("username").toString().toStdString(),
                          o.value("password").toString().toStdString(),
                          o.value("userid").toString().toStdString(),
                          o.value("name").toString().toStdString()});
    }

    // Articles: summary for channel lists, full record, sentence data.
    std::map<QString, QJsonObject> summaries;
    for (const QJsonValue& a : root.value("articles").toArray()) {
        const QJsonObject src = a.toObject();
        // A repeated uuid overwrites the earlier article in every map, and a missing one is stored
        // under the empty key.
        const QString id = src.value("uuid").toString();
        // Any media_type other than "video", including none, is treated as audio.
        const bool video = src.value("media_type").toString() == "video";
        const QString ext = video ? "mp4" : "mp3";

        ArticleFiles f;
        f.uuid = id.toStdString();
        f.mediaPath = contentDir + "/" + src.value("media_file").toString().toStdString();
        f.mediaType = video ? "video/mp4" : "audio/mpeg";
        f.mediaExt = ext.toStdString();
        f.archivePath = contentDir + "/" + src.value("archive_file").toString().toStdString();
        f.mediaRedirect = src.value("media_redirect").toBool();
        f.archiveRedirect = src.value("archive_redirect").toBool();
        files_[f.uuid] = f;

        const QString thumb = http + "/" + src.value("thumbnail").toString();
        const QString picture = http + "/" + src.value("picture").toString();
        // For id abc as audio this gives <http>/media/abc.mp3; with media_redirect set it gives
        // <http>/media/redirect/abc instead.
        const QString mediaUrl =
            f.mediaRedirect ? http + "/media/redirect/" + id : http + "/media/" + id + "." + ext;
        QJsonObject s;
        s["uuid"] = id;
        s["channel_id"] = src.value("channel_id");
        s["title"] = src.value("title");
        s["title_zh"] = src.value("title_zh");
        s["level"] = src.value("level");
        s["media_type"] = video ? "video" : "audio";
        s["play_media_type"] = video ? "4" : "";
        s["media_url"] = mediaUrl;
        // Some articles leave thumbnail_url empty so the fallback field is used.
        const bool fallbackOnly = src.value("thumbnail_field").toString() == "image_url_thumbnail";
        s["thumbnail_url"] = fallbackOnly ? QString() : thumb;
        s["image_url_thumbnail"] = thumb;
        s["image_url"] = picture;
        s["duration_ms"] = src.value("duration_ms");
        // Counts the entries of the sentences array, giving 0 when the array is absent.
        s["sentence_count"] = src.value("sentences").toArray().size();
        summaries[id] = s;

        // Collects each sentence's start value in order, so start_times lines up index by index
        // with sentences.
        QJsonArray starts;
        for (const QJsonValue& sentence : src.value("sentences").toArray())
            starts.append(sentence.toObject().value("start"));

        // The full record starts as a copy of the summary, so both agree on the shared fields
        // before the addresses and sentence data are added.
        QJsonObject full = s;
        full["sentences"] = src.value("sentences");
        full["start_times"] = starts;
        full["words"] = src.value("words");
        full["archive_url"] = http + "/api/v4/hark/archive/" + id + "?type=0";
        full["media_api_url"] = http + "/api/v3/media/Mp3/" + id;
        full["sentence_url"] = http + "/api/v4/hark/sentence/" + id;
        full["sentence_tls_url"] = https + "/api/v4/hark/sentence/" + id;
        articleJson_[f.uuid] = compact(full);

        // The sentence record repeats the article's descriptive fields alongside timings and
        // words, but carries no addresses.
        QJsonObject data;
        data["uuid"] = id;
        data["title"] = src.value("title");
        data["title_zh"] = src.value("title_zh");
        data["level"] = src.value("level");
        data["media_type"] = s["media_type"];
        data["duration_ms"] = src.value("duration_ms");
        data["start_times"] = starts;
        data["sentences"] = src.value("sentences");
        data["words"] = src.value("words");
        sentenceJson_[f.uuid] = compact(data);
    }

    QJsonArray channelList;
    for (const QJsonValue& c : root.value("channels").toArray()) {
        const QJsonObject src = c.toObject();
        const QString id = src.value("id").toString();
        const QString thumb = http + "/" + src.value("thumbnail").toString();
        QJsonObject ch;
        ch["id"] = id;
        ch["uuid"] = id;
        ch["title"] = src.value("title");
        ch["title_zh"] = src.value("title_zh");
        ch["description"] = src.value("description");
        ch["level"] = src.value("level");
        ch["thumbnail_url"] = thumb;
        ch["image_url_thumbnail"] = thumb;
        QJsonArray articles;
        // Channels name articles by uuid. Ids with no article in the catalogue are skipped, so
        // article_count counts only the ones found.
        for (const QJsonValue& a : src.value("articles").toArray()) {
            const auto it = summaries.find(a.toString());
            if (it != summaries.end())
                articles.append(it->second);
        }
        ch["article_count"] = articles.size();
        // The list entry carries no articles; only the per-channel text stored below includes
        // them.
        channelList.append(ch);
        QJsonObject withArticles = ch;
        withArticles["articles"] = articles;
        channelJson_[id.toStdString()] = compact(withArticles);
    }
    QJsonObject channels;
    channels["channels"] = channelList;
    channelsJson_ = compact(channels);
    return true;
}

std::optional<std::string> Catalogue::channelJson(const std::string& id) const
{
    const auto it = channelJson_.find(id);
    // Returns a copy of the stored text, or std::nullopt when the id is unknown.
    return it == channelJson_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> Catalogue::articleJson(const std::string& uuid) const
{
    const auto it = articleJson_.find(uuid);
    return it == articleJson_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> Catalogue::sentenceJson(const std::string& uuid) const
{
    const auto it = sentenceJson_.find(uuid);
    return it == sentenceJson_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

const ArticleFiles* Catalogue::files(const std::string& uuid) const
{
    const auto it = files_.find(uuid);
    // Points into files_ rather than returning a copy.
    return it == files_.end() ? nullptr : &it->second;
}

const User* Catalogue::findUser(const std::string& username) const
{
    // Linear scan; when names repeat, the first user wins.
    for (const User& u : users_)
        if (u.username == username)
            return &u;
    return nullptr;
}

const User* Catalogue::findUserById(const std::string& userid) const
{
    for (const User& u : users_)
        if (u.userid == userid)
            return &u;
    return nullptr;
}

// The suffix test is case-sensitive, so photo.JPG falls through to application/octet-stream.
std::string contentTypeFor(const std::string& path)
{
    auto ends = [&](const char* ext) {
        const std::string e(ext);
        // The size check comes first, so the offset path.size() - e.size() cannot wrap for paths
        // shorter than the extension.
        return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".png"))
        return "image/png";
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    if (ends(".mp3"))
        return "audio/mpeg";
    if (ends(".mp4"))
        return "video/mp4";
    if (ends(".zip"))
        return "application/zip";
    if (ends(".sh"))
        return "application/x-sh";
    if (ends(".json"))
        return "application/json; charset=utf-8";
    return "application/octet-stream";
}

} // namespace hark::service
