/*
 * Filters playback keys and mouse events application-wide before they reach their targets.
 * eventFilter handles double-clicks and context menus directly and passes each key press once to
 * handleKeyPress, whose return value decides whether the event is consumed. Page-side actions go
 * out as signals. Player-side ones go straight to the MediaPlayer, held in a QPointer that becomes
 * null when the player is destroyed. The context menu is built lazily by showMenu.
 */
#include "VideoEventFilter.h"

#include "MediaPlayer.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGraphicsSceneContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <cmath>

VideoEventFilter::VideoEventFilter(VelDataBase::MediaPlayer* player) : m_player(player) {}

// The menu has no parent, so it is deleted here; its actions go with it.
VideoEventFilter::~VideoEventFilter()
{
    delete m_menu;
}

double VideoEventFilter::speedUp(double speed)
{
    // Example: 1.38 rises to 1.40 and 1.4 to 1.45; 0.99 would become 1.01 and snaps to exactly
    // 1.0, which also absorbs floating-point drift from repeated steps.
    double next = speed < 1.4 ? speed + 0.02 : speed + 0.05;
    if (std::abs(next - 1.0) <= 0.01)
        next = 1.0;
    return next;
}

double VideoEventFilter::speedDown(double speed)
{
    // Example: 1.45 falls to 1.40, since the larger step applies from 1.4 up; 0.01 would go to
    // -0.01 and is held at 0.
    double next = speed < 1.4 ? speed - 0.02 : speed - 0.05;
    if (std::abs(next - 1.0) <= 0.01)
        next = 1.0;
    if (next < 0)
        next = 0;
    return next;
}

int VideoEventFilter::volumeStep(int volume, bool up)
{
    const double level = volume / 100.0;
    // Example: volume 60 up gives 0.7, returned as 70; 30 down gives 0.25, returned as 25; 100 up
    // is held at 1.0, returned as 100.
    const double step = level > 0.5 ? 0.1 : level > 0.1 ? 0.05 : 0.025;
    const double next = qBound(0.0, up ? level + step : level - step, 1.0);
    qDebug("vol = %.3f", next);
    return qRound(next * 100);
}

bool VideoEventFilter::videoVisible() const
{
    return m_player && m_player->widget()->isVisible();
}

bool VideoEventFilter::isOnVideo(QObject* watched) const
{
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !m_player)
        return false;
    QWidget* video = m_player->widget();
    return target == video || video->isAncestorOf(target);
}

bool VideoEventFilter::textInputHasFocus() const
{
    // Set on a line edit, and on the web view while an editable element of
    // its page has the focus.
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
}

bool VideoEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true stops delivery to watched; every other path hands the event on through
    // QObject::eventFilter.
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // Consumed, so no widget receives a double-click while this filter is installed.
        emit leaveFullScreenRequested();
        return true;
    case QEvent::ContextMenu: {
        const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
        // showMenu builds the menu only the first time; the visibility check keeps a context event
        // seen at several stops from popping up a menu that is already open.
        showMenu(at);
        // Only a right click on the video opens this menu; the page has its own.
        if (isOnVideo(watched) && !m_menu->isVisible())
            m_menu->popup(at);
        break;
    }
    case QEvent::GraphicsSceneContextMenu:
        // This path builds the menu but does not show it.
        showMenu(static_cast<QGraphicsSceneContextMenuEvent*>(event)->screenPos());
        break;
    case QEvent::KeyPress: {
        if (alreadySeen(event))
            break; // acted on at an earlier stop; consumed ones never come back
        const auto* key = static_cast<QKeyEvent*>(event);
        m_seenPress = {event, key->key(), key->timestamp()};
        if (handleKeyPress(event))
            return true;
        break;
    }
    case QEvent::KeyRelease:
        m_seenPress = {};
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool VideoEventFilter::alreadySeen(QEvent* event) const
{
    const auto* key = static_cast<QKeyEvent*>(event);
    return event == m_seenPress.event && key->key() == m_seenPress.key &&
           key->timestamp() == m_seenPress.timestamp;
}

bool VideoEventFilter::handleKeyPress(QEvent* event)
{
    const auto* key = static_cast<QKeyEvent*>(event);
    // Space, T, Escape and plain Up/Down act and then return false, so the focused widget still
    // gets the key; Left/Right and Ctrl+Up/Down are consumed.
    switch (key->key()) {
    case Qt::Key_Space:
        // Typing a sentence in the page's dictation field is not a command.
        if (m_player && !textInputHasFocus())
            m_player->setPaused(!m_player->isPaused());
        return false;
    case Qt::Key_T:
        if (QWidget* window = QApplication::activeWindow(); window && !textInputHasFocus()) {
            // XOR toggles the stay-on-top flag; changing window flags hides the window, hence the
            // show().
            window->setWindowFlags(window->windowFlags() ^ Qt::WindowStaysOnTopHint);
            window->show();
        }
        return false;
    case Qt::Key_Escape:
        if (videoVisible())
            emit leaveFullScreenRequested();
        return false;
    case Qt::Key_Left:
        emit previousSentenceRequested();
        return true;
    case Qt::Key_Right:
        emit nextSentenceRequested();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!videoVisible())
            return false;
        const bool up = key->key() == Qt::Key_Up;
        // Only Ctrl on its own changes speed; Ctrl with another modifier falls through to the
        // volume.
        if (key->modifiers() == Qt::ControlModifier) {
            m_player->setSpeed(up ? speedUp(m_player->speed()) : speedDown(m_player->speed()));
            return true;
        }
        m_player->setVolume(volumeStep(m_player->volume(), up));
        return false;
    }
    default:
        return false;
    }
}

void VideoEventFilter::pause()
{
    if (!m_player)
        return;
    emit playStateToggleRequested(m_player->isPaused() ? QStringLiteral("pause")
                                                       : QStringLiteral("play"));
}

void VideoEventFilter::toggleFullScreen()
{
    emit leaveFullScreenRequested();
}

void VideoEventFilter::toggleSubtitle() {}

void VideoEventFilter::showMenu(QPoint)
{
    if (m_menu)
        return;
    m_menu = new QMenu();
    m_fullScreenAction =
        m_menu->addAction(tr("全屏显示"), this, &VideoEventFilter::toggleFullScreen);
    m_leaveFullScreenAction =
        m_menu->addAction(tr("退出全屏 (ESC)"), this, &VideoEventFilter::toggleFullScreen);
    m_menu->addAction(tr("播放 / 暂停 (Space)"), this, &VideoEventFilter::pause);
    m_menu->addSeparator();
    m_menu->addAction(tr("上一句 (←)"), this, &VideoEventFilter::preLine);
    m_menu->addAction(tr("下一句 (→)"), this, &VideoEventFilter::nextLine);
    // Clearing the shortcuts keeps the menu from owning any key; the keys named in the labels are
    // handled by handleKeyPress.
    for (QAction* action : m_menu->actions())
        action->setShortcut(QKeySequence());
}

void VideoEventFilter::nextLine()
{
    emit nextSentenceRequested();
}

void VideoEventFilter::preLine()
{
    emit previousSentenceRequested();
}
