#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "DataDialog.h"
#include "HarkLayout.h"
#include "WebView.h"
#include "base/AppPaths.h"
#include "bridge/WebApi.h"
#include "content/NetworkAccessManager.h"
#include "paragraph/Paragraph.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QCloseEvent>
#include <QDebug>
#include <QNetworkProxy>
#include <QPrinter>
#include <QTextBrowser>
#include <QTranslator>
#include <QUrl>
#include <QWebSettings>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    // The catalogue is installed whether or not it loads; without it the
    // menus keep their English form texts.
    auto* translator = new QTranslator(qApp);
    translator->load(hark::applicationFolder() + QStringLiteral("/locale/zh_CN.qm"), QString(),
                     QString(), QString());
    QCoreApplication::installTranslator(translator);

    ui = new Ui::MainWindow;
    ui->setupUi(this);

    m_preferences = new hark::Preferences(this);
    m_proxy = hark::ProxyValues::load();
    restoreGeometryFromSettings();

    setWindowTitle(hark::kProductName);

    // QtWebKit fixes a page's storage paths when the page is made: set them
    // before the first page exists, or the data page's storage never reaches
    // the disk.
    applyGlobalWebSettings();

    // The data page exists before the main page starts loading, so its frame
    // and network manager are there for the main page's first calls.
    m_dataHost = new DataDialog();

    m_printContent = new QTextBrowser();

    buildPageHost();
}

MainWindow::~MainWindow()
{
    saveGeometryToSettings();
    // The view outlives this part of the window: its last load report must
    // not reach a window that is half gone.
    disconnect(m_view, nullptr, this, nullptr);
    // The data page's storage reaches the disk only on a timer; tearing the
    // page down at the normal end of the run writes out what it stored last.
    delete m_dataHost;
    // Neither has a parent: the print document is a hidden window of its own.
    delete m_printContent;
    delete m_printer;
    // The pages share one storage, written out only once none of them is
    // left: the strip's page goes too, though it stores nothing itself.
    delete m_paragraph;
    m_paragraph = nullptr;
    delete ui;
    ui = nullptr;
    delete m_bridge;
    m_bridge = nullptr;
}

void MainWindow::restoreGeometryFromSettings()
{
    const hark::WindowGeometry g = hark::WindowGeometry::load();
    // The form's minimum (920 by 685) would clamp the default and any saved
    // rectangle below it; lower it first so the stored size comes back as saved.
    setMinimumSize(912, 675);
    setGeometry(g.rect);
    if (g.maximised)
        showMaximized();
    else
        showNormal();
}

void MainWindow::saveGeometryToSettings()
{
    auto settings = hark::openSettings();
    if (isMaximized()) {
        settings->setValue(hark::keys::MainWindowIsMax, true);
    } else if (isMinimized()) {
        settings->setValue(hark::keys::MainWindowIsMax, false);
    } else {
        settings->setValue(hark::keys::MainWindowIsMax, false);
        settings->setValue(hark::keys::MainWindowRect, geometry());
    }
}

void MainWindow::buildPageHost()
{
    m_startPageUrl = hark::startPageUrl();
    // A child of the main window first: the bridge takes the main role from
    // the view's parent. The layout moves it into the central widget later.
    m_view = new WebView(this);
    // Every request of the main page leaves signed.
    m_view->page()->setNetworkAccessManager(
        new NetworkAccessManager(m_view->page()->networkAccessManager(), m_view));
    m_view->page()->setForwardUnsupportedContent(true);
    // Says in the log which folder the pages come from and whether they load.
    connect(m_view, &QWebView::loadFinished, this, [this](bool ok) {
        qDebug() << (ok ? "page loaded:" : "page failed to load:") << m_view->url().toString();
    });

    m_bridge = new WebApi(m_view, WebApi::Role::Main);
    m_bridge->attachToView(m_view);
    m_bridge->setHost(this);
    // The desktop strip starts hidden; the main page shows it through the bridge.
    m_paragraph = new Paragraph();
    m_bridge->setParagraphWindow(m_paragraph);

    applyProxyAndLoad(m_proxy.host, m_proxy.port, m_proxy.user, m_proxy.password);
    m_bridge->setPreferences(m_preferences);
    createDialogs();
    WebApi::pushSettings(m_preferences->values());

    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    // The page fills the area; the video surface joins as the second item.
    m_layout = new HarkLayout();
    m_layout->setContentsMargins(0, 0, 0, 0);
    ui->centralwidget->setLayout(m_layout);
    m_layout->addWidget(m_view);
    m_layout->setBridge(m_bridge);

    setMinimumSize(912, 675);
}

void MainWindow::applyGlobalWebSettings()
{
    QWebSettings* s = QWebSettings::globalSettings();
    s->setAttribute(QWebSettings::LocalStorageEnabled, true);
    s->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, true);
    s->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    s->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    s->setAttribute(QWebSettings::PluginsEnabled, true);
    s->setAttribute(QWebSettings::JavascriptEnabled, true);
    s->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    // Pages load from file:// and talk to the service.
    s->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    QWebSettings::setOfflineStorageDefaultQuota(104857600);
    const QString folder = hark::dataFolder();
    s->setLocalStoragePath(folder);
    QWebSettings::setOfflineStoragePath(folder);
}

void MainWindow::showCentred(QWidget* dialog)
{
    dialog->show();
    const int w = dialog->width();
    const int h = dialog->height();
    const QRect frame = frameGeometry();
    dialog->setGeometry(frame.x() + width() / 2 - w / 2, frame.y() + height() / 2 - h / 2, w, h);
}

void MainWindow::setPrintContent(const QString& html, const QString& title)
{
    m_printContent->setHtml(html);
    m_printTitle = title;
    ui->action_Print->setEnabled(true);
}

void MainWindow::setPrintEnabled(bool enabled)
{
    ui->action_Print->setEnabled(enabled);
}

void MainWindow::setMenuBarVisible(bool visible)
{
    ui->menuBar->setVisible(visible);
}

void MainWindow::addVideoWidget(QWidget* video)
{
    ui->centralwidget->layout()->addWidget(video);
}

void MainWindow::applyProxyAndLoad(const QString& host, const QString& port, const QString& user,
                                   const QString& password)
{
    if (hark::ProxyValues{host, port, user, password}.allEmpty()) {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    } else {
        // A port that is not a decimal number gives port 0.
        const quint16 portNumber = static_cast<quint16>(port.toUShort());
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, host, portNumber, user, password));
    }
    m_view->load(QUrl(m_startPageUrl, QUrl::TolerantMode));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_paragraph)
        m_paragraph->close();
    event->accept();
}

void MainWindow::on_action_Preferences_triggered()
{
    showPreferencesCentred();
}

void MainWindow::on_action_Proxy_triggered()
{
    showProxyCentred();
}

void MainWindow::on_action_Quit_triggered()
{
    qApp->quit();
}
