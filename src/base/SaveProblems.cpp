/*
 * Keeps one process-wide reporter. Each failure is logged, and the first of each kind becomes a
 * user message sent through a queued signal to every listener registered with listen(). A message
 * reported while no live listener exists stays in m_waiting until the next listen() call.
 */
#include "SaveProblems.h"

#include <QDebug>

namespace hark {

SaveProblems* SaveProblems::instance()
{
    static SaveProblems* problems = new SaveProblems;
    return problems;
}

QString SaveProblems::userMessage(Kind kind, const QString& detail)
{
    switch (kind) {
    case Kind::Settings:
        return QStringLiteral("设置无法保存，本次的更改在下次启动时不会保留。\n%1").arg(detail);
    case Kind::Download:
        return QStringLiteral("下载的文件无法保存到数据文件夹。\n%1").arg(detail);
    }
    return detail;
}

void SaveProblems::listen(QObject* context, std::function<void(const QString&)> show)
{
    // Queued, so `show` runs on the context's thread once its event loop runs, never inside the
    // report() call.
    connect(this, &SaveProblems::tellUser, context, std::move(show), Qt::QueuedConnection);
    m_listeners << context;
    // The backlog is emptied before it is re-sent; every connected listener, earlier ones
    // included, gets each waiting message.
    const QStringList waiting = m_waiting;
    m_waiting.clear();
    for (const QString& message : waiting)
        emit tellUser(message);
}

void SaveProblems::report(Kind kind, const QString& detail)
{
    qWarning().noquote() << (kind == Kind::Settings ? "settings:" : "download:") << detail;
    // A second report of the same kind in one run is only logged.
    if (m_told.contains(int(kind)))
        return;
    m_told.insert(int(kind));
    const QString message = userMessage(kind, detail);
    // Someone to tell now, or the message waits for the next listener (the
    // main page's bridge may not exist yet, or no longer).
    m_listeners.removeAll(nullptr);
    if (!m_listeners.isEmpty())
        emit tellUser(message);
    else
        m_waiting << message;
}

} // namespace hark
