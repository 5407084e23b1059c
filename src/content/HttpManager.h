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

    // Which addresses a download may fetch from, its one redirect included.
    enum class Transport
    {
        HttpOrHttps, // never file:, data: or any other scheme
        HttpsOnly    // code we are going to run: verified TLS all the way
    };

    // Longest answer of a timed GET; a longer one is cut off as an error.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    // The one instance (GUI thread only); never destroyed.
    static HttpManager* instance();

    // https://<api TLS host><path>, the agent headers, TLS verified.
    void prepareRequest(const QString& path, QNetworkRequest& request) const;

    // GET with the request time limit. The callback gets each reply event;
    // the reply lives until the limit passes, so callbacks must not free it.
    // An answer longer than kMaxAnswerBytes is aborted and reported as Error.
    void get(const QString& path, ReplyCallback callback);

    // (true, body) when the service describes an update; (false, "") for
    // "no update", any other status, an error or the time limit. Once.
    void checkUpdate(ResultCallback callback);

    // HEAD; (true, target) for a 301 or 302, else (false, url). A HEAD that
    // gets no answer within the idle limit counts as one without redirect.
    void resolveRedirect(const QString& url, ResultCallback callback);

    // Downloads into savePath + ".tmp" and renames it into place only when the
    // whole file has arrived: status 200 (or another 2xx with its declared
    // length), every announced byte, no content encoding. finished gets
    // (true, savePath), or (false, message) with any earlier file left
    // untouched; so does an address or redirect that breaks `transport`, and
    // a transfer that receives nothing for the idle limit. A cancelled
    // download reports nothing.
    void downloadFile(const QString& url, const QString& savePath, ProgressCallback progress,
                      ResultCallback finished, Transport transport = Transport::HttpOrHttps);

    // Whether `url` is an address that `transport` lets a download fetch;
    // addressProblem says why not (empty when it may).
    static bool isAllowedAddress(const QString& url, Transport transport);
    static QString addressProblem(const QString& url, Transport transport);

    int requestTimeLimit() const { return m_timeLimitMs; }

    // How long a download (or its redirect look-up) may receive nothing
    // before it fails; 30 s. Tests shorten it.
    int idleTimeLimit() const { return m_idleLimitMs; }
    void setIdleTimeLimit(int ms) { m_idleLimitMs = ms; }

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
    void failDownload(const std::shared_ptr<Download>& download, const QString& message);

    QNetworkAccessManager* m_manager = nullptr;
    int m_timeLimitMs = 5000;
    int m_idleLimitMs = 30000;
    std::shared_ptr<Download> m_active;
};
