/*
 * Qt Test cases that drive the preferences and proxy dialogs of a real, offscreen main window and
 * check what each OK, Save or Cancel leaves behind. Every case starts from an empty data folder
 * and the default application proxy (init), may store preference or proxy values, and then calls
 * openWindow. openWindow waits for the start page and then replaces it, and a separately hosted
 * paragraph page, with kRecorder, so every JavaScript call the native side makes is kept in
 * window.calls. The cases set combo boxes, spin boxes and line edits, click a button, and compare
 * the settings file, the bridge's values, the application proxy and the recorded calls. cleanup
 * hides both top-level dialogs, destroys the window and the paragraph host, and resets the proxy
 * again.
 */
#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "settings/DataFolder.h"
#include "settings/DictationGap.h"
#include "settings/Preferences.h"
#include "settings/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "shell/ProxyDialog.h"
#include "shell/SetDialog.h"
#include "shell/WebView.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>
#include <memory>

// Stands in for the main page and the paragraph page: notes every call the
// native side makes as "name:arg|arg|...".
static const char kRecorder[] = R"(<html><head><script>
window.calls = [];
function record(name, args) { calls.push(name + ':' + Array.prototype.join.call(args, '|')); }
function setSet() { record('setSet', arguments); }
function setData() { record('setData', arguments); }
window.paragraph = {
    saveState: function () { record('paragraph.saveState', arguments); },
    setLang: function () { record('paragraph.setLang', arguments); }
};
</script></head><body>recorder</body></html>)";

// The exact style sheet expected on the banner label of both dialogs; it is compared as one
// string, newlines included.
static const char kBanner[] = "background:url(:/resources/image/banner.png) 20px 20px no-repeat;\n"
                              "background-color:#1F82BF;\nwidth:540px;";

// The banner is the compiled-in image on the banner colour: some pixels of
// the rendered label differ from that colour only when the image was found.
static bool bannerPainted(QLabel* label)
{
    // grab renders the label into a pixmap even offscreen; it is converted to an image so single
    // pixels can be read.
    const QImage image = label->grab().toImage();
    // The same colour as background-color in kBanner.
    const QRgb blue = qRgb(0x1F, 0x82, 0xBF);
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            other += (image.pixel(x, y) & 0xFFFFFF) != (blue & 0xFFFFFF);
    // Pixel (2, 2) lies above and to the left of the image's 20px offset, so it must show the
    // plain colour. More than 100 other pixels show that the image was drawn. Without the image
    // every pixel is blue, other stays 0 and the result is false.
    return image.pixel(2, 2) == blue && other > 100;
}

// The real main window offscreen, with its dialogs; the main frame and a
// paragraph frame hold recorders. Every case starts without a settings file.
class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controlsFollowStoredValues_data();
    void controlsFollowStoredValues();
    void preferencesForm();
    void comboItems_data();
    void comboItems();
    void proxyForm();

    void okStoresAndPushes();
    void everyThemeIsStored_data();
    void everyThemeIsStored();
    void cancelChangesNothing();
    void dictationGapRoundTrip();
    void explanationsGateTipControl_data();
    void explanationsGateTipControl();
    void translationState_data();
    void translationState();
    void translationControlFollowsHasTranslation_data();
    void translationControlFollowsHasTranslation();
    void dialogsShowCentred();

    void proxySaveAppliesAndReloads_data();
    void proxySaveAppliesAndReloads();
    void typedProxyHostIsSavedByClick();
    void proxyCancelKeepsEditsUnsaved();

private:
    // Opens the main window, waits for its start page and puts recorders
    // into the main and paragraph frames.
    bool openWindow();
    QComboBox* combo(const char* name) const;
    QLineEdit* edit(const char* name) const;
    QStringList calls(QWebFrame* frame) const;
    static QByteArray settingsBytes();
    static bool loadRecorder(QWebView* view);

    // Owns the window under test; cleanup resets it after hiding its dialogs.
    std::unique_ptr<MainWindow> m_window;
    // Parent of the QWebView made in openWindow, so resetting it also destroys that view.
    std::unique_ptr<QWidget> m_paragraphHost;
};

void TestDialogs::init()
{
    // Removing the whole folder means no case sees settings left by an earlier one. Several cases
    // depend on first-run defaults, such as explainState "close" leaving the tip combo disabled.
    QDir(hark::dataFolder()).removeRecursively();
    // Saving a proxy changes the application-wide proxy, so each case starts from DefaultProxy
    // again.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

void TestDialogs::cleanup()
{
    // The dialogs are top-level (preferencesForm and proxyForm check that they have no parent), so
    // they are hidden here before the window is reset.
    if (m_window) {
        m_window->preferencesDialog()->hide();
        m_window->proxyDialog()->hide();
    }
    m_window.reset();
    m_paragraphHost.reset();
    // A case that clicks Save leaves its proxy applied to the whole application; this puts the
    // default back for the next case.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

bool TestDialogs::loadRecorder(QWebView* view)
{
    // The spy is made before setHtml so a load that finishes during the call is still counted.
    // This is why count() is checked before waiting.
    QSignalSpy done(view, &QWebView::loadFinished);
    view->setHtml(QString::fromUtf8(kRecorder));
    // A finished load alone is not enough: typeof setSet being "function" shows that the
    // recorder's script actually ran in that frame.
    return (done.count() > 0 || done.wait(10000)) &&
           view->page()->mainFrame()->evaluateJavaScript("typeof setSet").toString() ==
               QLatin1String("function");
}

bool TestDialogs::openWindow()
{
    // The window starts loading its start page on construction. Waiting for that load to finish
    // means it is done before the recorder is put in its place.
    m_window = std::make_unique<MainWindow>();
    QSignalSpy started(m_window->view(), &QWebView::loadFinished);
    if (!started.wait(20000))
        return false;

    // A paragraph page of our own, so the push's second call is seen too.
    m_paragraphHost = std::make_unique<QWidget>();
    m_paragraphHost->setObjectName(QStringLiteral("paragraph"));
    auto* paragraphView = new QWebView(m_paragraphHost.get());
    // The bridge in the Paragraph role is attached to the view, and this is what makes
    // WebApi::paragraphFrame() point at this view's frame, as the check below requires.
    auto* paragraphBridge = new WebApi(paragraphView, WebApi::Role::Paragraph);
    paragraphBridge->attachToView(paragraphView);

    // Both static frame accessors must be the frames that are about to get recorders; otherwise
    // the calls read by later checks would come from other pages.
    return WebApi::mainFrame() == m_window->view()->page()->mainFrame() &&
           WebApi::paragraphFrame() == paragraphView->page()->mainFrame() &&
           loadRecorder(m_window->view()) && loadRecorder(paragraphView);
}

QComboBox* TestDialogs::combo(const char* name) const
{
    // findChild returns null when no child has that name, and callers use the result directly, so
    // a misspelt name crashes the case instead of failing it.
    return m_window->preferencesDialog()->findChild<QComboBox*>(QLatin1String(name));
}

QLineEdit* TestDialogs::edit(const char* name) const
{
    // Looks only inside the proxy dialog; the preferences dialog's children are reached through
    // combo.
    return m_window->proxyDialog()->findChild<QLineEdit*>(QLatin1String(name));
}

QStringList TestDialogs::calls(QWebFrame* frame) const
{
    // window.calls is the recorder's array of "name:arg|arg" strings. Once the recorder has been
    // replaced by a real page it is undefined and the list comes back empty.
    return frame->evaluateJavaScript(QStringLiteral("window.calls")).toStringList();
}

QByteArray TestDialogs::settingsBytes()
{
    // An absent or unreadable file gives an empty array, so cancelChangesNothing first checks that
    // there is something to compare.
    QFile f(hark::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- selection from the stored values -------------------------------------

void TestDialogs::controlsFollowStoredValues_data()
{
    // The list order is the one fromList and toList use: font size, theme, alignment, family,
    // explanation level, tip mode, translation state, repeat count.
    QTest::addColumn<QStringList>("stored"); // the eight words; empty list: first run
    QTest::addColumn<QStringList>("proxy");
    // fontsize, theme, textAlign, translationState, explainState, playRepeatTimes
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("tipEnabled");

    // With nothing stored, the defaults (Medium, Normal, justify, Arial, close, highlight, on, 3)
    // select index 1 for the size and index 0 elsewhere. Explanations set to "close" leave the tip
    // combo disabled.
    QTest::newRow("first run") << QStringList() << QStringList{"", "", "", ""}
                               << QList<int>{1, 0, 0, 0, 0, 0} << "Arial" << false;
    // Largest→4, Parchment→7, left→1, off→2, senior→3 and "5"→2. Any explanation level other than
    // close enables the tip combo.
    QTest::newRow("last items") << QStringList{"Largest", "Parchment", "left", "Verdana",
                                               "senior",  "explain",   "off",  "5"}
                                << QStringList{"proxy.local", "3128", "anna", "secret"}
                                << QList<int>{4, 7, 1, 2, 3, 2} << "Verdana" << true;
    // Large→2, Gentle→3, justify→0, tap→1, primary→1 and "4"→1. The port "80a" is shown as typed
    // even though it is not a number.
    QTest::newRow("middle items") << QStringList{"Large",   "Gentle",
                                                 "justify", "Times New Roman",
                                                 "primary", "highlight",
                                                 "tap",     "4"}
                                  << QStringList{"", "80a", "", ""} << QList<int>{2, 3, 0, 1, 1, 1}
                                  << "Times New Roman" << true;
    // Words outside the lists leave every control on the form's first item;
    // a count beyond the offered ones does not clear its combo.
    QTest::newRow("unknown words")
        << QStringList{"Huge", "Blue", "center", "Comic Sans", "expert", "underline", "maybe", "9"}
        << QStringList{"h", "", "", ""} << QList<int>{0, 0, 0, 0, 0, 0} << "Arial" << true;
    // "x" matches no repeat count, so that combo stays on "3次" at index 0. The explanation word is
    // "close", so the tip combo is disabled.
    QTest::newRow("count not a number")
        << QStringList{"Medium", "Normal", "justify", "Arial", "close", "highlight", "on", "x"}
        << QStringList{"", "", "", ""} << QList<int>{1, 0, 0, 0, 0, 0} << "Arial" << false;
}

void TestDialogs::controlsFollowStoredValues()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, proxy);
    QFETCH(QList<int>, indexes);
    QFETCH(QString, family);
    QFETCH(bool, tipEnabled);
    // Preferences are stored only when the row gives them. The proxy is always saved, so the
    // all-empty row also stores four empty strings.
    if (!stored.isEmpty())
        hark::PreferenceValues::fromList(stored).save();
    hark::ProxyValues{proxy[0], proxy[1], proxy[2], proxy[3]}.save();

    // The window and both dialogs read the values saved just above while they are built.
    QVERIFY(openWindow());
    // Each index follows the stored word; for example, a stored theme "Parchment" selects index 7,
    // the last theme item.
    QCOMPARE(combo("fontsize")->currentIndex(), indexes[0]);
    QCOMPARE(combo("theme")->currentIndex(), indexes[1]);
    QCOMPARE(combo("textAlign")->currentIndex(), indexes[2]);
    QCOMPARE(combo("translationState")->currentIndex(), indexes[3]);
    QCOMPARE(combo("explainState")->currentIndex(), indexes[4]);
    QCOMPARE(combo("playRepeatTimes")->currentIndex(), indexes[5]);
    QCOMPARE(combo("fontFamily")->currentText(), family);
    // The tip combo follows the stored explanation word, not the combo's index. In the "unknown
    // words" row, "expert" leaves explainState on index 0 (关闭), yet the tip combo stays enabled;
    // only "close" disables it.
    QCOMPARE(combo("explainTipState")->isEnabled(), tipEnabled);
    // These three controls are enabled after start in every row, whatever was stored.
    for (const char* name : {"translationState", "explainState", "playRepeatTimes"})
        QVERIFY2(combo(name)->isEnabled(), name);

    // The dialog's words are the main window's: an untouched OK stores them
    // again, unknown ones included.
    QCOMPARE(m_window->preferencesDialog()->values().toList(), m_window->preferences().toList());
    // The edits show the stored strings exactly, including a port that is not a number.
    QCOMPARE(edit("host")->text(), proxy[0]);
    QCOMPARE(edit("port")->text(), proxy[1]);
    QCOMPARE(edit("user")->text(), proxy[2]);
    QCOMPARE(edit("password")->text(), proxy[3]);
    // The dialog's held values match the stored ones field for field, in host, port, user,
    // password order.
    const hark::ProxyValues held = m_window->proxyDialog()->values();
    QCOMPARE((QStringList{held.host, held.port, held.user, held.password}), proxy);
}

// ---- the forms --------------------------------------------------------------

void TestDialogs::preferencesForm()
{
    // The window builds both dialogs, so the form is checked as the window made it.
    QVERIFY(openWindow());
    SetDialog* d = m_window->preferencesDialog();
    // The dialog has no parent, so it is its own top-level window.
    QVERIFY(d->parent() == nullptr);
    QCOMPARE(d->objectName(), QStringLiteral("SetDialog"));
    QCOMPARE(d->windowTitle(), QStringLiteral("偏好设置"));
    // Equal minimum and maximum sizes fix the dialog at 440×350.
    QCOMPARE(d->minimumSize(), QSize(440, 350));
    QCOMPARE(d->maximumSize(), QSize(440, 350));
    QVERIFY(d->isModal());
    QVERIFY(!d->isSizeGripEnabled());
    QCOMPARE(d->findChild<QLabel*>("label_2")->styleSheet(), QString::fromUtf8(kBanner));
    // The style sheet alone does not show that the image resource was found; the rendered pixels
    // do.
    QVERIFY(bannerPainted(d->findChild<QLabel*>("label_2")));

    auto* tabs = d->findChild<QTabWidget*>("tabWidget");
    QVERIFY(tabs);
    // The dialog opens on its first tab.
    QCOMPARE(tabs->currentIndex(), 0);
    const QStringList names{"commonSet", "Typesetting", "transSet", "playSet"};
    const QStringList titles{"偏好设置", "文字排版", "译文解释", "播放设置"};
    // Tabs are checked in order, by object name and by title.
    QCOMPARE(tabs->count(), names.size());
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), names[i]);
        QCOMPARE(tabs->tabText(i), titles[i]);
    }
    const QList<QPair<const char*, const char*>> labels{
        {"label", "字体大小："},    {"label_3", "主题设置："},       {"align", "文字对齐："},
        {"font", "字体选项："},     {"translation", "译文："},       {"explain", "简明解释："},
        {"explainTip", "提示方式"}, {"playRepeat", "听写循环次数："}};
    for (const auto& l : labels) {
        auto* label = d->findChild<QLabel*>(l.first);
        QVERIFY2(label, l.first);
        QCOMPARE(label->text(), QString::fromUtf8(l.second));
    }
    QCOMPARE(d->findChild<QPushButton*>("okBtn")->text(), QStringLiteral("确定"));
    QCOMPARE(d->findChild<QPushButton*>("cancelBtn")->text(), QStringLiteral("取消"));
    // The family combo cannot be edited, so setCurrentText can only choose one of the listed
    // families.
    QCOMPARE(combo("fontFamily")->isEditable(), false);
}

void TestDialogs::comboItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("fontsize") << "fontsize" << QStringList{"较小", "中等", "大", "较大", "特大"};
    QTest::newRow("theme") << "theme"
                           << QStringList{"默认",     "夜间",     "棕褐色",   "紫色柔和",
                                          "蓝色清新", "绿色护眼", "粉色梦幻", "复古羊皮纸"};
    QTest::newRow("textAlign") << "textAlign" << QStringList{"两端对齐", "左对齐"};
    QTest::newRow("fontFamily") << "fontFamily"
                                << QStringList{"Arial",           "Courier", "Gabriola",
                                               "Helvetica",       "Italic",  "Roman",
                                               "Times New Roman", "Tahoma",  "Verdana"};
    QTest::newRow("translationState")
        << "translationState" << QStringList{"显示", "点击显示", "关闭"};
    QTest::newRow("explainState") << "explainState" << QStringList{"关闭", "初级", "中级", "高级"};
    QTest::newRow("explainTipState") << "explainTipState" << QStringList{"单词高亮", "单词释义"};
    QTest::newRow("playRepeatTimes") << "playRepeatTimes" << QStringList{"3次", "4次", "5次"};
}

void TestDialogs::comboItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    // The form alone, without a main window: the words start as stored.
    hark::PreferenceValues::fromList(
        {"Larger", "Night", "left", "Tahoma", "middle", "explain", "tap", "4"})
        .save();
    // The dialog is built on its own and reads the stored words itself.
    SetDialog d;
    auto* c = d.findChild<QComboBox*>(name);
    QVERIFY(c);
    QStringList shown;
    for (int i = 0; i < c->count(); ++i)
        shown << c->itemText(i);
    QCOMPARE(shown, items);
    // values() returns the stored words unchanged, such as "Larger" and "Night", even though the
    // combos show their own labels.
    QCOMPARE(d.values().toList(),
             (QStringList{"Larger", "Night", "left", "Tahoma", "middle", "explain", "tap", "4"}));
}

void TestDialogs::proxyForm()
{
    QVERIFY(openWindow());
    ProxyDialog* d = m_window->proxyDialog();
    QVERIFY(d->parent() == nullptr);
    // The proxy window is not a QDialog, so it has no modal state to check, unlike the preferences
    // form.
    QVERIFY(!qobject_cast<QDialog*>(d));
    QCOMPARE(d->windowTitle(), QStringLiteral("代理设置"));
    // Equal minimum and maximum sizes fix the proxy window at 440×300.
    QCOMPARE(d->minimumSize(), QSize(440, 300));
    QCOMPARE(d->maximumSize(), QSize(440, 300));
    QCOMPARE(d->findChild<QLabel*>("label")->styleSheet(), QString::fromUtf8(kBanner));
    // As for the preferences form, the pixels show that the banner image resource was found.
    QVERIFY(bannerPainted(d->findChild<QLabel*>("label")));
    const QList<QPair<const char*, const char*>> labels{{"label_3", "地址：　"},
                                                        {"label_4", " 端口："},
                                                        {"label_5", "用户名："},
                                                        {"label_6", " 密码："}};
    for (const auto& l : labels)
        QCOMPARE(d->findChild<QLabel*>(l.first)->text(), QString::fromUtf8(l.second));
    for (const char* name : {"host", "port", "user", "password"})
        QCOMPARE(edit(name)->echoMode(), QLineEdit::Normal);
    QCOMPARE(d->findChild<QPushButton*>("ok")->text(), QStringLiteral("保存"));
    QCOMPARE(d->findChild<QPushButton*>("cancel")->text(), QStringLiteral("取消"));
}

// ---- preferences: OK and Cancel ----------------------------------------------

void TestDialogs::okStoresAndPushes()
{
    QVERIFY(openWindow());
    // The dialog is shown first, as the menu action would show it.
    m_window->showPreferencesCentred();
    combo("fontsize")->setCurrentIndex(2);
    combo("theme")->setCurrentIndex(1);
    combo("textAlign")->setCurrentIndex(1);
    // On this non-editable combo, setCurrentText selects the existing "Verdana" item.
    combo("fontFamily")->setCurrentText(QStringLiteral("Verdana"));
    combo("translationState")->setCurrentIndex(1);
    combo("explainState")->setCurrentIndex(2);
    combo("explainTipState")->setCurrentIndex(1);
    // "5次" is index 2, whose stored word is "5".
    combo("playRepeatTimes")->setCurrentText(QStringLiteral("5次"));
    // Nothing leaves the dialog before OK.
    QVERIFY(calls(WebApi::mainFrame()).isEmpty());
    // The stored repeat count is still the first-run default "3".
    QCOMPARE(hark::PreferenceValues::loadStored().playRepeatTimes, QStringLiteral("3"));

    QTest::mouseClick(m_window->preferencesDialog()->findChild<QPushButton*>("okBtn"),
                      Qt::LeftButton);

    // These follow the choices above in toList order: index 2 is "Large", theme 1 "Night",
    // alignment 1 "left", translation 1 "tap", explanation 2 "middle", tip 1 "explain".
    const QStringList words{"Large", "Night", "left", "Verdana", "middle", "explain", "tap", "5"};
    QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
    // keys() lists the settings keys in the same order as toList(), so key i holds word i.
    for (int i = 0; i < words.size(); ++i)
        QCOMPARE(s.value(hark::PreferenceValues::keys()[i]).toString(), words[i]);
    // The bridge now holds the new words too, so later pushes from it use them.
    QCOMPARE(m_window->bridge()->preferenceValues().toList(), words);
    QCOMPARE(m_window->bridge()->preferenceValues().playRepeatTimes, QStringLiteral("5"));
    // The page takes its own argument order and never the repeat count.
    QCOMPARE(calls(WebApi::mainFrame()),
             QStringList{"setSet:Large|Night|tap|middle|explain|Verdana|left"});
    // The paragraph page gets only the tip mode, keyed "explainTipState".
    QCOMPARE(calls(WebApi::paragraphFrame()),
             QStringList{"paragraph.saveState:explainTipState|explain"});
    // OK also hides the dialog.
    QVERIFY(!m_window->preferencesDialog()->isVisible());
}

void TestDialogs::everyThemeIsStored_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("word");
    // Index i of the theme combo stores word i.
    const QStringList words{"Normal", "Night", "Sepia", "Gentle",
                            "Fresh",  "Green", "Pink",  "Parchment"};
    for (int i = 0; i < words.size(); ++i)
        QTest::newRow(qPrintable(words[i])) << i << words[i];
}

void TestDialogs::everyThemeIsStored()
{
    QFETCH(int, index);
    QFETCH(QString, word);
    // Start elsewhere, so every index is a change.
    hark::PreferenceValues p = hark::PreferenceValues::fromList(hark::PreferenceValues::defaults());
    // Index 7 is "Parchment" itself, so that row starts from "Normal".
    p.theme = index == 7 ? QStringLiteral("Normal") : QStringLiteral("Parchment");
    p.save();
    QVERIFY(openWindow());
    m_window->showPreferencesCentred();
    combo("theme")->setCurrentIndex(index);
    // click() presses the button without a mouse event; the result must match a mouse click.
    m_window->preferencesDialog()->findChild<QPushButton*>("okBtn")->click();

    QCOMPARE(hark::PreferenceValues::loadStored().theme, word);
    QCOMPARE(m_window->bridge()->preferenceValues().theme, word);
    // A single OK makes exactly one setSet call on the main page.
    QCOMPARE(calls(WebApi::mainFrame()).size(), 1);
    // Section 1 of the recorded call is the second setSet argument, the theme.
    QCOMPARE(calls(WebApi::mainFrame()).first().section('|', 1, 1), word);
}

void TestDialogs::dictationGapRoundTrip()
{
    // Stored in milliseconds, shown in seconds with one decimal.
    QVERIFY(QDir().mkpath(hark::dataFolder()));
    {
        QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
        // "abc" is not a number, so the spin box falls back to 1.5 seconds.
        s.setValue("DictationGap", "abc");
    }
    QVERIFY(openWindow());
    m_window->showPreferencesCentred();
    auto* gap = m_window->preferencesDialog()->findChild<QDoubleSpinBox*>("dictationGap");
    QVERIFY(gap);
    QCOMPARE(gap->value(), 1.5);
    QCOMPARE(gap->decimals(), 1);
    QCOMPARE(gap->minimum(), 0.5);
    QCOMPARE(gap->maximum(), 5.0);
    QCOMPARE(gap->singleStep(), 0.1);
    // 2.3 seconds is stored as 2.3 × 1000 = 2300 milliseconds.
    gap->setValue(2.3);
    m_window->preferencesDialog()->findChild<QPushButton*>("okBtn")->click();
    QCOMPARE(
        QSettings(hark::settingsFilePath(), QSettings::IniFormat).value("DictationGap").toString(),
        QStringLiteral("2300"));
    // A change left with Cancel is not kept.
    m_window->showPreferencesCentred();
    // After OK, the dialog shows the value it stored.
    QCOMPARE(gap->value(), 2.3);
    gap->setValue(4.0);
    m_window->preferencesDialog()->findChild<QPushButton*>("cancelBtn")->click();
    m_window->showPreferencesCentred();
    // Unlike the combos in cancelChangesNothing, the gap shown after Cancel is the stored 2.3
    // again, not the cancelled 4.0.
    QCOMPARE(gap->value(), 2.3);
    // The value read for dictation is the one stored by OK.
    QCOMPARE(hark::dictationGapMs(), 2300);
}

void TestDialogs::cancelChangesNothing()
{
    QVERIFY(openWindow());
    // At first run the window writes its defaults at start, so there is already a file to compare.
    const QByteArray before = settingsBytes();
    QVERIFY(!before.isEmpty());
    const QStringList bridgeBefore = m_window->bridge()->preferenceValues().toList();

    m_window->showPreferencesCentred();
    // Index 4 is "Largest", index 2 of the repeat combo is "5", and index 3 of the explanation
    // combo is "senior".
    combo("fontsize")->setCurrentIndex(4);
    combo("playRepeatTimes")->setCurrentIndex(2);
    combo("explainState")->setCurrentIndex(3);
    QTest::mouseClick(m_window->preferencesDialog()->findChild<QPushButton*>("cancelBtn"),
                      Qt::LeftButton);

    QVERIFY(!m_window->preferencesDialog()->isVisible());
    // The file is byte-for-byte the same, so Cancel writes nothing at all.
    QCOMPARE(settingsBytes(), before);
    QCOMPARE(m_window->bridge()->preferenceValues().toList(), bridgeBefore);
    // Neither page receives anything on Cancel.
    QVERIFY(calls(WebApi::mainFrame()).isEmpty());
    QVERIFY(calls(WebApi::paragraphFrame()).isEmpty());
    // The dialog keeps what its controls show, for the next showing.
    QCOMPARE(m_window->preferencesDialog()->values().fontLevel, QStringLiteral("Largest"));
    QCOMPARE(m_window->preferencesDialog()->values().playRepeatTimes, QStringLiteral("5"));
}

void TestDialogs::explanationsGateTipControl_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QString>("word");
    // Each step is a combo index; enabled[i] is the tip combo's state after step i, and word is
    // the final explanation word.
    QTest::newRow("middle") << QList<int>{2} << QList<bool>{true} << "middle";
    QTest::newRow("close, then middle")
        << QList<int>{2, 0, 2} << QList<bool>{true, false, true} << "middle";
    // Index 0 is close; from primary (1) and senior (3) back to close disables the tip control
    // again.
    QTest::newRow("primary, senior, close")
        << QList<int>{1, 3, 0} << QList<bool>{true, true, false} << "close";
    // A cleared combo changes neither the word nor the tip control.
    QTest::newRow("senior, cleared") << QList<int>{3, -1} << QList<bool>{true, true} << "senior";
}

void TestDialogs::explanationsGateTipControl()
{
    QFETCH(QList<int>, steps);
    QFETCH(QList<bool>, enabled);
    QFETCH(QString, word);
    QVERIFY(openWindow());
    QComboBox* tip = combo("explainTipState");
    QVERIFY(!tip->isEnabled()); // first run: explanations closed
    for (int i = 0; i < steps.size(); ++i) {
        // setCurrentIndex emits the combo's change signal, which the dialog uses to gate the tip
        // control.
        combo("explainState")->setCurrentIndex(steps[i]);
        QCOMPARE(tip->isEnabled(), enabled[i]);
    }
    // The held word is "senior" for the cleared row, because -1 leaves it alone.
    QCOMPARE(m_window->preferencesDialog()->values().explainState, word);
}

// ---- translation state and control ---------------------------------------------

void TestDialogs::translationState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("index");
    // Each row gives a state word and the combo index it should select.
    QTest::newRow("on") << "on" << 0;
    QTest::newRow("tap") << "tap" << 1;
    QTest::newRow("off") << "off" << 2;
    // A word the combo does not know leaves the control on its previous index, 1 here.
    QTest::newRow("unknown") << "sometimes" << 1;
}

void TestDialogs::translationState()
{
    QFETCH(QString, state);
    QFETCH(int, index);
    QVERIFY(openWindow());
    // From "tap", so "on" is a change as well.
    m_window->setTranslationState(QStringLiteral("tap"));
    // The call moves the dialog's control as well as the window's state.
    QCOMPARE(combo("translationState")->currentIndex(), 1);

    m_window->setTranslationState(state);
    QCOMPARE(combo("translationState")->currentIndex(), index);
    // The window keeps the given word even when the combo does not know it, such as "sometimes".
    QCOMPARE(m_window->preferences().translationState, state);
    QSettings s(hark::settingsFilePath(), QSettings::IniFormat);
    // The word is written to the settings file straight away, with no OK needed.
    QCOMPARE(s.value(hark::keys::TranslationState).toString(), state);
    // The dialog's word follows its control, so a later OK keeps it.
    QCOMPARE(m_window->preferencesDialog()->values().translationState,
             combo("translationState")->itemData(index).toString());
}

void TestDialogs::translationControlFollowsHasTranslation_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("enabled");
    // Only the exact lowercase "true" enables the control; "TRUE" and an empty value disable it.
    QTest::newRow("true") << "true" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("upper case") << "TRUE" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDialogs::translationControlFollowsHasTranslation()
{
    QFETCH(QString, value);
    QFETCH(bool, enabled);
    QVERIFY(openWindow());
    QComboBox* control = combo("translationState");
    // The page reaches it through the bridge's saveData.
    m_window->bridge()->saveData(QStringLiteral("hasTranslation"),
                                 enabled ? QStringLiteral("false") : QStringLiteral("true"));
    QCOMPARE(control->isEnabled(), !enabled);
    m_window->bridge()->saveData(QStringLiteral("hasTranslation"), value);
    QCOMPARE(control->isEnabled(), enabled);
}

void TestDialogs::dialogsShowCentred()
{
    QVERIFY(openWindow());
    // 1000×700 is above the window's 912×675 minimum, so this geometry is kept as given.
    m_window->setGeometry(150, 120, 1000, 700);
    QVERIFY(
        hark::test::waitUntil([&] { return m_window->geometry() == QRect(150, 120, 1000, 700); }));
    const QRect frame = m_window->frameGeometry();
    // The centre is the frame's top-left corner plus half the client size. With a frame at (150,
    // 120), it is (650, 470), and the 440×350 preferences dialog goes to (430, 295).
    const QPoint centre(frame.x() + m_window->width() / 2, frame.y() + m_window->height() / 2);

    m_window->showPreferencesCentred();
    m_window->showProxyCentred();
    // Both dialogs are checked against the same centre, each with its own size.
    for (QWidget* d : {static_cast<QWidget*>(m_window->preferencesDialog()),
                       static_cast<QWidget*>(m_window->proxyDialog())}) {
        QVERIFY(d->isVisible());
        const QRect g = d->geometry();
        QCOMPARE(g.x(), centre.x() - d->width() / 2);
        QCOMPARE(g.y(), centre.y() - d->height() / 2);
    }
    // Showing does not resize the fixed-size dialogs.
    QCOMPARE(m_window->preferencesDialog()->size(), QSize(440, 350));
    QCOMPARE(m_window->proxyDialog()->size(), QSize(440, 300));
}

// ---- proxy -------------------------------------------------------------------

void TestDialogs::proxySaveAppliesAndReloads_data()
{
    // The four strings are typed into the edits in this order; type and port are what the
    // application proxy should become.
    QTest::addColumn<QStringList>("typed"); // host, port, user, password
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    // All fields empty means no proxy at all.
    QTest::newRow("all cleared") << QStringList{"", "", "", ""} << int(QNetworkProxy::NoProxy) << 0;
    QTest::newRow("host, port, user, password") << QStringList{"proxy.local", "3128", "anna", "pw"}
                                                << int(QNetworkProxy::HttpProxy) << 3128;
    // Any host gives an HTTP proxy; an empty port becomes 0.
    QTest::newRow("host only") << QStringList{"10.0.0.8", "", "", ""}
                               << int(QNetworkProxy::HttpProxy) << 0;
    // A port that is not a number is stored as typed but applied as 0.
    QTest::newRow("port with a letter")
        << QStringList{"proxy.local", "80a", "", ""} << int(QNetworkProxy::HttpProxy) << 0;
    // 70000 is beyond the 16-bit port range of 65535, so it is also applied as 0 while the proxy
    // stays HTTP.
    QTest::newRow("port beyond range")
        << QStringList{"proxy.local", "70000", "", ""} << int(QNetworkProxy::HttpProxy) << 0;
}

void TestDialogs::proxySaveAppliesAndReloads()
{
    QFETCH(QStringList, typed);
    QFETCH(int, type);
    QFETCH(int, port);
    // Start from a stored proxy, so clearing everything is a change.
    hark::ProxyValues{"old.proxy", "8080", "old", "oldpw"}.save();
    QVERIFY(openWindow());
    // The stored proxy is applied during start.
    QCOMPARE(int(QNetworkProxy::applicationProxy().type()), int(QNetworkProxy::HttpProxy));
    m_window->showProxyCentred();

    const char* names[] = {"host", "port", "user", "password"};
    for (int i = 0; i < 4; ++i) {
        QLineEdit* e = edit(names[i]);
        e->setText(typed[i]);
        // Return ends the edit, which is when the dialog takes the text into its held values.
        QTest::keyClick(e, Qt::Key_Return); // finishes the edit
    }
    // Nothing is stored or applied before saving.
    QCOMPARE(hark::ProxyValues::load().host, QStringLiteral("old.proxy"));
    QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("old.proxy"));

    // The spy is made before the click, so the reload caused by Save is seen even if it finishes
    // quickly.
    QSignalSpy loaded(m_window->view(), &QWebView::loadFinished);
    QTest::mouseClick(m_window->proxyDialog()->findChild<QPushButton*>("ok"), Qt::LeftButton);

    const hark::ProxyValues stored = hark::ProxyValues::load();
    QCOMPARE((QStringList{stored.host, stored.port, stored.user, stored.password}), typed);
    const QNetworkProxy applied = QNetworkProxy::applicationProxy();
    // A cleared form gives NoProxy; otherwise the host, port and credentials are checked.
    QCOMPARE(int(applied.type()), type);
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(applied.hostName(), typed[0]);
        QCOMPARE(int(applied.port()), port);
        QCOMPARE(applied.user(), typed[2]);
        QCOMPARE(applied.password(), typed[3]);
    }
    // Save also hides the proxy window.
    QVERIFY(!m_window->proxyDialog()->isVisible());
    // The recorder gives way to the start page again.
    QVERIFY(loaded.count() > 0 || loaded.wait(20000));
    // Both sides are fully encoded, so any escaping in the start page address compares equal.
    QCOMPARE(m_window->view()->url().toString(QUrl::FullyEncoded),
             QUrl(m_window->startPageUrl(), QUrl::TolerantMode).toString(QUrl::FullyEncoded));
    // window.calls no longer exists, which shows the start page really replaced the recorder.
    QCOMPARE(
        m_window->view()->page()->mainFrame()->evaluateJavaScript("typeof window.calls").toString(),
        QStringLiteral("undefined"));
}

void TestDialogs::typedProxyHostIsSavedByClick()
{
    QVERIFY(openWindow());
    // The window must be active, and the edit must have keyboard focus, before key clicks reach
    // it.
    ProxyDialog* d = m_window->proxyDialog();
    m_window->showProxyCentred();
    d->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d));
    QLineEdit* host = edit("host");
    host->setFocus();
    QVERIFY(hark::test::waitUntil([&] { return host->hasFocus(); }));
    // Keys are typed without Return, so the edit is still unfinished when Save is clicked.
    QTest::keyClicks(host, QStringLiteral("typed.proxy"));
    // Clicking Save takes the focus, which finishes the host edit first.
    QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);

    // The typed host reached both the file and the applied proxy in one click.
    QCOMPARE(hark::ProxyValues::load().host, QStringLiteral("typed.proxy"));
    QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("typed.proxy"));
}

void TestDialogs::proxyCancelKeepsEditsUnsaved()
{
    QVERIFY(openWindow());
    // Snapshot taken after start, which already wrote the first-run defaults.
    const QByteArray before = settingsBytes();
    m_window->showProxyCentred();
    edit("host")->setText(QStringLiteral("later.proxy"));
    // Return finishes the edit, so the dialog holds "later.proxy" before Cancel.
    QTest::keyClick(edit("host"), Qt::Key_Return);
    // Cancel must not reload the page, so load starts are counted.
    QSignalSpy started(m_window->view(), &QWebView::loadStarted);
    QTest::mouseClick(m_window->proxyDialog()->findChild<QPushButton*>("cancel"), Qt::LeftButton);

    QVERIFY(!m_window->proxyDialog()->isVisible());
    QCOMPARE(settingsBytes(), before);
    // Nothing was stored at first run, so the window applied no proxy at start, and Cancel leaves
    // it that way.
    QCOMPARE(int(QNetworkProxy::applicationProxy().type()), int(QNetworkProxy::NoProxy));
    // A short wait lets a queued reload start if one had been asked for.
    QTest::qWait(50);
    QCOMPARE(started.count(), 0);
    // The finished edit is still held and goes out with the next save.
    QCOMPARE(m_window->proxyDialog()->values().host, QStringLiteral("later.proxy"));
    m_window->showProxyCentred();
    // Save sends the held host without it being typed again.
    m_window->proxyDialog()->findChild<QPushButton*>("ok")->click();
    QCOMPARE(hark::ProxyValues::load().host, QStringLiteral("later.proxy"));
}

// Provides main(): it creates the application object and runs every private slot in order, calling
// init and cleanup around each one.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
