/*
 * Qt Test cases for the main window itself, run offscreen on the pages and catalogue beside the
 * test executable. They cover first-run defaults in the settings file, window geometry saved at
 * destruction and restored at start, and the stored proxy applied before the start page loads.
 * They also cover the web settings, the hidden data page and its bridge, menus and their
 * translations, popups opened by scripts, and how closing and quitting end the event loop. init
 * clears the data folder and the application proxy; each case owns its window through makeWindow's
 * unique_ptr, and destroying it is what writes the geometry. bareCopyInOddlyNamedFolder runs a
 * copy of this executable on two of these cases, and runEventLoop runs QApplication::exec under a
 * guard timer.
 */
#include "TestEnv.h"
#include "base/AppPaths.h"
#include "base/SaveProblems.h"
#include "bridge/WebApi.h"
#include "content/NetworkAccessManager.h"
#include "settings/DataFolder.h"
#include "settings/Preferences.h"
#include "settings/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "shell/ProxyDialog.h"
#include "shell/SetDialog.h"
#include "shell/WebView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPixmap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>
#include <QtTest>
#include <memory>

// The real main window, offscreen, on the pages and catalogue that the build
// puts beside the test executable. Each case starts without a settings file.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void firstRunDefaultsAndGeometryAtDestruction();
    void storedRectIsRestored_data();
    void storedRectIsRestored();
    void geometrySavedOnDestruction_data();
    void geometrySavedOnDestruction();
    void maximisedWindowIsRestoredMaximised();
    void handEditedFontFamilyReachesThePage_data();
    void handEditedFontFamilyReachesThePage();
    void unsavableSettingsAreToldOnce();

    void startPageUrlAndLoad();
    void pageHostAndWebSettings();
    void dataPageHost();
    void proxyIsAppliedBeforeLoading_data();
    void proxyIsAppliedBeforeLoading();

    void form();
    void menuTexts_data();
    void menuTexts();
    void bareCopyInOddlyNamedFolder();

    void scriptWindowOpenShowsNothing();
    void closeIsAccepted();
    void quitClosesWindowAndEndsLoopWithZero_data();
    void quitClosesWindowAndEndsLoopWithZero();
    void closeWithDialogOpenRunsUntilDialogCloses();

private:
    static std::unique_ptr<MainWindow> makeWindow();
    static bool waitForStartPage(MainWindow* w);
    static QSettings settings();
};

static QString catalogueFile()
{
    // menuTexts expects Chinese texts exactly when this file exists.
    return hark::applicationFolder() + QStringLiteral("/locale/zh_CN.qm");
}

// The menu's entries by object name, "-" for a separator.
static QStringList entries(const QWidget* menu)
{
    // A submenu appears under its menu's object name, not its action's, so nested menus can be
    // compared by name.
    QStringList names;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            names << QStringLiteral("-");
        else if (a->menu())
            names << a->menu()->objectName();
        else
            names << a->objectName();
    }
    return names;
}

void TestMainWindow::init()
{
    // There is no cleanup slot: each window is destroyed at the end of its case, and the next init
    // clears whatever it saved.
    QDir(hark::dataFolder()).removeRecursively();
    // A previous case may have applied a proxy, so each case starts from DefaultProxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

std::unique_ptr<MainWindow> TestMainWindow::makeWindow()
{
    // The window shows itself while it is built; firstRunDefaultsAndGeometryAtDestruction checks
    // isVisible right after this call.
    return std::make_unique<MainWindow>();
}

bool TestMainWindow::waitForStartPage(MainWindow* w)
{
    // The spy sees only loads that finish after it exists; wait runs the event loop for up to 20
    // seconds.
    QSignalSpy spy(w->view(), &QWebView::loadFinished);
    if (!spy.wait(20000))
        return false;
    // The first argument of loadFinished is the ok flag, so a page that failed to load gives
    // false.
    return spy.first().first().toBool();
}

QSettings TestMainWindow::settings()
{
    // Each call returns a new QSettings on the file. A value set on a temporary one is written
    // when it is destroyed at the end of that statement.
    return QSettings(hark::settingsFilePath(), QSettings::IniFormat);
}

void TestMainWindow::firstRunDefaultsAndGeometryAtDestruction()
{
    // init removed the data folder, so this is a true first run.
    QVERIFY(!QFile::exists(hark::settingsFilePath()));
    auto w = makeWindow();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMaximized());
    // With nothing stored, the window opens at 100,100 with size 920×675.
    QCOMPARE(w->geometry(), QRect(100, 100, 920, 675));

    const QStringList defaults{"Medium", "Normal",    "justify", "Arial",
                               "close",  "highlight", "on",      "3"};
    QCOMPARE(w->preferences().toList(), defaults);
    {
        // This reads the file while the window is still open.
        QSettings s = settings();
        QStringList stored = s.allKeys();
        stored.sort();
        QStringList expected = hark::PreferenceValues::keys();
        expected.sort();
        // No proxy or geometry keys while the window is open.
        QCOMPARE(stored, expected);
        for (int i = 0; i < defaults.size(); ++i)
            QCOMPARE(s.value(hark::PreferenceValues::keys()[i]).toString(), defaults[i]);
    }

    w->setGeometry(130, 140, 950, 700);
    const QRect current = w->geometry();
    // Destroying the window writes the maximised flag and the rectangle.
    w.reset();
    QSettings s = settings();
    QCOMPARE(s.value(hark::keys::MainWindowIsMax).toString(), QStringLiteral("false"));
    QCOMPARE(s.value(hark::keys::MainWindowRect).toRect(), current);
    QCOMPARE(current, QRect(130, 140, 950, 700));
    // Even after destruction, no proxy key appears when no proxy was ever saved.
    QVERIFY(!s.contains(hark::keys::ProxyHost));
}

void TestMainWindow::handEditedFontFamilyReachesThePage_data()
{
    QTest::addColumn<QString>("family");
    // An unquoted comma in an INI value makes QSettings read a string list; this row checks that
    // the family still arrives whole.
    QTest::newRow("comma") << QStringLiteral("Microsoft Yahei, Arial");
    QTest::newRow("chinese") << QStringLiteral("微软雅黑");
}

// A restart after a hand edit: the page shows the user's family, and the
// file still holds it after the window has saved its geometry.
void TestMainWindow::handEditedFontFamilyReachesThePage()
{
    QFETCH(QString, family);
    QVERIFY(QDir().mkpath(hark::dataFolder()));
    QFile file(hark::settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is written raw, as a hand edit would be, and holds only the family.
    file.write("[General]\nFontFamily=" + family.toUtf8() + "\n");
    file.close();

    auto w = makeWindow();
    // The window takes the family exactly as written.
    QCOMPARE(w->preferences().fontFamily, family);
    QVERIFY(waitForStartPage(w.get()));
    QWebFrame* page = w->view()->page()->mainFrame();
    QString shown;
    QVERIFY(hark::test::waitUntil([&] {
        // The page script sets the body font some time after load, so the case polls until it
        // appears.
        shown = page->evaluateJavaScript("document.body.style.fontFamily").toString();
        return !shown.isEmpty();
    }));
    // The style may quote a name with a space; the names are the user's.
    shown.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    QCOMPARE(shown, family);

    w.reset();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // The file is checked after destruction, when the window has rewritten it with its geometry.
    QVERIFY2(stored.contains(family.toUtf8()), stored.constData());
    QCOMPARE(hark::PreferenceValues::loadStored().fontFamily, family);
}

// A data folder that cannot be made: the defaults written at start do not
// reach the disk, and the main page's information box says so, once.
void TestMainWindow::unsavableSettingsAreToldOnce()
{
    // The variable is saved so it can be put back before any check can end the case.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    // A plain file where the data home should be means no folder can be made under it.
    const QString plainFile = hark::test::tempDir() + "/data home is a file";
    QFile plain(plainFile);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("XDG_DATA_HOME", plainFile.toUtf8());
    // Counts how many times the user is told about a failed save.
    QSignalSpy told(hark::SaveProblems::instance(), &hark::SaveProblems::tellUser);
    auto w = makeWindow();
    QMessageBox* shown = nullptr;
    // The result is not checked here; shown is verified only after the environment is restored.
    hark::test::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box && box->isVisible() && box->text().contains("settings.ini"))
                shown = box;
        }
        return shown != nullptr;
    });
    // The text is read now, while the box is still open.
    const QString text = shown ? shown->text() : QString();
    // Another failed write while the window lives: logged, not told again.
    hark::ProxyValues{"h", "1", "", ""}.save();
    // Lets a second tellUser signal, if one were sent, arrive before the count is checked.
    QCoreApplication::processEvents();
    w.reset();
    // Restored before the checks below, since a failed check returns at once.
    qputenv("XDG_DATA_HOME", savedHome);
    QVERIFY(shown);
    QVERIFY2(text.startsWith(QStringLiteral("设置无法保存")), qPrintable(text));
    // Two failed writes, but the user is told only once.
    QCOMPARE(told.count(), 1);
}

void TestMainWindow::storedRectIsRestored_data()
{
    QTest::addColumn<QRect>("stored");
    // 912×675 is the window's minimum size, so the smallest stored rectangle is used unchanged.
    QTest::newRow("smallest allowed") << QRect(10, 20, 912, 675);
    QTest::newRow("larger") << QRect(30, 40, 1000, 800);
}

void TestMainWindow::storedRectIsRestored()
{
    QFETCH(QRect, stored);
    // The temporary QSettings writes the rectangle when the statement ends, before the window is
    // made.
    settings().setValue(hark::keys::MainWindowRect, stored);
    auto w = makeWindow();
    QVERIFY(!w->isMaximized());
    QCOMPARE(w->geometry(), stored);
    // Closing without a change writes the same rectangle back.
    w.reset();
    // The rectangle written back at destruction equals the one read at start.
    QCOMPARE(settings().value(hark::keys::MainWindowRect).toRect(), stored);
}

void TestMainWindow::geometrySavedOnDestruction_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("isMax");
    QTest::addColumn<bool>("rectKept");
    // Only a window in the normal state writes its current rectangle. Maximised or minimised
    // windows leave the stored one in place, even after a move.
    QTest::newRow("normal") << int(Qt::WindowNoState) << false << false;
    QTest::newRow("maximised") << int(Qt::WindowMaximized) << true << true;
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << false << true;
}

void TestMainWindow::geometrySavedOnDestruction()
{
    QFETCH(int, state);
    QFETCH(bool, isMax);
    QFETCH(bool, rectKept);
    const QRect stored(40, 50, 930, 690);
    settings().setValue(hark::keys::MainWindowRect, stored);

    auto w = makeWindow();
    QCOMPARE(w->geometry(), stored);
    // 960×705 is above the minimum, so the move keeps this exact geometry.
    const QRect moved(220, 210, 960, 705);
    w->setGeometry(moved);
    if (state == Qt::WindowMaximized)
        w->showMaximized();
    else if (state == Qt::WindowMinimized)
        w->showMinimized();
    // State changes may arrive later than the call.
    QVERIFY(hark::test::waitUntil([&] { return int(w->windowState()) == state; }));
    // Gives pending geometry events a short time to arrive before the geometry is read.
    QTest::qWait(50);
    const QRect atClose = w->geometry();
    w.reset();

    QSettings s = settings();
    // The maximised flag is written in every state.
    QVERIFY(s.contains(hark::keys::MainWindowIsMax));
    QCOMPARE(s.value(hark::keys::MainWindowIsMax).toBool(), isMax);
    if (rectKept) {
        QCOMPARE(s.value(hark::keys::MainWindowRect).toRect(), stored);
    } else {
        // For the normal row, the rectangle at close is the moved one, and that is what gets
        // saved.
        QCOMPARE(atClose, moved);
        QCOMPARE(s.value(hark::keys::MainWindowRect).toRect(), moved);
    }
}

void TestMainWindow::maximisedWindowIsRestoredMaximised()
{
    const QRect normal(60, 70, 940, 700);
    {
        QSettings s = settings();
        s.setValue(hark::keys::MainWindowRect, normal);
        s.setValue(hark::keys::MainWindowIsMax, true);
    }
    auto w = makeWindow();
    QVERIFY(w->isVisible());
    // A stored maximised flag reopens the window maximised.
    QVERIFY(w->isMaximized());
    // The last normal rectangle stays underneath the maximised window.
    w->showNormal();
    QVERIFY(hark::test::waitUntil([&] { return !w->isMaximized(); }));
    // Returning to normal gives the stored rectangle back.
    QVERIFY(hark::test::waitUntil([&] { return w->geometry() == normal; }));
}

void TestMainWindow::startPageUrlAndLoad()
{
    auto w = makeWindow();
    const QString url = w->startPageUrl();
    // The address carries the language and version as a query after the page path.
    QVERIFY2(url.endsWith(QStringLiteral("/static/index.html?lang=fr&version=3.4.0")),
             qPrintable(url));
    // Exactly three slashes: a file URL with an empty host followed by an absolute path, with no
    // doubled slash before the path.
    QVERIFY2(url.startsWith(QStringLiteral("file:///")) &&
                 !url.startsWith(QStringLiteral("file:////")),
             qPrintable(url));
    // The window's address and the free function's address are the same string.
    QCOMPARE(url, hark::startPageUrl());

    QVERIFY(waitForStartPage(w.get()));
    const QUrl loaded = w->view()->url();
    // toLocalFile removes the URL encoding, so the path compares as plain text.
    QCOMPARE(loaded.toLocalFile(),
             hark::applicationFolder() + QStringLiteral("/static/index.html"));
    QCOMPARE(loaded.query(), QStringLiteral("lang=fr&version=3.4.0"));
    // The page's own script sees the same address.
    QCOMPARE(w->view()
                 ->page()
                 ->mainFrame()
                 ->evaluateJavaScript(QStringLiteral("location.search"))
                 .toString(),
             QStringLiteral("?lang=fr&version=3.4.0"));
    // Non-empty text shows the page content actually loaded.
    QVERIFY(!w->view()->page()->mainFrame()->toPlainText().isEmpty());
}

void TestMainWindow::pageHostAndWebSettings()
{
    auto w = makeWindow();
    // Every request of the main page goes through the signing layer;
    // unsupported content is neither shown nor saved.
    QWebPage* page = w->view()->page();
    // The page's manager is the project's NetworkAccessManager class.
    QVERIFY(qobject_cast<NetworkAccessManager*>(page->networkAccessManager()));
    QVERIFY(page->forwardUnsupportedContent());
    // The bridge's main frame is this page's frame.
    QCOMPARE(WebApi::mainFrame(), page->mainFrame());

    QWebSettings* s = QWebSettings::globalSettings();
    // These attributes are global WebKit settings, enabled once the window exists.
    for (auto a :
         {QWebSettings::LocalStorageEnabled, QWebSettings::OfflineStorageDatabaseEnabled,
          QWebSettings::OfflineWebApplicationCacheEnabled, QWebSettings::DeveloperExtrasEnabled,
          QWebSettings::PluginsEnabled, QWebSettings::JavascriptEnabled,
          QWebSettings::JavascriptCanOpenWindows, QWebSettings::LocalContentCanAccessRemoteUrls})
        QVERIFY2(s->testAttribute(a), qPrintable(QString::number(int(a))));
    // 104857600 bytes is 100 × 1024 × 1024.
    QCOMPARE(QWebSettings::offlineStorageDefaultQuota(), qint64(104857600));
    // Both storage paths are the data folder, which init cleared.
    QCOMPARE(s->localStoragePath(), hark::dataFolder());
    QCOMPARE(QWebSettings::offlineStoragePath(), hark::dataFolder());
}

void TestMainWindow::dataPageHost()
{
    auto w = makeWindow();
    // The host of the current data frame: every window makes its own.
    QWidget* host = nullptr;
    QWebView* view = nullptr;
    // Several hidden hosts may be top-level; matching the bridge's data frame picks the one for
    // this window.
    for (QWidget* t : QApplication::topLevelWidgets()) {
        auto* v = t->findChild<QWebView*>();
        if (t->objectName() == QLatin1String("dataDialog") && v &&
            v->page()->mainFrame() == WebApi::dataFrame()) {
            host = t;
            view = v;
        }
    }
    QVERIFY(host && view);
    // The host has no parent and stays hidden, while its view would be visible inside it.
    QVERIFY(!host->parent());
    QVERIFY(!host->isVisible());
    QVERIFY(view->isVisibleTo(host));
    // The data page uses a plain QWebView, not the WebView subclass.
    QVERIFY(!qobject_cast<WebView*>(view));
    QVERIFY(qobject_cast<NetworkAccessManager*>(view->page()->networkAccessManager()));
    QCOMPARE(WebApi::dataNetworkManager(), view->page()->networkAccessManager());
    QVERIFY(view->page()->forwardUnsupportedContent());

    // The real data page answers the relay: what the main page saves comes
    // back at its next announcement.
    QVERIFY(hark::test::waitUntil([&] {
        return WebApi::dataFrame()->evaluateJavaScript("typeof ListenDb").toString() ==
               QLatin1String("object");
    }));
    QCOMPARE(view->url().toLocalFile(),
             hark::applicationFolder() + QStringLiteral("/local/listen.html"));
    // The data page is opened without a query, unlike the start page.
    QVERIFY(!view->url().hasQuery());
    QCOMPARE(WebApi::dataFrame()->evaluateJavaScript("typeof ListenApi").toString(),
             QStringLiteral("object"));
    WebApi* bridge = w->bridge();
    bridge->saveData(QStringLiteral("volume"), QStringLiteral("42"));
    // The value is stored as a JSON string and read back without its quotes.
    bridge->saveData(QStringLiteral("repeatState"), QStringLiteral("\"repeatOne\""));
    // Quotes, an apostrophe and a non-ASCII letter must survive the round trip.
    bridge->saveData(QStringLiteral("userInfo"), QStringLiteral("{\"name\":\"L'\u00e9a\"}"));
    // The values are compared right after pageLoaded returns, with no wait in between.
    bridge->pageLoaded(QStringLiteral("main"));
    QCOMPARE(bridge->volume(), 42);
    QCOMPARE(bridge->repeatState(), QStringLiteral("repeatOne"));
    QCOMPARE(bridge->userInfo(), QStringLiteral("{\"name\":\"L'\u00e9a\"}"));
    // The announcement also marks the main page as ready.
    QVERIFY(WebApi::mainPageReady());

    // The page's storage lives in the data folder.
    QVERIFY(hark::test::waitUntil(
        [] {
            // WebKit writes its local storage as *.localstorage files, and the case allows up to
            // 20 seconds for one to appear.
            return !QDir(hark::dataFolder())
                        .entryList({QStringLiteral("*.localstorage")}, QDir::Files)
                        .isEmpty();
        },
        20000));

    // A reloaded data page finds its bridge again.
    QSignalSpy reloaded(view, &QWebView::loadFinished);
    // After a reload, ListenApi is present in the data frame again.
    view->reload();
    QVERIFY(reloaded.wait(10000));
    QCOMPARE(WebApi::dataFrame()->evaluateJavaScript("typeof ListenApi").toString(),
             QStringLiteral("object"));

    // A captured word is fetched through the data page's manager.
    qRegisterMetaType<QNetworkReply*>();
    QSignalSpy finished(WebApi::dataNetworkManager(), &QNetworkAccessManager::finished);
    const QUrl word = QUrl::fromLocalFile(hark::applicationFolder() + "/static/index.html");
    // The word is a local file address, so the fetch needs no network.
    bridge->captureWord(word.toString());
    QVERIFY(finished.wait(10000));
    // The finished reply is for the captured address, which shows the request went through the
    // data page's manager.
    QCOMPARE(finished.first().first().value<QNetworkReply*>()->url(), word);
}

void TestMainWindow::proxyIsAppliedBeforeLoading_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << int(QNetworkProxy::NoProxy) << 0;
    QTest::newRow("host and port")
        << QStringList{"proxy.local", "3128", "", ""} << int(QNetworkProxy::HttpProxy) << 3128;
    // Any non-empty field gives an HTTP proxy, even with no host; only all-empty fields give
    // NoProxy.
    QTest::newRow("user only") << QStringList{"", "", "anna", ""} << int(QNetworkProxy::HttpProxy)
                               << 0;
    QTest::newRow("password only")
        << QStringList{"", "", "", "pw"} << int(QNetworkProxy::HttpProxy) << 0;
    // A non-numeric port is applied as 0, while the other fields are applied as stored.
    QTest::newRow("port not a number")
        << QStringList{"h", "80a", "u", "p"} << int(QNetworkProxy::HttpProxy) << 0;
}

void TestMainWindow::proxyIsAppliedBeforeLoading()
{
    QFETCH(QStringList, values);
    QFETCH(int, type);
    QFETCH(int, port);
    hark::ProxyValues{values[0], values[1], values[2], values[3]}.save();

    auto w = makeWindow();
    // The proxy is applied while the window is built, before any waiting.
    QNetworkProxy p = QNetworkProxy::applicationProxy();
    QCOMPARE(int(p.type()), type);
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(p.hostName(), values[0]);
        QCOMPARE(int(p.port()), port);
        QCOMPARE(p.user(), values[2]);
        QCOMPARE(p.password(), values[3]);
    }
    // The stored values are not rewritten.
    QCOMPARE(hark::ProxyValues::load().port, values[1]);

    // Applying again switches the proxy and reloads the start page.
    QVERIFY(waitForStartPage(w.get()));
    // Made after the first load, so only the reload is counted.
    QSignalSpy started(w->view(), &QWebView::loadStarted);
    // Four empty strings turn the proxy off.
    w->applyProxyAndLoad(QString(), QString(), QString(), QString());
    QCOMPARE(int(QNetworkProxy::applicationProxy().type()), int(QNetworkProxy::NoProxy));
    QVERIFY(waitForStartPage(w.get()));
    // Exactly one load started: the reload, and no more.
    QCOMPARE(started.count(), 1);
}

void TestMainWindow::form()
{
    auto w = makeWindow();
    QCOMPARE(w->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Harkling"));
    QCOMPARE(w->minimumSize(), QSize(912, 675));
    QVERIFY(w->centralWidget());
    QCOMPARE(w->centralWidget()->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(w->view()->parentWidget(), w->centralWidget());
    // Right-clicking the page shows no context menu.
    QCOMPARE(w->view()->contextMenuPolicy(), Qt::NoContextMenu);
    // The compiled-in images reach the program.
    QVERIFY(!QPixmap(QStringLiteral(":/resources/image/banner.png")).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":/resources/image/update.png")).isNull());

    auto* bar = w->findChild<QMenuBar*>(QStringLiteral("menuBar"));
    QVERIFY(bar);
    QCOMPARE(w->menuBar(), bar);
    QCOMPARE(entries(bar), (QStringList{"menu_File", "menuEdit", "menu_Help"}));
    // Full-screen video hides the menu bar and brings it back.
    QVERIFY(bar->isVisible());
    // Hiding and showing the menu bar takes effect at once.
    w->setMenuBarVisible(false);
    QVERIFY(!bar->isVisible());
    w->setMenuBarVisible(true);
    QVERIFY(bar->isVisible());
    auto* file = w->findChild<QMenu*>(QStringLiteral("menu_File"));
    auto* edit = w->findChild<QMenu*>(QStringLiteral("menuEdit"));
    auto* help = w->findChild<QMenu*>(QStringLiteral("menu_Help"));
    QVERIFY(file && edit && help);
    // "-" marks a separator, as built by entries.
    QCOMPARE(entries(file), (QStringList{"action_Preferences", "-", "action_Proxy", "-",
                                         "action_Print", "-", "action_Quit"}));
    QCOMPARE(entries(edit), QStringList{"action_Copy"});
    QCOMPARE(entries(help), (QStringList{"action_Homepage", "action_Support", "action_Shortcuts",
                                         "-", "action_update", "action_About"}));

    struct Row
    {
        const char* name;
        const char* shortcut;
        bool enabled;
        QAction::MenuRole role;
    };
    // One row per action: its shortcut, whether it is enabled, and its menu role; only Print is
    // disabled.
    const Row rows[] = {
        {"action_Preferences", "Ctrl+,", true, QAction::PreferencesRole},
        {"action_Proxy", "Ctrl+.", true, QAction::TextHeuristicRole},
        {"action_Print", "Ctrl+P", false, QAction::TextHeuristicRole},
        {"action_Quit", "Ctrl+Q", true, QAction::QuitRole},
        {"action_Copy", "Ctrl+C", true, QAction::TextHeuristicRole},
        {"action_Homepage", "", true, QAction::TextHeuristicRole},
        {"action_Support", "", true, QAction::TextHeuristicRole},
        {"action_Shortcuts", "Ctrl+S", true, QAction::TextHeuristicRole},
        {"action_update", "", true, QAction::TextHeuristicRole},
        {"action_About", "", true, QAction::AboutRole},
    };
    for (const Row& r : rows) {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(r.name));
        QVERIFY2(a, r.name);
        // An empty shortcut string gives an empty key sequence, so actions without shortcuts
        // compare equal too.
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(r.shortcut)));
        QVERIFY2(a->isEnabled() == r.enabled, r.name);
        QVERIFY2(!a->isCheckable(), r.name);
        // Preferences, Quit and About have their own roles, which lets Qt place them in the
        // platform's application menu; the rest use text heuristics.
        QVERIFY2(a->menuRole() == r.role, r.name);
    }
}

void TestMainWindow::menuTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    auto row = [](const char* name, const char* property, const char* en, const char* zh) {
        // Rows are named "object.property", such as "menu_File.title".
        QTest::addRow("%s.%s", name, property) << QString::fromLatin1(name) << QByteArray(property)
                                               << QString::fromUtf8(en) << QString::fromUtf8(zh);
    };
    row("menu_File", "title", "&File", "文件(&F)");
    row("menuEdit", "title", "&Edit", "编辑(&E)");
    row("menu_Help", "title", "&Help", "帮助(&H)");
    row("action_Preferences", "text", "&Preferences...", "偏好设置(&P)...");
    row("action_Preferences", "toolTip", "Preferences", "偏好设置");
    row("action_Proxy", "text", "&Proxy", "代理设置(&P)");
    row("action_Print", "text", "&Print", "打印(&P)");
    row("action_Quit", "text", "&Quit", "退出(&Q)");
    row("action_Copy", "text", "&Copy", "复制(&C)");
    row("action_Homepage", "text", "&Homepage...", "官方主页(&H)...");
    row("action_Support", "text", "&Support...", "技术支持(&S)...");
    // The Shortcuts and update texts are the same in both languages.
    row("action_Shortcuts", "text", "快捷键介绍", "快捷键介绍");
    row("action_Shortcuts", "toolTip", "Shortcuts", "快捷键");
    row("action_update", "text", "检查更新...", "检查更新...");
    row("action_About", "text", "&About", "关于(&A)");
}

// Chinese when the catalogue lies beside the executable, English otherwise.
// HARK_EXPECT_CATALOGUE=0 marks the run of a copy without it.
void TestMainWindow::menuTexts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // Only an explicit "0" means no catalogue; an unset variable expects one.
    const bool expectCatalogue =
        qEnvironmentVariable("HARK_EXPECT_CATALOGUE") != QLatin1String("0");
    // The file's presence must match the expectation, so a catalogue missing from the build output
    // fails here, not as wrong texts.
    QCOMPARE(QFile::exists(catalogueFile()), expectCatalogue);

    auto w = makeWindow();
    // Menus and actions are both found by object name.
    QObject* o = w->findChild<QObject*>(name);
    QVERIFY(o);
    QCOMPARE(o->property(property.constData()).toString(), expectCatalogue ? chinese : english);
    // The window title is the product name either way.
    QCOMPARE(w->windowTitle(), QStringLiteral("Harkling"));
}

void TestMainWindow::bareCopyInOddlyNamedFolder()
{
    // A copy of this executable in a folder with the pages but no locale/,
    // whose name needs escaping in a file address: English menus, and the
    // start page still loads.
    QTemporaryDir dir(hark::test::tempDir() + QStringLiteral("/bare copy #1 %41 é-XXXXXX"));
    QVERIFY(dir.isValid());
    // The copy keeps the executable's file name.
    const QString exe = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
    // Only static/index.html is copied; without locale/ the copy must fall back to English.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("static"))));
    QVERIFY(QFile::copy(hark::applicationFolder() + QStringLiteral("/static/index.html"),
                        dir.filePath(QStringLiteral("static/index.html"))));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells the copy's menuTexts to expect no catalogue.
    env.insert(QStringLiteral("HARK_EXPECT_CATALOGUE"), QStringLiteral("0"));
    // The copy's data folder lies inside the temporary folder, apart from this run's data.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Test function names as arguments run only those functions, and every row of menuTexts.
    p.start(exe, {QStringLiteral("menuTexts"), QStringLiteral("startPageUrlAndLoad")});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAll());
    // Exit code 0 and a normal exit mean the run had no failures and did not crash; the output is
    // shown otherwise.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(out));
    // One row of menuTexts is checked by name, to show the data-driven case really ran.
    QVERIFY2(out.contains(QStringLiteral("PASS   : TestMainWindow::menuTexts(action_Quit.text)")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("PASS   : TestMainWindow::startPageUrlAndLoad()")),
             qPrintable(out));
    // This is taken from the summary line Qt Test prints at the end.
    QVERIFY2(out.contains(QStringLiteral(" 0 failed")), qPrintable(out));
}

void TestMainWindow::scriptWindowOpenShowsNothing()
{
    auto w = makeWindow();
    QVERIFY(waitForStartPage(w.get()));
    const QUrl before = w->view()->url();
    auto visibleTopLevels = [] {
        QList<QWidget*> list;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible())
                list << t;
        return list;
    };
    auto hiddenViews = [] {
        int n = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (qobject_cast<QWebView*>(t) && !t->isVisible())
                ++n;
        return n;
    };
    const QList<QWidget*> shown = visibleTopLevels();
    const int hiddenBefore = hiddenViews();

    // The popup requested is a small data: page in a new window.
    const QVariant opened = w->view()->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("(function(){ var o = window.open('data:text/html,<p>popup</p>', '_blank',"
                       " 'width=300,height=200'); return o !== null && o !== undefined; })()"));
    // Scripts may open windows: the request reaches the view and is swallowed.
    QCOMPARE(opened.toBool(), true);
    // Gives any popup time to appear before the checks.
    QTest::qWait(300);
    QCOMPARE(visibleTopLevels(), shown);
    // The request leaves exactly one more hidden top-level QWebView.
    QCOMPARE(hiddenViews(), hiddenBefore + 1);
    QCOMPARE(w->view()->url(), before);
    // No other window became active because of the popup.
    QCOMPARE(QApplication::activeWindow() == nullptr || QApplication::activeWindow() == w.get(),
             true);
}

void TestMainWindow::closeIsAccepted()
{
    auto w = makeWindow();
    QCloseEvent event;
    // Ignored first, so that isAccepted afterwards shows the window's handler accepted the event.
    event.ignore();
    QApplication::sendEvent(w.get(), &event);
    QVERIFY(event.isAccepted());
    // close() returns true when the close is accepted.
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
}

// Runs the event loop, as main() does, until it ends or a guard gives up.
static int runEventLoop()
{
    QTimer guard;
    guard.setSingleShot(true);
    // The guard ends the loop with 7, so a loop that never ends fails with 7 instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(30000);
    // Returns the code given to exit() or quit(), or 7 from the guard.
    return QApplication::exec();
}

static QWidget* dialogFor(MainWindow* w, const QString& action)
{
    if (action == QLatin1String("action_Preferences"))
        return w->preferencesDialog();
    if (action == QLatin1String("action_Proxy"))
        return w->proxyDialog();
    // Any other action name has no dialog.
    return nullptr;
}

void TestMainWindow::quitClosesWindowAndEndsLoopWithZero_data()
{
    QTest::addColumn<QString>("openFirst");
    QTest::newRow("no dialog") << QString();
    QTest::newRow("preferences open") << QStringLiteral("action_Preferences");
    QTest::newRow("proxy open") << QStringLiteral("action_Proxy");
}

void TestMainWindow::quitClosesWindowAndEndsLoopWithZero()
{
    QFETCH(QString, openFirst);
    auto w = makeWindow();
    auto* quit = w->findChild<QAction*>(QStringLiteral("action_Quit"));
    QVERIFY(quit);
    QWidget* dialog = nullptr;
    bool visibleAtQuit = true;
    bool dialogVisibleAtQuit = false;
    // The single shot runs inside the loop started by runEventLoop, where the quit action can end
    // it.
    QTimer::singleShot(200, quit, [&] {
        if (!openFirst.isEmpty()) {
            w->findChild<QAction*>(openFirst)->trigger();
            dialog = dialogFor(w.get(), openFirst);
            // Recorded before quitting, to show the dialog really was open.
            dialogVisibleAtQuit = dialog && dialog->isVisible();
        }
        quit->trigger();
        // Recorded right after the trigger, so it shows the window is hidden at once.
        visibleAtQuit = w->isVisible();
    });
    // Quit ends the loop with 0 even while a dialog is open.
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(!visibleAtQuit);
    QVERIFY(!w->isVisible());
    if (!openFirst.isEmpty()) {
        QVERIFY(dialogVisibleAtQuit);
        // Quit does not close the top-level dialog, so it is closed here.
        dialog->close();
    }
}

void TestMainWindow::closeWithDialogOpenRunsUntilDialogCloses()
{
    auto w = makeWindow();
    QWidget* dialog = nullptr;
    bool runningAfterWindowClosed = false;
    // At 200 ms the preferences dialog is opened and the main window is closed.
    QTimer::singleShot(200, w.get(), [&] {
        w->findChild<QAction*>(QStringLiteral("action_Preferences"))->trigger();
        dialog = dialogFor(w.get(), QStringLiteral("action_Preferences"));
        w->close();
    });
    // At 700 ms the loop must still be running, with the window hidden and the dialog open.
    // Closing the dialog then lets the loop end.
    QTimer::singleShot(700, qApp, [&] {
        runningAfterWindowClosed = !w->isVisible() && dialog && dialog->isVisible();
        if (dialog)
            dialog->close();
    });
    // QApplication ends the loop when the last visible window closes, which here is the dialog;
    // the exit code is 0, not the guard's 7.
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(runningAfterWindowClosed);
}

// Provides main(): it creates the QApplication the cases use, runs the private slots in order, and
// passes on function names, as bareCopyInOddlyNamedFolder does.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
