/*
 * Tests how the settings layer finds its data folder and reads and writes the INI settings file.
 * It covers preference defaults, proxy fields, window geometry, the dictation gap and hand-edited
 * UTF-8 text. Every case starts from an empty data folder, because init deletes it first. Each
 * case writes the file either through the library calls or as raw INI text. It then checks what
 * the loaders return and which keys end up on disk. The last case swaps XDG_DATA_HOME to make the
 * file unsavable and counts the user notices raised through SaveProblems.
 */
#include "base/SaveProblems.h"
#include "settings/DataFolder.h"
#include "settings/DictationGap.h"
#include "settings/Preferences.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using hark::PreferenceValues;
using hark::ProxyValues;
using hark::WindowGeometry;

// Each case starts without a data folder, as on a fresh account.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every case and removes the whole data folder, so no stored key leaks from one
    // case into the next.
    void init();

    void dataFolderAndSettingsPath();
    void dataFolderIsComputedOnEachCall();

    void firstRunWritesTheEightDefaults();
    void emptyKeyIsRewrittenOthersKept_data();
    void emptyKeyIsRewrittenOthersKept();

    void proxyRoundTrip_data();
    void proxyRoundTrip();
    void proxyLoadWritesNothing();

    void geometry_data();
    void geometry();

    void dictationGapRead_data();
    void dictationGapRead();
    void dictationGapStored_data();
    void dictationGapStored();
    void handEditedTextIsKept_data();
    void handEditedTextIsKept();
    void unsavableSettingsAreReportedOnce();

private:
    // Writes the settings file as raw INI text, so malformed values can be stored.
    static void writeRawSettings(const QByteArray& text);
    // Returns every key in the settings file, sorted, so that it can be compared with a sorted
    // expected list whatever order the file holds.
    static QStringList storedKeys();
};

void TestSettings::init()
{
    // The folder path comes from the current environment, so this deletes the folder that the case
    // is about to use.
    QDir(hark::dataFolder()).removeRecursively();
    QVERIFY(!QFile::exists(hark::settingsFilePath()));
}

void TestSettings::writeRawSettings(const QByteArray& text)
{
    // The data folder does not exist after init, so it is created before the file is opened;
    // mkpath also succeeds when the folder already exists.
    QVERIFY(QDir().mkpath(hark::dataFolder()));
    QFile f(hark::settingsFilePath());
    // Truncate drops anything an earlier write left, so the file holds exactly the given text.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QStringList TestSettings::storedKeys()
{
    QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
    QStringList k = s.allKeys();
    k.sort();
    return k;
}

void TestSettings::dataFolderAndSettingsPath()
{
    const QString folder = hark::dataFolder();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    QVERIFY(!base.isEmpty());
    // The folder is the platform data location plus a fixed subpath and a trailing separator, so
    // callers can append a file name directly.
    QCOMPARE(folder, base + QStringLiteral("/Lumenpath/hark_fr") + QDir::separator());
    QVERIFY(folder.endsWith(QDir::separator()));
    QVERIFY(folder.contains(QStringLiteral("/Lumenpath/hark_fr")));

    const QString path = hark::settingsFilePath();
    QCOMPARE(path, folder + QStringLiteral("settings.ini"));
    // This catches a doubled separator that would appear if the trailing separator of the folder
    // were joined with another one.
    QVERIFY2(!path.contains(QStringLiteral("//")), qPrintable(path));
    QVERIFY(path.endsWith(QStringLiteral("/Lumenpath/hark_fr/settings.ini")));
    QCOMPARE(hark::openSettings()->fileName(), path);
    QCOMPARE(hark::openSettings()->format(), QSettings::IniFormat);

    // Asking for the folder does not create it; the first write does.
    QVERIFY(!QDir(folder).exists());
    // The file exists right after this call returns, so one setValue through openSettings reaches
    // the disk without an explicit sync in the test.
    hark::openSettings()->setValue(hark::keys::StorePrefix, QStringLiteral("/x"));
    QVERIFY(QFile::exists(path));
}

void TestSettings::dataFolderIsComputedOnEachCall()
{
    // On Unix, QStandardPaths reads XDG_DATA_HOME, so changing it moves the data location. The old
    // value is saved first and restored right after the lookup.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString other = QDir(QDir::tempPath()).filePath(QStringLiteral("elsewhere-data"));
    qputenv("XDG_DATA_HOME", other.toUtf8());
    const QString moved = hark::dataFolder();
    qputenv("XDG_DATA_HOME", saved);
    QVERIFY2(moved.startsWith(other + QLatin1Char('/')), qPrintable(moved));
    // After the variable is restored, the folder no longer lies under the temporary path. This
    // shows that the path is worked out again on each call and is not cached.
    QVERIFY(!hark::dataFolder().startsWith(other));
}

void TestSettings::firstRunWritesTheEightDefaults()
{
    const QStringList expected{"Medium", "Normal",    "justify", "Arial",
                               "close",  "highlight", "on",      "3"};
    QCOMPARE(PreferenceValues::defaults(), expected);

    // With no file on disk, loadWithDefaults returns the eight defaults and also writes them into
    // the file.
    const PreferenceValues loaded = PreferenceValues::loadWithDefaults();
    QCOMPARE(loaded.toList(), expected);

    // Exactly the eight preference keys, and no proxy or geometry keys.
    QStringList keys = PreferenceValues::keys();
    keys.sort();
    // The stored keys must be exactly the preference keys, so loading preferences creates no proxy
    // or geometry entries.
    QCOMPARE(storedKeys(), keys);
    QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(s.value(PreferenceValues::keys()[i]).toString(), expected[i]);
    // A plain loadStored after the first run reads back the same values that loadWithDefaults
    // wrote.
    QCOMPARE(PreferenceValues::loadStored(), loaded);
}

void TestSettings::emptyKeyIsRewrittenOthersKept_data()
{
    QTest::addColumn<int>("emptyIndex");
    // This adds one row per preference key, so each of the eight keys takes its turn as the empty
    // one.
    for (int i = 0; i < PreferenceValues::keys().size(); ++i)
        QTest::newRow(qPrintable(PreferenceValues::keys()[i])) << i;
}

void TestSettings::emptyKeyIsRewrittenOthersKept()
{
    QFETCH(int, emptyIndex);
    // Stored values that differ from every default, one of them empty.
    QStringList stored{"Largest", "Night", "left", "Courier New", "senior", "explain", "tap", "7"};
    // For example, with emptyIndex 3 the font entry is stored as an empty string, and the other
    // seven keep their non-default values.
    stored[emptyIndex].clear();
    {
        // The scope ends before loading, so the QSettings destructor flushes these values to the
        // file before the library opens it.
        QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
        for (int i = 0; i < stored.size(); ++i)
            s.setValue(PreferenceValues::keys()[i], stored[i]);
        s.setValue(hark::keys::ProxyHost, QStringLiteral("proxy.local"));
    }

    QStringList expected = stored;
    // Only the empty entry is replaced by its default, and every other stored value must survive
    // as written.
    expected[emptyIndex] = PreferenceValues::defaults()[emptyIndex];
    QCOMPARE(PreferenceValues::loadWithDefaults().toList(), expected);
    QCOMPARE(PreferenceValues::loadStored().toList(), expected);
    // The other keys are left alone.
    QCOMPARE(ProxyValues::load().host, QStringLiteral("proxy.local"));
    // The total is nine keys: the eight preferences plus the proxy host written above. Nothing is
    // added or removed.
    QCOMPARE(storedKeys().size(), 9);
}

void TestSettings::proxyRoundTrip_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("all set") << "10.0.0.8"
                             << "3128"
                             << "anna"
                             << "secret";
    QTest::newRow("empty port") << "proxy.example"
                                << ""
                                << "anna"
                                << "secret";
    QTest::newRow("host only") << "proxy.example"
                               << ""
                               << ""
                               << "";
    QTest::newRow("not a number port") << "h"
                                       << "80a"
                                       << ""
                                       << "";
    // These values hold leading and trailing spaces, a leading zero, a backslash, a semicolon, an
    // equals sign, a comma, a hash, both quote kinds, brackets, a percent sign and a non-ASCII
    // letter. Each must come back unchanged through the INI escaping.
    QTest::newRow("ini special characters") << " spaced host "
                                            << "0080"
                                            << "dom\\user;x"
                                            << "p=a,s#s\"w'o[r]d%é";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "";
}

void TestSettings::proxyRoundTrip()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    // This saves all four fields in one call, and load then reads them back from the file.
    ProxyValues{host, port, user, password}.save();

    const ProxyValues back = ProxyValues::load();
    QCOMPARE(back.host, host);
    QCOMPARE(back.port, port);
    QCOMPARE(back.user, user);
    QCOMPARE(back.password, password);
    // allEmpty is true only when all four fields are empty, so only the "all empty" row expects
    // true.
    QCOMPARE(back.allEmpty(),
             host.isEmpty() && port.isEmpty() && user.isEmpty() && password.isEmpty());
    // Reading the preferences does not touch the proxy keys.
    PreferenceValues::loadWithDefaults();
    QCOMPARE(ProxyValues::load().password, password);
    QCOMPARE(ProxyValues::load().port, port);
}

void TestSettings::proxyLoadWritesNothing()
{
    const ProxyValues p = ProxyValues::load();
    QVERIFY(p.allEmpty());
    // load on a missing file returns empty fields and must not create the file.
    QVERIFY(!QFile::exists(hark::settingsFilePath()));
}

void TestSettings::geometry_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("maximised");
    // This is the rectangle and non-maximised state returned whenever the stored geometry is
    // missing or cannot be used.
    const QRect def(100, 100, 920, 675);
    // An empty ini column means no file is written at all, as geometry() skips writeRawSettings
    // for it.
    QTest::newRow("no file") << QByteArray() << def << false;
    QTest::newRow("stored") << QByteArray("MainWindow_Rect=@Rect(10 20 800 600)\n"
                                          "MainWindow_isMax=true\n")
                            << QRect(10, 20, 800, 600) << true;
    QTest::newRow("not maximised") << QByteArray("MainWindow_Rect=@Rect(0 0 912 675)\n"
                                                 "MainWindow_isMax=false\n")
                                   << QRect(0, 0, 912, 675) << false;
    // Each of these rows stores a rect value that is not a valid rectangle: plain text, a comma
    // list, too few numbers, nothing, a negative size or a size value. All of them must fall back
    // to the default rect.
    QTest::newRow("plain text rect") << QByteArray("MainWindow_Rect=garbage\n") << def << false;
    QTest::newRow("comma list rect")
        << QByteArray("MainWindow_Rect=100, 200, 300, 400\n") << def << false;
    QTest::newRow("short rect") << QByteArray("MainWindow_Rect=@Rect(1 2)\n") << def << false;
    QTest::newRow("empty rect") << QByteArray("MainWindow_Rect=\n") << def << false;
    QTest::newRow("negative size")
        << QByteArray("MainWindow_Rect=@Rect(5 5 -20 -30)\n") << def << false;
    QTest::newRow("size wrong type")
        << QByteArray("MainWindow_Rect=@Size(10 10)\n") << def << false;
    // A maximised flag that is not a boolean, or is empty, reads as false. With no rect stored,
    // the rect stays at the default.
    QTest::newRow("malformed isMax") << QByteArray("MainWindow_isMax=maybe\n") << def << false;
    QTest::newRow("empty isMax") << QByteArray("MainWindow_isMax=\n") << def << false;
}

void TestSettings::geometry()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, rect);
    QFETCH(bool, maximised);
    if (!ini.isEmpty())
        writeRawSettings("[General]\n" + ini);
    const WindowGeometry g = WindowGeometry::load();
    QCOMPARE(g.rect, rect);
    QCOMPARE(g.maximised, maximised);
}

void TestSettings::dictationGapRead_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("ms");
    // A missing value gives 1500 ms. The accepted range runs from 500 to 5000.
    QTest::newRow("missing") << QByteArray() << 1500;
    QTest::newRow("chosen") << QByteArray("DictationGap=2300") << 2300;
    QTest::newRow("lowest") << QByteArray("DictationGap=500") << 500;
    QTest::newRow("highest") << QByteArray("DictationGap=5000") << 5000;
    // Any stored value that is not a number, lies outside 500 to 5000, or is not on a step (2350,
    // unlike 2300) is discarded, and the reader returns 1500.
    QTest::newRow("not a number") << QByteArray("DictationGap=abc") << 1500;
    QTest::newRow("too short") << QByteArray("DictationGap=400") << 1500;
    QTest::newRow("too long") << QByteArray("DictationGap=5100") << 1500;
    QTest::newRow("off the steps") << QByteArray("DictationGap=2350") << 1500;
    QTest::newRow("negative") << QByteArray("DictationGap=-1500") << 1500;
}

void TestSettings::dictationGapRead()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, ms);
    writeRawSettings("[General]\n" + stored + "\n");
    QCOMPARE(hark::dictationGapMs(), ms);
}

void TestSettings::dictationGapStored_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<QString>("stored");
    QTest::newRow("on a step") << 2300 << "2300";
    // Storing 2349 saves 2300. Values outside the range are clamped before they are saved, so 100
    // becomes 500 and 9000 becomes 5000.
    QTest::newRow("rounded to the step") << 2349 << "2300";
    QTest::newRow("kept in range, low") << 100 << "500";
    QTest::newRow("kept in range, high") << 9000 << "5000";
}

void TestSettings::dictationGapStored()
{
    QFETCH(int, given);
    QFETCH(QString, stored);
    hark::setDictationGapMs(given);
    QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(s.value("DictationGap").toString(), stored);
    // The stored value must also pass the read checks, so setter and getter agree on every row.
    QCOMPARE(hark::dictationGapMs(), stored.toInt());
}

// What the user wrote by hand comes back as written: a comma is part of
// the text, and the file is UTF-8 both ways.
void TestSettings::handEditedTextIsKept_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("comma") << QStringLiteral("Microsoft Yahei, Arial");
    QTest::newRow("chinese") << QStringLiteral("微软雅黑");
    QTest::newRow("both") << QStringLiteral("微软雅黑,Arial, sans-serif");
}

void TestSettings::handEditedTextIsKept()
{
    QFETCH(QString, text);
    // The same text goes into a preference key and a proxy key, so both loaders are checked
    // against a raw UTF-8 file that holds unquoted commas.
    writeRawSettings("[General]\nFontFamily=" + text.toUtf8() +
                     "\nTheme=Night\nProxyUser=" + text.toUtf8() + "\n");
    const PreferenceValues loaded = PreferenceValues::loadWithDefaults();
    QCOMPARE(loaded.fontFamily, text);
    QCOMPARE(loaded.theme, QStringLiteral("Night"));
    // Unquoted commas in an INI value normally become a string list in QSettings, yet both loaders
    // return the whole line as a single string.
    QCOMPARE(ProxyValues::load().user, text);
    // The defaults written back beside it leave it one text in the file.
    QSettings plain(hark::settingsFilePath(), QSettings::IniFormat);
    // Here a separate reader with an explicit UTF-8 codec checks that the defaults written back by
    // loadWithDefaults left the font value intact in the file.
    plain.setIniCodec("UTF-8");
    QCOMPARE(plain.value("FontFamily").toString(), text);
    QFile file(hark::settingsFilePath());

    // Written back by the program: still the user's text, stored as UTF-8.
    loaded.save();
    QCOMPARE(PreferenceValues::loadStored().fontFamily, text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // The raw bytes must hold the text as UTF-8 and no backslash-x escapes, which QSettings would
    // write for non-ASCII text if no codec were set.
    QVERIFY2(stored.contains(text.toUtf8()) && !stored.contains("\\x"), stored.constData());
}

// Settings that cannot reach the disk are logged each time and the user is
// told once; a file that cannot be read is never written over. The blockers
// work for any user, root included: a file where the data folder must be,
// then a folder where the settings file must be.
void TestSettings::unsavableSettingsAreReportedOnce()
{
    QStringList told;
    // Every user notice is collected in told, so the test can count how often the user was told.
    hark::SaveProblems::instance()->listen(this, [&told](const QString& m) { told << m; });
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    // Each call makes three writes: preferences through load and save, then proxy values. A single
    // run therefore tries the unsavable file several times.
    auto writeSome = [] {
        PreferenceValues chosen = PreferenceValues::loadWithDefaults();
        chosen.theme = QStringLiteral("Night");
        chosen.save();
        ProxyValues{"h", "1", "u", "p"}.save();
    };

    const QString plainFile = QDir::tempPath() + "/data-home-is-a-file";
    QFile plain(plainFile);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // With XDG_DATA_HOME pointing at a plain file, the data folder cannot be created under it.
    qputenv("XDG_DATA_HOME", plainFile.toUtf8());
    // ignoreMessage expects a matching warning; QtTest fails the case if none arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^settings: .*cannot be written"));
    writeSome();
    // The blocking file must still be a file afterwards, so the failed saves did not replace it.
    QVERIFY(QFileInfo(plainFile).isFile());

    const QString home = QDir::tempPath() + "/data-home-with-a-folder";
    qputenv("XDG_DATA_HOME", home.toUtf8());
    // This creates a folder at the exact path of the settings file, so the path exists but cannot
    // be opened as a file.
    QVERIFY(QDir().mkpath(hark::settingsFilePath()));
    // Both a read warning and a could-not-be-read warning are expected while the path is a folder.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^settings: cannot read"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^settings: .*cannot be read"));
    writeSome();
    // The folder must still stand where the file was expected, so nothing was written over a file
    // that could not be read.
    QVERIFY(QFileInfo(hark::settingsFilePath()).isDir());
    qputenv("XDG_DATA_HOME", savedHome);

    // This lets any queued notice be delivered before counting. Both blockers together must give
    // exactly one notice, and it names the file.
    QCoreApplication::processEvents();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains("settings.ini"), qPrintable(told.first()));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
