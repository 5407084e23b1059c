// The player controller against a real libmpv (no video output).
#include "TestEnv.h"
#include "TestMedia.h"
#include "playback/MpvController.h"
#include "playback/MpvNode.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <clocale>
#include <cstring>

using namespace hark;

Q_DECLARE_METATYPE(mpv_format)

namespace {

mpv_event propertyEvent(mpv_event_property& prop, const char* name, double* value)
{
    prop.name = name;
    prop.format = value ? MPV_FORMAT_DOUBLE : MPV_FORMAT_NONE;
    prop.data = value;
    mpv_event e;
    std::memset(&e, 0, sizeof e);
    e.event_id = MPV_EVENT_PROPERTY_CHANGE;
    e.data = &prop;
    return e;
}

mpv_event plainEvent(mpv_event_id id)
{
    mpv_event e;
    std::memset(&e, 0, sizeof e);
    e.event_id = id;
    return e;
}

} // namespace

class TestMpvController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void conversionsRoundTrip_data();
    void conversionsRoundTrip();
    void repeatedMapKeyKeepsLastValue();
    void propertyDataByRequestedFormat();
    void createWithoutVideo();
    void commandPaths();
    void observeReportsSmallestCode();
    void throttleKeepsLatestValuePerName();
    void throttleWithRealPropertyChanges();
    void unavailablePropertyIsDeliveredAsError();
    void asyncReplies();
    void asyncRepliesAcrossThreads();
    void videoSizeRule();
    void logMessagesAndUnhandledEvents();

private:
    std::unique_ptr<MpvController> makeController(bool video = false)
    {
        auto c = std::make_unique<MpvController>();
        c->create(video);
        return c;
    }
};

void TestMpvController::initTestCase()
{
    // libmpv requires the C numeric locale, so it is set once here before any test creates a
    // controller.
    std::setlocale(LC_NUMERIC, "C");
}

// Each row gives an input, the variant expected back after fromVariant then toVariant, and the
// node format fromVariant must pick. Together the rows pin the normalisations: every integer kind
// returns as qlonglong, a QStringList returns as a QVariantList, and types with no mapping become
// MPV_FORMAT_NONE and come back as an invalid QVariant.
void TestMpvController::conversionsRoundTrip_data()
{
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<QVariant>("out");
    QTest::addColumn<int>("format");

    // Non-ASCII text checks that the string survives the trip through the node's char data in both
    // directions.
    QTest::newRow("string") << QVariant(QStringLiteral("Ça va? «oui»"))
                            << QVariant(QStringLiteral("Ça va? «oui»")) << int(MPV_FORMAT_STRING);
    QTest::newRow("empty string") << QVariant(QString()) << QVariant(QString())
                                  << int(MPV_FORMAT_STRING);
    QTest::newRow("bool") << QVariant(true) << QVariant(true) << int(MPV_FORMAT_FLAG);
    // A signed int goes in as -7 and must come back as qlonglong(-7), not as int.
    QTest::newRow("int") << QVariant(-7) << QVariant(qlonglong(-7)) << int(MPV_FORMAT_INT64);
    QTest::newRow("uint") << QVariant(7u) << QVariant(qlonglong(7)) << int(MPV_FORMAT_INT64);
    // 1 << 40 is 1099511627776, beyond 32 bits, so this row shows the value is not narrowed on the
    // way through.
    QTest::newRow("qlonglong") << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40)
                               << int(MPV_FORMAT_INT64);
    QTest::newRow("qulonglong") << QVariant(qulonglong(42)) << QVariant(qlonglong(42))
                                << int(MPV_FORMAT_INT64);
    QTest::newRow("double") << QVariant(2.5) << QVariant(2.5) << int(MPV_FORMAT_DOUBLE);
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                                 << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})
                                 << int(MPV_FORMAT_NODE_ARRAY);
    QTest::newRow("empty list") << QVariant(QVariantList()) << QVariant(QVariantList())
                                << int(MPV_FORMAT_NODE_ARRAY);
    const QVariantMap inner{{QStringLiteral("x"), 1.5}, {QStringLiteral("y"), false}};
    const QVariantMap innerOut{{QStringLiteral("x"), 1.5}, {QStringLiteral("y"), false}};
    // Recursion case: the int 3 sits in a map inside a list and must still come back as
    // qlonglong(3). The inner map's double and bool keep their types.
    QTest::newRow("nested") << QVariant(QVariantList{QVariantMap{{QStringLiteral("k"), inner},
                                                                 {QStringLiteral("n"), 3}},
                                                     QVariantList{QStringLiteral("z")}})
                            << QVariant(
                                   QVariantList{QVariantMap{{QStringLiteral("k"), innerOut},
                                                            {QStringLiteral("n"), qlonglong(3)}},
                                                QVariantList{QStringLiteral("z")}})
                            << int(MPV_FORMAT_NODE_ARRAY);
    QTest::newRow("empty map") << QVariant(QVariantMap()) << QVariant(QVariantMap())
                               << int(MPV_FORMAT_NODE_MAP);
    // A QSize has no node form, so the node is MPV_FORMAT_NONE and the result is an invalid
    // QVariant, the same as for an invalid input.
    QTest::newRow("other type") << QVariant(QSize(1, 2)) << QVariant() << int(MPV_FORMAT_NONE);
    QTest::newRow("invalid") << QVariant() << QVariant() << int(MPV_FORMAT_NONE);
}

// Round trip for one row: variant to node, node to variant, then free the node.
void TestMpvController::conversionsRoundTrip()
{
    QFETCH(QVariant, in);
    QFETCH(QVariant, out);
    QFETCH(int, format);
    mpv_node node = mpvnode::fromVariant(in);
    // The format is compared as int because the column is int; mpv_format is only declared as a
    // meta type, not used as the column type.
    QCOMPARE(int(node.format), format);
    const QVariant back = mpvnode::toVariant(node);
    // The node is freed before the comparison, so the returned QVariant must hold its own copies
    // and not point into the node.
    mpvnode::freeNode(node);
    QCOMPARE(back, out);
    // QVariant equality can match an int against a qlonglong of the same value, so the exact type
    // is checked separately.
    QCOMPARE(back.userType(), out.userType());
}

// Builds a map node by hand whose key "k" appears twice, with 1 and then 2. toVariant must keep
// the later value 2. All storage is on the stack with literal strings, so this node is never
// passed to freeNode.
void TestMpvController::repeatedMapKeyKeepsLastValue()
{
    mpv_node values[3];
    values[0].format = MPV_FORMAT_INT64;
    values[0].u.int64 = 1;
    values[1].format = MPV_FORMAT_STRING;
    values[1].u.string = const_cast<char*>("other");
    values[2].format = MPV_FORMAT_INT64;
    values[2].u.int64 = 2;
    char* keys[3] = {const_cast<char*>("k"), const_cast<char*>("o"), const_cast<char*>("k")};
    // Field order is count, values, keys; both arrays hold three entries to match the count of 3.
    mpv_node_list list{3, values, keys};
    mpv_node map;
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    const QVariantMap expected{{QStringLiteral("k"), qlonglong(2)},
                               {QStringLiteral("o"), QStringLiteral("other")}};
    QCOMPARE(mpvnode::toVariant(map).toMap(), expected);
}

// fromPropertyData is given a pointer to data already in the requested format. For the string
// formats that is a pointer to a char pointer, hence &str rather than text.
void TestMpvController::propertyDataByRequestedFormat()
{
    int64_t i = -3;
    double d = 0.25;
    int flag = 1;
    char text[] = "héllo";
    char* str = text;
    QCOMPARE(mpvnode::fromPropertyData(MPV_FORMAT_INT64, &i), QVariant(qlonglong(-3)));
    QCOMPARE(mpvnode::fromPropertyData(MPV_FORMAT_DOUBLE, &d), QVariant(0.25));
    QCOMPARE(mpvnode::fromPropertyData(MPV_FORMAT_FLAG, &flag), QVariant(true));
    QCOMPARE(mpvnode::fromPropertyData(MPV_FORMAT_STRING, &str), QVariant(QStringLiteral("héllo")));
    QCOMPARE(mpvnode::fromPropertyData(MPV_FORMAT_OSD_STRING, &str),
             QVariant(QStringLiteral("héllo")));
    // For a format with no mapping the result is an invalid QVariant, whatever the pointer holds.
    QVERIFY(!mpvnode::fromPropertyData(MPV_FORMAT_BYTE_ARRAY, &d).isValid());
}

// Checks a headless controller against libmpv itself: null video output, protocol list, handle,
// client name and API version.
void TestMpvController::createWithoutVideo()
{
    auto c = makeController(false);
    QCOMPARE(c->getPropertyString(QStringLiteral("vo")), QStringLiteral("null"));
    QVERIFY(c->protocolList().contains(QStringLiteral("file")));
    QVERIFY(c->mpvHandle() != nullptr);
    QCOMPARE(c->clientName(), QStringLiteral("main"));
    // API version 2.0 or later is required.
    QVERIFY(c->apiVersion() >= MPV_MAKE_VERSION(2, 0));
    // Our statistics script took the "stats" name (the built-in one would
    // answer the bindings too, but not our "text" message).
    QVERIFY(test::waitUntil([&] {
        return !isMpvError(c->command(QStringList{QStringLiteral("script-binding"),
                                                  QStringLiteral("stats/display-stats-toggle")}));
    }));
    // The spy is attached before the log level is set so that no early message is missed.
    QSignalSpy logs(c.get(), &MpvController::logMessage);
    c->setLogLevel(QStringLiteral("info"));
    c->command(QStringList{QStringLiteral("script-message-to"), QStringLiteral("stats"),
                           QStringLiteral("text")});
    QVERIFY(test::waitUntil([&] {
        for (const auto& args : logs)
            if (args.at(0).toString().contains(QLatin1String("[1] File")))
                return true;
        return false;
    }));
    // A lookup that fails returns a QVariant holding MpvErrorCode rather than an invalid variant,
    // so a caller can tell "no such property" apart from an empty value.
    const QVariant err = c->getPropertyVariant(QStringLiteral("no-such-property"));
    QVERIFY(isMpvError(err));
    QVERIFY(err.canConvert(mpvErrorCodeTypeId()));
    QCOMPARE(err.value<MpvErrorCode>().errorCode, int(MPV_ERROR_PROPERTY_NOT_FOUND));
}

void TestMpvController::commandPaths()
{
    auto c = makeController();
    // One word, or a one-item list: the string path, no result on success.
    QCOMPARE(c->command(QStringLiteral("stop")), QVariant());
    QCOMPARE(c->command(QStringList{QStringLiteral("expand-text ${mpv-version}")}), QVariant());
    // Two items: the node path, whose result comes back.
    const QVariant version =
        c->command(QStringList{QStringLiteral("expand-text"), QStringLiteral("${mpv-version}")});
    // VERIFY2 prints the actual returned text when the prefix check fails.
    QVERIFY2(version.toString().startsWith(QLatin1String("mpv ")), qPrintable(version.toString()));
    // Unknown commands report an error on both paths, the one-word string form and the two-item
    // node form.
    QVERIFY(isMpvError(c->command(QStringLiteral("no-such-command"))));
    QVERIFY(isMpvError(
        c->command(QStringList{QStringLiteral("no-such-command"), QStringLiteral("x")})));
}

// Observes three properties in one call where one entry is expected to fail. The call returns a
// negative code, yet the remaining entries are still registered. mpvPropertyChanged carries the
// name, the value and the observation id, in that order.
void TestMpvController::observeReportsSmallestCode()
{
    auto c = makeController();
    QSignalSpy spy(c.get(), &MpvController::mpvPropertyChanged);
    const MpvController::PropertyList list{{QStringLiteral("speed"), 1, MPV_FORMAT_DOUBLE},
                                           {QStringLiteral("pause"), 2, MPV_FORMAT_OSD_STRING},
                                           {QStringLiteral("volume"), 3, MPV_FORMAT_DOUBLE}};
    QVERIFY(c->observeProperties(list) < 0);
    // The entries after the failing one are still observed.
    QVERIFY(test::waitUntil([&] {
        for (const auto& args : spy)
            if (args.at(0).toString() == QLatin1String("volume") && args.at(2).toULongLong() == 3)
                return true;
        return false;
    }));
    // An empty id list is a no-op that returns 0. Id 2 is left out of the next call because its
    // observation failed.
    QCOMPARE(c->unobservePropertiesById({}), 0);
    QCOMPARE(c->unobservePropertiesById({1, 3}), 0);
    spy.clear();
    // After unobserving, a volume change must produce no signal within the 200 ms wait.
    c->setPropertyVariant(QStringLiteral("volume"), 20);
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
}

// Names in the second argument of observeProperties are throttled, and all others are emitted at
// once. Per throttled name only the latest value is kept, together with its reply_userdata, and it
// is emitted on the next 40 ms tick. The test expects a-fast to be emitted before b-fast, although
// b-fast arrived first and was listed first.
void TestMpvController::throttleKeepsLatestValuePerName()
{
    auto c = makeController();
    c->setThrottleTime(40);
    c->observeProperties({}, {QStringLiteral("b-fast"), QStringLiteral("a-fast")});
    QSignalSpy spy(c.get(), &MpvController::mpvPropertyChanged);

    // Within one tick: five changes of b, one of a, one unthrottled name.
    mpv_event_property prop;
    double values[] = {1, 2, 3, 4, 5};
    for (double& v : values) {
        mpv_event e = propertyEvent(prop, "b-fast", &v);
        // Id 7 must come out as the third signal argument of the delayed b-fast emission.
        e.reply_userdata = 7;
        c->handleEvent(e);
    }
    double a = 9;
    c->handleEvent(propertyEvent(prop, "a-fast", &a));
    double slow = 0.5;
    c->handleEvent(propertyEvent(prop, "slow", &slow));
    QCOMPARE(spy.count(), 1); // the unthrottled one, at once
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("slow"));

    // wait() returns at the first emission of the tick; both pending names are expected to be
    // flushed in that same tick, so the count is already 3.
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("a-fast"));
    QCOMPARE(spy.at(1).at(1), QVariant(9.0));
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("b-fast"));
    QCOMPARE(spy.at(2).at(1), QVariant(5.0));
    QCOMPARE(spy.at(2).at(2).toULongLong(), 7ull);
    // Nothing pending: later ticks stay quiet.
    QTest::qWait(150);
    QCOMPARE(spy.count(), 3);
}

// The same rule with real libmpv changes. The five volume sets fall inside one 300 ms window, so
// exactly one emission is expected, carrying 50 and observation id 5.
void TestMpvController::throttleWithRealPropertyChanges()
{
    auto c = makeController();
    c->setThrottleTime(300);
    QSignalSpy spy(c.get(), &MpvController::mpvPropertyChanged);
    c->observeProperties({{QStringLiteral("volume"), 5, MPV_FORMAT_DOUBLE}},
                         {QStringLiteral("volume")});
    // libmpv reports the current value right after observing starts; that emission is consumed so
    // it is not counted below.
    QVERIFY(spy.wait(2000)); // the initial value
    spy.clear();
    for (int v : {10, 20, 30, 40, 50})
        QCOMPARE(c->setPropertyVariant(QStringLiteral("volume"), v), 0);
    QVERIFY(spy.wait(2000));
    // 400 ms spans more than a full extra tick, which proves no second emission follows the first.
    QTest::qWait(400);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toDouble(), 50.0);
    QCOMPARE(spy.at(0).at(2).toULongLong(), 5ull);
}

// An event with no data (MPV_FORMAT_NONE) must reach listeners as an error variant, not as an
// invalid QVariant. "t" is throttled, so the signal only comes on a tick, hence the wait.
void TestMpvController::unavailablePropertyIsDeliveredAsError()
{
    auto c = makeController();
    c->observeProperties({}, {QStringLiteral("t")});
    QSignalSpy spy(c.get(), &MpvController::mpvPropertyChanged);
    mpv_event_property prop;
    c->handleEvent(propertyEvent(prop, "t", nullptr));
    QVERIFY(spy.wait(2000));
    QVERIFY(isMpvError(spy.at(0).at(1)));

    // The same through libmpv: "time-pos" is unavailable with nothing loaded.
    c->observeProperties({{QStringLiteral("time-pos"), 0, MPV_FORMAT_DOUBLE}});
    // The loop returns at the first time-pos entry, and passes only if that entry's value is an
    // error.
    QVERIFY(test::waitUntil([&] {
        for (const auto& args : spy)
            if (args.at(0).toString() == QLatin1String("time-pos"))
                return isMpvError(args.at(1));
        return false;
    }));
}

// An MpvCallback is given to an async request and receives exactly one reply. It is parented to
// owner, and it deletes itself after replying, which the QPointer detects.
void TestMpvController::asyncReplies()
{
    auto c = makeController();
    QSignalSpy unhandled(c.get(), &MpvController::unhandledMpvEvent);
    QObject owner;
    QVariant got;
    int replies = 0;
    auto* cb = new MpvCallback(
        [&](QVariant v) {
            got = v;
            ++replies;
        },
        &owner);
    QPointer<MpvCallback> guard(cb);
    // A null callback asks for no reply; replies staying at 1 shows it triggers no call on cb.
    c->getPropertyVariantAsync(QStringLiteral("mpv-version"), nullptr); // no reply wanted
    c->getPropertyVariantAsync(QStringLiteral("mpv-version"), cb);
    QVERIFY(test::waitUntil([&] { return replies == 1; }));
    QVERIFY(got.toString().startsWith(QLatin1String("mpv ")));
    // Deletion may be deferred, so the test polls until the guard turns null.
    QVERIFY(test::waitUntil([&] { return guard.isNull(); })); // deletes itself after replying

    // Set-property and command replies carry the error code (0 on success).
    QMap<QString, int> codes;
    c->setPropertyVariantAsync(
        QStringLiteral("volume"), 30,
        new MpvCallback([&](QVariant v) { codes.insert("set", v.value<MpvErrorCode>().errorCode); },
                        &owner));
    // Refused at once by libmpv: the error still arrives as the one reply.
    c->commandAsync(
        QStringList{QStringLiteral("no-such-command"), QStringLiteral("x")},
        new MpvCallback([&](QVariant v) { codes.insert("bad", v.value<MpvErrorCode>().errorCode); },
                        &owner));
    c->commandAsync(
        QStringList{QStringLiteral("set"), QStringLiteral("volume"), QStringLiteral("40")},
        new MpvCallback([&](QVariant v) { codes.insert("cmd", v.value<MpvErrorCode>().errorCode); },
                        &owner));
    // All three callbacks must fire, including the one whose command libmpv refused.
    QVERIFY(test::waitUntil([&] { return codes.size() == 3; }));
    QCOMPARE(codes.value("set"), 0);
    QCOMPARE(codes.value("cmd"), 0);
    QVERIFY(codes.value("bad") < 0);
    // The blocking read after all replies expects 40, so the "set" command took effect after the
    // async property set of 30.
    QCOMPARE(c->getPropertyVariant(QStringLiteral("volume")).toDouble(), 40.0);

    // No player yet: every asynchronous request still gets its one reply.
    MpvController idle;
    QList<int> idleCodes;
    const auto record = [&](QVariant v) { idleCodes << v.value<MpvErrorCode>().errorCode; };
    idle.commandAsync(QStringLiteral("stop"), new MpvCallback(record, &owner));
    idle.setPropertyVariantAsync(QStringLiteral("volume"), 1, new MpvCallback(record, &owner));
    idle.getPropertyVariantAsync(QStringLiteral("volume"), new MpvCallback(record, &owner));
    QVERIFY(test::waitUntil([&] { return idleCodes.size() == 3; }));
    QCOMPARE(idleCodes, (QList<int>{MPV_ERROR_UNINITIALIZED, MPV_ERROR_UNINITIALIZED,
                                    MPV_ERROR_UNINITIALIZED}));

    // A callback whose owner is gone before the reply is dropped, not called.
    auto* orphanOwner = new QObject;
    bool orphanCalled = false;
    c->getPropertyVariantAsync(
        QStringLiteral("mpv-version"),
        new MpvCallback([&](QVariant) { orphanCalled = true; }, orphanOwner));
    delete orphanOwner;
    QTest::qWait(200);
    QVERIFY(!orphanCalled);
    // Reply events are handled by the controller, never passed on.
    for (const auto& args : unhandled)
        QVERIFY(args.at(0).toInt() != MPV_EVENT_GET_PROPERTY_REPLY &&
                args.at(0).toInt() != MPV_EVENT_SET_PROPERTY_REPLY &&
                args.at(0).toInt() != MPV_EVENT_COMMAND_REPLY);

    // An empty function is a programming error, reported as such.
    MpvCallback empty(std::function<void(QVariant)>(), nullptr);
    QVERIFY_EXCEPTION_THROWN(empty.reply(QVariant()), std::bad_function_call);
}

// Stress test for replies across threads. Each of the 300 rounds sends one request whose owner
// lives and one whose owner is deleted at once. Every live callback must fire and no orphan may.
void TestMpvController::asyncRepliesAcrossThreads()
{
    // As in the program: the controller on its worker thread, the callbacks
    // on this one. Many requests are in flight while half of the owners go
    // away; the replies reach every live callback and never a deleted one.
    QThread worker;
    // The raw pointer is freed by deleteLater once the worker's finished signal runs, not by this
    // function.
    auto* c = new MpvController;
    c->moveToThread(&worker);
    connect(&worker, &QThread::finished, c, &QObject::deleteLater);
    worker.start();
    // create must run on the worker thread that owns c. BlockingQueuedConnection waits for it to
    // finish, so the requests below always see a live handle. It would deadlock if called from the
    // worker itself.
    QMetaObject::invokeMethod(
        c, [c] { c->create(false); }, Qt::BlockingQueuedConnection);

    QObject keeper;
    int kept = 0;
    int orphansCalled = 0;
    const int rounds = 300;
    for (int i = 0; i < rounds; ++i) {
        c->getPropertyVariantAsync(QStringLiteral("mpv-version"),
                                   new MpvCallback(
                                       [&](QVariant v) {
                                           if (v.toString().startsWith(QLatin1String("mpv ")))
                                               ++kept;
                                       },
                                       &keeper));
        // Replies are taken while requests are still going out, but never
        // between an orphan's request and its owner's end: a reply taken
        // there would rightly reach a live owner.
        if (i % 3 == 0)
            QCoreApplication::processEvents();
        auto* gone = new QObject;
        c->getPropertyVariantAsync(QStringLiteral("mpv-version"),
                                   new MpvCallback([&](QVariant) { ++orphansCalled; }, gone));
        // The owner is deleted before this thread processes events again, so no reply can reach
        // the orphan while the owner is still alive.
        delete gone;
    }
    QVERIFY(test::waitUntil([&] { return kept == rounds; }));
    // After all kept replies have arrived, a short wait lets any late ones show up. The counts
    // must then be exact: no double calls and no orphan calls.
    QTest::qWait(100);
    QCOMPARE(kept, rounds);
    QCOMPARE(orphansCalled, 0);
    // quit ends the worker's loop, and finished then queues c's deletion. wait bounds the shutdown
    // at 10 s.
    worker.quit();
    QVERIFY(worker.wait(10000));
}

// A 320x240 pattern video gives exactly one videoSizeChanged. A reconfig with the same size emits
// nothing. Once the size becomes unknown, (-1,-1) is emitted once and not repeated.
void TestMpvController::videoSizeRule()
{
    const QString video = test::patternVideo(2);
    QVERIFY(!video.isEmpty());
    auto c = makeController(false);
    QSignalSpy sizes(c.get(), &MpvController::videoSizeChanged);
    QSignalSpy events(c.get(), &MpvController::unhandledMpvEvent);
    c->command(QStringList{QStringLiteral("loadfile"), video});
    QVERIFY(test::waitUntil([&] { return sizes.count() >= 1; }));
    QCOMPARE(sizes.count(), 1);
    QCOMPARE(sizes.at(0).at(0).toSize(), QSize(320, 240));

    // The same size again: nothing.
    c->handleEvent(plainEvent(MPV_EVENT_VIDEO_RECONFIG));
    QCOMPARE(sizes.count(), 1);

    // Size unknown after a known one: (-1,-1) once, then nothing.
    c->command(QStringLiteral("stop"));
    // MPV_EVENT_IDLE comes through the unhandled signal. Waiting for it means the file is unloaded
    // before the fake reconfig events are sent.
    QVERIFY(test::waitUntil([&] {
        for (const auto& args : events)
            if (args.at(0).toInt() == MPV_EVENT_IDLE)
                return true;
        return false;
    }));
    c->handleEvent(plainEvent(MPV_EVENT_VIDEO_RECONFIG));
    c->handleEvent(plainEvent(MPV_EVENT_VIDEO_RECONFIG));
    QTest::qWait(100);
    // The test counts (-1,-1) over all emissions instead of checking the total, since stop alone
    // may already have produced it. Two reconfigs must still leave exactly one.
    int unknown = 0;
    for (const auto& args : sizes)
        unknown += args.at(0).toSize() == QSize(-1, -1) ? 1 : 0;
    QCOMPARE(unknown, 1);
    QCOMPARE(sizes.last().at(0).toSize(), QSize(-1, -1));
}

// Loading a missing file must produce START_FILE and END_FILE on the unhandled-event signal, plus
// formatted log lines once the level is "info".
void TestMpvController::logMessagesAndUnhandledEvents()
{
    auto c = makeController();
    QSignalSpy logs(c.get(), &MpvController::logMessage);
    QSignalSpy events(c.get(), &MpvController::unhandledMpvEvent);
    c->setLogLevel(QStringLiteral("info"));
    c->command(QStringList{QStringLiteral("loadfile"),
                           test::tempDir() + QStringLiteral("/missing-file.wav")});
    QVERIFY(test::waitUntil([&] {
        for (const auto& args : events)
            if (args.at(0).toInt() == MPV_EVENT_END_FILE)
                return true;
        return false;
    }));
    QVERIFY(test::waitUntil([&] { return !logs.isEmpty(); }));
    // "[prefix] level: text", the text keeping libmpv's line end.
    const QString first = logs.at(0).at(0).toString();
    // Pattern: a bracketed prefix with no ']' inside it, a space, a level made of word characters,
    // then ": ".
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[[^\\]]+\\] \\w+: ")).match(first).hasMatch(),
             qPrintable(first));
    QVERIFY(first.endsWith(QLatin1Char('\n')));
    bool sawStart = false;
    for (const auto& args : events)
        sawStart |= args.at(0).toInt() == MPV_EVENT_START_FILE;
    QVERIFY(sawStart);
}

QTEST_GUILESS_MAIN(TestMpvController)
#include "tst_mpvcontroller.moc"
