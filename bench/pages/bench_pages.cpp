// The longest stretch for which the start page keeps the page engine busy
// (no frame can be drawn meanwhile) when it shows long lists:
//   - opening an article of 500 sentences in the article view,
//   - changing a preference while that article is open,
//   - filling the article list with 500 cards (each slice timed).
// Runs the real start page of an application folder offscreen, without a
// bridge (every bridge call is skipped) and without the service.
//   bench_pages [application folder]
// Prints one line per case: the worst and the median of several runs, in ms.
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* kSetUp = R"(
var benchArticle = { uuid: 'bench', title: 'Cinq cents phrases', level: 'B1', media_type: 'audio',
    play_media_type: '', duration_ms: 500 * 4000, sentences: [], words: [
    { word: 'matin', primary: '早晨', middle: '阳性名词', senior: 'Début de la journée.' }] };
for (var i = 0; i < 500; i++)
    benchArticle.sentences.push({ index: i, start: i * 4000, end: i * 4000 + 3000,
        fr: 'Phrase ' + i + ' : je me lève tous les matins à sept heures, puis je prends le train.',
        zh: '第' + i + '句：我每天早上七点起床，然后坐火车。' });
var benchCards = [];
for (var j = 0; j < 500; j++)
    benchCards.push({ uuid: 'a' + j, title: 'Article ' + j, title_zh: '文章', level: 'A2',
                      media_type: j % 5 ? 'audio' : 'video', duration_ms: 60000 + j, sentence_count: 12,
                      thumbnail_url: '' });
function timed(f) { var t = Date.now(); f(); return Date.now() - t; }
)";

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* name, std::vector<double> ms)
{
    const std::vector<double> runs = ms;
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s worst %6.1f ms  median %6.1f ms  (%zu runs)\n", name, ms.back(),
                ms[ms.size() / 2], ms.size());
    if (qEnvironmentVariableIsSet("HARK_BENCH_TRACE"))
        for (double v : runs)
            std::printf("    %.1f\n", v);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A relative folder would make a relative file address, which never loads.
    const QString folder =
        QFileInfo(argc > 1 ? QString::fromLocal8Bit(argv[1])
                           : QCoreApplication::applicationDirPath() + "/../app")
            .absoluteFilePath();
    QWebView view;
    view.resize(1180, 800);
    QEventLoop loading;
    QObject::connect(&view, &QWebView::loadFinished, &loading, &QEventLoop::quit);
    view.load(QUrl::fromLocalFile(folder + "/static/index.html"));
    loading.exec();
    view.show();
    // A learner sees the list for a moment before opening an article.
    spin(300);
    QWebFrame* frame = view.page()->mainFrame();
    auto js = [frame](const QString& script) { return frame->evaluateJavaScript(script); };
    if (js("typeof ArticleView").toString() != "object" ||
        js("typeof Hark").toString() != "object") {
        std::fprintf(stderr,
                     "bench_pages: %s/static/index.html has no article view or shared script\n",
                     qPrintable(folder));
        return 1;
    }
    js(kSetUp);

    std::vector<double> open, preference, slices;
    for (int run = 0; run < 8; ++run) {
        open.push_back(js("timed(function () { ArticleView.open(benchArticle, '', 'online'); "
                          "document.body.offsetHeight; })")
                           .toDouble());
        spin(30);
        preference.push_back(
            js(QStringLiteral("timed(function () { setSet('Large', 'Night', '%1', 'middle', "
                              "'explain', 'Verdana', 'left'); document.body.offsetHeight; })")
                   .arg(run % 2 ? "on" : "tap"))
                .toDouble());
        js("ArticleView.close()");
        spin(30);
    }
    // The card list: each slice runs in one go; its span is from its first
    // card to the end of its layout, seen by the next slice (or the end).
    js("var sliceTimes = []; var list = document.createElement('div'); "
       "document.body.appendChild(list);");
    for (int run = 0; run < 4; ++run) {
        js("var done = false; var sliceStart = 0; var made = 0;"
           "Hark.renderList(list, benchCards, function (a) {"
           "  if (made % Hark.LIST_SLICE === 0) { if (made) sliceTimes.push(Date.now() - "
           "sliceStart); "
           "sliceStart = Date.now(); }"
           "  made++; return Hark.articleCard(a); },"
           "  function () { document.body.offsetHeight; sliceTimes.push(Date.now() - sliceStart); "
           "done = true; });");
        for (int i = 0; i < 400 && !js("done").toBool(); ++i)
            spin(5);
    }
    for (const QVariant& v : js("sliceTimes").toList())
        slices.push_back(v.toDouble());
    report("open an article of 500 sentences", open);
    report("change a preference with it open", preference);
    report("each slice of a list of 500 article cards", slices);
    return 0;
}
