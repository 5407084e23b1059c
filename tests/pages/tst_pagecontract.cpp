// The program's own pages, loaded from the application folder in real web
// views with a recording stand-in for the bridge: every function the native
// side calls in a page exists there, and the start page calls the bridge as
// the native side expects (announcement, article opening, play and pause,
// the video rectangle, print) against the reference service's catalogue.
#include "PageBridgeRecorder.h"
#include "ReferenceService.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <memory>

using hark::test::ReferenceService;

// Each test loads one page into a new QWebView with a new recorder. cleanup destroys the view, and
// with it the recorder it owns, so m_bridge is valid only from load to the end of that test.
class TestPageContract : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void pageHasEveryContractFunction_data();
    void pageHasEveryContractFunction();
    void startPageAnnouncesItself();
    void startPageOpensArticles_data();
    void startPageOpensArticles();
    void mediaPlayAndPauseReachTheBridge();
    void themesApplyOnTheStartPage();
    void translationAndExplanationChangeTheOpenArticle();

private:
    bool load(const QString& page, const QString& bridgeName);
    QVariant js(const QString& script)
    {
        return m_view->page()->mainFrame()->evaluateJavaScript(script);
    }
    QJsonObject catalogueArticle(const QString& id);

    // Started once in initTestCase and shared by every test and data row.
    ReferenceService m_service;
    std::unique_ptr<QWebView> m_view;
    // Owned by m_view and replaced on every load.
    PageBridgeRecorder* m_bridge = nullptr;
};

void TestPageContract::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QWebSettings::globalSettings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls,
                                                 true);
}

void TestPageContract::cleanup()
{
    m_view.reset();
}

bool TestPageContract::load(const QString& page, const QString& bridgeName)
{
    // A new view for each load means no script state or registered object carries over between
    // rows.
    m_view = std::make_unique<QWebView>();
    m_view->resize(1100, 800);
    m_bridge = new PageBridgeRecorder(m_view.get());
    // Gives the page both service base addresses as JSON with the keys api and apiTls, which it
    // reads back through serviceHosts.
    m_bridge->hostsJson =
        QStringLiteral(R"({"api":"%1","apiTls":"%2"})")
            .arg(m_service.baseUrl().toString(), m_service.tlsBaseUrl().toString());
    QWebFrame* frame = m_view->page()->mainFrame();
    // The window object is cleared for each new document before that document's scripts run.
    // Registering the recorder here therefore puts it under bridgeName before the page's own code
    // starts. Using the recorder as context ends the connection when the recorder is deleted.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, m_bridge, [this, frame, bridgeName] {
        frame->addToJavaScriptWindowObject(bridgeName, m_bridge);
    });
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    // page starts with '/' and may carry a query string, so it is appended directly to the
    // application folder.
    m_view->load(QUrl(QStringLiteral("file://") + QCoreApplication::applicationDirPath() + page));
    m_view->show();
    // Success needs both a loadFinished within the wait and a true ok argument on it.
    return hark::test::waitUntil([&] { return loaded.count() > 0; }) &&
           loaded.first().first().toBool();
}

QJsonObject TestPageContract::catalogueArticle(const QString& id)
{
    QByteArray body;
    // get's result is ignored: a failed request leaves body empty, which yields an empty object,
    // and the callers check for that.
    m_service.get(QStringLiteral("/api/catalogue/articles/") + id, &body);
    return QJsonDocument::fromJson(body).object();
}

void TestPageContract::pageHasEveryContractFunction_data()
{
    // The functions the native side calls on both the start page and the offline page.
    const QStringList mainPage{"setSet",
                               "setData",
                               "setZipDir",
                               "media.play",
                               "media.pause",
                               "media.next",
                               "media.pre",
                               "media.highlight",
                               "media.setPlaying",
                               "media.loadingStart",
                               "media.loadingEnd",
                               "media.bufferingStart",
                               "media.bufferingEnd",
                               "media.playEnd",
                               "media.setFillwordState",
                               "media.updatePlayState",
                               "media.nextSentence",
                               "media.previousSentence",
                               "media.showVideoFrame",
                               "media.hideVideoFrame",
                               "media.translateControl",
                               "media.repeatControl",
                               "media.modeControl",
                               "media.desktopControl",
                               "article.setPlayTimes",
                               "article.initDictation",
                               "article.initIndex",
                               "article.setHideDisplayTipIndex",
                               "article.paragraphFillwordSuccess"};
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<QStringList>("functions");
    // On top of the shared list, the start page must also provide the download and history
    // functions.
    QTest::newRow("start page") << "/static/index.html?lang=fr&version=3.4.0"
                                << "WebApi"
                                << mainPage + QStringList{"downloadData.downloadProgress",
                                                          "downloadData.downloadFinished",
                                                          "downloadData.appendData",
                                                          "downloadData.getDataFinished",
                                                          "historyChannel.setDeletedArticleId"};
    QTest::newRow("offline page")
        << "/local/local.html?lang=fr&channelId=ch-quotidien&articleId=art-matin"
        << "WebApi" << mainPage;
    QTest::newRow("data page") << "/local/listen.html"
                               << "ListenApi"
                               << QStringList{"getData",
                                              "setData",
                                              "ListenDb.getDownloadData",
                                              "ListenDb.getArticleData",
                                              "ListenDb.insertArticleData",
                                              "ListenDb.insertChannelData",
                                              "ListenDb.updateArticleData",
                                              "ListenDb.deleteArticleData",
                                              "ListenDb.deleteChannelData",
                                              "ListenDb.setDownloadState"};
    QTest::newRow("paragraph page")
        << "/local/paragraph.html"
        << "ParagraphApi"
        << QStringList{"paragraph.setLang",      "paragraph.saveState",    "paragraph.setPlayState",
                       "paragraph.setParagraph", "paragraph.setDictTrans", "paragraph.setFillword",
                       "paragraph.setChoised"};
}

void TestPageContract::pageHasEveryContractFunction()
{
    QFETCH(QString, page);
    QFETCH(QString, bridge);
    QFETCH(QStringList, functions);
    QVERIFY(load(page, bridge));
    QStringList missing;
    // Each name is checked with typeof inside a try. A dotted name whose object is missing gives
    // 'error' instead of throwing, and any answer other than "function" puts the name on the
    // missing list.
    for (const QString& f : functions) {
        if (js(QStringLiteral(
                   "(function () { try { return typeof %1; } catch (e) { return 'error'; } })()")
                   .arg(f))
                .toString() != QStringLiteral("function"))
            missing << f;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
}

void TestPageContract::startPageAnnouncesItself()
{
    QVERIFY(load("/static/index.html?lang=fr&version=3.4.0", "WebApi"));
    // "index" and "paragraph" are other pages' names; anything else is the main page.
    const QStringList announced = m_bridge->callsNamed("pageLoaded");
    QCOMPARE(announced.size(), 1);
    QVERIFY(announced[0] != "pageLoaded(index)" && announced[0] != "pageLoaded(paragraph)");
    // The channels come from the service.
    QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelectorAll('.card.channel').length").toInt(), 3,
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(js("document.querySelectorAll('.card.article').length").toInt(), 4,
                              10000);
}

void TestPageContract::startPageOpensArticles_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("mediaType");
    // mediaType becomes the fourth initPlay argument: empty for the audio article, "4" for the
    // video one.
    QTest::newRow("audio") << "art-matin"
                           << "";
    QTest::newRow("video") << "art-presentation"
                           << "4";
}

void TestPageContract::startPageOpensArticles()
{
    QFETCH(QString, id);
    QFETCH(QString, mediaType);
    // The expected values are read from the service's own catalogue before the page loads, so the
    // test follows whatever the catalogue holds.
    const QJsonObject article = catalogueArticle(id);
    QVERIFY(!article.isEmpty());
    QVERIFY(load("/static/index.html?lang=fr&version=3.4.0", "WebApi"));
    QTRY_VERIFY_WITH_TIMEOUT(
        js(QStringLiteral("!!document.getElementById('article-%1')").arg(id)).toBool(), 10000);
    js(QStringLiteral("document.querySelector('#article-%1 .title').click()").arg(id));

    QStringList starts;
    for (const QJsonValue& s : article.value("sentences").toArray())
        starts << QString::number(s.toObject().value("start").toInt());
    // For an audio article with sentences starting at 0, 1000 and 2000, this builds
    // "initPlay(<media_url>, online, 0 1000 2000, )", with the starts joined by spaces just as the
    // recorder joins them.
    const QString expected =
        QStringLiteral("initPlay(%1, online, %2, %3)")
            .arg(article.value("media_url").toString(), starts.join(' '), mediaType);
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->callsNamed("initPlay"), QStringList{expected}, 10000);
    QCOMPARE(m_bridge->callsNamed("setHtmlPage"),
             QStringList{QStringLiteral("setHtmlPage(%1)").arg(article.value("title").toString())});
    // The print HTML must contain the last sentence's zh text, showing that the whole article
    // reached it.
    QVERIFY(m_bridge->printHtml.contains(
        article.value("sentences").toArray().last().toObject().value("zh").toString()));

    // The rectangle the native side lays the video over: four numbers for a video.
    const QStringList frame = js("media.showVideoFrame()").toString().split(',');
    if (mediaType == "4") {
        QCOMPARE(frame.size(), 4);
        QVERIFY(frame[2].toInt() > 100 && frame[3].toInt() > 50);
    }

    // Back to the lists: the player is stopped and Print withdrawn.
    js("document.getElementById('avBack').click()");
    QCOMPARE(m_bridge->callsNamed("cancelPlay").size(), 1);
    QCOMPARE(m_bridge->callsNamed("setPrintAble"), QStringList{"setPrintAble(false)"});
}

void TestPageContract::mediaPlayAndPauseReachTheBridge()
{
    QVERIFY(load("/static/index.html?lang=fr&version=3.4.0", "WebApi"));
    QTRY_VERIFY_WITH_TIMEOUT(js("!!document.getElementById('article-art-matin')").toBool(), 10000);
    js("document.querySelector('#article-art-matin .title').click()");
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->callsNamed("initPlay").size(), 1, 10000);
    // Clearing calls leaves only what the scripts below produce.
    m_bridge->calls.clear();
    // The calls the native side makes when the medium is loaded, at a
    // dictation stop and from the desktop strip's play button.
    js("media.play(0);");
    js("media.pause();");
    js("media.play(0, true);");
    // Both play(0) and play(0, true) reach the bridge's play slot, while pause is reached once.
    QCOMPARE(m_bridge->callsNamed("play").size(), 2);
    QCOMPARE(m_bridge->callsNamed("pause"), QStringList{"pause()"});
    // indexOf compares positions within calls, so pause must come after the first play.
    QVERIFY(m_bridge->calls.indexOf("pause()") >
            m_bridge->calls.indexOf(m_bridge->callsNamed("play").first()));
}

void TestPageContract::themesApplyOnTheStartPage()
{
    QVERIFY(load("/static/index.html?lang=fr&version=3.4.0", "WebApi"));
    QStringList backgrounds;
    const QStringList themes{"Normal", "Night", "Sepia", "Gentle",
                             "Fresh",  "Green", "Pink",  "Parchment"};
    for (const QString& theme : themes) {
        // Only the theme changes from one pass to the next; the other setSet arguments stay fixed.
        js(QStringLiteral("setSet('Large', '%1', 'on', 'close', 'highlight', 'Verdana', 'left');")
               .arg(theme));
        backgrounds << js("getComputedStyle(document.body).backgroundColor").toString();
    }
    backgrounds.removeDuplicates();
    // Eight colours left after removing duplicates means each of the eight themes gives a
    // background of its own.
    QCOMPARE(backgrounds.size(), 8);
    QCOMPARE(js("getComputedStyle(document.body).fontSize").toString(), QStringLiteral("17px"));
}

void TestPageContract::translationAndExplanationChangeTheOpenArticle()
{
    QVERIFY(load("/static/index.html?lang=fr&version=3.4.0", "WebApi"));
    QTRY_VERIFY_WITH_TIMEOUT(js("!!document.getElementById('article-art-boulangerie')").toBool(),
                             10000);
    js("document.querySelector('#article-art-boulangerie .title').click()");
    // The article has six sentences, which the translation counts below rely on.
    QTRY_COMPARE_WITH_TIMEOUT(
        js("document.querySelectorAll('#sentences .sentence').length").toInt(), 6, 10000);

    // As the checks below show, the third argument switches the .tr translations, the fourth the
    // .word marks, and the fifth whether .explain notes appear.
    const QString setSet =
        QStringLiteral("setSet('Medium', 'Normal', '%1', '%2', '%3', 'Arial', 'justify');");
    js(setSet.arg("off", "close", "highlight"));
    QCOMPARE(js("document.querySelectorAll('#sentences .tr').length").toInt(), 0);
    QCOMPARE(js("document.querySelectorAll('#sentences .word').length").toInt(), 0);
    js(setSet.arg("on", "close", "highlight"));
    QCOMPARE(js("document.querySelectorAll('#sentences .tr').length").toInt(), 6);
    // Words of the glossary: marked, and explained in the sentence when asked.
    js(setSet.arg("on", "middle", "highlight"));
    QVERIFY(js("document.querySelectorAll('#sentences .word').length").toInt() > 0);
    QCOMPARE(js("document.querySelectorAll('#sentences .word .explain').length").toInt(), 0);
    js(setSet.arg("tap", "middle", "explain"));
    QVERIFY(js("document.querySelector('#sentences .word .explain').textContent")
                .toString()
                .contains(QStringLiteral("法棍面包，阴性名词")));
    QCOMPARE(js("document.querySelectorAll('#sentences .tr').length").toInt(), 0);
    // With "tap", none of the six translations is shown, but each sentence gets a toggle.
    QCOMPARE(js("document.querySelectorAll('#sentences .trToggle').length").toInt(), 6);

    // Glossary words are marked as whole words only: "cuit" is not the
    // start of "cuite"; accented letters, œ and apostrophes count as such.
    const QString marks = QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('#sentences .sentence'), function (s) {"
        " return Array.prototype.map.call(s.querySelectorAll('.word'), function (w) {"
        " return w.firstChild.textContent; }).join(','); }).join('|')");
    js(setSet.arg("on", "middle", "highlight"));
    // marks joins each sentence's marked words with ',' and the sentences with '|'. In this
    // six-sentence article, only the first and fourth sentences hold glossary words.
    QCOMPARE(js(marks).toString(), QStringLiteral("baguette|||Avec ceci||"));
    // Opens a made-up article directly. "matin" must not be marked inside "matinée", "café" not
    // inside "cafés" and "œuf" not inside "bœuf". "Été" must be marked despite its capital letter,
    // and "œuf" right after an apostrophe.
    js(R"(ArticleView.open({ uuid: 'w', title: 'Mots', sentences: [
              { fr: 'La matinée commence tôt.', start: 0 },
              { fr: 'Ce matin, deux cafés et un bœuf.', start: 1000 },
              { fr: 'Été comme hiver, l’œuf du café.', start: 2000 }],
          words: [{ word: 'matin', middle: 'le matin' },
                  { word: 'été', middle: 'saison ; un café en terrasse' },
                  { word: 'café', middle: 'boisson' },
                  { word: 'œuf', middle: 'un œuf' }] }, '', 'online'))");
    // The marks are the same whether the tip style is highlight or explain.
    for (const char* tip : {"highlight", "explain"}) {
        js(setSet.arg("on", "middle", tip));
        QCOMPARE(js(marks).toString(), QString::fromUtf8("|matin|Été,œuf,café"));
    }
    // A note never takes a word's place: the text reads as written, notes added.
    QCOMPARE(js("document.querySelector('#sentence-2 .fr').textContent").toString(),
             QString::fromUtf8(
                 "Été(saison ; un café en terrasse) comme hiver, l’œuf(un œuf) du café(boisson)."));
}

QTEST_MAIN(TestPageContract)
#include "tst_pagecontract.moc"
