/*
 * Exposes QNetworkCookieJar's protected cookie list and looks up one cookie's value by name.
 */
#include "MyCookieJar.h"

#include <QNetworkCookie>

MyCookieJar::MyCookieJar(QObject* parent) : QNetworkCookieJar(parent) {}

QList<QNetworkCookie> MyCookieJar::getAllCookies() const
{
    return allCookies();
}

QString MyCookieJar::firstValue(const QByteArray& name) const
{
    const auto cookies = allCookies();
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name() == name) {
            QByteArray value = cookie.value();
            // The value is cut at its first NUL byte before decoding. For example, "ab\0cd" gives
            // "ab".
            const int zero = value.indexOf('\0');
            if (zero >= 0)
                value.truncate(zero);
            return QString::fromUtf8(value);
        }
    }
    return QString();
}
