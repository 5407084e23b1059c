// The download pages in real views on the real window: the data page's
// bookkeeping (ListenDb) through the relay slots, the start page's download
// buttons, progress and list against the reference service, and the offline
// article page reading the stored article back.
#include "ReferenceService.h"
#include "TestEnv.h"
#include "base/AppPaths.h"
#include "bridge/WebApi.h"
#include "playback/MediaPlayer.h"
#include "settings/DataFolder.h"
#include "shell/MainWindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

using hark::test::ReferenceService;
using hark::test::waitUntil;

// There is no init slot: the tests run in declaration order on one window, and
// deletionFromTheOfflinePage relies on the previous test leaving the stored article open.
class TestDownloadPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void dataPageKeepsTheBookkeeping();
    void startPageDownloadsAnArticle();
    void offlinePageShowsTheStoredArticle();
    void offlinePageHasOneBarThatLeadsOnline();
    void deletionFromTheOfflinePage();

private:
    // Waits for loadFinished and then polls readyCheck in the main frame, since page scripts may
    // fill the document after the load signal.
    bool loadMain(const QUrl& url, const QString& readyCheck);
    QVariant main(const QString& script) { return WebApi::mainFrame()->evaluateJavaScript(script); }
    QVariant data(const QString& script) { return WebApi::dataFrame()->evaluateJavaScript(script); }
    // Returns the response body whatever the status code.
    QString articleJson(const QString& id);
    bool showStored(const QString& id);

    ReferenceService m_service;
    MainWindow* m_window = nullptr;
};

bool TestDownloadPages::loadMain(const QUrl& url, const QString& readyCheck)
{
    QSignalSpy done(WebApi::mainFrame(), &QWebFrame::loadFinished);
    WebApi::mainFrame()->load(url);
    return done.wait(10000) && waitUntil([&] { return main(readyCheck).toBool(); });
}

QString TestDownloadPages::articleJson(const QString& id)
{
    QByteArray body;
    m_service.get("/api/catalogue/articles/" + id, &body);
    return QString::fromUtf8(body);
}

// Downloads the article when it is not stored yet and opens the offline page
// on it, so a test can start there on its own.
bool TestDownloadPages::showStored(const QString& id)
{
    // Evaluates to undefined or false when the article is absent, so its string form is then not
    // "finished".
    const QString state =
        QStringLiteral("ListenDb.articles()['%1'] && ListenDb.articles()['%1'].state").arg(id);
    // An article that is already finished is not downloaded again, so repeated calls stay cheap.
    if (data(state).toString() != "finished") {
        m_window->bridge()->downloadArticle(articleJson(id));
        if (!waitUntil([&] { return data(state).toString() == "finished"; }, 20000))
            return false;
    }
    // The spy is created before gotoLocal so the resulting load is caught.
    QSignalSpy local(WebApi::mainFrame(), &QWebFrame::loadFinished);
    m_window->bridge()->gotoLocal("ch-voyages", id);
    // The page counts as ready once at least one sentence has been rendered.
    return local.wait(10000) && waitUntil([&] {
               return main("document.querySelectorAll('#sentences .sentence').length").toInt() > 0;
           });
}

void TestDownloadPages::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.exportEnvironment();
    m_window = new MainWindow();
    // The real data page sets up ListenDb after the window is built, so the tests wait for it
    // first.
    QVERIFY(waitUntil([&] { return data("typeof ListenDb").toString() == "object"; }));
}

void TestDownloadPages::cleanupTestCase()
{
    delete m_window;
}

void TestDownloadPages::dataPageKeepsTheBookkeeping()
{
    // The main frame records what the data page relays back.
    QVERIFY(loadMain(QUrl::fromLocalFile(hark::test::sourceDir() +
                                         "/tests/bridge/fixtures/download_recorder.html"),
                     "typeof downloadData === 'object'"));
    WebApi* bridge = m_window->bridge();
    m_window->bridge()->gotoOnline(); // clears the ready flag: nothing is requested
    // Loaded a second time because gotoOnline moved the main frame away from the recorder; the
    // recorder does not announce itself, so the flag stays clear.
    QVERIFY(loadMain(QUrl::fromLocalFile(hark::test::sourceDir() +
                                         "/tests/bridge/fixtures/download_recorder.html"),
                     "typeof downloadData === 'object'"));
    QVERIFY(!WebApi::mainPageReady());

    const QString a = QStringLiteral(R"({"uuid":"b1","title":"Été à l'ombre","channel_id":"c1"})");
    // With the gate closed the article is still recorded on the data page, with state
    // "downloading".
    bridge->downloadArticle(a);
    bridge->downloadArticle(QStringLiteral(R"({"uuid":"b2","title":"deux"})"));
    bridge->downloadChannel(QStringLiteral(R"({"id":"c1","title":"Canal"})"));
    QCOMPARE(data("ListenDb.articles().b1.state").toString(), QStringLiteral("downloading"));
    QCOMPARE(data("ListenDb.articles().b1.data.title").toString(),
             QString::fromUtf8("Été à l'ombre"));

    // Marks b1 finished on the data page and relays downloadFinished to the main page, which
    // records it as the only call.
    bridge->downloadFinished("b1");
    QCOMPARE(data("ListenDb.articles().b1.state").toString(), QStringLiteral("finished"));
    const QString finishedCall = QStringLiteral(R"([["downloadData.downloadFinished","b1"]])");
    QCOMPARE(main("JSON.stringify(calls)").toString(), finishedCall);

    // Replaces the stored article data, so the title changes from "deux" to "zwei".
    bridge->updateArticleData("b2", QStringLiteral(R"({"uuid":"b2","title":"zwei"})"));
    QCOMPARE(data("ListenDb.articles().b2.data.title").toString(), QStringLiteral("zwei"));

    // The lists come back through the relay slots, as string-literal bodies.
    main("calls = []");
    // Expected back: one appendData each for b1 and b2, their getDataFinished, then c1 and its
    // getDataFinished, five calls in all.
    data("ListenDb.getArticleData(); ListenDb.getDownloadData();");
    const QVariantList calls = main("calls").toList();
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls.at(0).toList().value(3).toString(), QStringLiteral("finished"));
    // Argument 2 is JSON escaped as the body of a string literal: quoting it and parsing once
    // undoes the escaping, and parsing again gives the object.
    QCOMPARE(main("JSON.parse(JSON.parse('\"' + calls[0][2] + '\"')).title").toString(),
             QString::fromUtf8("Été à l'ombre"));
    QCOMPARE(main("JSON.parse(JSON.parse('\"' + calls[1][2] + '\"')).uuid").toString(),
             QStringLiteral("b2"));
    QCOMPARE(calls.at(1).toList().value(3).toString(), QStringLiteral("downloading"));
    QCOMPARE(calls.at(2).toList(), QVariantList({"downloadData.getDataFinished", "articleData"}));
    QCOMPARE(main("JSON.parse(JSON.parse('\"' + calls[3][2] + '\"')).title").toString(),
             QStringLiteral("Canal"));
    QCOMPARE(calls.at(4).toList(), QVariantList({"downloadData.getDataFinished", "channelData"}));

    // An empty channel id still removes the article, leaving only b1.
    bridge->deleteArticleData("b2", "");
    bridge->deleteChannelData("c1");
    QCOMPARE(data("Object.keys(ListenDb.articles()).join(',')").toString(), QStringLiteral("b1"));
    QCOMPARE(data("Object.keys(ListenDb.channels()).length").toInt(), 0);
    // Removes b1 too, so later tests start with no leftover records.
    bridge->deleteArticleData("b1", "c1");
}

void TestDownloadPages::startPageDownloadsAnArticle()
{
    // TolerantMode accepts the start page address as returned by hark::startPageUrl().
    const QUrl start(hark::startPageUrl(), QUrl::TolerantMode);
    QVERIFY(loadMain(start, "document.querySelectorAll('button.download-article').length > 0"));
    // The real start page announces itself, which opens the gate for the download it starts.
    QVERIFY(WebApi::mainPageReady());
    // Count the progress reports the page receives.
    main("window.progressSeen = []; (function () { var f = downloadData.downloadProgress;"
         " downloadData.downloadProgress = function (r, t, k, id) {"
         " progressSeen.push(k); return f.apply(this, arguments); }; })();");
    const QString id =
        main("document.querySelector('button.download-article').getAttribute('data-id')")
            .toString();
    QVERIFY(!id.isEmpty());
    main("document.querySelector('button.download-article').click()");
    // The page shows a finished entry with an open button in #downloads once the download has
    // completed.
    QVERIFY(waitUntil(
        [&] {
            return main(QStringLiteral("!!document.querySelector('#downloads "
                                       ".download.finished[data-id=\"%1\"] button.open')")
                            .arg(id))
                .toBool();
        },
        20000));
    QVERIFY(main("progressSeen.indexOf('mp3') >= 0 && progressSeen.indexOf('lrc') >= 0").toBool());
    QCOMPARE(data(QStringLiteral("ListenDb.articles()['%1'].state").arg(id)).toString(),
             QStringLiteral("finished"));
    // A completed download leaves three files named after the id: .rar, .bin and .zip.
    for (const char* suffix : {".rar", ".bin", ".zip"})
        QVERIFY(QFileInfo::exists(hark::dataFolder() + id + suffix));
    QCOMPARE(
        main(QStringLiteral(
                 "document.querySelector('button.download-article[data-id=\"%1\"]').textContent")
                 .arg(id))
            .toString(),
        QString::fromUtf8("Téléchargé"));

    // A reload lists it again from the data page.
    QVERIFY(loadMain(start, "document.querySelectorAll('#downloads .download').length > 0"));
    QCOMPARE(
        main("document.querySelector('#downloads .download').getAttribute('data-id')").toString(),
        id);
}

void TestDownloadPages::offlinePageShowsTheStoredArticle()
{
    // art-train arrives as in the start page: its archive comes by redirect.
    m_window->bridge()->pageLoaded("main");
    QSignalSpy finished(WebApi::mainFrame(), &QWebFrame::loadFinished);
    m_window->bridge()->downloadArticle(articleJson("art-train"));
    QVERIFY(waitUntil(
        [&] {
            return data(
                       "ListenDb.articles()['art-train'] && ListenDb.articles()['art-train'].state")
                       .toString() == "finished";
        },
        20000));

    // Resets the log so the offline checks below see only this page's traffic.
    m_service.requests(true);
    QSignalSpy loaded(WebApi::mainFrame(), &QWebFrame::loadFinished);
    m_window->bridge()->gotoLocal("ch-voyages", "art-train");
    QVERIFY(loaded.wait(10000));
    QVERIFY(waitUntil(
        [&] { return main("document.querySelectorAll('.sentence').length").toInt() > 0; }));
    QByteArray body;
    m_service.get("/api/catalogue/articles/art-train", &body);
    const QJsonObject article = QJsonDocument::fromJson(body).object();
    QCOMPARE(main("document.getElementById('title').textContent").toString(),
             article.value("title").toString());
    QCOMPARE(main("document.querySelectorAll('.sentence').length").toInt(),
             article.value("sentences").toArray().size());
    QCOMPARE(main("document.querySelector('.sentence .fr').textContent").toString(),
             article.value("sentences").toArray().at(0).toObject().value("fr").toString());
    const QString cover = main("document.querySelector('img.cover').src").toString();
    // The cover comes from the extracted articleContent folder on disk, and naturalWidth > 0 shows
    // it decoded.
    QVERIFY2(cover.endsWith("/articleContent/cover.png"), qPrintable(cover));
    QVERIFY(QFileInfo::exists(QUrl(cover).toLocalFile()));
    QVERIFY(main("document.querySelector('img.cover').naturalWidth").toInt() > 0);
    QCOMPARE(m_window->bridge()->pageMode(), QStringLiteral("local"));

    // The shared article view shows it and the player opens the stored medium.
    QVERIFY(main("!!document.querySelector('#articleView #sentences .sentence')").toBool());
    VelDataBase::MediaPlayer* player = m_window->bridge()->mediaPlayer();
    QVERIFY(player);
    // The player opens the stored .rar archive for this article.
    QCOMPARE(player->source(), hark::dataFolder() + "art-train.rar");
    // A duration above one second shows the stored medium was actually decoded.
    QVERIFY(waitUntil([&] { return player->duration() > 1.0; }, 15000));
    // Offline: nothing is fetched from the service (but this test's own calls).
    for (const QJsonValue& r : m_service.requests()) {
        const QString path = r.toObject().value("path").toString();
        // Only the service's control paths and the catalogue fetch made by this test are allowed.
        QVERIFY2(path.startsWith("/__control") || path.startsWith("/api/catalogue/"),
                 qPrintable(path));
    }
}

void TestDownloadPages::offlinePageHasOneBarThatLeadsOnline()
{
    // showStored lets this test run on its own as well as after the previous one.
    QVERIFY(showStored("art-train"));
    QCOMPARE(m_window->bridge()->pageMode(), QStringLiteral("local"));
    // Filters the matches to elements with a nonzero offsetHeight, that is, elements actually laid
    // out on screen.
    const QString shown =
        QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('%1'), function (e) {"
                       " return e.offsetHeight > 0; })");
    // Exactly one bar is visible among the header and the article view's bar.
    QCOMPARE(main(shown.arg("header, #articleView .bar") + ".length").toInt(), 1);
    // One way back, named for where it leads, beside the page's own buttons.
    QCOMPARE(main(shown.arg("button") +
                  ".filter(function (b) { return b.textContent.charAt(0) === '←'; })"
                  ".map(function (b) { return b.textContent; }).join('|')")
                 .toString(),
             QString::fromUtf8("← En ligne"));
    // The export and delete buttons must be visible and sit directly in the article view's bar.
    for (const char* id : {"export", "delete"})
        QVERIFY2(main(QStringLiteral("(function (b) { return b.offsetHeight > 0 && "
                                     "b.parentNode === document.querySelector('#articleView .bar');"
                                     " })(document.getElementById('%1'))")
                          .arg(id))
                     .toBool(),
                 id);

    QSignalSpy online(WebApi::mainFrame(), &QWebFrame::loadFinished);
    // Clicks the single back button found by its leading arrow.
    main(shown.arg("button") +
         ".filter(function (b) { return b.textContent.charAt(0) === '←'; })[0].click()");
    QVERIFY(online.wait(10000));
    QCOMPARE(m_window->bridge()->pageMode(), QStringLiteral("online"));
    QVERIFY(WebApi::mainFrame()->url().path().endsWith("/static/index.html"));

    // Back to the stored article for what follows.
    QVERIFY(showStored("art-train"));
}

void TestDownloadPages::deletionFromTheOfflinePage()
{
    QCOMPARE(m_window->bridge()->pageMode(), QStringLiteral("local"));
    QSignalSpy loaded(WebApi::mainFrame(), &QWebFrame::loadFinished);
    // Overriding confirm lets the delete proceed without a dialog that would block the test.
    main("window.confirm = function () { return true; }; "
         "document.getElementById('delete').click();");
    // Deleting navigates the main frame back to the online start page.
    QVERIFY(loaded.wait(10000));
    QCOMPARE(m_window->bridge()->pageMode(), QStringLiteral("online"));
    for (const char* suffix : {".rar", ".bin", ".zip"})
        QVERIFY(!QFileInfo::exists(hark::dataFolder() + "art-train" + suffix));
    // Both the files and the data page's record are gone.
    QVERIFY(data("ListenDb.articles()['art-train'] === undefined").toBool());
    // Back on the start page the history hides the deleted article.
    QVERIFY(waitUntil([&] {
        return main("typeof HarkDownloads === 'object' && document.querySelectorAll('#downloads "
                    ".download').length > 0")
            .toBool();
    }));
    QCOMPARE(main("document.querySelectorAll('#downloads .download[data-id=\"art-train\"]').length")
                 .toInt(),
             0);
}

QTEST_MAIN(TestDownloadPages)
#include "tst_downloadpages.moc"
