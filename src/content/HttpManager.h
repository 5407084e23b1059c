#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The program's own HTTP client for work outside the pages: the update check,
// one redirect step, the installer download. Its requests carry the two agent
// headers but never the Authorization header nor the pages' cookies.
class HttpManager : public QObject
{
    Q_OBJECT
public:
    enum NetwordReplyType
    {
        Finished = 0,
        Error = 1,
        Timeout = 2
    };
    Q_ENUM(NetwordReplyType)

    using ReplyCallback = std::function<void(QNetworkReply*, NetwordReplyType)>;
    using ResultCallback = std::function<void(bool, QString)>;
    using ProgressCallback = std::function<void(long long received, long long total)>;

    // The one instance (GUI thread only); never destroyed.
    static HttpManager* instance();

    // https://<api TLS host><path>, the agent headers, TLS verified.
    void prepareRequest(const QString& path, QNetworkRequest& request) const;

    // GET with the request time limit. The callback gets each reply event;
    // the reply lives until the limit passes, so callbacks must not free it.
    void get(const QString& path, ReplyCallback callback);

    // (true, body) when the service describes an update; (false, "") for
    // "no update", any other status, an error or the time limit. Once.
    void checkUpdate(ResultCallback callback);

    // HEAD; (true, target) for a 301 or 302, else (false, url).
    void resolveRedirect(const QString& url, ResultCallback callback);

    // Downloads into savePath + ".tmp" and renames it into place only when the
    // transfer is complete and the status is 2xx. finished gets (true,
    // savePath), or (false, message) with any earlier file left untouched.
    // A cancelled download reports nothing.
    void downloadFile(const QString& url, const QString& savePath, ProgressCallback progress,
                      ResultCallback finished);

    int requestTimeLimit() const { return m_timeLimitMs; }

    // The manager of its own (tests check it stays apart from the pages').
    QNetworkAccessManager* networkManager() const { return m_manager; }

public slots:
    // Stops the running download now and removes its temporary file.
    void cancelDownload();

private:
    HttpManager();

    struct Download;
    void startTransfer(const std::shared_ptr<Download>& download, const QString& url);
    void stopDownload(const std::shared_ptr<Download>& download);

    QNetworkAccessManager* m_manager = nullptr;
    int m_timeLimitMs = 5000;
    std::shared_ptr<Download> m_active;
};
