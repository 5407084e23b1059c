#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QWidget;

// Moves a frameless top-level window while the mouse is held on a widget in
// it (the page's drag handle asks for it with begin()). Where the window
// system can run its own move loop the move is handed to it; a window that
// bypasses the window manager on X11 is never moved by it, so there, and
// wherever the hand-over is refused, the window follows the cursor itself.
class WindowMover : public QObject
{
    Q_OBJECT
public:
    // window: the top-level window to move; surface: the widget that gets
    // the mouse while the button is held (the web view).
    WindowMover(QWidget* window, QWidget* surface);

    // The next mouse move over the surface starts the move.
    void begin();
    bool isArmed() const { return m_state == State::Armed; }
    bool isMoving() const { return m_state == State::Following || m_state == State::SystemMove; }

    // How long the window must stand still after a system move before the
    // move counts as finished.
    static constexpr int kSettleMs = 300;

signals:
    // The mouse button was released on the surface, drag or not.
    void released();
    // A move by the window system came to rest.
    void systemMoveSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class State
    {
        Idle,
        Armed,
        Following,
        SystemMove
    };
    bool systemMoveUsable() const;
    void startMove();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_surface;
    State m_state = State::Idle;
    // Where the last press on the surface was, on the screen.
    QPoint m_pressPos;
    // Cursor position relative to the window's top-left while following.
    QPoint m_grabOffset;
    QTimer m_settle;
};
