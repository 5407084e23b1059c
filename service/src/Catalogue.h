#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The generated content as the service answers it: channel and article JSON
// texts prepared once at start, plus where each article's files are.
namespace hark::service {

struct ArticleFiles
{
    std::string uuid;
    std::string mediaPath; // absolute path of the .mp3 / .mp4
    std::string mediaType; // "audio/mpeg" or "video/mp4"
    std::string mediaExt;  // "mp3" or "mp4"
    std::string archivePath;
    bool mediaRedirect = false;   // media API names a redirecting address
    bool archiveRedirect = false; // archive API answers with a redirect to the .zip
};

struct User
{
    std::string username;
    std::string password;
    std::string userid;
    std::string name;
};

struct UpdateInfo
{
    std::string version = "3.5.0";
    std::string publishDate = "2024-05-20";
    std::string info = "Corrections et améliorations.";
};

class Catalogue
{
public:
    // Reads <contentDir>/catalogue.json. httpBase / httpsBase are the service's
    // own "http://127.0.0.1:N" and "https://127.0.0.1:M", put into addresses.
    bool load(const std::string& contentDir, const std::string& httpBase,
              const std::string& httpsBase, std::string* error);

    const std::string& channelsJson() const { return channelsJson_; }
    std::optional<std::string> channelJson(const std::string& id) const;
    std::optional<std::string> articleJson(const std::string& uuid) const;
    std::optional<std::string> sentenceJson(const std::string& uuid) const;
    const ArticleFiles* files(const std::string& uuid) const;
    const User* findUser(const std::string& username) const;
    const User* findUserById(const std::string& userid) const;
    const UpdateInfo& update() const { return update_; }
    std::string contentDir() const { return contentDir_; }
    size_t articleCount() const { return files_.size(); }

private:
    std::string contentDir_;
    std::string channelsJson_;
    std::map<std::string, std::string> channelJson_;
    std::map<std::string, std::string> articleJson_;
    std::map<std::string, std::string> sentenceJson_;
    std::map<std::string, ArticleFiles> files_;
    std::vector<User> users_;
    UpdateInfo update_;
};

// Content type of a file served from the content folder, by extension.
std::string contentTypeFor(const std::string& path);

} // namespace hark::service
