#include "WholeAnswer.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace hark {

void askForWholeAnswer(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "identity");
}

QString wholeAnswerProblem(const QNetworkReply* reply, qint64 bytesReceived)
{
    if (reply->error() != QNetworkReply::NoError) {
        const QString text = reply->errorString();
        return text.isEmpty() ? QStringLiteral("Network error %1").arg(int(reply->error())) : text;
    }
    // 206 is a piece of the file, 204 and 205 carry nothing, and any 2xx but
    // 200 must prove itself by its declared length.
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.toInt();
    if (!statusValue.isValid() || status < 200 || status > 299 || status == 204 || status == 205 ||
        status == 206)
        return QStringLiteral("HTTP status %1 is not the whole file").arg(status);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return QStringLiteral("Content-Encoding %1 was not asked for")
            .arg(QString::fromLatin1(encoding));
    // A connection closed before the announced length is a failed transfer,
    // not a short file (Qt may report it as a normal end).
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() && status != 200)
        return QStringLiteral("HTTP status %1 without a length").arg(status);
    if (length.isValid() && bytesReceived != length.toLongLong())
        return QStringLiteral("Transfer ended after %1 of %2 bytes")
            .arg(bytesReceived)
            .arg(length.toLongLong());
    return QString();
}

} // namespace hark
