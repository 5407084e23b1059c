#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QHostAddress;
class QNetworkRequest;

// The signing recipes shared by the page request layer, the HTTP manager and
// the media start: the time stamp, the HMAC signature of a URL, the agent text
// and the signed media address.
namespace hark::signing {

// HMAC key shared with the service.
inline const QByteArray kSigningSalt = QByteArrayLiteral("%3Rqelx8Nvd46p");
// Added to the Unix time before it is stamped, as the service expects.
inline constexpr qint32 kStampOffset = 19820711;

// The clock the stamps are read from (Unix seconds). Tests install a fixed
// clock; an empty function restores the system clock.
using Clock = std::function<qint64()>;
void setClock(Clock clock);
qint64 nowSeconds();

// base64 of the decimal text of (now + offset), as a signed 32-bit number.
QString buildStamp();

// HMAC-SHA1 (RFC 2104, 64-byte block, keys longer than a block hashed first),
// as 28 characters of padded base64.
QString computeUrlSign(QByteArray key, const QByteArray& message);

// "/brisko_hark_fr_desktop/<version>/<address part>/" for the host's first
// network address. agentStringFor() takes the address list explicitly;
// buildAgentString() reads QNetworkInterface::allAddresses() afresh.
QByteArray agentStringFor(const QList<QHostAddress>& addresses);
QByteArray buildAgentString();

// {"t":"<stamp>","token":"",   (ends with the comma)
QString buildTokenHead();

// The part of a URL that is signed: the URL text with scheme://host removed,
// so a port and the path and query remain.
QByteArray signedMessageFor(const QString& urlText, const QString& scheme, const QString& host);

// {"t":...,"token":...,"urlsign":...,"userid":...} with the members in this
// order and no white space.
QString buildTokenJson(const QString& stamp, const QString& token, const QString& urlSign,
                       const QString& userId);

// "KWR " + base64 of the token JSON.
QByteArray authorizationValue(const QString& tokenJson);

// The media address the player fetches by itself; the signature rides in the
// query: <api base>/api/v3/media/mp3/<id>?agent=<agent>&token=KWR <base64>
QString buildSignedMediaUrl(const QString& mediaId);

// For https requests: peer verification on, TLS 1.2 or later, system CAs plus
// the HARK_EXTRA_CA file when set. Other schemes are left as they are.
void applyTlsPolicy(QNetworkRequest& request);

} // namespace hark::signing
