// Bridge core: roles, publishing in the page frames and the simple slots.
#include "WebApi.h"

#include "ScriptCall.h"
#include "app/AppPaths.h"
#include "settings/ServiceHosts.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// One each per process, shared by all bridges; set when a bridge attaches.
QPointer<QWebFrame> g_mainFrame;
QPointer<QWebFrame> g_dataFrame;
QPointer<QWebFrame> g_paragraphFrame;
QPointer<QNetworkAccessManager> g_dataNetworkManager;
// Set when the main page announces itself; the downloads wait for it.
bool g_mainPageReady = false;

} // namespace

WebApi::WebApi(QWebView* view)
    : QObject(view), m_pageMode(QStringLiteral("online")), m_infoBox(new QMessageBox())
{
}

WebApi::~WebApi() = default;

QWebFrame* WebApi::mainFrame()
{
    return g_mainFrame;
}

QWebFrame* WebApi::dataFrame()
{
    return g_dataFrame;
}

QWebFrame* WebApi::paragraphFrame()
{
    return g_paragraphFrame;
}

QNetworkAccessManager* WebApi::dataNetworkManager()
{
    return g_dataNetworkManager;
}

bool WebApi::mainPageReady()
{
    return g_mainPageReady;
}

void WebApi::setMainPageReady(bool ready)
{
    g_mainPageReady = ready;
}

void WebApi::attachToView(QWebView* view)
{
    const QWidget* host = view ? view->parentWidget() : nullptr;
    const QString role = host ? host->objectName() : QString();
    QWebFrame* frame = view ? view->page()->mainFrame() : nullptr;

    if (role == QLatin1String("MainWindow")) {
        m_ownFrame = frame;
        m_view = view;
        g_mainFrame = frame;
        attachMainObject();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &WebApi::attachMainObject);
    } else if (role == QLatin1String("dataDialog")) {
        m_ownFrame = frame;
        g_dataFrame = frame;
        g_dataNetworkManager = view->page()->networkAccessManager();
        attachDownloads(g_dataNetworkManager);
        attachDataObject();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &WebApi::attachDataObject);
    } else if (role == QLatin1String("paragraph")) {
        m_ownFrame = frame;
        g_paragraphFrame = frame;
        attachParagraphObject();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
                &WebApi::attachParagraphObject);
    }
}

void WebApi::attachMainObject()
{
    if (g_mainFrame)
        g_mainFrame->addToJavaScriptWindowObject(QStringLiteral("WebApi"), this);
}

void WebApi::attachDataObject()
{
    if (g_dataFrame)
        g_dataFrame->addToJavaScriptWindowObject(QStringLiteral("ListenApi"), this);
}

void WebApi::attachParagraphObject()
{
    if (g_paragraphFrame)
        g_paragraphFrame->addToJavaScriptWindowObject(QStringLiteral("ParagraphApi"), this);
}

void WebApi::openBrowser(const QString& param)
{
    QDesktopServices::openUrl(QUrl(param, QUrl::TolerantMode));
}

QWidget* WebApi::findMainWindow() const
{
    if (m_mainWindow)
        return m_mainWindow;
    // The data and paragraph bridges are not under the main window: find it
    // among the application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainWindow"))
            return w;
    }
    return nullptr;
}

void WebApi::showInfo(const QString& info)
{
    m_infoBox->setFont(QFont(QStringLiteral("Microsoft YaHei UI")));
    m_infoBox->setWindowTitle(hark::kProductName);
    m_infoBox->setIcon(QMessageBox::Information);
    m_infoBox->setText(info);
    m_infoBox->setModal(false);
    m_infoBox->show();
    if (QWidget* main = findMainWindow()) {
        const int w = m_infoBox->width();
        const int h = m_infoBox->height();
        const int x = main->property("x").toInt();
        const int y = main->property("y").toInt();
        const int width = main->property("width").toInt();
        const int height = main->property("height").toInt();
        m_infoBox->setGeometry(x + width / 2 - w / 2, y + height / 2 - h / 2, w, h);
    }
}

void WebApi::setSetDialog()
{
    if (m_mainWindow)
        m_mainWindow->showPreferencesCentred();
}

void WebApi::captureWord(const QString& url)
{
    if (!g_dataNetworkManager)
        return;
    QNetworkReply* reply =
        g_dataNetworkManager->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void WebApi::setHtmlPage(const QString& htmlData, const QString& titleName)
{
    if (m_mainWindow)
        m_mainWindow->setPrintContent(htmlData, titleName);
}

void WebApi::setPrintAble(bool able)
{
    if (m_mainWindow)
        m_mainWindow->setPrintEnabled(able);
}

QString WebApi::serviceHosts()
{
    QJsonObject hosts;
    hosts.insert(QStringLiteral("api"), hark::hosts::apiBase());
    hosts.insert(QStringLiteral("apiTls"), hark::hosts::apiTlsBase());
    return QString::fromUtf8(QJsonDocument(hosts).toJson(QJsonDocument::Compact));
}

void WebApi::unavailable(const char* slot) const
{
    qWarning() << "WebApi:" << slot << "is not available in this build";
}
