// Video drawn through the render API into the play manager's widget, under
// an X server with a real GL context.
#include "TestEnv.h"
#include "TestMedia.h"
#include "playback/MpvController.h"
#include "playback/MpvWidget.h"
#include "playback/PlayManager.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <clocale>

using namespace hark;
using VelDataBase::MediaStatus;
using VelDataBase::PlayManager;

namespace {

// Distinct strongly coloured pixels (the test pattern has many; black has none).
int saturatedColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 120 && c.value() > 80)
                colours.insert(c.rgb() & 0xf0f0f0);
        }
    return colours.size();
}

bool isBlack(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixelColor(x, y).value() > 10)
                return false;
    return true;
}

} // namespace

class TestVideoRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void drawsTheVideoThroughThePlayManager();
    void fileGivenBeforeTheFirstPaintWaitsForTheRenderContext();
};

void TestVideoRender::drawsTheVideoThroughThePlayManager()
{
    const QString video = test::patternVideo(3);
    QVERIFY(!video.isEmpty());
    QPointer<MpvController> ctrl;
    {
        PlayManager pm;
        auto* w = qobject_cast<MpvWidget*>(pm.widget());
        ctrl = w->controller();
        w->resize(320, 240);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->hasRenderContext());
        // Idle: the black logo surface.
        QVERIFY(isBlack(w->grabFramebuffer()));

        QSignalSpy statuses(&pm, &PlayManager::mediaStatusChanged);
        QSignalSpy sizes(w, &MpvWidget::videoSizeChanged);
        QSignalSpy swapped(w, &QOpenGLWidget::frameSwapped);
        pm.setPaused(true);
        pm.setSource(video);
        QVERIFY(test::waitUntil([&] { return statuses.count() >= 3; }));
        QVERIFY(test::waitUntil([&] { return !sizes.isEmpty(); }));
        QCOMPARE(sizes.last().at(0).toSize(), QSize(320, 240));
        QVERIFY(!w->logoMode());
        QVERIFY(test::waitUntil([&] { return swapped.count() > 0; }));
        // The pattern's colour bars, not a black frame.
        QImage frame;
        QVERIFY(test::waitUntil([&] {
            frame = w->grabFramebuffer();
            return saturatedColours(frame) >= 6;
        }));

        // Played on, the frames keep coming and the end is reported.
        pm.setSpeed(2.0);
        pm.play();
        QVERIFY(test::waitUntil(
            [&] { return statuses.last().at(0).value<MediaStatus>() == MediaStatus::EndOfMedia; }));
        QVERIFY(swapped.count() > 5);
    }
    QVERIFY(ctrl.isNull()); // the controller went with its thread
}

void TestVideoRender::fileGivenBeforeTheFirstPaintWaitsForTheRenderContext()
{
    // As the bridge does it at start-up: the surface sits in a window that
    // has not been shown yet when the file is given.
    QWidget window;
    window.resize(320, 240);
    PlayManager pm; // goes first, taking its widget out of the window
    auto* w = qobject_cast<MpvWidget*>(pm.widget());
    w->setParent(&window);
    w->resize(320, 240);
    w->show();
    QSignalSpy sizes(w, &MpvWidget::videoSizeChanged);
    pm.setPaused(true);
    pm.setSource(test::patternVideo(3));
    QVERIFY(!w->hasRenderContext());
    QTest::qWait(200);
    QVERIFY(sizes.isEmpty()); // held back until the render context exists
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(w->hasRenderContext());
    QVERIFY(test::waitUntil([&] { return !sizes.isEmpty(); }));
    QVERIFY(test::waitUntil([&] { return saturatedColours(w->grabFramebuffer()) >= 6; }));
}

QTEST_MAIN(TestVideoRender)
#include "tst_videorender.moc"
