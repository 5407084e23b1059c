#pragma once

#include <QJsonArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace hark::test {

// Runs the project's reference service (<build>/service/hark-service) on
// ephemeral ports of 127.0.0.1 for one test, with the generated content
// (<build>/content, generated first when missing). Stopped by the destructor.
//
//   ReferenceService service;
//   QVERIFY2(service.start(), qPrintable(service.errorString()));
//   service.exportEnvironment(); // HARK_API_HOST, HARK_API_TLS_HOST, HARK_EXTRA_CA
//   service.setFault("/api/v4/hark/sentence/*", "delay", {{"ms", 6000}});
//
// Control calls are plain blocking socket requests: they never spin the event
// loop, so they are safe to make from inside slots and lambdas of the test.
class ReferenceService : public QObject
{
    Q_OBJECT
public:
    explicit ReferenceService(QObject* parent = nullptr);
    ~ReferenceService() override;

    // Starts the service and waits for its port lines. extraArgs go to the
    // service's command line (e.g. "--no-verify", "--installer-size", "1000").
    bool start(const QStringList& extraArgs = {}, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    QString errorString() const { return error_; }

    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    QString httpHostPort() const;  // "127.0.0.1:N"
    QString httpsHostPort() const; // "127.0.0.1:M"
    QUrl baseUrl() const;          // http://127.0.0.1:N
    QUrl tlsBaseUrl() const;       // https://127.0.0.1:M
    QString caPath() const;        // the self-signed certificate (PEM) to trust
    QString contentDir() const { return contentDir_; }

    // Sets HARK_API_HOST, HARK_API_TLS_HOST and HARK_EXTRA_CA for this process.
    void exportEnvironment() const;

    // Faults by path (exact, or a prefix ending with "*"). kind: "delay" (ms),
    // "drop" (after = bytes sent before the close; default half), "status"
    // (code), "content-type" (type), "no-length" (ms
    // between chunks), "redirect-chain" (hops),
    // "encoded" (encoding = gzip|deflate whatever was asked, after = bytes of
    // it sent), "partial" (206 with the first `after` bytes), "stall" (after
    // bytes, then nothing for ms).
    // Every kind also takes times = how many requests it hits.
    bool setFault(const QString& path, const QString& kind, const QVariantMap& params = {});
    // Clears faults, the request log and update overrides; verification back on
    // (or to what the command line said).
    bool resetFaults();
    bool setVerify(bool on);
    // What the update check offers: version, and installer size in bytes
    // (0 = the generated script).
    bool setUpdate(const QString& version, qint64 installerSize = -1);
    // What the update answer says besides: the installer address (empty =
    // the service's own, on its https port) and notes of infoSize unbroken
    // characters (0 = the real notes). Hostile answers for the client.
    bool setUpdateAnswer(const QString& installerUrl, qint64 infoSize = 0);
    // The requests the service saw, oldest first (method, target, status,
    // articleId, authorization, user_agent, orlin_user_agent, verdict, ...).
    QJsonArray requests(bool clear = false);

    // A blocking GET to the service's plain port; returns the status (0 when
    // no answer) and fills body. For control calls and simple checks.
    int get(const QString& pathAndQuery, QByteArray* body = nullptr, int timeoutMs = 10000) const;

    static QString binaryPath();
    static QString defaultContentDir();
    // Runs service/generate.sh into dir when its catalogue is missing.
    static bool ensureContent(const QString& dir, QString* error);

private:
    bool control(const QString& pathAndQuery);

    QProcess process_;
    QString contentDir_;
    QString error_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

} // namespace hark::test
