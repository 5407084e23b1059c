/*
 * Gives each watched reply a single-shot timer, owned by the reply, that aborts it when the limit
 * passes without metadata, progress or the finish. heardFrom restarts the reply's own timer and
 * drops it from the waiting list. It also restarts running timers of waiting replies to the same
 * server, pruning entries whose reply or timer has gone.
 */
#include "ReplyIdleLimit.h"

#include <QDebug>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {

// Qt shares connections between requests of the same scheme, host and port.
bool sameServer(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

void ReplyIdleLimit::watch(QNetworkReply* reply)
{
    // The timer goes with the reply.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    // The interval is fixed here, so setLimit only affects later replies.
    timer->setInterval(m_limitMs);
    m_waiting.append({reply, timer});

    auto heard = [this, reply, timer] { heardFrom(reply, timer); };
    connect(reply, &QNetworkReply::metaDataChanged, this, heard);
    connect(reply, &QNetworkReply::downloadProgress, this, heard);
    connect(reply, &QNetworkReply::finished, this, [this, reply, timer] {
        timer->stop();
        // Passing no timer keeps the stopped timer from starting again after the finish.
        heardFrom(reply, nullptr);
    });
    connect(timer, &QTimer::timeout, reply, [reply, timer] {
        qWarning() << "nothing received for" << timer->interval() / 1000.0
                   << "s, transfer aborted:" << reply->url().toString();
        reply->abort();
    });
    timer->start();
}

void ReplyIdleLimit::heardFrom(QNetworkReply* reply, QTimer* timer)
{
    if (timer)
        timer->start();
    const QUrl server = reply->url();
    // Walking backwards lets removeAt run without skipping the next entry.
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        const Waiting& w = m_waiting.at(i);
        if (!w.reply || !w.timer || w.reply == reply) {
            m_waiting.removeAt(i);
            continue;
        }
        // Possibly queued behind this one: the server is still sending.
        if (w.timer->isActive() && sameServer(w.reply->url(), server))
            w.timer->start();
    }
}
