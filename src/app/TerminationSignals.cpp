/*
 * Bridges POSIX signals to the Qt event loop through a socket pair held in a file-level array. The
 * constructor creates the pair, watches its read end and installs the handler; the handler writes
 * a byte, and quitOnSignal drains it and quits. If the pair cannot be made, no handler is
 * installed and the destructor does nothing.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace hark {

namespace {

// [0] is written by the signal handler, [1] is read on the GUI thread.
int g_signalSockets[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full socket means a quit is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // SOCK_CLOEXEC keeps both sockets out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) {
        qWarning() << "termination signals: no socket pair; SIGTERM ends the program at once";
        return;
    }
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::quitOnSignal);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // Default handlers are restored before the sockets close, so a late signal never writes to a
    // closed or reused descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete m_notifier;
    ::close(g_signalSockets[0]);
    ::close(g_signalSockets[1]);
    g_signalSockets[0] = g_signalSockets[1] = -1;
}

void TerminationSignals::quitOnSignal()
{
    char byte = 0;
    // One byte is drained per activation; any further bytes make the notifier fire again and call
    // quit again.
    [[maybe_unused]] const ssize_t read = ::read(g_signalSockets[1], &byte, 1);
    qDebug() << "termination signal: quitting";
    QCoreApplication::quit();
}

} // namespace hark
