#include "Paragraph.h"

#include "WindowMover.h"
#include "base/AppPaths.h"
#include "bridge/WebApi.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QUrl>
#include <QWebElement>
#include <QWebFrame>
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

    m_view = new QWebView(this);
    setObjectName(QStringLiteral("paragraph"));
    // Only the page's own strip is drawn; the rest of the window stays see-through.
    QPalette palette = m_view->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    m_view->page()->setPalette(palette);
    m_view->setAttribute(Qt::WA_OpaquePaintEvent, false);

    m_bridge = new WebApi(m_view, WebApi::Role::Paragraph);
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

    // Repaints of the page may change what it draws; the window's shape
    // follows once the repaints settle.
    m_maskUpdate.setSingleShot(true);
    m_maskUpdate.setInterval(0);
    connect(&m_maskUpdate, &QTimer::timeout, this, &Paragraph::fitMaskToPage);
    m_view->installEventFilter(this);
}

namespace {

// The area with its corners cut round, as the page draws them ("14px").
QRegion roundedArea(const QRect& area, const QString& radiusCss)
{
    const double radius = QString(radiusCss).remove(QStringLiteral("px")).toDouble();
    if (radius <= 0)
        return QRegion(area);
    QPainterPath path;
    path.addRoundedRect(QRectF(area), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

bool Paragraph::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Paint)
        m_maskUpdate.start();
    return QWidget::eventFilter(watched, event);
}

void Paragraph::fitMaskToPage()
{
    // Only the parts the page marks as drawn take the mouse and show; the
    // see-through rest of the window lets clicks reach what lies under it
    // and, without a compositor, shows nothing instead of black.
    QRegion drawn;
    const QWebElementCollection areas =
        m_view->page()->mainFrame()->findAllElements(QStringLiteral("[data-window-area]"));
    for (const QWebElement& area : areas)
        drawn += roundedArea(area.geometry().translated(m_view->pos()),
                             area.styleProperty(QStringLiteral("border-top-left-radius"),
                                                QWebElement::ComputedStyle));
    drawn &= rect();
    if (drawn.isEmpty()) {
        if (!mask().isEmpty())
            clearMask();
    } else if (drawn != mask()) {
        setMask(drawn);
    }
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
