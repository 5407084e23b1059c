#include "MpvController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <stdexcept>

using namespace hark;

namespace {
std::atomic<quint64> g_nextCallbackId{1};
}

MpvCallback::MpvCallback(const std::function<void(QVariant)>& callback, QObject* owner)
    : QObject(owner), callback_(callback), id_(g_nextCallbackId++)
{
}

void MpvCallback::takeReply(quint64 id, QVariant value)
{
    if (id == id_ && !replied_)
        reply(value);
}

void MpvCallback::reply(QVariant value)
{
    replied_ = true;
    // An empty function throws std::bad_function_call, as calling it should.
    callback_(value);
    deleteLater();
}

namespace {

// Frees a program-built node when the call that needed it is done.
struct ScopedNode
{
    mpv_node node;
    explicit ScopedNode(const QVariant& v) : node(mpvnode::fromVariant(v)) {}
    ~ScopedNode() { mpvnode::freeNode(node); }
    ScopedNode(const ScopedNode&) = delete;
    ScopedNode& operator=(const ScopedNode&) = delete;
};

int smaller(int a, int b)
{
    return b < a ? b : a;
}

} // namespace

MpvController::MpvController(QObject* parent) : QObject(parent)
{
    registerMetaTypes();
    throttler_ = new QTimer(this);
    throttler_->setInterval(83);
    connect(throttler_, &QTimer::timeout, this, &MpvController::throttleTimer_timeout);
    throttler_->start();
}

MpvController::~MpvController()
{
    if (mpv_)
        mpv_set_wakeup_callback(mpv_.get(), nullptr, nullptr);
    throttler_->deleteLater();
    pendingChanges_.clear();
    throttledNames_.clear();
    mpv_.reset(); // the last share runs mpv_terminate_destroy
}

void MpvController::registerMetaTypes()
{
    mpvErrorCodeTypeId();
    qRegisterMetaType<uint64_t>("uint64_t");
    qRegisterMetaType<int64_t>("int64_t");
    qRegisterMetaType<MpvController::PropertyList>("MpvController::PropertyList");
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
    qRegisterMetaType<QSet<uint64_t>>("QSet<uint64_t>");
    qRegisterMetaType<std::shared_ptr<mpv_handle>>("std::shared_ptr<mpv_handle>");
}

void MpvController::create(bool video, bool audio)
{
    mpv_ = std::shared_ptr<mpv_handle>(mpv_create(), [](mpv_handle* h) {
        if (h)
            mpv_terminate_destroy(h);
    });
    if (!mpv_ || !mpv_.get()) {
        mpv_.reset();
        throw std::runtime_error("could not create mpv context");
    }

    setOptionVariant(QStringLiteral("scripts"),
                     QCoreApplication::applicationDirPath() + QStringLiteral("/scripts/stats.lua"));
    // Our statistics script answers to the "stats" bindings; the built-in one
    // would take that name first.
    setOptionVariant(QStringLiteral("load-stats-overlay"), false);
    // An mp3 frame is decoded with the help of the frames before it: a seek
    // that starts reading exactly at a sentence start loses the sentence's
    // first sounds (about 50 ms). Reading starts a little earlier; the exact
    // seek still begins playback at the start.
    setOptionVariant(QStringLiteral("hr-seek-demuxer-offset"), kSeekReadAheadSeconds);
    if (audio) {
        // A machine without a sound device still plays (and reaches the end
        // of file) through the null output; its buffer must stay small or the
        // end arrives early. The null output needs at least one burst in its
        // buffer, so bursts are made short enough for 8 kHz media too.
        setOptionVariant(QStringLiteral("ao"), QStringLiteral("pipewire,pulse,alsa,null"));
        setOptionVariant(QStringLiteral("ao-null-buffer"), 0.02);
        setOptionVariant(QStringLiteral("ao-null-outburst"), 64);
    }

    if (mpv_initialize(mpv_.get()) < 0)
        throw std::runtime_error("could not initialize mpv context");

    if (!audio) {
        setOptionVariant(QStringLiteral("ao"), QStringLiteral("null"));
        setOptionVariant(QStringLiteral("no-audio"), true);
    }
    if (!video) {
        setOptionVariant(QStringLiteral("vo"), QStringLiteral("null"));
        setOptionVariant(QStringLiteral("no-video"), true);
    } else {
        // Frames are drawn by the widget through the render API.
        setOptionVariant(QStringLiteral("vo"), QStringLiteral("libmpv"));
    }

    mpv_set_wakeup_callback(mpv_.get(), &MpvController::wakeup, this);
    protocolList_ = getPropertyVariant(QStringLiteral("protocol-list")).toStringList();
}

void MpvController::create(bool video)
{
    create(video, true);
}

void MpvController::create()
{
    create(true, true);
}

void MpvController::wakeup(void* ctx)
{
    // Called on a libmpv thread: only ask for the queue to be drained.
    QMetaObject::invokeMethod(static_cast<MpvController*>(ctx), "parseMpvEvents",
                              Qt::QueuedConnection);
}

void MpvController::addHook(QString name, int id)
{
    // This libmpv has no "hook-add" command: the client API registers the
    // hook (priority 0), and its events come back as "hook_run" messages.
    if (mpv_)
        mpv_hook_add(mpv_.get(), uint64_t(id), name.toUtf8().constData(), 0);
}

int MpvController::observeProperties(MpvController::PropertyList properties,
                                     QSet<QString> throttled)
{
    int rc = 0;
    if (mpv_) {
        for (const ObservedProperty& p : properties)
            rc = smaller(rc, mpv_observe_property(mpv_.get(), p.userData,
                                                  p.name.toUtf8().constData(), p.format));
    }
    throttledNames_.unite(throttled);
    return rc;
}

int MpvController::observeProperties(MpvController::PropertyList properties)
{
    return observeProperties(properties, {});
}

int MpvController::unobservePropertiesById(QSet<uint64_t> ids)
{
    int rc = 0;
    if (!mpv_)
        return ids.isEmpty() ? 0 : MPV_ERROR_UNINITIALIZED;
    for (uint64_t id : ids)
        rc = smaller(rc, mpv_unobserve_property(mpv_.get(), id));
    return rc;
}

void MpvController::setThrottleTime(int msec)
{
    throttler_->setInterval(msec);
}

QString MpvController::clientName()
{
    return mpv_ ? QString::fromUtf8(mpv_client_name(mpv_.get())) : QString();
}

QStringList MpvController::protocolList()
{
    return protocolList_;
}

int64_t MpvController::timeMicroseconds()
{
    return mpv_ ? mpv_get_time_us(mpv_.get()) : 0;
}

unsigned long MpvController::apiVersion()
{
    return mpv_client_api_version();
}

void MpvController::setLogLevel(QString logLevel)
{
    if (mpv_)
        mpv_request_log_messages(mpv_.get(), logLevel.toUtf8().constData());
}

std::shared_ptr<mpv_handle> MpvController::mpvHandle()
{
    return mpv_;
}

int MpvController::setOptionVariant(QString name, QVariant value)
{
    if (!mpv_)
        return MPV_ERROR_UNINITIALIZED;
    ScopedNode node(value);
    return mpv_set_option(mpv_.get(), name.toUtf8().constData(), MPV_FORMAT_NODE, &node.node);
}

QVariant MpvController::command(QVariant params)
{
    if (!mpv_)
        return QVariant::fromValue(MpvErrorCode(MPV_ERROR_UNINITIALIZED));
    // ("hook-ack", token) lets the player go on after a hook; this libmpv
    // takes that through mpv_hook_continue instead of a command.
    if (params.userType() != QMetaType::QString) {
        const QVariantList list = params.toList();
        if (list.size() == 2 && list.at(0).toString() == QLatin1String("hook-ack")) {
            bool ok = false;
            const quint64 token = list.at(1).toString().toULongLong(&ok);
            const int rc = ok ? mpv_hook_continue(mpv_.get(), token) : MPV_ERROR_INVALID_PARAMETER;
            return rc < 0 ? QVariant::fromValue(MpvErrorCode(rc)) : QVariant();
        }
    }
    if (params.canConvert<QString>()) {
        const int rc = mpv_command_string(mpv_.get(), params.toString().toUtf8().constData());
        if (rc < 0)
            return QVariant::fromValue(MpvErrorCode(rc));
        return QVariant();
    }
    ScopedNode node(params);
    mpv_node result;
    const int rc = mpv_command_node(mpv_.get(), &node.node, &result);
    if (rc < 0)
        return QVariant::fromValue(MpvErrorCode(rc));
    const QVariant v = mpvnode::toVariant(result);
    mpv_free_node_contents(&result);
    return v;
}

int MpvController::setPropertyVariant(QString name, QVariant value)
{
    if (!mpv_)
        return MPV_ERROR_UNINITIALIZED;
    ScopedNode node(value);
    return mpv_set_property(mpv_.get(), name.toUtf8().constData(), MPV_FORMAT_NODE, &node.node);
}

QVariant MpvController::getPropertyVariant(QString name)
{
    if (!mpv_)
        return QVariant::fromValue(MpvErrorCode(MPV_ERROR_UNINITIALIZED));
    mpv_node node;
    const int rc = mpv_get_property(mpv_.get(), name.toUtf8().constData(), MPV_FORMAT_NODE, &node);
    if (rc < 0)
        return QVariant::fromValue(MpvErrorCode(rc));
    const QVariant v = mpvnode::toVariant(node);
    mpv_free_node_contents(&node);
    return v;
}

int MpvController::setPropertyString(QString name, QString value)
{
    if (!mpv_)
        return MPV_ERROR_UNINITIALIZED;
    return mpv_set_property_string(mpv_.get(), name.toUtf8().constData(),
                                   value.toUtf8().constData());
}

QString MpvController::getPropertyString(QString name)
{
    if (!mpv_)
        return QString();
    char* text = mpv_get_property_string(mpv_.get(), name.toUtf8().constData());
    if (!text)
        return QString();
    const QString s = QString::fromUtf8(text);
    mpv_free(text);
    return s;
}

uint64_t MpvController::expectReply(MpvCallback* callback)
{
    if (!callback)
        return 0;
    connect(this, &MpvController::asyncReply, callback, &MpvCallback::takeReply,
            Qt::QueuedConnection);
    return callback->id();
}

void MpvController::failNow(uint64_t id, int rc)
{
    // libmpv refused the request outright (or there is no player), so no
    // reply event will come: the caller still gets its one reply, carrying
    // the error.
    if (rc < 0)
        deliverReply(id, QVariant::fromValue(MpvErrorCode(rc)));
}

void MpvController::commandAsync(QVariant params, MpvCallback* callback)
{
    const uint64_t id = expectReply(callback);
    QMetaObject::invokeMethod(this, [this, params, id] {
        if (!mpv_)
            return failNow(id, MPV_ERROR_UNINITIALIZED);
        ScopedNode node(params);
        failNow(id, mpv_command_node_async(mpv_.get(), id, &node.node));
    });
}

void MpvController::setPropertyVariantAsync(QString name, QVariant value, MpvCallback* callback)
{
    const uint64_t id = expectReply(callback);
    QMetaObject::invokeMethod(this, [this, name, value, id] {
        if (!mpv_)
            return failNow(id, MPV_ERROR_UNINITIALIZED);
        ScopedNode node(value);
        failNow(id, mpv_set_property_async(mpv_.get(), id, name.toUtf8().constData(),
                                           MPV_FORMAT_NODE, &node.node));
    });
}

void MpvController::getPropertyVariantAsync(QString name, MpvCallback* callback)
{
    const uint64_t id = expectReply(callback);
    QMetaObject::invokeMethod(this, [this, name, id] {
        if (!mpv_)
            return failNow(id, MPV_ERROR_UNINITIALIZED);
        failNow(id,
                mpv_get_property_async(mpv_.get(), id, name.toUtf8().constData(), MPV_FORMAT_NODE));
    });
}

void MpvController::parseMpvEvents()
{
    // Never waits: one wakeup drains everything queued so far.
    while (mpv_) {
        mpv_event* event = mpv_wait_event(mpv_.get(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvController::deliverReply(uint64_t userData, const QVariant& value)
{
    // Only the id crosses back: whichever callback still waits for it
    // takes the reply on its own thread.
    if (userData != 0)
        emit asyncReply(userData, value);
}

void MpvController::handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* msg = static_cast<const mpv_event_log_message*>(event.data);
        emit logMessage(QStringLiteral("[%1] %2: %3")
                            .arg(QString::fromUtf8(msg->prefix), QString::fromUtf8(msg->level),
                                 QString::fromUtf8(msg->text)));
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto* prop = static_cast<const mpv_event_property*>(event.data);
        QVariant value;
        if (prop && prop->data && event.error >= 0)
            value = mpvnode::fromPropertyData(prop->format, prop->data);
        else
            value = QVariant::fromValue(MpvErrorCode(event.error));
        deliverReply(event.reply_userdata, value);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        deliverReply(event.reply_userdata, QVariant::fromValue(MpvErrorCode(event.error)));
        break;
    case MPV_EVENT_CLIENT_MESSAGE: {
        const auto* msg = static_cast<const mpv_event_client_message*>(event.data);
        QStringList args;
        for (int i = 0; msg && i < msg->num_args; ++i)
            args.append(QString::fromUtf8(msg->args[i]));
        emit clientMessage(event.reply_userdata, args);
        break;
    }
    case MPV_EVENT_HOOK: {
        // Delivered as the client message of the older hook protocol:
        // ("hook_run", hook id, token to acknowledge).
        const auto* hook = static_cast<const mpv_event_hook*>(event.data);
        emit clientMessage(event.reply_userdata,
                           {QStringLiteral("hook_run"), QString::number(event.reply_userdata),
                            QString::number(hook->id)});
        break;
    }
    case MPV_EVENT_VIDEO_RECONFIG:
        updateVideoSize();
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(*static_cast<const mpv_event_property*>(event.data),
                             event.reply_userdata, event.error);
        break;
    case MPV_EVENT_START_FILE:
    case MPV_EVENT_FILE_LOADED:
    case MPV_EVENT_END_FILE:
        // Changes held back by the batching happened before this event: a
        // new file's start must not be followed by the last file's position.
        throttleTimer_timeout();
        emit unhandledMpvEvent(int(event.event_id));
        break;
    default:
        emit unhandledMpvEvent(int(event.event_id));
        break;
    }
}

void MpvController::updateVideoSize()
{
    const QVariant w = getPropertyVariant(QStringLiteral("width"));
    const QVariant h = getPropertyVariant(QStringLiteral("height"));
    if (!isMpvError(w) && !isMpvError(h) && w.toInt() > 0 && h.toInt() > 0) {
        if (w.toInt() != videoWidth_ || h.toInt() != videoHeight_) {
            videoWidth_ = w.toInt();
            videoHeight_ = h.toInt();
            emit videoSizeChanged(QSize(videoWidth_, videoHeight_));
        }
    } else if (videoWidth_ > 0 && videoHeight_ > 0) {
        videoWidth_ = -1;
        videoHeight_ = -1;
        emit videoSizeChanged(QSize(-1, -1));
    }
}

void MpvController::handlePropertyChange(const mpv_event_property& prop, uint64_t userData,
                                         int error)
{
    // No data: the property is unavailable; the error still goes out.
    const QVariant value = prop.data ? mpvnode::fromPropertyData(prop.format, prop.data)
                                     : QVariant::fromValue(MpvErrorCode(error));
    const QString name = QString::fromUtf8(prop.name);
    if (!throttledNames_.contains(name)) {
        emit mpvPropertyChanged(name, value, userData);
        return;
    }
    pendingChanges_.insert(name, qMakePair(value, userData)); // the latest change wins
}

void MpvController::throttleTimer_timeout()
{
    if (pendingChanges_.isEmpty())
        return;
    // Take the batch first: a receiver on this thread may queue new changes.
    const auto batch = std::move(pendingChanges_);
    pendingChanges_.clear();
    for (auto it = batch.constBegin(); it != batch.constEnd(); ++it)
        emit mpvPropertyChanged(it.key(), it.value().first, it.value().second);
}
