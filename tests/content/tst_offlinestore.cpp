/*
 * Tests the offline article store, the archive extractor and media export with Qt Test, judging
 * each case by return values and by the exact set of files left on disk. init gives every test and
 * every data row its own empty folder with a data/ store folder inside it. Fixtures are built with
 * writeZip, using the store's archive password or a different one, and with
 * StoreCipher::encipherForStore for .bin parts. filesUnder lists the tree afterwards, so a stray
 * temporary file, extracted entry or escaped write makes a comparison fail. The export tests pass
 * MediaExport a callback that records the title, suggested path and filter it is given and returns
 * the chosen path; they also read the folder remembered under hark::keys::StorePrefix.
 */
#include "TestEnv.h"
#include "ZipWriter.h"
#include "content/ArchiveExtractor.h"
#include "content/MediaExport.h"
#include "content/OfflineStore.h"
#include "content/StoreCipher.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using hark::test::writeZip;

namespace {

// Returns a marker instead of empty bytes when the file cannot be opened, so a missing file never
// matches an expected empty or short content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Succeeds only when every byte was written, so a short write fails the calling QVERIFY.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList filesUnder(const QString& root)
{
    QStringList out;
    // Includes hidden files and recurses, so a dot-prefixed leftover or a file in any subfolder
    // shows up. Sorting gives stable relative paths to compare against fixed lists.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// Each private slot is run by QTEST_MAIN, and every slot with a _data partner runs once per row
// added there.
class TestOfflineStore : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, giving each one a clean folder.
    void init();

    void fileTypesAreExact_data();
    void fileTypesAreExact();
    void articlesExtractInTurn();
    void wrongPasswordWritesNothing_data();
    void wrongPasswordWritesNothing();
    void entriesOutsideTheFolderAreSkipped();
    void filterAndFolderEntries();
    void sentenceDataDeciphers();
    void textIsReadUpToZeroWithLineFeeds();
    void unsafeIdsAreRefused_data();
    void unsafeIdsAreRefused();
    void partsAreWrittenOnceAndWhole();
    void deleteRemovesTheThreeParts();
    void thumbnails_data();
    void thumbnails();

    void exportNameCleaning_data();
    void exportNameCleaning();
    void exportRemembersFolderAndReplaces();
    void exportVideoDialogAndFailure();

private:
    QString m_root;   // a fresh folder per test
    QString m_folder; // the store's folder (with separator)
};

void TestOfflineStore::init()
{
    // The counter is static, so it keeps rising across all tests and rows and no two runs share a
    // folder.
    static int n = 0;
    m_root = hark::test::tempDir() + QStringLiteral("/store%1").arg(++n);
    m_folder = m_root + QStringLiteral("/data/");
    QVERIFY(QDir().mkpath(m_folder));
}

void TestOfflineStore::fileTypesAreExact_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("Article") << "Article";
    QTest::newRow("LRC") << "LRC";
    QTest::newRow("empty") << "";
    QTest::newRow("media") << "media";
}

// Type strings are matched exactly and lowercase: "Article", "LRC", the empty string and "media"
// all read "error" even though a1.zip and a1.bin exist.
void TestOfflineStore::fileTypesAreExact()
{
    QFETCH(QString, type);
    OfflineStore store(m_folder);
    QVERIFY(writeZip(m_folder + "a1.zip", {{"index.html", "<p>A</p>"}},
                     OfflineStore::kArchivePassword));
    QVERIFY(writeFile(m_folder + "a1.bin", StoreCipher::encipherForStore("{}")));
    QCOMPARE(store.getFileContent("a1", type), QStringLiteral("error"));
    // Missing parts read as "error" too.
    QCOMPARE(store.getFileContent("zz", "article"), QStringLiteral("error"));
    QCOMPARE(store.getFileContent("zz", "lrc"), QStringLiteral("error"));
}

void TestOfflineStore::articlesExtractInTurn()
{
    OfflineStore store(m_folder);
    QVERIFY(writeZip(m_folder + "first.zip",
                     {{"index.html", "<p>premier</p>"}, {"style/a.css", "p{}"}, {"cover.png", "1"}},
                     OfflineStore::kArchivePassword));
    QVERIFY(writeZip(m_folder + "second.zip",
                     {{"index.html", "<p>deuxième</p>"}, {"cover.png", "2"}},
                     OfflineStore::kArchivePassword, 0));

    QCOMPARE(store.getFileContent("first", "article"), QStringLiteral("<p>premier</p>"));
    QCOMPARE(store.getFileContent("second", "article"), QString::fromUtf8("<p>deuxième</p>"));
    const QString content = m_folder + "articleContent/";
    // Both archives extract into the same articleContent folder, so the second article's cover.png
    // replaces the first one's.
    QCOMPARE(readAll(content + "cover.png"), QByteArray("2"));
    // Nothing clears the folder: the first article's other entries stay.
    QCOMPARE(readAll(content + "style/a.css"), QByteArray("p{}"));
}

void TestOfflineStore::wrongPasswordWritesNothing_data()
{
    QTest::addColumn<int>("method");
    // Each row locks the archive with a different password, once deflated and once stored, so both
    // entry kinds must fail.
    QTest::newRow("deflated") << int(Z_DEFLATED);
    QTest::newRow("stored") << 0;
}

void TestOfflineStore::wrongPasswordWritesNothing()
{
    QFETCH(int, method);
    OfflineStore store(m_folder);
    QVERIFY(writeZip(m_folder + "locked.zip",
                     {{"index.html", QByteArray("<p>secret</p>").repeated(50)}},
                     QStringLiteral("another password"), method));
    // The read is expected to log a warning that starts with "testRead(): "; declaring it keeps
    // that output from counting as unexpected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^testRead\\(\\): "));
    QCOMPARE(store.getFileContent("locked", "article"), QStringLiteral("error"));
    // Nothing may be written when the password is wrong, not even a partial index.html.
    QCOMPARE(filesUnder(m_folder + "articleContent"), QStringList());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^testRead\\(\\): "));
    QVERIFY(!ArchiveExtractor::extract(m_folder + "locked.zip", m_root + "/out",
                                       OfflineStore::kArchivePassword));
    QCOMPARE(filesUnder(m_root + "/out"), QStringList());
}

void TestOfflineStore::entriesOutsideTheFolderAreSkipped()
{
    const QString zip = m_root + "/slip.zip";
    // Parent references, an absolute path and a backslash parent are dropped, while "a..b" is a
    // normal folder name. Extraction still returns true because the other entries succeed.
    QVERIFY(writeZip(zip,
                     {{"../outside.txt", "x"},
                      {"sub/../../outside2.txt", "x"},
                      {m_root + "/absolute.txt", "x"},
                      {"..\\windows.txt", "x"},
                      {"index.html", "ok"},
                      {"a..b/fine.txt", "dots inside a name are fine"}},
                     OfflineStore::kArchivePassword));
    const QString dest = m_root + "/deep/dest";
    QVERIFY(ArchiveExtractor::extract(zip, dest, OfflineStore::kArchivePassword));
    // Listing from m_root rather than dest catches a file escaping to any level above the
    // destination.
    QCOMPARE(filesUnder(m_root),
             QStringList({"deep/dest/a..b/fine.txt", "deep/dest/index.html", "slip.zip"}));
}

void TestOfflineStore::filterAndFolderEntries()
{
    const QString zip = m_root + "/mixed.zip";
    QVERIFY(writeZip(zip, {{"img/", ""}, {"img/a.png", "A"}, {"text/b.txt", "B"}},
                     OfflineStore::kArchivePassword));
    // The filter "img" keeps only entries under img; the bare "img/" folder entry adds no file of
    // its own.
    QVERIFY(ArchiveExtractor::extract(zip, m_root + "/f", OfflineStore::kArchivePassword, "img"));
    QCOMPARE(filesUnder(m_root + "/f"), QStringList({"img/a.png"}));
    // A missing archive returns false and does not create the destination folder.
    QVERIFY(!ArchiveExtractor::extract(m_root + "/none.zip", m_root + "/g",
                                       OfflineStore::kArchivePassword));
    QVERIFY(!QFileInfo::exists(m_root + "/g"));
}

void TestOfflineStore::sentenceDataDeciphers()
{
    OfflineStore store(m_folder);
    const QByteArray json = QString::fromUtf8("{\"fr\": \"Ça va ?\", \"zh\": \"你好\"}").toUtf8();
    QVERIFY(writeFile(m_folder + "s1.bin", StoreCipher::encipherForStore(json)));
    QCOMPARE(store.getFileContent("s1", "lrc"), QString::fromUtf8(json));

    // A damaged file deciphers to the empty text, not "error".
    QByteArray damaged = StoreCipher::encipherForStore(json);
    // Flipping one bit in the middle byte damages the ciphertext; the result is an empty but
    // non-null string, not "error".
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
    QVERIFY(writeFile(m_folder + "s2.bin", damaged));
    QCOMPARE(store.getFileContent("s2", "lrc"), QString(""));
    QVERIFY(!store.getFileContent("s2", "lrc").isNull());

    // Text ends at the first zero byte.
    QVERIFY(writeFile(m_folder + "s3.bin",
                      StoreCipher::encipherForStore(QByteArray("before\0after", 12))));
    QCOMPARE(store.getFileContent("s3", "lrc"), QStringLiteral("before"));
}

void TestOfflineStore::textIsReadUpToZeroWithLineFeeds()
{
    // Nine bytes: CRLF pairs become LF and reading stops at the zero byte, so "d" is never seen.
    QVERIFY(writeFile(m_root + "/t.html", QByteArray("a\r\nb\r\nc\0d", 9)));
    QCOMPARE(OfflineStore::readTextFile(m_root + "/t.html"), QStringLiteral("a\nb\nc"));
    // A missing file reads as the literal "error" rather than an empty string.
    QCOMPARE(OfflineStore::readTextFile(m_root + "/missing"), QStringLiteral("error"));
}

void TestOfflineStore::unsafeIdsAreRefused_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("parent") << "../x";
    QTest::newRow("dots") << "..";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    // An id with an embedded zero character must be refused like one with separators.
    QTest::newRow("nul") << QString("a") + QChar(0) + "b";
    QTest::newRow("empty") << "";
}

void TestOfflineStore::unsafeIdsAreRefused()
{
    QFETCH(QString, id);
    // The parent of the store holds files the id would reach.
    QVERIFY(writeFile(m_root + "/x.rar", "keep"));
    QVERIFY(writeFile(m_root + "/x.bin", StoreCipher::encipherForStore("outside")));
    QVERIFY(
        writeZip(m_root + "/x.zip", {{"index.html", "outside"}}, OfflineStore::kArchivePassword));
    OfflineStore store(m_folder);

    // Each of the four calls must log a "not a plain name" warning, so every entry point validates
    // the id.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain name"));
    QVERIFY(!store.storePart(id, ".rar", "data"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain name"));
    QCOMPARE(store.getFileContent(id, "article"), QStringLiteral("error"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain name"));
    QCOMPARE(store.getFileContent(id, "lrc"), QStringLiteral("error"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain name"));
    store.deleteDiskArticleData(id);

    QCOMPARE(readAll(m_root + "/x.rar"), QByteArray("keep"));
    QVERIFY(QFileInfo::exists(m_root + "/x.bin"));
    QVERIFY(QFileInfo::exists(m_root + "/x.zip"));
    // The store folder stays empty: no part is written and no articleContent folder is created.
    QCOMPARE(filesUnder(m_folder), QStringList());
}

void TestOfflineStore::partsAreWrittenOnceAndWhole()
{
    OfflineStore store(m_folder);
    // An id with no parts is not complete.
    QVERIFY(!store.isComplete("p"));
    QVERIFY(store.storePart("p", OfflineStore::kMediaSuffix, "first"));
    // A second write of the same part is refused and the first bytes are kept.
    QVERIFY(!store.storePart("p", OfflineStore::kMediaSuffix, "second"));
    QCOMPARE(readAll(m_folder + "p.rar"), QByteArray("first"));
    QVERIFY(store.storePart("p", OfflineStore::kSentenceSuffix, "s"));
    // Two of the three parts are still not complete; isComplete needs media, sentence and archive
    // together.
    QVERIFY(!store.isComplete("p"));
    QVERIFY(store.storePart("p", OfflineStore::kArchiveSuffix, "z"));
    QVERIFY(store.isComplete("p"));
    // No temporary file is left beside the parts.
    QCOMPARE(filesUnder(m_folder), QStringList({"p.bin", "p.rar", "p.zip"}));
}

void TestOfflineStore::deleteRemovesTheThreeParts()
{
    OfflineStore store(m_folder);
    QVERIFY(writeZip(m_folder + "d.zip", {{"index.html", "d"}}, OfflineStore::kArchivePassword));
    QVERIFY(writeFile(m_folder + "d.rar", "m"));
    QVERIFY(writeFile(m_folder + "d.bin", "b"));
    // dd.rar shares a prefix with "d", so deletion must match the id exactly.
    QVERIFY(writeFile(m_folder + "dd.rar", "other article"));
    QCOMPARE(store.getFileContent("d", "article"), QStringLiteral("d"));
    store.deleteDiskArticleData("d");
    // Deleting an id with no files neither fails the test nor logs an expected warning.
    store.deleteDiskArticleData("never-there");
    // Deletion removes only the three parts; the extracted articleContent stays.
    QCOMPARE(filesUnder(m_folder), QStringList({"articleContent/index.html", "dd.rar"}));
}

void TestOfflineStore::thumbnails_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("stored"); // relative to the store, empty = nothing stored
    // The path after "/pool/" is stored lowercased with the query dropped, e.g. AB/Cover1.PNG
    // becomes ab/cover1.png.
    QTest::newRow("pool") << "http://h/pool/AB/Cover1.PNG?w=200"
                          << "ab/cover1.png";
    QTest::newRow("jpg") << "http://h:80/static/pool/ch/x.jpg"
                         << "ch/x.jpg";
    QTest::newRow("no pool") << "http://h/images/x.png"
                             << "";
    // A parent folder after pool is refused, as is more than one folder level below it.
    QTest::newRow("parent folder") << "http://h/pool/../x.png"
                                   << "";
    QTest::newRow("nested file") << "http://h/pool/a/b/x.png"
                                 << "";
}

void TestOfflineStore::thumbnails()
{
    QFETCH(QString, url);
    QFETCH(QString, stored);
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    OfflineStore store(m_folder);
    const bool ok = store.storeThumbnail(url, png);
    QCOMPARE(ok, !stored.isEmpty());
    if (stored.isEmpty()) {
        // A refused URL writes nothing anywhere under m_root, not even an empty folder.
        QCOMPARE(filesUnder(m_root), QStringList());
        return;
    }
    QCOMPARE(filesUnder(m_folder), QStringList({stored}));
    const QImage back(m_folder + stored);
    QCOMPARE(back.size(), QSize(16, 9));
    // The stored file must decode as the same 16x9 image, checked by size and by a strongly red
    // pixel.
    QVERIFY(back.pixelColor(3, 3).red() > 240);
    // Not an image: nothing stored.
    QVERIFY(!store.storeThumbnail("http://h/pool/z/n.png", "not an image"));
    QVERIFY(!QFileInfo::exists(m_folder + "z/n.png"));
}

void TestOfflineStore::exportNameCleaning_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clean");
    // A slash becomes an underscore and a question mark is dropped; a backslash is dropped too;
    // accented letters are kept.
    QTest::newRow("slash and question mark") << "a/b?.mp3"
                                             << "a_b.mp3";
    QTest::newRow("backslash") << "c\\d.mp4"
                               << "cd.mp4";
    QTest::newRow("plain") << "Ma matinée.mp3"
                           << "Ma matinée.mp3";
}

void TestOfflineStore::exportNameCleaning()
{
    QFETCH(QString, name);
    QFETCH(QString, clean);
    QCOMPARE(MediaExport::cleanFileName(name), clean);
}

void TestOfflineStore::exportRemembersFolderAndReplaces()
{
    QVERIFY(QDir().mkpath(hark::dataFolder()));
    // Clearing the remembered folder makes the first suggestion fall back to the Documents
    // location.
    hark::openSettings()->remove(hark::keys::StorePrefix);
    QVERIFY(writeFile(m_root + "/media.rar", "the medium"));
    const QString target = m_root + "/music/";
    QVERIFY(QDir().mkpath(target));

    QStringList asked;
    QString answer = target + "x.mp3";
    // The callback records what the dialog would be shown and returns the current answer; an empty
    // answer means the user cancelled.
    MediaExport exporter(
        [&](const QString& title, const QString& suggested, const QString& filter) {
            asked = QStringList({title, suggested, filter});
            return answer;
        });
    QCOMPARE(exporter.exportFile(m_root + "/media.rar", "a/b?.mp3"), MediaExport::Exported);
    QCOMPARE(asked.at(0), QString::fromUtf8("保存音频文件"));
    // The suggested path is the start folder joined with the cleaned name, here a_b.mp3.
    QCOMPARE(asked.at(1),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/a_b.mp3");
    QCOMPARE(asked.at(2), QString::fromUtf8("音频文件(*.mp3)"));
    QCOMPARE(readAll(target + "x.mp3"), QByteArray("the medium"));

    // The next dialog starts where the last export went; an existing file is replaced.
    QVERIFY(writeFile(target + "y.mp3", "older and longer content"));
    answer = target + "y.mp3";
    QCOMPARE(exporter.exportFile(m_root + "/media.rar", "next.mp3"), MediaExport::Exported);
    // After an export the next suggestion starts in the folder the last file went to.
    QCOMPARE(asked.at(1), target + "next.mp3");
    // The older, longer file is replaced as a whole, with no tail of its old content left.
    QCOMPARE(readAll(target + "y.mp3"), QByteArray("the medium"));

    // Cancelling changes nothing, not even the folder.
    answer.clear();
    QCOMPARE(exporter.exportFile(m_root + "/media.rar", "z.mp3"), MediaExport::Cancelled);
    // After a cancel the remembered folder is still the one from the last successful export.
    QCOMPARE(hark::openSettings()->value(hark::keys::StorePrefix).toString(), target);
}

void TestOfflineStore::exportVideoDialogAndFailure()
{
    QVERIFY(QDir().mkpath(hark::dataFolder()));
    // Presetting the folder makes the suggestion m_root + "/film.mp4".
    hark::openSettings()->setValue(hark::keys::StorePrefix, m_root + "/");
    QStringList asked;
    MediaExport exporter(
        [&](const QString& title, const QString& suggested, const QString& filter) {
            asked = QStringList({title, suggested, filter});
            return m_root + "/v.mp4";
        });
    QVERIFY(writeFile(m_root + "/v.mp4", "an earlier export"));
    // The source is gone: failure, and the earlier file is kept.
    QCOMPARE(exporter.exportFile(m_root + "/missing.rar", "film.mp4"), MediaExport::Failed);
    // The dialog is shown before the source is read, so its arguments are recorded even though the
    // export fails.
    QCOMPARE(asked, QStringList({QString::fromUtf8("保存视频文件"), m_root + "/film.mp4",
                                 QString::fromUtf8("视频文件(*.mp4)")}));
    // A failed export keeps the file that already held the chosen name.
    QCOMPARE(readAll(m_root + "/v.mp4"), QByteArray("an earlier export"));
    // ".mp4" only counts after the first character.
    exporter.exportFile(m_root + "/missing.rar", ".mp4");
    QCOMPARE(asked.at(0), QString::fromUtf8("保存视频文件")); // the folder comes first
    // Both messages are fixed strings, independent of any export.
    QCOMPARE(MediaExport::successMessage(), QString::fromUtf8("文件导出成功。"));
    QCOMPARE(MediaExport::failureMessage(),
             QString::fromUtf8("文件导出失败，请尝试重新下载后导出。"));
}

// Generates main for this class; the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestOfflineStore)
#include "tst_offlinestore.moc"
