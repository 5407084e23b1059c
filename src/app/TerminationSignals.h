#pragma once

#include <QObject>

class QSocketNotifier;

namespace hark {

// Turns SIGTERM and SIGINT into a normal quit of the event loop, so a session
// logout or Ctrl+C ends the program the way the Quit action does: the window
// saves its geometry and the process exits with the loop's result. The
// signal handler only writes one byte to a socket; the quit happens on the
// GUI thread when the socket becomes readable.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void quitOnSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace hark
