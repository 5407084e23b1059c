#pragma once

#include <QNetworkAccessManager>

class MyCookieJar;

// The request layer of a page: every request leaves with the Authorization,
// User-Agent and OrlinUserAgent headers, and TLS verified at 1.2 or later.
// Install it with QWebPage::setNetworkAccessManager right after the view is
// made; it takes over the cache and proxy of the page's own manager.
class NetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit NetworkAccessManager(QNetworkAccessManager* pageManager, QObject* parent = nullptr);

    MyCookieJar* jar() const { return m_jar; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    MyCookieJar* m_jar = nullptr; // owned by the base class
};
