#include "WindowMover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowMover::WindowMover(QWidget* window, QWidget* surface)
    : QObject(window), m_window(window), m_surface(surface)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &WindowMover::systemMoveSettled);
    surface->installEventFilter(this);
    window->installEventFilter(this);
}

void WindowMover::begin()
{
    m_state = State::Armed;
}

bool WindowMover::systemMoveUsable() const
{
    // An override-redirect window is not managed, so a window manager ignores
    // a move request for it.
    return !(QGuiApplication::platformName() == QLatin1String("xcb") &&
             m_window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
}

void WindowMover::startMove()
{
    QWindow* handle = m_window->windowHandle();
    if (systemMoveUsable() && handle && handle->startSystemMove()) {
        m_state = State::SystemMove;
        return;
    }
    m_state = State::Following;
    m_grabOffset = m_pressPos - m_window->pos();
}

bool WindowMover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // The window system reports where its move loop puts the window.
        if (event->type() == QEvent::Move && m_state == State::SystemMove)
            m_settle.start();
        return false;
    }
    if (watched != m_surface)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The page asks for the move while handling this press: the window
        // keeps the pressed point under the cursor.
        m_pressPos = static_cast<QMouseEvent*>(event)->globalPos();
        if (m_state == State::SystemMove) {
            m_settle.stop();
            m_state = State::Idle;
        }
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_state == State::Armed)
            startMove();
        if (m_state == State::Following) {
            m_window->move(mouse->globalPos() - m_grabOffset);
            // The page would otherwise select text under the moving cursor.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_state != State::SystemMove)
            m_state = State::Idle;
        emit released();
        break;
    default:
        break;
    }
    return false;
}
