#pragma once

#include <QNetworkCookieJar>

// The page's cookies, kept in memory for the run; the request layer reads the
// login token and user id from here.
class MyCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    explicit MyCookieJar(QObject* parent = nullptr);

    // Every cookie, in the jar's order.
    QList<QNetworkCookie> getAllCookies() const;
    // The value of the first cookie named exactly `name`, or empty.
    QString firstValue(const QByteArray& name) const;
};
