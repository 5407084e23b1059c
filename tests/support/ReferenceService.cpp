/*
 * Starts and drives a local service process for tests, taking its binary and content directory
 * from environment variables or the build directory and generating the content first when its
 * catalogue is missing. `start` launches the service with both ports set to 0 and reads its
 * standard output until it reports the ports it bound. The URL, environment and control methods
 * are all built from those ports and the content directory. `get` speaks raw HTTP over a socket;
 * `control` and its wrappers turn any answer other than 200 into `error_`. `stop` zeroes the
 * ports, so `isRunning` and `get` report nothing afterwards.
 */
#include "ReferenceService.h"

#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>

namespace hark::test {

ReferenceService::ReferenceService(QObject* parent) : QObject(parent) {}

ReferenceService::~ReferenceService()
{
    // Ending the child here keeps the service process from outliving this object.
    stop();
}

QString ReferenceService::binaryPath()
{
    // A set environment variable wins over the build directory, so the binary can live anywhere.
    const QString fromEnv = qEnvironmentVariable("HARK_SERVICE_BIN");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return buildDir() + QStringLiteral("/service/hark-service");
}

QString ReferenceService::defaultContentDir()
{
    const QString fromEnv = qEnvironmentVariable("HARK_CONTENT_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return buildDir() + QStringLiteral("/content");
}

bool ReferenceService::ensureContent(const QString& dir, QString* error)
{
    // Content counts as present once `catalogue.json` exists; nothing else in the directory is
    // checked, and no regeneration happens.
    if (QFileInfo::exists(dir + QStringLiteral("/catalogue.json")))
        return true;
    const QString script = sourceDir() + QStringLiteral("/service/generate.sh");
    qWarning("ReferenceService: no content in %s, generating it (about a minute)", qPrintable(dir));
    QProcess gen;
    gen.setProcessChannelMode(QProcess::MergedChannels);
    gen.start(QStringLiteral("bash"), {script, dir});
    // The script gets up to five minutes; a timeout, crash or nonzero exit copies its merged
    // output into the error text.
    if (!gen.waitForFinished(300000) || gen.exitStatus() != QProcess::NormalExit ||
        gen.exitCode() != 0) {
        *error = QStringLiteral("generate.sh failed: ") + QString::fromUtf8(gen.readAll());
        return false;
    }
    // A clean exit alone is not taken as proof; the catalogue must now exist.
    return QFileInfo::exists(dir + QStringLiteral("/catalogue.json"));
}

bool ReferenceService::start(const QStringList& extraArgs, int timeoutMs)
{
    // Stopping first lets `start` be called again, and it zeroes both ports, which the wait loop
    // below relies on to detect fresh reports.
    stop();
    error_.clear();
    contentDir_ = defaultContentDir();
    // Without a build directory the binary can still come from `HARK_SERVICE_BIN`, so only the
    // case with neither is refused.
    if (buildDir().isEmpty() && qEnvironmentVariableIsEmpty("HARK_SERVICE_BIN")) {
        error_ = QStringLiteral("HARK_BUILD_DIR is not set (run the test through CTest)");
        return false;
    }
    if (!QFileInfo(binaryPath()).isExecutable()) {
        error_ = QStringLiteral("no service binary at %1 (build the hark-service target)")
                     .arg(binaryPath());
        return false;
    }
    if (!ensureContent(contentDir_, &error_))
        return false;

    // Port 0 makes the service pick free ports and report them on standard output. `--watch-stdin`
    // ties its lifetime to the write channel that `stop` closes.
    QStringList args{QStringLiteral("--content"),    contentDir_,
                     QStringLiteral("--cert-dir"),   contentDir_ + QStringLiteral("/tls"),
                     QStringLiteral("--http-port"),  QStringLiteral("0"),
                     QStringLiteral("--https-port"), QStringLiteral("0"),
                     QStringLiteral("--watch-stdin")};
    args += extraArgs;
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(binaryPath(), args);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(binaryPath(), process_.errorString());
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    QByteArray pending;
    while (httpPort_ == 0 || httpsPort_ == 0) {
        // With a 5000 ms timeout and 4900 ms gone, `left` is 100, so the next wait lasts at most
        // 100 ms. Waits are capped at 200 ms so a dead process is noticed quickly.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || process_.state() != QProcess::Running) {
            // A brief wait lets an exited process finish, so its standard error can be read for
            // the message.
            process_.waitForFinished(100);
            error_ = QStringLiteral("the service gave no ports: %1")
                         .arg(QString::fromUtf8(process_.readAllStandardError()));
            // Clears any port already read and ends a process that is still running but silent.
            stop();
            return false;
        }
        process_.waitForReadyRead(qMin(left, 200));
        pending += process_.readAllStandardOutput();
        int nl;
        // `pending` carries a partial line over to the next read; only complete lines are parsed.
        // A line parsing to 0 leaves the loop waiting.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            // "http_port=" is 10 characters, so "http_port=41234" gives 41234. "https_port=" does
            // not match this prefix, because the fifth characters differ.
            if (line.startsWith("http_port="))
                httpPort_ = line.mid(10).toInt();
            else if (line.startsWith("https_port="))
                httpsPort_ = line.mid(11).toInt();
        }
    }
    return true;
}

void ReferenceService::stop()
{
    // Escalates from closing standard input to terminate to kill, waiting 2, 3 and 2 seconds.
    if (process_.state() != QProcess::NotRunning) {
        // End of standard input makes the service exit by itself (--watch-stdin);
        // a signal follows in case it does not.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(2000)) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }
    httpPort_ = 0;
    httpsPort_ = 0;
}

bool ReferenceService::isRunning() const
{
    // This is false while `start` is still waiting for the ports, even though the process is
    // running.
    return process_.state() == QProcess::Running && httpPort_ > 0;
}

QString ReferenceService::httpHostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(httpPort_);
}

QString ReferenceService::httpsHostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(httpsPort_);
}

QUrl ReferenceService::baseUrl() const
{
    return QUrl(QStringLiteral("http://") + httpHostPort());
}

QUrl ReferenceService::tlsBaseUrl() const
{
    return QUrl(QStringLiteral("https://") + httpsHostPort());
}

QString ReferenceService::caPath() const
{
    return contentDir_ + QStringLiteral("/tls/cert.pem");
}

void ReferenceService::exportEnvironment() const
{
    qputenv("HARK_API_HOST", httpHostPort().toUtf8());
    qputenv("HARK_API_TLS_HOST", httpsHostPort().toUtf8());
    qputenv("HARK_EXTRA_CA", caPath().toUtf8());
}

int ReferenceService::get(const QString& pathAndQuery, QByteArray* body, int timeoutMs) const
{
    // Returns 0 when there is no port, when the connection fails, or when the reply is not
    // HTTP/1.1 with a complete header; otherwise it returns the status code.
    if (httpPort_ == 0)
        return 0;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(httpPort_));
    if (!socket.waitForConnected(timeoutMs))
        return 0;
    const QByteArray target = QUrl(pathAndQuery).toEncoded();
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + httpHostPort().toLatin1() +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Reads until the service closes the connection, as "Connection: close" asks, or until the
    // time runs out.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
        socket.waitForReadyRead(qMax(1, timeoutMs - int(timer.elapsed())));
        reply += socket.readAll();
    }
    reply += socket.readAll();
    const int headerEnd = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.1 ") || headerEnd < 0)
        return 0;
    if (body) {
        // Control answers come with a Content-Length and Connection: close.
        *body = reply.mid(headerEnd + 4);
    }
    // In "HTTP/1.1 404 Not Found", characters 9 to 11 give 404.
    return reply.mid(9, 3).toInt();
}

bool ReferenceService::control(const QString& pathAndQuery)
{
    QByteArray body;
    const int status = get(pathAndQuery, &body);
    // A status of 0, meaning no answer, is recorded as an error the same way as any non-200
    // status.
    if (status != 200) {
        error_ = QStringLiteral("%1 -> %2 %3")
                     .arg(pathAndQuery)
                     .arg(status)
                     .arg(QString::fromUtf8(body));
        qWarning("ReferenceService: %s", qPrintable(error_));
        return false;
    }
    return true;
}

bool ReferenceService::setFault(const QString& path, const QString& kind, const QVariantMap& params)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), path);
    query.addQueryItem(QStringLiteral("kind"), kind);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query.addQueryItem(it.key(), it.value().toString());
    // Encode everything that could split the query ("&", "=", "+", "*" stay safe).
    QString encoded;
    // Items are decoded and then re-encoded one by one, so a value such as "a&b=c" is sent as
    // "a%26b%3Dc" and stays a single item.
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty())
            encoded += QLatin1Char('&');
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(item.first)) + QLatin1Char('=') +
                   QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    return control(QStringLiteral("/__control/fault?") + encoded);
}

bool ReferenceService::resetFaults()
{
    return control(QStringLiteral("/__control/reset"));
}

bool ReferenceService::setVerify(bool on)
{
    return control(QStringLiteral("/__control/verify?on=") +
                   (on ? QStringLiteral("1") : QStringLiteral("0")));
}

bool ReferenceService::setUpdate(const QString& version, qint64 installerSize)
{
    QString q = QStringLiteral("/__control/update?version=") +
                QString::fromLatin1(QUrl::toPercentEncoding(version));
    // A negative size leaves the size parameter out of the request.
    if (installerSize >= 0)
        q += QStringLiteral("&size=") + QString::number(installerSize);
    return control(q);
}

bool ReferenceService::setUpdateAnswer(const QString& installerUrl, qint64 infoSize)
{
    return control(QStringLiteral("/__control/update?url=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(installerUrl)) +
                   QStringLiteral("&info_size=") + QString::number(infoSize));
}

QJsonArray ReferenceService::requests(bool clear)
{
    QByteArray body;
    // An unreachable service, a non-200 answer, or a body that is not a JSON array all give an
    // empty array.
    if (get(clear ? QStringLiteral("/__control/requests?clear=1")
                  : QStringLiteral("/__control/requests"),
            &body) != 200)
        return {};
    return QJsonDocument::fromJson(body).array();
}

} // namespace hark::test
