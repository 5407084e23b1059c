#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Stands in for the bridge in a page under test: it has the slots the pages
// call and notes every call as "name(arg, arg)", so a test can see exactly
// what a page asked of the native side. serviceHosts answers with the hosts
// the test gives.
class PageBridgeRecorder : public QObject
{
    Q_OBJECT
public:
    explicit PageBridgeRecorder(QObject* parent = nullptr) : QObject(parent) {}

    // Returned unchanged by serviceHosts; it is empty until the test fills it, and the page gets
    // that empty text.
    QString hostsJson;
    // Grows for the life of the object. Tests clear it directly so that only the calls made
    // afterwards are counted.
    QStringList calls;
    // Set by setHtmlPage; each call replaces the HTML and title kept from the one before.
    QString printHtml;
    QString printTitle;

    // The calls whose name is name, in order.
    QStringList callsNamed(const QString& name) const;

public slots:
    QString serviceHosts() { return hostsJson; }
    void pageLoaded(const QString& frame) { note("pageLoaded", {frame}); }
    void saveData(const QString& key, const QString& value) { note("saveData", {key, value}); }
    void setHtmlPage(const QString& htmlData, const QString& titleName);
    // A bool is noted through QVariant's text, so a false argument records "setPrintAble(false)".
    void setPrintAble(bool able) { note("setPrintAble", {able}); }
    void initPlay(const QString& src, const QString& type, const QVariantList& startTime,
                  const QString& mediaType);
    void setState(const QString& name, const QString& state) { note("setState", {name, state}); }
    // With no position the default null QVariant is noted as empty text, so the recorded line is
    // "play()".
    void play(const QVariant& position = QVariant()) { note("play", {position}); }
    void pause() { note("pause", {}); }
    // Integer arguments are noted as decimal text, for example "setVolume(80)".
    void setVolume(int volume) { note("setVolume", {volume}); }
    void setClickState(const QString& state) { note("setClickState", {state}); }
    void setLoadPositionState(const QString& state) { note("setLoadPositionState", {state}); }
    void loadPosition(int position) { note("loadPosition", {position}); }
    void setDictationIndex(int index) { note("setDictationIndex", {index}); }
    void setFillwordIndex(int index) { note("setFillwordIndex", {index}); }
    void fillwordSuccessAction() { note("fillwordSuccessAction", {}); }
    void setTranslationState(const QString& state) { note("setTranslationState", {state}); }
    void setDesktopState(const QString& state) { note("setDesktopState", {state}); }
    void setParagaraph(const QString& type, const QString& text)
    {
        note("setParagaraph", {type, text});
    }
    void cancelPlay() { note("cancelPlay", {}); }
    void resetMedia() { note("resetMedia", {}); }
    void gotoLocal(const QString& channelId, const QString& articleId)
    {
        note("gotoLocal", {channelId, articleId});
    }
    void gotoOnline() { note("gotoOnline", {}); }
    void getZipDir() { note("getZipDir", {}); }
    void setVideoFullscreen(const QString& state) { note("setVideoFullscreen", {state}); }
    void downloadArticle(const QString& data) { note("downloadArticle", {data}); }
    void downloadChannel(const QString& data) { note("downloadChannel", {data}); }
    // Only the fact of the call is kept; the map's contents are not recorded.
    void setDownloadingList(const QVariantMap&) { note("setDownloadingList", {}); }
    // When the channel id is left out, an empty trailing argument is recorded, as in
    // "deleteArticleData(a1, )".
    void deleteArticleData(const QString& id, const QString& channelId = QString())
    {
        note("deleteArticleData", {id, channelId});
    }
    void setDeleteArticleId(const QString& id) { note("setDeleteArticleId", {id}); }
    void delDownloadArticleId(const QString& id) { note("delDownloadArticleId", {id}); }
    void historyLoaded() { note("historyLoaded", {}); }
    void setPlayIndex(int index) { note("setPlayIndex", {index}); }
    // The offline page reads an article's stored files; this stand-in has none.
    QString getFileContent(const QString& id, const QString& kind = QString())
    {
        note("getFileContent", {id, kind});
        // The page receives this literal text in place of any file content.
        return QStringLiteral("error");
    }
    void paraSetState(const QString& type, const QString& state)
    {
        note("paraSetState", {type, state});
    }
    void queryState(const QString& type) { note("queryState", {type}); }
    void setDragState(const QString& state) { note("setDragState", {state}); }
    void setHideDisplayTipIndex(const QString& index) { note("setHideDisplayTipIndex", {index}); }
    void paragraphFillwordSuccess() { note("paragraphFillwordSuccess", {}); }
    void saveExportFile(const QString& source, const QString& name)
    {
        note("saveExportFile", {source, name});
    }
    void setSetDialog() { note("setSetDialog", {}); }
    void openBrowser(const QString& url) { note("openBrowser", {url}); }
    void showInfo(const QString& info) { note("showInfo", {info}); }

private:
    // Every recording slot goes through here, so the format of calls is decided in this one place.
    void note(const QString& name, const QVariantList& args);
};
