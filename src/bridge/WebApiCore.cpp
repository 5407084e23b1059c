// Bridge core: roles, publishing in the page frames and the simple slots.
#include "WebApi.h"

#include "BridgeHost.h"
#include "DataPageGate.h"
#include "EngineScriptSink.h"
#include "ScriptCall.h"
#include "base/AppPaths.h"
#include "base/SaveProblems.h"
#include "playback/ListeningEngine.h"
#include "playback/MediaPlayer.h"
#include "playback/VideoEventFilter.h"
#include "settings/ServiceHosts.h"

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
// QPointers, so each one reads null once its frame or manager is destroyed. The bridge that
// attached last for a role sets that role's pointer.
QPointer<QWebFrame> g_dataFrame;
QPointer<QWebFrame> g_paragraphFrame;
QPointer<QNetworkAccessManager> g_dataNetworkManager;
// Set when the main page announces itself; the downloads wait for it.
bool g_mainPageReady = false;

} // namespace

// m_ownFrame is still null here. The sink keeps a reference to it and sees the frame that
// attachToView sets later. The info box has no parent and is deleted by hand in the destructor.
WebApi::WebApi(QWebView* view, Role role)
    : QObject(view), m_role(role), m_pageMode(QStringLiteral("online")),
      m_infoBox(new QMessageBox()), m_scriptSink(std::make_unique<EngineScriptSink>(m_ownFrame)),
      m_engine(new hark::ListeningEngine(m_scriptSink.get(), this))
{
    // What the user set or downloaded and the program could not store is
    // said once, in the main page's information box.
    if (role == Role::Main)
        hark::SaveProblems::instance()->listen(
            this, [this](const QString& message) { showInfo(message); });
}

void WebApi::setPreferences(hark::Preferences* preferences)
{
    // Drops every connection from the old preferences to this bridge, so a replaced object no
    // longer pushes settings.
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    // Only the main bridge pushes on change; other roles just keep the pointer for
    // preferenceValues().
    if (preferences && m_role == Role::Main) {
        connect(preferences, &hark::Preferences::valuesChanged, this,
                [this] { pushSettings(preferenceValues()); });
    }
}

hark::PreferenceValues WebApi::preferenceValues() const
{
    // Without preferences, default values are returned.
    return m_preferences ? m_preferences->values() : hark::PreferenceValues();
}

WebApi::~WebApi()
{
    if (m_videoEventFilter) {
        // Taken off the application before it is deleted, so no event reaches a freed filter.
        qApp->removeEventFilter(m_videoEventFilter);
        delete m_videoEventFilter;
    }
    // The engine goes first: nothing may call into the player once it is gone.
    delete m_engine;
    m_engine = nullptr;
    // The player is deleted only after the engine, which was deleted just above.
    delete m_playManager;
    delete m_infoBox; // a window of its own, not a child
}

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
    // For each role, the object is published now and again whenever a new document clears the
    // frame's script objects. Without that, reloaded pages would lose the bridge.
    if (!view)
        return;
    QWebFrame* frame = view->page()->mainFrame();

    if (m_role == Role::Main) {
        m_ownFrame = frame;
        m_view = view;
        g_mainFrame = frame;
        attachMainObject();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &WebApi::attachMainObject);
    } else if (m_role == Role::Data) {
        m_ownFrame = frame;
        // Must come right after the data page's load was requested and before the event loop runs.
        // The gate judges from the requested address whether to wait. It is parented to the view
        // and becomes the current gate.
        new DataPageGate(view);
        g_dataFrame = frame;
        // The data page's own manager carries the downloads and captureWord requests.
        g_dataNetworkManager = view->page()->networkAccessManager();
        attachDownloads(g_dataNetworkManager);
        attachDataObject();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &WebApi::attachDataObject);
    } else if (m_role == Role::Paragraph) {
        m_ownFrame = frame;
        g_paragraphFrame = frame;
        attachParagraphObject();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
                &WebApi::attachParagraphObject);
    }
}

void WebApi::attachMainObject()
{
    // Publishes into the process-wide main frame, the one the last main bridge attached.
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
    // The main bridge answers through its host.
    if (m_host)
        return m_host->hostWindow();
    // The data and paragraph bridges have no host of their own: find the
    // main window among the application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainWindow"))
            return w;
    }
    // Null when no such widget exists; showInfo then leaves the box where show() put it.
    return nullptr;
}

void WebApi::showInfo(const QString& info)
{
    // One box per bridge is reused. A newer message replaces the text of the one still open.
    m_infoBox->setFont(QFont(QStringLiteral("Microsoft YaHei UI")));
    m_infoBox->setWindowTitle(hark::kProductName);
    m_infoBox->setIcon(QMessageBox::Information);
    m_infoBox->setText(info);
    m_infoBox->setModal(false);
    m_infoBox->show();
    // The box is centred on the main window after show(). Example: a window at (100, 50), 800×600,
    // and a 300×120 box give the box position (350, 290).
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
    // Bridges without a host (data, paragraph) ignore these calls.
    if (m_host)
        m_host->showPreferencesDialog();
}

void WebApi::captureWord(const QString& url)
{
    // The request is dropped while no data page has attached.
    if (!g_dataNetworkManager)
        return;
    QNetworkReply* reply =
        g_dataNetworkManager->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    // The reply body is never read. The reply is only freed when it finishes.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void WebApi::setHtmlPage(const QString& htmlData, const QString& titleName)
{
    if (m_host)
        m_host->setPrintContent(htmlData, titleName);
}

void WebApi::setPrintAble(bool able)
{
    if (m_host)
        m_host->setPrintEnabled(able);
}

QString WebApi::serviceHosts()
{
    QJsonObject hosts;
    hosts.insert(QStringLiteral("api"), hark::hosts::apiBase());
    hosts.insert(QStringLiteral("apiTls"), hark::hosts::apiTlsBase());
    // Compact JSON, for example {"api":"…","apiTls":"…"}, with the values taken from the host
    // settings.
    return QString::fromUtf8(QJsonDocument(hosts).toJson(QJsonDocument::Compact));
}
