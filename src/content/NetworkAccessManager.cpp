#include "NetworkAccessManager.h"

#include "MyCookieJar.h"
#include "RequestSigning.h"

#include <QAbstractNetworkCache>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace signing = hark::signing;

namespace {

// Both managers would delete a shared proxy factory. This one asks the page
// manager's factory instead; that manager is kept alive as our child.
class ForwardingProxyFactory : public QNetworkProxyFactory
{
public:
    explicit ForwardingProxyFactory(QNetworkAccessManager* source) : m_source(source) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (m_source && m_source->proxyFactory())
            return m_source->proxyFactory()->queryProxy(query);
        return {QNetworkProxy(QNetworkProxy::DefaultProxy)};
    }

private:
    QPointer<QNetworkAccessManager> m_source;
};

} // namespace

NetworkAccessManager::NetworkAccessManager(QNetworkAccessManager* pageManager, QObject* parent)
    : QNetworkAccessManager(parent)
{
    if (pageManager) {
        // setCache takes the cache over (reparents it to this manager).
        if (QAbstractNetworkCache* cache = pageManager->cache())
            setCache(cache);
        setProxy(pageManager->proxy());
        if (pageManager->proxyFactory()) {
            // The page deletes a manager it owns when a new one is set; keep
            // the old one (and so its factory) for as long as this one lives.
            pageManager->setParent(this);
            setProxyFactory(new ForwardingProxyFactory(pageManager));
        }
    }
    m_jar = new MyCookieJar(nullptr);
    setCookieJar(m_jar);
}

QNetworkReply* NetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    QNetworkRequest signedRequest(request);
    signing::applyTlsPolicy(signedRequest);

    const QString token = m_jar->firstValue("token");
    const QString userId = m_jar->firstValue("userid");

    const QUrl url = signedRequest.url();
    const QByteArray message =
        signing::signedMessageFor(url.toString(), url.scheme(), url.host(QUrl::FullyDecoded));
    const QString sign = signing::computeUrlSign(signing::kSigningSalt, message);
    const QString json = signing::buildTokenJson(signing::buildStamp(), token, sign, userId);
    const QByteArray agent = signing::buildAgentString();

    signedRequest.setRawHeader("Authorization", signing::authorizationValue(json));
    signedRequest.setRawHeader("User-Agent", agent);
    signedRequest.setRawHeader("OrlinUserAgent", agent);
    return QNetworkAccessManager::createRequest(op, signedRequest, outgoingData);
}
