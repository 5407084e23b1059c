#include "RequestSigning.h"

#include "base/AppPaths.h"
#include "settings/ServiceHosts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace hark::signing {

namespace {

Clock& clockSlot()
{
    static Clock clock;
    return clock;
}

QByteArray upToFirstZero(QByteArray bytes)
{
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

// A JSON string body. Ordinary tokens and ids pass unchanged; a quote or a
// backslash in a cookie cannot add members to the token JSON.
QString jsonStringBody(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace

void setClock(Clock clock)
{
    clockSlot() = std::move(clock);
}

qint64 nowSeconds()
{
    const Clock& clock = clockSlot();
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

QString buildStamp()
{
    // The service reads the stamp as a signed 32-bit number; wrap as it does.
    const auto stamp = static_cast<qint32>(static_cast<quint32>(nowSeconds() + kStampOffset));
    return QString::fromLatin1(QByteArray::number(stamp).toBase64());
}

QString computeUrlSign(QByteArray key, const QByteArray& message)
{
    constexpr int kBlock = 64;
    if (key.size() > kBlock)
        key = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    QByteArray innerPad(kBlock, char(0x36));
    QByteArray outerPad(kBlock, char(0x5c));
    for (int i = 0; i < key.size(); ++i) {
        innerPad[i] = char(innerPad[i] ^ key[i]);
        outerPad[i] = char(outerPad[i] ^ key[i]);
    }
    const QByteArray inner = QCryptographicHash::hash(innerPad + message, QCryptographicHash::Sha1);
    const QByteArray digest = QCryptographicHash::hash(outerPad + inner, QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

QByteArray agentStringFor(const QList<QHostAddress>& addresses)
{
    // A host with no address at all still sends four segments: the loopback
    // text stands in, the address every host has.
    QString part = addresses.isEmpty() ? QStringLiteral("127.0.0.1") : addresses.first().toString();
    part.remove(QLatin1Char(':'));
    part.truncate(12);
    return QByteArrayLiteral("/brisko_hark_fr_desktop/") + hark::kVersion.toLatin1() + '/' +
           part.toLatin1() + '/';
}

QByteArray buildAgentString()
{
    return agentStringFor(QNetworkInterface::allAddresses());
}

QString buildTokenHead()
{
    return QStringLiteral("{\"t\":\"%1\",\"token\":\"\",").arg(buildStamp());
}

QByteArray signedMessageFor(const QString& urlText, const QString& scheme, const QString& host)
{
    QString rest = urlText;
    rest.remove(scheme + QStringLiteral("://") + host);
    return upToFirstZero(rest.toUtf8());
}

QString buildTokenJson(const QString& stamp, const QString& token, const QString& urlSign,
                       const QString& userId)
{
    return QStringLiteral("{\"t\":\"%1\",\"token\":\"%2\",\"urlsign\":\"%3\",\"userid\":\"%4\"}")
        .arg(jsonStringBody(stamp), jsonStringBody(token), jsonStringBody(urlSign),
             jsonStringBody(userId));
}

QByteArray authorizationValue(const QString& tokenJson)
{
    return QByteArrayLiteral("KWR ") + tokenJson.toUtf8().toBase64();
}

QString buildSignedMediaUrl(const QString& mediaId)
{
    const QString path = QStringLiteral("/api/v3/media/mp3/") + mediaId +
                         QStringLiteral("?agent=") + QString::fromLatin1(buildAgentString());
    const QString sign = computeUrlSign(kSigningSalt, upToFirstZero(path.toUtf8()));
    // Signed without the user's identity: empty token, a single-space user id.
    const QString json =
        buildTokenHead() + QStringLiteral("\"urlsign\":\"%1\",\"userid\":\" \"}").arg(sign);
    return hark::hosts::apiBase() + path + QStringLiteral("&token=KWR ") +
           QString::fromLatin1(json.toUtf8().toBase64());
}

void applyTlsPolicy(QNetworkRequest& request)
{
    // Only TLS requests use it; building the CA list costs a file scan.
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return;
    // The system list is read once per extra-CA path; loading it for every
    // request would cost more than the request.
    static QMutex mutex;
    static QString cachedPath;
    static QList<QSslCertificate> cachedCas;
    static bool loaded = false;

    const QString extra = hark::hosts::extraCaPath();
    QList<QSslCertificate> cas;
    {
        QMutexLocker lock(&mutex);
        if (!loaded || cachedPath != extra) {
            cachedCas = QSslConfiguration::systemCaCertificates();
            if (!extra.isEmpty()) {
                const auto added = QSslCertificate::fromPath(extra, QSsl::Pem);
                if (added.isEmpty())
                    qWarning() << "HARK_EXTRA_CA holds no PEM certificate:" << extra;
                cachedCas += added;
            }
            cachedPath = extra;
            loaded = true;
        }
        cas = cachedCas;
    }

    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setCaCertificates(cas);
    request.setSslConfiguration(tls);
}

} // namespace hark::signing
