// The shared page parts (css/theme.css, js/common.js) in a real web view,
// loaded from the application folder as the program loads them, with the
// reference service behind the account box and the cards.
#include "PageBridgeRecorder.h"
#include "ReferenceService.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <memory>

using hark::test::ReferenceService;
using hark::test::waitUntil;

namespace {

// A page made of the shared parts only, with a stand-in media object that
// notes what the shortcuts ask of it.
const char* kFixture = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="css/theme.css">
<script src="js/common.js"></script>
</head><body>
<header class="top"><div id="account"></div></header>
<div class="sentence"><div class="fr" id="fr">Je me lève tous les jours à sept heures.</div></div>
<input id="field" type="text">
<input id="slider" type="range" min="0" max="100">
<div id="scroller" style="height:100px;overflow:auto"><div style="height:3000px"></div></div>
<div id="list"></div>
<script>
var mediaCalls = [];
var view = { open: true, playing: false, volume: 50 };
window.media = {};
['play', 'pause', 'nextSentence', 'previousSentence', 'next', 'pre', 'desktopControl',
 'modeControl', 'repeatControl'].forEach(function (name) {
    window.media[name] = function () { mediaCalls.push(name); };
});
Hark.installPageContract();
Hark.loadHosts();
Hark.account.mount(document.getElementById('account'));
Hark.installShortcuts(Hark.articleShortcuts({
    isOpen: function () { return view.open; },
    isPlaying: function () { return view.playing; },
    volume: function () { return view.volume; },
    setVolume: function (v) { view.volume = v; WebApi.setVolume(v); },
    scrollElement: function () { return document.getElementById('scroller'); }
}));
</script>
</body></html>)";

} // namespace

// Qt Test runs each private slot as a test, pairing any slot ending in _data with the slot of the
// same name as its table of rows. init builds a new view, bridge and page before every test and
// cleanup drops them after, while one reference service lives for the whole run.
class TestSharedPage : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests; if the service cannot start, every test would fail, so the run
    // stops here with the service's error text.
    void initTestCase();
    // Runs before each test and each data row, so every row gets a freshly loaded page with no
    // globals left by the one before.
    void init();
    void cleanup();

    // Rows of theme name with the body background and text colours that getComputedStyle is
    // expected to report for it.
    void eachThemeApplies_data();
    void eachThemeApplies();
    void eachFontSizeApplies();
    void alignmentAndFamilyApply();
    void unknownValuesKeepDefaults();
    void preferenceListenersHearAtOnce();

    // Account tests: sign-in and sign-out from the page, and resuming a kept user that the native
    // side relays after a restart.
    void signInStoresCookiesAndUser();
    void wrongPasswordSaysSo();
    void signOutForgetsUser();
    void relayedUserInfoShowsState();
    void keptUserIsSignedInAgain();
    void refusedTokenForgetsKeptUser();
    // Two ways the service can fail to answer: no process on the port, or a 503 answer.
    void serviceOutOfReachKeepsUser_data();
    void serviceOutOfReachKeepsUser();
    void signInOrOutWinsOverLateResume_data();
    void signInOrOutWinsOverLateResume();

    // Rows of key, modifiers and playing state, with the media calls and volume bridge calls each
    // key must cause.
    void shortcuts_data();
    void shortcuts();
    void textFieldKeepsItsKeys();
    void spaceWithNoArticleKeepsThePlayerQuiet();
    void pageKeysScrollTheList();

    // Print, card and list rendering from the shared script, fed with data fetched from the
    // service.
    void printableArticleIsCleanRichText();
    void cardsShowThumbnailsLevelsDurations();
    void longListFillsInSlices();

private:
    // Evaluates in the current page's main frame, so the fixture's globals (mediaCalls, view,
    // Hark) and the WebApi bridge are in scope; the result comes back as a QVariant that callers
    // convert as they need.
    QVariant js(const QString& script)
    {
        return m_view->page()->mainFrame()->evaluateJavaScript(script);
    }
    // Puts seven values, in this order, into the page's setSet: font size, theme, translation
    // state, explain state, explain tip state, font family, alignment; fewer than seven elements
    // cannot be indexed.
    QVariant setSet(const QStringList& values);
    // Asks the service directly from the test, not through the page, so nothing lands in the
    // page's cookie jar.
    QByteArray fetch(const QString& path);
    // Centre of an element as integer viewport coordinates, which the test passes to mouse clicks
    // as view coordinates.
    QPoint centreOf(const QString& id);
    // The user info the data page keeps for a user signed in with the service's login.
    QString keptUser(const QString& username, const QString& password);
    // Hands user info to the page through setData as the native side would, escaped to survive a
    // single-quoted JavaScript literal.
    void relay(const QString& userInfo);
    // Cookies the page's jar would send to the service, as sorted name=value strings, leaving out
    // any with an empty value.
    QStringList jarCookies();
    // Counts POST requests to /api/session in the service's request log.
    int sessionRequests();
    // A fault set with times=1 is gone once its request has reached the service.
    bool faultTaken();

    // One service for the whole run; its faults are reset in init so a fault set by one test
    // cannot reach the next.
    ReferenceService m_service;
    // Owns the view; replaced in init and destroyed in cleanup, which also takes down its page,
    // cookie jar and JavaScript state.
    std::unique_ptr<QWebView> m_view;
    // Parented to the view, so it is deleted with it in cleanup; it is only valid between init and
    // cleanup.
    PageBridgeRecorder* m_bridge = nullptr;
};

void TestSharedPage::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // The fixture is loaded from a file: URL but its scripts call the service over http, which
    // WebKit blocks for local content unless this is set.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls,
                                                 true);
}

void TestSharedPage::init()
{
    // Cleared first so a fault left by an earlier test (for example a delay with times=1 never
    // taken) cannot affect this page's requests.
    QVERIFY(m_service.resetFaults());
    m_view = std::make_unique<QWebView>();
    m_view->resize(900, 700);
    m_bridge = new PageBridgeRecorder(m_view.get());
    // Set before the page loads so it is in place when the fixture's inline script calls
    // Hark.loadHosts.
    m_bridge->hostsJson =
        QStringLiteral(R"({"api":"%1","apiTls":"%2"})")
            .arg(m_service.baseUrl().toString(), m_service.tlsBaseUrl().toString());
    QWebFrame* frame = m_view->page()->mainFrame();
    // The window object is rebuilt on every load before page scripts run, so WebApi must be added
    // on this signal rather than once; connecting before setHtml covers the first load.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, m_bridge, [this, frame] {
        frame->addToJavaScriptWindowObject(QStringLiteral("WebApi"), m_bridge);
    });
    // The spy is created before setHtml so a load finishing inside that call is still counted.
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    // The trailing slash makes this folder the base URL, so css/theme.css, js/common.js and later
    // img/no-thumbnail.png resolve inside the application's static folder.
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/static/");
    m_view->setHtml(QString::fromUtf8(kFixture), QUrl::fromLocalFile(base));
    // A page set from text may finish loading before setHtml returns.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, 10000);
    // Fails early with a clear message when common.js did not load, for example when the static
    // folder is missing next to the test binary.
    QCOMPARE(js("typeof Hark.applyPreferences").toString(), QStringLiteral("function"));
    // The view must be shown and exposed before real mouse and key events reach it and before
    // element rectangles have a layout to measure.
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

// Logs in straight at the service and returns its answer as compact JSON, the shape the data page
// keeps; a missing token only warns, leaving the calling test to fail on its own checks.
QString TestSharedPage::keptUser(const QString& username, const QString& password)
{
    QJsonObject user =
        QJsonDocument::fromJson(fetch("/api/login?username=" + username + "&password=" + password))
            .object();
    if (user.value("token").toString().isEmpty())
        qWarning("the service gave no login token for %s", qPrintable(username));
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

void TestSharedPage::relay(const QString& userInfo)
{
    // As the native side writes it: the text as a single-quoted literal.
    QString literal = userInfo;
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just added, so a'b would become a\\'b and end the literal early instead of giving
    // a\'b.
    literal.replace('\\', "\\\\").replace('\'', "\\'");
    js("setData('userInfo', '" + literal + "')");
}

QStringList TestSharedPage::jarCookies()
{
    QStringList found;
    QNetworkCookieJar* jar = m_view->page()->networkAccessManager()->cookieJar();
    // Only cookies that would be sent to the service's plain base URL are listed.
    for (const QNetworkCookie& c : jar->cookiesForUrl(m_service.baseUrl()))
        if (!c.value().isEmpty())
            found << QString::fromUtf8(c.name() + "=" + c.value());
    // Sorted so tests can compare against a fixed list whatever order the jar returns, e.g.
    // token=… before userid=….
    found.sort();
    return found;
}

int TestSharedPage::sessionRequests()
{
    int n = 0;
    for (const QJsonValue& r : m_service.requests())
        if (r["path"].toString() == "/api/session" && r["method"].toString() == "POST")
            ++n;
    return n;
}

bool TestSharedPage::faultTaken()
{
    // True once the status page lists no faults, which for a fault set with times=1 means its one
    // request has already reached the service.
    return QJsonDocument::fromJson(fetch("/__control/status"))
        .object()
        .value("faults")
        .toArray()
        .isEmpty();
}

void TestSharedPage::cleanup()
{
    // Dropping the view also deletes the bridge it parents, so m_bridge must not be used again
    // until the next init.
    m_view.reset();
}

QVariant TestSharedPage::setSet(const QStringList& v)
{
    // Each value goes between single quotes as it stands, so a value may carry double quotes or
    // semicolons but not a single quote.
    return js(QStringLiteral("setSet('%1', '%2', '%3', '%4', '%5', '%6', '%7');")
                  .arg(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

QPoint TestSharedPage::centreOf(const QString& id)
{
    // The rectangle is measured in the page, rounded to whole pixels and returned as "x,y".
    const QStringList xy =
        js(QStringLiteral("(function (r) { return Math.round(r.left + r.width / 2) + ',' + "
                          "Math.round(r.top + r.height / 2); })"
                          "(document.getElementById('%1').getBoundingClientRect())")
               .arg(id))
            .toString()
            .split(QLatin1Char(','));
    // An element that does not exist makes the script throw, the result is not two numbers, and a
    // null point comes back.
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

QByteArray TestSharedPage::fetch(const QString& path)
{
    QByteArray body;
    // The body stays empty when the service gives none, which callers check with isEmpty.
    m_service.get(path, &body);
    return body;
}

void TestSharedPage::eachThemeApplies_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("text");
    QTest::newRow("Normal") << "Normal"
                            << "rgb(245, 247, 249)"
                            << "rgb(34, 34, 34)";
    QTest::newRow("Night") << "Night"
                           << "rgb(22, 24, 26)"
                           << "rgb(216, 216, 216)";
    QTest::newRow("Sepia") << "Sepia"
                           << "rgb(244, 236, 216)"
                           << "rgb(91, 70, 54)";
    QTest::newRow("Gentle") << "Gentle"
                            << "rgb(243, 239, 250)"
                            << "rgb(61, 52, 80)";
    QTest::newRow("Fresh") << "Fresh"
                           << "rgb(234, 245, 251)"
                           << "rgb(31, 58, 74)";
    QTest::newRow("Green") << "Green"
                           << "rgb(227, 241, 224)"
                           << "rgb(38, 59, 38)";
    QTest::newRow("Pink") << "Pink"
                          << "rgb(252, 236, 242)"
                          << "rgb(74, 42, 54)";
    QTest::newRow("Parchment") << "Parchment"
                               << "rgb(233, 220, 188)"
                               << "rgb(62, 47, 28)";
}

// Checks that each theme sets the body colours, leaves exactly one theme- class on the body, and
// gives the highlighted sentence its own background.
void TestSharedPage::eachThemeApplies()
{
    QFETCH(QString, theme);
    QFETCH(QString, background);
    QFETCH(QString, text);
    // Start from another theme, so a class left behind would show.
    setSet({"Medium", theme == "Night" ? "Pink" : "Night", "on", "close", "highlight", "Arial",
            "justify"});
    setSet({"Medium", theme, "on", "close", "highlight", "Arial", "justify"});
    QCOMPARE(js("getComputedStyle(document.body).backgroundColor").toString(), background);
    QCOMPARE(js("getComputedStyle(document.body).color").toString(), text);
    // Counts theme- occurrences in the body's class; 1 shows switching replaces the old theme
    // class rather than adding another.
    QCOMPARE(js("document.body.className.match(/theme-/g).length").toInt(), 1);
    // The highlighted sentence stands out from the page in every theme.
    js("document.querySelector('.sentence').className = 'sentence current'");
    const QString current =
        js("getComputedStyle(document.querySelector('.sentence')).backgroundColor").toString();
    QVERIFY2(current != background, qPrintable(current));
}

void TestSharedPage::eachFontSizeApplies()
{
    const QStringList levels{"Smaller", "Medium", "Large", "Larger", "Largest"};
    // Paired by index with levels: Smaller gives 13px, Medium 15px, up to Largest at 24px.
    const QList<int> pixels{13, 15, 17, 20, 24};
    for (int i = 0; i < levels.size(); ++i) {
        setSet({levels[i], "Normal", "on", "close", "highlight", "Arial", "justify"});
        QCOMPARE(js("getComputedStyle(document.getElementById('fr')).fontSize").toString(),
                 QString::number(pixels[i]) + "px");
    }
}

void TestSharedPage::alignmentAndFamilyApply()
{
    // Times New Roman is applied as a font family with upright style and left alignment.
    setSet({"Medium", "Normal", "on", "close", "highlight", "Times New Roman", "left"});
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).textAlign").toString(),
             QStringLiteral("left"));
    QVERIFY(js("getComputedStyle(document.getElementById('fr')).fontFamily")
                .toString()
                .contains("Times New Roman"));
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).fontStyle").toString(),
             QStringLiteral("normal"));

    // Italic, given as the family value, turns into italic style instead of a family, and the
    // alignment follows the new justify value.
    setSet({"Medium", "Normal", "on", "close", "highlight", "Italic", "justify"});
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).textAlign").toString(),
             QStringLiteral("justify"));
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).fontStyle").toString(),
             QStringLiteral("italic"));

    // Courier resolves to a family list that includes monospace, with the style back to normal.
    setSet({"Medium", "Normal", "on", "close", "highlight", "Courier", "justify"});
    QVERIFY(js("getComputedStyle(document.getElementById('fr')).fontFamily")
                .toString()
                .contains("monospace"));
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).fontStyle").toString(),
             QStringLiteral("normal"));
}

void TestSharedPage::unknownValuesKeepDefaults()
{
    // An empty settings file pushes empty words.
    setSet({"Largest", "Night", "on", "close", "highlight", "Verdana", "left"});
    // Every empty value must give the defaults: Medium (15px), the Normal theme colours and
    // justified text.
    setSet({"", "", "", "", "", "", ""});
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).fontSize").toString(),
             QStringLiteral("15px"));
    QCOMPARE(js("getComputedStyle(document.body).backgroundColor").toString(),
             QStringLiteral("rgb(245, 247, 249)"));
    QCOMPARE(js("getComputedStyle(document.getElementById('fr')).textAlign").toString(),
             QStringLiteral("justify"));
    // A value that would be a selector or a style of its own is not applied.
    setSet(
        {"Medium x", "Night\" onload=\"", "on", "close", "highlight", "Arial; color:red", "left"});
    QCOMPARE(js("document.body.className.indexOf('onload')").toInt(), -1);
    QCOMPARE(js("getComputedStyle(document.body).backgroundColor").toString(),
             QStringLiteral("rgb(245, 247, 249)"));
    QVERIFY(!js("document.body.style.fontFamily").toString().contains("red"));
}

void TestSharedPage::preferenceListenersHearAtOnce()
{
    // The listener is registered after load; each entry joins the three reading states with
    // slashes.
    js("var heard = []; Hark.onPreferences(function (p) { heard.push(p.translationState + '/' + "
       "p.explainState + '/' + p.explainTipState); });");
    setSet({"Medium", "Normal", "tap", "middle", "explain", "Arial", "justify"});
    setSet({"Medium", "Normal", "off", "senior", "highlight", "Arial", "justify"});
    // Both entries are already there right after the two calls, so listeners are called
    // synchronously during setSet, once per call.
    QCOMPARE(js("heard.join(' ')").toString(),
             QStringLiteral("tap/middle/explain off/senior/highlight"));
}

void TestSharedPage::signInStoresCookiesAndUser()
{
    // Opening the sign-in form moves focus to the user field, which the next check waits for
    // before typing.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf("signInOpen"));
    QTRY_COMPARE(js("document.activeElement.id").toString(), QStringLiteral("signInUser"));
    QTest::keyClicks(m_view.get(), QStringLiteral("demo"));
    // Focus is moved by script, since Tab handling is not under test here.
    js("document.getElementById('signInPassword').focus()");
    QTest::keyClicks(m_view.get(), QStringLiteral("demo"));
    // Return in the password field submits the form.
    QTest::keyClick(m_view.get(), Qt::Key_Return);

    // The signed-in state replaces the sign-in button with an accountUser element once the service
    // answers.
    QTRY_VERIFY_WITH_TIMEOUT(js("!!document.getElementById('accountUser')").toBool(), 10000);
    QVERIFY(
        js("document.getElementById('accountUser').textContent").toString().contains("Camille"));
    // Typing the name and password did not reach the shortcuts.
    QCOMPARE(js("mediaCalls.join(' ')").toString(), QString());

    // Exactly one save, formatted as saveData(userInfo, <json>).
    const QStringList saved = m_bridge->callsNamed("saveData");
    QCOMPARE(saved.size(), 1);
    QVERIFY(saved[0].startsWith("saveData(userInfo, {"));
    const QJsonObject user =
        QJsonDocument::fromJson(saved[0].mid(19, saved[0].size() - 20).toUtf8()).object();
    QCOMPARE(user.value("userid").toString(), QStringLiteral("10001"));
    QCOMPARE(user.value("username").toString(), QStringLiteral("demo"));
    QVERIFY(!user.value("token").toString().isEmpty());

    // The service's cookies are in the page's jar, where request signing reads them.
    QNetworkCookieJar* jar = m_view->page()->networkAccessManager()->cookieJar();
    QStringList names;
    for (const QNetworkCookie& c : jar->cookiesForUrl(m_service.baseUrl()))
        names << QString::fromUtf8(c.name()) + "=" + QString::fromUtf8(c.value());
    QVERIFY2(names.contains("userid=10001"), qPrintable(names.join(' ')));
    QVERIFY2(names.contains("token=" + user.value("token").toString()),
             qPrintable(names.join(' ')));
}

void TestSharedPage::wrongPasswordSaysSo()
{
    // The callback gets the error text; 'none' stands in for a falsy value so the wait still ends
    // if no error is passed.
    js("Hark.account.signIn('demo', 'wrong', function (e) { window.loginMessage = e || 'none'; })");
    QTRY_VERIFY_WITH_TIMEOUT(js("!!window.loginMessage").toBool(), 10000);
    QCOMPARE(js("window.loginMessage").toString(),
             QStringLiteral("Identifiant ou mot de passe incorrect."));
    // A failed sign-in saves nothing and leaves the sign-in button in place.
    QVERIFY(m_bridge->callsNamed("saveData").isEmpty());
    QVERIFY(js("!!document.getElementById('signInOpen')").toBool());
}

void TestSharedPage::signOutForgetsUser()
{
    js("Hark.account.signIn('test', 'secret', function () { window.signedIn = true; })");
    QTRY_VERIFY_WITH_TIMEOUT(js("!!window.signedIn").toBool(), 10000);
    QNetworkCookieJar* jar = m_view->page()->networkAccessManager()->cookieJar();
    // Sign-in must have put cookies in the jar, otherwise the empty jar checked after sign-out
    // would prove nothing.
    QVERIFY(!jar->cookiesForUrl(m_service.baseUrl()).isEmpty());

    js("Hark.account.signOut(function () { window.signedOut = true; })");
    QTRY_VERIFY_WITH_TIMEOUT(js("!!window.signedOut").toBool(), 10000);
    // Sign-out saves empty user info, so the native side forgets the user too.
    QCOMPARE(m_bridge->callsNamed("saveData").last(), QStringLiteral("saveData(userInfo, )"));
    QVERIFY(js("!!document.getElementById('signInOpen')").toBool());
    QStringList left;
    // A cookie left with an empty value counts as gone, the same rule jarCookies applies.
    for (const QNetworkCookie& c : jar->cookiesForUrl(m_service.baseUrl()))
        if (!c.value().isEmpty())
            left << QString::fromUtf8(c.name());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void TestSharedPage::relayedUserInfoShowsState()
{
    // What the native side relays at page load after a restart.
    js(R"(setData('userInfo', '{"userid":"10002","name":"Test","username":"test","token":"x"}'))");
    QVERIFY(js("document.getElementById('accountUser').textContent").toString().contains("Test"));
    // Empty text and text that is not JSON both fall back to the signed-out state.
    js("setData('userInfo', '')");
    QVERIFY(js("!!document.getElementById('signInOpen')").toBool());
    js("setData('userInfo', 'not json')");
    QVERIFY(js("!!document.getElementById('signInOpen')").toBool());
    QVERIFY(!js("!!document.getElementById('accountUser')").toBool());
}

void TestSharedPage::keptUserIsSignedInAgain()
{
    // After a restart the jar is empty and the data page relays the kept user,
    // more than once as the pages load; the service answers slowly.
    const QString user = keptUser("test", "secret");
    // The token the service itself issued, so the resume is expected to be accepted.
    const QString token = QJsonDocument::fromJson(user.toUtf8()).object()["token"].toString();
    // Holds back the first /api/session answer by 1500 ms; later requests to that path are
    // answered at once.
    QVERIFY(m_service.setFault("/api/session", "delay", {{"ms", 1500}, {"times", 1}}));
    QVERIFY(jarCookies().isEmpty());
    // Two relays before the answer; only one session request may result, as checked below.
    relay(user);
    relay(user);
    // The kept user shows right away, before the service has answered.
    QVERIFY(js("document.getElementById('accountUser').textContent").toString().contains("Lucas"));
    // Once the fault is taken the request is waiting at the service, and a third relay must not
    // start another.
    QTRY_VERIFY_WITH_TIMEOUT(faultTaken(), 10000);
    relay(user);

    // Sorted order puts token before userid; the wait covers the 1500 ms delay.
    QTRY_COMPARE_WITH_TIMEOUT(jarCookies(), QStringList({"token=" + token, "userid=10002"}), 10000);
    QVERIFY(js("document.getElementById('accountUser').textContent").toString().contains("Lucas"));
    // Relayed again once answered: the page does not ask a second time.
    relay(user);
    // Leaves time for any second session request to reach the service before counting.
    QTest::qWait(300);
    QCOMPARE(sessionRequests(), 1);
    // Resuming the same user saves nothing back to the native side.
    QVERIFY(m_bridge->callsNamed("saveData").isEmpty());
    for (const QJsonValue& r : m_service.requests())
        if (r["path"].toString() == "/api/session")
            QCOMPARE(r["status"].toInt(), 200);
}

void TestSharedPage::refusedTokenForgetsKeptUser()
{
    // A token the service refuses; the user still shows at first, until the refusal arrives.
    relay(
        R"({"userid":"10002","name":"Test","username":"test","token":"0123456789abcdef0123456789abcdef"})");
    QVERIFY(js("!!document.getElementById('accountUser')").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(js("!!document.getElementById('signInOpen')").toBool(), 10000);
    QVERIFY(!js("!!document.getElementById('accountUser')").toBool());
    // The refusal saves empty user info once and clears the cookies.
    QCOMPARE(m_bridge->callsNamed("saveData"), QStringList{"saveData(userInfo, )"});
    QVERIFY(jarCookies().isEmpty());
    // The same stale info relayed again stays forgotten, without asking again.
    relay(
        R"({"userid":"10002","name":"Test","username":"test","token":"0123456789abcdef0123456789abcdef"})");
    QVERIFY(js("!!document.getElementById('signInOpen')").toBool());
    // Relaying the same refused info again sends no new session request and keeps the user signed
    // out.
    QCOMPARE(sessionRequests(), 1);
}

void TestSharedPage::serviceOutOfReachKeepsUser_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("nothing listens") << true;
    QTest::newRow("service error") << false;
}

void TestSharedPage::serviceOutOfReachKeepsUser()
{
    QFETCH(bool, refused);
    // Counts the page's finished requests, however they end.
    js("window.requestsDone = 0; (function (open) { XMLHttpRequest.prototype.open = function () {"
       " this.addEventListener('loadend', function () { window.requestsDone++; }, false);"
       " return open.apply(this, arguments); }; })(XMLHttpRequest.prototype.open);");
    if (refused) {
        // Binding to port 0 on localhost picks a free port; closing right away leaves nothing
        // listening there, so the page's request is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        // Replaces the page's api host after load, so only later requests go to the closed port.
        js(QStringLiteral("Hark.hosts.api = 'http://127.0.0.1:%1';").arg(port));
    } else {
        QVERIFY(m_service.setFault("/api/session", "status", {{"code", 503}}));
    }
    // The resume starts here; the wait below ends when its one request has finished either way.
    relay(keptUser("test", "secret"));
    QTRY_COMPARE_WITH_TIMEOUT(js("window.requestsDone").toInt(), 1, 10000);
    // An unreachable or failing service is not a refusal: the kept user stays shown and nothing is
    // saved.
    QVERIFY(js("document.getElementById('accountUser').textContent").toString().contains("Lucas"));
    QVERIFY(m_bridge->callsNamed("saveData").isEmpty());
}

void TestSharedPage::signInOrOutWinsOverLateResume_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("then");
    // A late refusal must not forget the user who signed in meanwhile; a late
    // acceptance must not put back the cookies of the user who signed out.
    QTest::newRow("refused, then a sign-in") << "0123456789abcdef0123456789abcdef"
                                             << "signIn";
    // An empty token keeps the service's own token, so this row's resume is accepted.
    QTest::newRow("accepted, then a sign-out") << ""
                                               << "signOut";
}

void TestSharedPage::signInOrOutWinsOverLateResume()
{
    QFETCH(QString, token);
    QFETCH(QString, then);
    QJsonObject user = QJsonDocument::fromJson(keptUser("test", "secret").toUtf8()).object();
    // A non-empty row token replaces the real one, so that resume is refused.
    if (!token.isEmpty())
        user["token"] = token;
    QVERIFY(m_service.setFault("/api/session", "delay", {{"ms", 1500}, {"times", 1}}));
    relay(QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    // The resume is at the service, its answer held back.
    QTRY_VERIFY_WITH_TIMEOUT(faultTaken(), 10000);
    if (then == "signIn")
        js("Hark.account.signIn('demo', 'demo', function () { window.accountDone = true; })");
    else
        js("Hark.account.signOut(function () { window.accountDone = true; })");
    QTRY_VERIFY_WITH_TIMEOUT(js("!!window.accountDone").toBool(), 10000);
    // The slow answer has been given; let it reach the page if it would.
    QTRY_COMPARE_WITH_TIMEOUT(sessionRequests(), 1, 10000);
    QTest::qWait(500);

    if (then == "signIn") {
        QVERIFY(js("document.getElementById('accountUser').textContent")
                    .toString()
                    .contains("Camille"));
        // The newer sign-in stays: the latest save is a user and the jar has that user's userid
        // cookie.
        QVERIFY(m_bridge->callsNamed("saveData").last().startsWith("saveData(userInfo, {"));
        QVERIFY(jarCookies().contains("userid=10001"));
    } else {
        QVERIFY(js("!!document.getElementById('signInOpen')").toBool());
        // The only save is the sign-out's empty one, and the late acceptance put no cookies back.
        QCOMPARE(m_bridge->callsNamed("saveData"), QStringList{"saveData(userInfo, )"});
        QVERIFY2(jarCookies().isEmpty(), qPrintable(jarCookies().join(' ')));
    }
}

void TestSharedPage::shortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("bridge");
    QTest::newRow("space plays") << int(Qt::Key_Space) << 0 << false << "play"
                                 << "";
    QTest::newRow("space pauses") << int(Qt::Key_Space) << 0 << true << "pause"
                                  << "";
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << false << "previousSentence"
                          << "";
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << false << "nextSentence"
                           << "";
    QTest::newRow("shift left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << false << "pre"
                                << "";
    QTest::newRow("shift right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << false << "next"
                                 << "";
    // From the fixture's starting volume of 50, Up asks for 55 and Down for 45, a step of 5.
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << false << ""
                        << "setVolume(55)";
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << false << ""
                          << "setVolume(45)";
    QTest::newRow("d") << int(Qt::Key_D) << 0 << false << "desktopControl"
                       << "";
    QTest::newRow("m") << int(Qt::Key_M) << 0 << false << "modeControl"
                       << "";
    QTest::newRow("r") << int(Qt::Key_R) << 0 << false << "repeatControl"
                       << "";
    // A modifier the shortcut does not expect turns the key off: Ctrl+M and Shift+D cause nothing.
    QTest::newRow("ctrl m is not a shortcut")
        << int(Qt::Key_M) << int(Qt::ControlModifier) << false << ""
        << "";
    QTest::newRow("shift d is not a shortcut")
        << int(Qt::Key_D) << int(Qt::ShiftModifier) << false << ""
        << "";
}

void TestSharedPage::shortcuts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, playing);
    QFETCH(QString, media);
    QFETCH(QString, bridge);
    // Space chooses play or pause from this flag, read through isPlaying.
    js(QStringLiteral("view.playing = %1;").arg(playing ? "true" : "false"));
    // A focused button or slider must not swallow the key either.
    js("document.getElementById('slider').focus()");
    // The modifiers column holds Qt::KeyboardModifier bits stored as int, cast back here.
    QTest::keyClick(m_view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(js("mediaCalls.join(' ')").toString(), media);
    // Volume keys reach the native side through the bridge's setVolume, recorded on the bridge.
    QCOMPARE(m_bridge->callsNamed("setVolume").join(' '), bridge);
}

void TestSharedPage::textFieldKeepsItsKeys()
{
    js("document.getElementById('field').focus()");
    // Letters that are shortcuts elsewhere must be typed into the field as text.
    QTest::keyClicks(m_view.get(), QStringLiteral("d m r"));
    // Arrow keys must move the caret and not change sentences or volume.
    QTest::keyClick(m_view.get(), Qt::Key_Left);
    QTest::keyClick(m_view.get(), Qt::Key_Up);
    QCOMPARE(js("document.getElementById('field').value").toString(), QStringLiteral("d m r"));
    QCOMPARE(js("document.activeElement.id").toString(), QStringLiteral("field"));
    QCOMPARE(js("mediaCalls.join(' ')").toString(), QString());
    QVERIFY(m_bridge->callsNamed("setVolume").isEmpty());
    // Escape leaves the field; the keys are shortcuts again.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(js("document.activeElement.id").toString() != QStringLiteral("field"));
    QTest::keyClick(m_view.get(), Qt::Key_M);
    QCOMPARE(js("mediaCalls.join(' ')").toString(), QStringLiteral("modeControl"));
}

void TestSharedPage::spaceWithNoArticleKeepsThePlayerQuiet()
{
    // Back on the lists the player still holds the closed article, and its
    // own Space handling resumes it: the page pauses it again.
    js("view.open = false;");
    QTest::keyClick(m_view.get(), Qt::Key_Space);
    QCOMPARE(js("mediaCalls.join(' ')").toString(), QString());
    QCOMPARE(m_bridge->callsNamed("pause"), QStringList{"pause()"});
    // Other shortcuts do nothing either while no article is open.
    QTest::keyClick(m_view.get(), Qt::Key_M);
    QCOMPARE(js("mediaCalls.join(' ')").toString(), QString());
}

void TestSharedPage::pageKeysScrollTheList()
{
    QCOMPARE(js("document.getElementById('scroller').scrollTop").toInt(), 0);
    // Page keys scroll the element from scrollElement, not the window; two presses on this
    // 100px-tall list give 180, 90 each.
    QTest::keyClick(m_view.get(), Qt::Key_PageDown);
    QTest::keyClick(m_view.get(), Qt::Key_PageDown);
    const int down = js("document.getElementById('scroller').scrollTop").toInt();
    QCOMPARE(down, 180);
    QTest::keyClick(m_view.get(), Qt::Key_PageUp);
    // One PageUp goes back by the same 90, from 180 to 90.
    QCOMPARE(js("document.getElementById('scroller').scrollTop").toInt(), 90);
    // The page itself did not scroll away from the list.
    QCOMPARE(js("window.pageYOffset").toInt(), 0);
}

void TestSharedPage::printableArticleIsCleanRichText()
{
    // A real catalogue article from the service, so the check follows whatever sentences it holds.
    const QJsonObject article =
        QJsonDocument::fromJson(fetch("/api/catalogue/articles/art-matin")).object();
    QVERIFY(!article.isEmpty());
    // The first French sentence is swapped for text with markup, ampersand and quotes, which must
    // come out as literal text.
    js("var printed = " + QString::fromUtf8(QJsonDocument(article).toJson(QJsonDocument::Compact)) +
       "; printed.sentences[0].fr = 'A <b>bold</b> & \"quoted\" start'; Hark.offerPrint(printed);");
    // Offering print passes the article's title to the bridge once.
    QCOMPARE(m_bridge->callsNamed("setHtmlPage"), QStringList{"setHtmlPage(Ma matinée)"});

    // What the print preview renders: the sentences and their translations, in order.
    QTextDocument doc;
    // QTextDocument renders the bridge's print HTML much as the print preview would; its plain
    // text should show the markup characters as text.
    doc.setHtml(m_bridge->printHtml);
    const QString text = doc.toPlainText();
    const QJsonArray sentences = article.value("sentences").toArray();
    QVERIFY(text.contains(QStringLiteral("A <b>bold</b> & \"quoted\" start")));
    int at = 0;
    // From the second sentence on, each French text must follow the previous translation and
    // precede its own, so sentences and translations alternate in order.
    for (int i = 1; i < sentences.size(); ++i) {
        const QJsonObject s = sentences[i].toObject();
        const int fr = text.indexOf(s.value("fr").toString(), at);
        const int zh = text.indexOf(s.value("zh").toString(), at);
        QVERIFY2(fr > at && zh > fr, qPrintable(s.value("fr").toString()));
        at = zh;
    }
    QVERIFY(text.contains("Vocabulaire"));
    QVERIFY(text.contains(QStringLiteral("Niveau A1")));

    // Withdrawing print tells the bridge once that nothing can be printed.
    js("Hark.withdrawPrint()");
    QCOMPARE(m_bridge->callsNamed("setPrintAble"), QStringList{"setPrintAble(false)"});
}

void TestSharedPage::cardsShowThumbnailsLevelsDurations()
{
    const QByteArray channel = fetch("/api/catalogue/channels/ch-quotidien");
    QVERIFY(!channel.isEmpty());
    // The second article's thumbnail is pointed at a picture the service does not have, to force
    // the fallback; art-matin is marked downloaded through the card options.
    js("var ch = " + QString::fromUtf8(channel) +
       "; var opened = [];"
       "ch.articles[1].thumbnail_url = Hark.hosts.api + '/pool/ch-quotidien/missing.png';"
       "Hark.renderList(document.getElementById('list'), ch.articles, function (a) {"
       "  return Hark.articleCard(a, { downloaded: a.uuid === 'art-matin', onOpen: function (x) { "
       "opened.push(x.uuid); } });"
       "});");
    // The channel is expected to hold four articles, each rendered as one card.
    QCOMPARE(js("document.querySelectorAll('#list .card.article').length").toInt(), 4);
    // Every thumbnail ends up as a picture: the service's, or the fallback
    // where there is none (art-meteo) or it fails to load.
    QTRY_VERIFY_WITH_TIMEOUT(
        js("Array.prototype.every.call(document.querySelectorAll('#list img.thumb'), "
           "function (i) { return i.complete && i.naturalWidth === 160; })")
            .toBool(),
        10000);
    QVERIFY(js("document.querySelector('#article-art-meteo img').src")
                .toString()
                .endsWith("/static/img/no-thumbnail.png"));
    // The second card is the one whose thumbnail was broken above.
    QVERIFY(js("document.querySelector('#list .card:nth-child(2) img').src")
                .toString()
                .endsWith("/static/img/no-thumbnail.png"));
    QVERIFY(js("document.querySelector('#article-art-boulangerie img').src")
                .toString()
                .startsWith(m_service.baseUrl().toString()));

    QCOMPARE(js("document.querySelector('#article-art-boulangerie .level').textContent").toString(),
             QStringLiteral("A1"));
    // Durations are shown as minutes:seconds.
    QCOMPARE(
        js("document.querySelector('#article-art-boulangerie .duration').textContent").toString(),
        QStringLiteral("0:18"));
    QCOMPARE(js("document.querySelector('#article-art-matin .downloaded').textContent").toString(),
             QStringLiteral("✓ hors ligne"));
    QCOMPARE(
        js("document.querySelector('#article-art-boulangerie .downloaded').textContent").toString(),
        QString());
    // Marking a card afterwards fills in the same offline label that the option set at render
    // time.
    js("Hark.markDownloaded(document.getElementById('article-art-boulangerie'), true)");
    QCOMPARE(
        js("document.querySelector('#article-art-boulangerie .downloaded').textContent").toString(),
        QStringLiteral("✓ hors ligne"));

    // Clicking a card calls onOpen with its article.
    js("document.getElementById('article-art-meteo').click()");
    QCOMPARE(js("opened.join(' ')").toString(), QStringLiteral("art-meteo"));
}

void TestSharedPage::longListFillsInSlices()
{
    // 500 generated articles with ids a0 to a499; the fourth argument is called once the whole
    // list is in.
    js("var items = []; for (var i = 0; i < 500; i++) items.push({ uuid: 'a' + i, title: 'Phrase ' "
       "+ i, level: 'B1', duration_ms: i * 1000 });"
       "var finished = false;"
       "Hark.renderList(document.getElementById('list'), items, function (a) { return "
       "Hark.articleCard(a); },"
       "  function () { finished = true; });");
    // The call returns after the first slice; the rest follows frame by frame.
    const int first = js("document.getElementById('list').children.length").toInt();
    // Both bounds matter: 0 would mean nothing rendered synchronously, 500 would mean no slicing.
    QVERIFY2(first > 0 && first < 500, qPrintable(QString::number(first)));
    QTRY_VERIFY(js("finished").toBool());
    QCOMPARE(js("document.getElementById('list').children.length").toInt(), 500);
    // Card ids are "article-" plus the uuid, so the last card shows the list kept its order.
    QCOMPARE(js("document.getElementById('list').lastChild.id").toString(),
             QStringLiteral("article-a499"));

    // A new fill while one is under way replaces it.
    js("finished = false; Hark.renderList(document.getElementById('list'), items, function (a) { "
       "return Hark.articleCard(a); });"
       "Hark.renderList(document.getElementById('list'), items.slice(0, 3), function (a) { return "
       "Hark.articleCard(a); },"
       "  function () { finished = true; });");
    QTRY_VERIFY(js("finished").toBool());
    // Waits a little more so any leftover slice of the replaced fill would have added cards.
    QTest::qWait(100);
    QCOMPARE(js("document.getElementById('list').children.length").toInt(), 3);
}

// Provides main, creating the application object that the web view and widget events need before
// running every test slot.
QTEST_MAIN(TestSharedPage)
#include "tst_sharedpage.moc"
