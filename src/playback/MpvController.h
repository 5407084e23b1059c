#pragma once

#include "MpvNode.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mpv/client.h>

class QTimer;

// Carries the completion function of an asynchronous player call; deletes
// itself after its one reply. The controller's thread never touches it: the
// reply reaches it as a queued signal, which Qt drops when the callback (or
// its owner) is gone, so a reply can never reach a deleted object.
class MpvCallback : public QObject
{
    Q_OBJECT
public:
    MpvCallback(const std::function<void(QVariant)>& callback, QObject* owner);

    // Names this callback's request; unique for the whole run.
    quint64 id() const { return id_; }

public slots:
    void reply(QVariant value);
    // One of the controller's replies: taken when it is for this callback.
    void takeReply(quint64 id, QVariant value);

private:
    std::function<void(QVariant)> callback_;
    const quint64 id_;
    bool replied_ = false;
};

// Owns the libmpv client handle and is the only object that talks to the
// client API. Lives on a worker thread; everything reaches it through queued
// or blocking-queued invocations and everything the player reports leaves it
// as queued signals.
class MpvController : public QObject
{
    Q_OBJECT
public:
    struct ObservedProperty
    {
        QString name;
        uint64_t userData = 0;
        mpv_format format = MPV_FORMAT_NONE;
    };
    using PropertyList = QList<ObservedProperty>;

    // How far before a seek's target the player starts reading, in seconds.
    static constexpr double kSeekReadAheadSeconds = 0.1;

    explicit MpvController(QObject* parent = nullptr);
    ~MpvController() override;

    // Registers the types that cross threads in queued calls (idempotent).
    static void registerMetaTypes();

    // Handles one event as the event loop does; parseMpvEvents feeds it.
    void handleEvent(const mpv_event& event);

    // Asynchronous requests. Call them on the callback's own thread (they
    // may be called from any thread); the request itself runs on the
    // controller's thread, and the one reply comes back to the callback as a
    // queued signal. A null callback asks for no reply.
    void commandAsync(QVariant params, MpvCallback* callback);
    void setPropertyVariantAsync(QString name, QVariant value, MpvCallback* callback);
    void getPropertyVariantAsync(QString name, MpvCallback* callback);

signals:
    // The reply to the asynchronous request named id.
    void asyncReply(quint64 id, QVariant value);
    void mpvPropertyChanged(QString name, QVariant v, uint64_t userData);
    void logMessage(QString message);
    void clientMessage(uint64_t id, QStringList args);
    void videoSizeChanged(QSize size);
    void unhandledMpvEvent(int eventNumber);

public slots:
    void create(bool video, bool audio);
    void create(bool video);
    void create();
    void addHook(QString name, int id);
    int observeProperties(MpvController::PropertyList properties, QSet<QString> throttled);
    int observeProperties(MpvController::PropertyList properties);
    int unobservePropertiesById(QSet<uint64_t> ids);
    void setThrottleTime(int msec);
    QString clientName();
    QStringList protocolList();
    int64_t timeMicroseconds();
    unsigned long apiVersion();
    void setLogLevel(QString logLevel);
    // The client handle, shared: the video widget keeps one share so that its
    // render context is always freed before the player is destroyed.
    std::shared_ptr<mpv_handle> mpvHandle();
    int setOptionVariant(QString name, QVariant value);
    QVariant command(QVariant params);
    int setPropertyVariant(QString name, QVariant value);
    QVariant getPropertyVariant(QString name);
    int setPropertyString(QString name, QString value);
    QString getPropertyString(QString name);
    void parseMpvEvents();

private slots:
    void throttleTimer_timeout();

private:
    static void wakeup(void* ctx);
    // Runs on the caller's thread: routes the reply to the callback.
    uint64_t expectReply(MpvCallback* callback);
    void deliverReply(uint64_t userData, const QVariant& value);
    void failNow(uint64_t id, int rc);
    void updateVideoSize();
    void handlePropertyChange(const mpv_event_property& prop, uint64_t userData, int error);

    std::shared_ptr<mpv_handle> mpv_;
    QStringList protocolList_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    QTimer* throttler_ = nullptr;
    QSet<QString> throttledNames_;
    QMap<QString, QPair<QVariant, uint64_t>> pendingChanges_;
};

Q_DECLARE_METATYPE(MpvController::PropertyList)
Q_DECLARE_METATYPE(std::shared_ptr<mpv_handle>)
