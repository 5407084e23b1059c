#pragma once

#include "playback/MediaStatus.h"
#include "settings/Preferences.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class EngineScriptSink;
class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;
class QWebFrame;
class QWebView;
class BridgeHost;

class VideoEventFilter;

namespace VelDataBase {
class MediaPlayer;
}
namespace hark {
class ListeningEngine;
}

// The object the page scripts call: one per page host. Its role (main, data
// or paragraph page), given by the host that makes it, decides the script
// name it is published under ("WebApi", "ListenApi", "ParagraphApi"). The
// slots are split across files by concern.
class WebApi : public QObject
{
    Q_OBJECT
public:
    enum class Role
    {
        Main,
        Data,
        Paragraph,
        None
    };

    WebApi(QWebView* view, Role role);
    ~WebApi() override;

    Role role() const { return m_role; }
    // Publishes this object in the view's frame, again on every new document.
    void attachToView(QWebView* view);

    // The window this bridge calls back into; set by the shell.
    void setHost(BridgeHost* host) { m_host = host; }
    void setParagraphWindow(QWidget* paragraph) { m_paragraph = paragraph; }
    // The main bridge pushes the preferences to the pages whenever they change.
    void setPreferences(hark::Preferences* preferences);
    // The current preference words (empty when no preferences were given).
    hark::PreferenceValues preferenceValues() const;

    // Sends the preferences to the main page and the paragraph page.
    static void pushSettings(const hark::PreferenceValues& values);

    // Process-wide page frames, data manager and main page ready flag.
    static QWebFrame* mainFrame();
    static QWebFrame* dataFrame();
    static QWebFrame* paragraphFrame();
    static QNetworkAccessManager* dataNetworkManager();
    static bool mainPageReady();

    int volume() const { return m_volume; }
    QString userInfo() const { return m_userInfo; }
    QString repeatState() const { return m_repeatState; }
    QString pageMode() const { return m_pageMode; }

    // Playback: the engine that keeps the article's timeline, the player
    // (null until the first initPlay) and the shortcut filter made with it.
    hark::ListeningEngine* listeningEngine() const { return m_engine; }
    VelDataBase::MediaPlayer* mediaPlayer() const { return m_playManager; }
    VideoEventFilter* videoEventFilter() const { return m_videoEventFilter; }
    bool videoMode() const { return m_videoMode; }
    // Makes the player of the first initPlay (the play manager by default).
    using MediaPlayerFactory = std::function<VelDataBase::MediaPlayer*()>;
    static void setMediaPlayerFactory(MediaPlayerFactory factory);

    // Lays the video surface over the page's video rectangle, or over the
    // whole window in full screen; the central layout calls it on every pass.
    void updateVideoFrame();

public slots:
    void openBrowser(const QString& param);
    void showInfo(const QString& info);
    void setSetDialog();
    void captureWord(const QString& url);
    void pageLoaded(const QString& frame);
    void setHtmlPage(const QString& htmlData, const QString& titleName);
    void setParagaraph(const QString& type, const QString& paragraph);
    void setPrintAble(bool able);

    void setDownloadingList(const QVariantMap& articleList);
    void downloadArticle(const QString& articleData);
    void downloadChannel(const QString& channelData);
    void updateArticleData(const QString& articleId, const QString& articleData);
    void downloadFinished(const QString& articleId);
    void setDownloadChannel(const QString& data);
    void setDownloadArticle(const QString& data, const QString& downloadState);
    void deleteChannelData(const QString& channelId);
    void setDeleteArticleId(const QString& articleId);
    void historyLoaded();
    void delDownloadArticleId(const QString& articleId);
    void getDataFinished(const QString& type);

    void deleteArticleData(const QString& articleId, const QString& channelId);
    void deleteDiskArticleData(const QString& articleId);
    QString getFileContent(const QString& articleId, const QString& fileType);
    void saveExportFile(const QString& srouce, const QString& fileName);

    void gotoLocal(const QString& channelId, const QString& articleId);
    void saveData(const QString& key, const QString& value);
    void gotoOnline();
    void getZipDir();
    void resetMedia();

    void initPlay(const QString& src, const QString& type, const QList<int>& startTime,
                  const QString& mediaType);
    void initPlay(const QString& src, const QString& type, const QList<int>& startTime);
    void setFmId(const QString& fmArticleId);

    void setState(const QString& stateName, const QString& state);
    void cancelPlay();
    void positionChanged(qlonglong position);
    void play(qlonglong position = -1);
    void pause();
    void setClickState(const QString& state);
    void setVolume(int volume);
    void setLoadPositionState(const QString& loadPositionState);
    void loadPosition(int position);
    void setDictationIndex(int index);
    void setFillwordIndex(int index);
    void fillwordSuccessAction();
    void setPlayIndex(int index);
    void setTranslationState(const QString& translationState);
    void setDesktopState(const QString& desktopState);
    void jumpToNextSentence();
    void jumpToPreviousSentence();
    void paragraphFillwordSuccess();

    void queryState(const QString& type);
    void paraSetState(const QString& type, const QString& state);
    void setHideDisplayTipIndex(const QString& index);
    void setDragState(const QString& state);

    void raiseVideoFrame();
    void lowerVideoFrame();
    void setVideoFullscreen(const QString& state);
    void exitVideoFullscreen();

    // The service's addresses for the page's own requests, as a JSON object
    // {"api": "http://host[:port]", "apiTls": "https://host[:port]"}.
    QString serviceHosts();

signals:
    // The paragraph page's drag handle: "start" or "end", as the page sent it.
    void dragStateChanged(const QString& state);

private slots:
    void attachMainObject();
    void attachDataObject();
    void attachParagraphObject();

    void reportDownloadProgress(const QString& articleId, qint64 received, qint64 total,
                                const QString& kind);

    void durationChanged(qlonglong duration);
    void mediaStatusChanged(VelDataBase::MediaStatus mediaStatus);

private:
    // The relay of pageLoaded, once the data page can be read.
    void answerAnnouncement(const QString& frame);
    static void setMainPageReady(bool ready);
    // The download pipeline on the data page's request layer.
    void attachDownloads(QNetworkAccessManager* manager);
    // Centre of the main window, for the info box; found from any bridge.
    QWidget* findMainWindow() const;
    void createMediaPlayer();

    Role m_role = Role::None;
    QPointer<hark::Preferences> m_preferences;
    int m_volume = 0;
    QString m_userInfo;
    QString m_repeatState;
    BridgeHost* m_host = nullptr;
    VelDataBase::MediaPlayer* m_playManager = nullptr;
    QPointer<QWidget> m_paragraph;
    QString m_pageMode;
    QMessageBox* m_infoBox = nullptr;
    QPointer<QWebView> m_view;
    QPointer<QWebFrame> m_ownFrame;

    std::unique_ptr<EngineScriptSink> m_scriptSink;
    hark::ListeningEngine* m_engine = nullptr;
    VideoEventFilter* m_videoEventFilter = nullptr;
    bool m_videoMode = false;
    int m_placementNudge = 0;
    // Tells a late redirect answer for an earlier article from the current one.
    quint64 m_articleSerial = 0;
};
