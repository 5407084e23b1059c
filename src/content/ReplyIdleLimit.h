#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QNetworkReply;
class QTimer;

// Aborts a watched reply that receives nothing for the limit, so a server
// that stops sending cannot hold a transfer for ever. A reply that has heard
// nothing yet may only be waiting for a free connection to its server: while
// another watched reply to that server is receiving, its limit starts over.
class ReplyIdleLimit : public QObject
{
    Q_OBJECT
public:
    explicit ReplyIdleLimit(QObject* parent = nullptr) : QObject(parent) {}

    // 30 s; applies to replies watched from then on. Tests shorten it.
    int limit() const { return m_limitMs; }
    void setLimit(int ms) { m_limitMs = ms; }

    void watch(QNetworkReply* reply);

private:
    struct Waiting
    {
        QPointer<QNetworkReply> reply;
        QPointer<QTimer> timer;
    };
    void heardFrom(QNetworkReply* reply, QTimer* timer);

    int m_limitMs = 30000;
    QList<Waiting> m_waiting; // watched replies that have received nothing yet
};
