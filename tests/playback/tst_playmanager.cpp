// The play manager on real media through a hidden video widget (the audio
// path); whole-second reports, statuses, the end check and seek clamping.
#include "TestEnv.h"
#include "TestMedia.h"
#include "playback/MpvController.h"
#include "playback/MpvNode.h"
#include "playback/MpvWidget.h"
#include "playback/PlayManager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <clocale>

using namespace hark;
using VelDataBase::MediaStatus;
using VelDataBase::PlayManager;

class TestPlayManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void widgetAndCaptions();
    void captionText_data();
    void captionText();
    void playsToTheEnd();
    void seekPastTheEndIsClamped();
    void reportsFromTheWidget();

private:
    std::unique_ptr<PlayManager> pm_;
};

void TestPlayManager::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    pm_ = std::make_unique<PlayManager>();
}

void TestPlayManager::widgetAndCaptions()
{
    QWidget* w = pm_->widget();
    QVERIFY(qobject_cast<MpvWidget*>(w));
    QCOMPARE(pm_->widget(), w); // created once
    QCOMPARE(pm_->mpvWidget()->cursorHideDelay(), 0);
    QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    QLabel* caption = pm_->captionLabel();
    QLabel* translation = pm_->translationCaptionLabel();
    QCOMPARE(caption->parentWidget(), w);
    QCOMPARE(translation->parentWidget(), w);
    QCOMPARE(caption->font().pointSize(), 25);
    QCOMPARE(translation->font().pointSize(), 23);
    QCOMPARE(caption->alignment(), Qt::AlignHCenter);
    QCOMPARE(translation->alignment(), Qt::AlignCenter);
    QVERIFY(caption->wordWrap());
    QVERIFY(caption->isHidden() && translation->isHidden());
    pm_->setCaptionsVisible(true);
    QVERIFY(!caption->isHidden() && !translation->isHidden());
    pm_->setCaptionsVisible(false);
    QVERIFY(caption->isHidden() && translation->isHidden());
}

void TestPlayManager::captionText_data()
{
    QTest::addColumn<bool>("translation");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("shown");
    QTest::newRow("quotes and tags") << false << "C======est <b>dit</b> ;;;;;;oui;;;;;;"
                                     << "C'est dit \"oui\"";
    QTest::newRow("json translation") << true << R"({"chinese":"<i>你好</i>======s","other":1})"
                                      << "你好's";
    QTest::newRow("json without member") << true << R"({"other":1})"
                                         << "";
    QTest::newRow("not json") << true << "pas <u>du</u> json======"
                              << "pas du json======";
}

void TestPlayManager::captionText()
{
    QFETCH(bool, translation);
    QFETCH(QString, in);
    QFETCH(QString, shown);
    if (translation) {
        pm_->setTranslationCaptionText(in);
        QCOMPARE(pm_->translationCaptionLabel()->text(), shown);
    } else {
        pm_->setCaptionText(in);
        QCOMPARE(pm_->captionLabel()->text(), shown);
    }
}

void TestPlayManager::playsToTheEnd()
{
    const QString file = test::toneFile(3.4);
    PlayManager& pm = *pm_;
    QSignalSpy statuses(&pm, &PlayManager::mediaStatusChanged);
    QSignalSpy durations(&pm, &PlayManager::durationChanged);
    QSignalSpy positions(&pm, &PlayManager::positionChanged);
    QSignalSpy percents(&pm, &PlayManager::percentChanged);
    // Real speed: the end check leaves most of a second before the real end.
    pm.setSpeed(1.0);
    pm.setSource(QUrl::fromLocalFile(file).toString()); // a file URL loads its local path
    QCOMPARE(pm.source(), QUrl::fromLocalFile(file).toString());
    QVERIFY(test::waitUntil([&] {
        return !statuses.isEmpty() &&
               statuses.last().at(0).value<MediaStatus>() == MediaStatus::EndOfMedia;
    }));
    const double endPlayTime = pm.position();
    QVERIFY(statuses.count() >= 4);
    QCOMPARE(statuses.at(0).at(0).value<MediaStatus>(), MediaStatus::LoadingMedia);
    QCOMPARE(statuses.at(1).at(0).value<MediaStatus>(), MediaStatus::LoadedMedia);
    QCOMPARE(statuses.at(2).at(0).value<MediaStatus>(), MediaStatus::LoadedMedia);
    for (int i = 3; i < statuses.count(); ++i)
        QCOMPARE(statuses.at(i).at(0).value<MediaStatus>(), MediaStatus::EndOfMedia);

    QCOMPARE(durations.last().at(0).toLongLong(), 3); // 3.4 s truncated
    // Whole seconds, in order, ending inside the last second.
    qlonglong previous = 0;
    for (const auto& args : positions) {
        const qlonglong p = args.at(0).toLongLong();
        if (p == -1)
            continue; // unknown while the file opens: passed on as it is
        QVERIFY(p >= previous && p <= 3);
        previous = p;
    }
    QCOMPARE(previous, 2);
    QVERIFY2(endPlayTime >= 3.4 - 1.0 && endPlayTime < 3.4,
             qPrintable(QString::number(endPlayTime)));
    QCOMPARE(percents.count(), positions.count());
    QCOMPARE(percents.last().at(0).toLongLong(), qlonglong(2 / 3.4 * 100));

    // The end check paused the player before the real end of the file: a
    // blocking read comes after the queued pause, and the file is still
    // loaded (an ended file would have been unloaded).
    MpvController* ctrl = pm.mpvWidget()->controller();
    const auto read = [ctrl](const QString& name) {
        QVariant v;
        QMetaObject::invokeMethod(
            ctrl, [&] { v = ctrl->getPropertyVariant(name); }, Qt::BlockingQueuedConnection);
        return v;
    };
    QCOMPARE(read(QStringLiteral("pause")), QVariant(true));
    QCOMPARE(read(QStringLiteral("path")), QVariant(file));
    QVERIFY(!pm.mpvWidget()->eofReached());
}

void TestPlayManager::seekPastTheEndIsClamped()
{
    const QString file = test::silenceFile(60);
    PlayManager& pm = *pm_;
    MpvWidget* w = pm.mpvWidget();
    QSignalSpy durations(&pm, &PlayManager::durationChanged);
    QSignalSpy times(w, &MpvWidget::playTimeChanged);
    pm.pause();
    pm.setSpeed(1.0);
    pm.setSource(file);
    QVERIFY(test::waitUntil(
        [&] { return !durations.isEmpty() && durations.last().at(0).toLongLong() == 60; }));
    // Loaded: a position near the start (libmpv may report a few ms below 0).
    QVERIFY2(test::waitUntil([&] { return pm.position() > -0.5 && pm.position() < 1; }),
             qPrintable(QString::number(pm.position())));

    QSignalSpy positions(&pm, &PlayManager::positionChanged);
    times.clear();
    QSignalSpy requests(w, &MpvWidget::ctrlSetPropertyVariant);
    pm.setPosition(-5); // dropped
    QCOMPARE(requests.count(), 0);
    pm.seek(100);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("time-pos"));
    QCOMPARE(requests.at(0).at(1), QVariant(59.0));
    // The player lands on the packet nearest to 59 s.
    QVERIFY2(test::waitUntil([&] { return qAbs(pm.position() - 59.0) < 0.1; }),
             qPrintable(QString::number(pm.position())));
    QVERIFY(!times.isEmpty());
    QCOMPARE(positions.count(), 0); // the seek's own report is swallowed

    QSignalSpy statuses(&pm, &PlayManager::mediaStatusChanged);
    pm.play();
    QVERIFY(test::waitUntil([&] { return !positions.isEmpty(); }));
    QVERIFY(positions.at(0).at(0).toLongLong() >= 58);
    QVERIFY(test::waitUntil([&] { return !statuses.isEmpty(); }));
    QCOMPARE(statuses.at(0).at(0).value<MediaStatus>(), MediaStatus::EndOfMedia);
}

void TestPlayManager::reportsFromTheWidget()
{
    // Values as the widget hands them over: truncation toward zero, unknown
    // durations not passed on, the end check needing a known duration.
    PlayManager pm;
    MpvWidget* w = qobject_cast<MpvWidget*>(pm.widget());
    QSignalSpy durations(&pm, &PlayManager::durationChanged);
    QSignalSpy positions(&pm, &PlayManager::positionChanged);
    QSignalSpy statuses(&pm, &PlayManager::mediaStatusChanged);
    QSignalSpy percents(&pm, &PlayManager::percentChanged);
    w->ctrl_mpvPropertyChanged(QStringLiteral("duration"), 10.4);
    w->ctrl_mpvPropertyChanged(QStringLiteral("duration"),
                               QVariant::fromValue(MpvErrorCode(MPV_ERROR_PROPERTY_UNAVAILABLE)));
    QCOMPARE(durations.count(), 1);
    QCOMPARE(durations.at(0).at(0).toLongLong(), 10);
    QCOMPARE(pm.duration(), -1.0);
    w->ctrl_mpvPropertyChanged(QStringLiteral("time-pos"), 9.5);
    QCOMPARE(statuses.count(), 0);                   // unknown duration: nothing ends
    QCOMPARE(percents.last().at(0).toLongLong(), 0); // and no ratio of it
    w->ctrl_mpvPropertyChanged(QStringLiteral("duration"), 10.4);
    w->ctrl_mpvPropertyChanged(QStringLiteral("time-pos"), 9.3);
    QCOMPARE(positions.last().at(0).toLongLong(), 9);
    QCOMPARE(percents.last().at(0).toLongLong(), 86); // floor(9 / 10.4 * 100)
    QCOMPARE(statuses.count(), 0);                    // 1.1 s left
    w->ctrl_mpvPropertyChanged(QStringLiteral("time-pos"), 9.5);
    QCOMPARE(statuses.count(), 1); // 0.9 s left
    QCOMPARE(statuses.at(0).at(0).value<MediaStatus>(), MediaStatus::EndOfMedia);
    w->ctrl_unhandledMpvEvent(MPV_EVENT_IDLE);
    QCOMPARE(statuses.count(), 1);
}

QTEST_MAIN(TestPlayManager)
#include "tst_playmanager.moc"
