/*
 * Tests the hark::script helpers. escape turns a string into text that can sit inside a single- or
 * double-quoted JavaScript literal. fill puts numbered values into a template in a single pass.
 * call fills a template with escaped values and evaluates it in a web frame. The data-driven rows
 * check escaping one character class at a time. The page test then loads a real QWebPage and
 * confirms that hostile or unusual values arrive in the script exactly as given.
 */
#include "bridge/ScriptCall.h"

#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

class TestScriptCall : public QObject
{
    Q_OBJECT
private slots:
    void escapes_data();
    void escapes();
    void fillsInOrderInOnePass();
    void valuesReachThePageUnchanged_data();
    void valuesReachThePageUnchanged();
    void missingFrameGivesInvalidResult();
};

void TestScriptCall::escapes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "Bonjour 你好 3.5"
                           << "Bonjour 你好 3.5";
    QTest::newRow("single quote") << "l'été"
                                  << "l\\'été";
    QTest::newRow("double quote") << "\"80\""
                                  << "\\\"80\\\"";
    QTest::newRow("backslash") << "C:\\x"
                               << "C:\\\\x";
    QTest::newRow("line breaks") << "a\nb\rc"
                                 << "a\\nb\\rc";
    QTest::newRow("separators") << QString(QChar(0x2028)) + QChar(0x2029)
                                << QStringLiteral("\\u2028\\u2029");
    // Only the slash of "</" is escaped. Inside a JS string "\/" still reads as "/", but an inline
    // script element can no longer be closed by the value.
    QTest::newRow("closing tag") << "</script><b>"
                                 << "<\\/script><b>";
}

void TestScriptCall::escapes()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(hark::script::escape(value), escaped);
}

void TestScriptCall::fillsInOrderInOnePass()
{
    using hark::script::fill;
    QCOMPARE(fill(QStringLiteral("f('%1', '%2');"), {"a", "b"}), QStringLiteral("f('a', 'b');"));
    // A value holding "%2" is not filled again.
    QCOMPARE(fill(QStringLiteral("f('%1', '%2');"), {"%2", "x"}), QStringLiteral("f('%2', 'x');"));
    // Each %n takes the n-th value counting from 1, whatever the order in the template. Here %2
    // gets "two" and %1 gets "one".
    QCOMPARE(fill(QStringLiteral("g('%2', '%1');"), {"one", "two"}),
             QStringLiteral("g('two', 'one');"));
    // With seven values, "%7" is read as the seventh value.
    QCOMPARE(fill(QStringLiteral("s(%1, %7);"), {"1", "2", "3", "4", "5", "6", "7"}),
             QStringLiteral("s(1, 7);"));
    // With no values, a placeholder stays in the text as written.
    QCOMPARE(fill(QStringLiteral("h('%1');"), {}), QStringLiteral("h('%1');"));
    // Values beyond the placeholders in the template are ignored.
    QCOMPARE(fill(QStringLiteral("fixed();"), {"unused"}), QStringLiteral("fixed();"));
}

void TestScriptCall::valuesReachThePageUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quote") << "it's \"quoted\"";
    QTest::newRow("backslash") << "\\path\\to\\";
    QTest::newRow("injection") << "'); window.hacked = true; ('";
    QTest::newRow("script end") << "</script><script>window.hacked=true</script>";
    QTest::newRow("lines") << QString("a\nb\r\nc") + QChar(0x2028) + "d";
    QTest::newRow("unicode") << "Ça coûte 3 € — 很好";
}

void TestScriptCall::valuesReachThePageUnchanged()
{
    QFETCH(QString, value);
    QWebPage page;
    // take stores both arguments in window.got and returns the first, so the test sees the value
    // both as the call's result and as each stored argument.
    page.mainFrame()->setHtml(QStringLiteral("<script>window.got = null; function take(a, b) { "
                                             "window.got = [a, b]; return a; }</script>"));
    // setHtml does not guarantee the script has run yet, so this polls until take is defined
    // before calling it.
    QTRY_VERIFY(page.mainFrame()->evaluateJavaScript("typeof take").toString() == "function");
    const QVariant result =
        hark::script::call(page.mainFrame(), QStringLiteral("take('%1', \"%2\");"), {value, value});
    QCOMPARE(result.toString(), value);
    const QVariantList got = page.mainFrame()->evaluateJavaScript("window.got").toList();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].toString(), value);
    QCOMPARE(got[1].toString(), value);
    // window.hacked would only be set if a value ended its string literal and ran as code.
    QVERIFY(!page.mainFrame()->evaluateJavaScript("window.hacked === true").toBool());
}

void TestScriptCall::missingFrameGivesInvalidResult()
{
    // Without a frame nothing is evaluated and the result is an invalid QVariant.
    QVERIFY(!hark::script::call(nullptr, QStringLiteral("1+1")).isValid());
}

QTEST_MAIN(TestScriptCall)
#include "tst_scriptcall.moc"
