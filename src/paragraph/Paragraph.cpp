#include "Paragraph.h"

#include "WindowMover.h"
#include "app/AppPaths.h"
#include "bridge/WebApi.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QUrl>
#include <QWebPage>
#include <QWebView>
#include <QWindow>

Paragraph::Paragraph(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                   Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("background-color:transparent;"));

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect fallback = defaultGeometry(screen ? screen->availableGeometry() : QRect());
    // A stored value that is no rectangle would give a window of no size,
    // which nothing in the program could bring back; the default is used instead.
    const QRect stored = hark::openSettings()->value(hark::keys::ComponentRect, fallback).toRect();
    setGeometry(stored.isValid() ? stored : fallback);

    // The view's parent carries the name that gives its bridge the paragraph
    // role, so the name is set before the bridge attaches.
    m_view = new QWebView(this);
    setObjectName(QStringLiteral("paragraph"));
    // Only the page's own strip is drawn; the rest of the window stays see-through.
    QPalette palette = m_view->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    m_view->page()->setPalette(palette);
    m_view->setAttribute(Qt::WA_OpaquePaintEvent, false);

    m_bridge = new WebApi(m_view);
    m_bridge->attachToView(m_view);
    connect(m_bridge, &WebApi::dragStateChanged, this, &Paragraph::setDragState);

    m_view->load(QUrl(hark::localPageUrl(QStringLiteral("paragraph.html")), QUrl::TolerantMode));
    m_view->show();
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    // The end of any press in the page, and the end of a move by the window
    // system, keep the geometry, as a capture change does on Windows.
    m_mover = new WindowMover(this, m_view);
    connect(m_mover, &WindowMover::released, this, &Paragraph::saveGeometryToSettings);
    connect(m_mover, &WindowMover::systemMoveSettled, this, &Paragraph::saveGeometryToSettings);

    // The strip bypasses the window manager, which therefore does not keep it
    // on top: when another of the program's windows comes forward, so does it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &Paragraph::stayOnTop);
}

void Paragraph::stayOnTop(QWindow* focused)
{
    if (focused && isVisible() && focused != windowHandle())
        raise();
}

QRect Paragraph::defaultGeometry(const QRect& available)
{
    // Placed on the available area itself, so a primary screen that does not
    // start at the desktop's origin still gets the strip.
    return QRect(available.left() + available.width() / 2 - 400,
                 available.top() + available.height() - 200, 800, 500);
}

void Paragraph::setDragState(const QString& state)
{
    if (state == QLatin1String("start")) {
        m_dragging = true;
        m_mover->begin();
    } else if (state == QLatin1String("end")) {
        saveGeometryToSettings();
    }
}

void Paragraph::saveGeometryToSettings()
{
    m_dragging = false;
    hark::openSettings()->setValue(hark::keys::ComponentRect, geometry());
}
