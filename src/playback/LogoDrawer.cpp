#include "LogoDrawer.h"

#include <QPainter>
#include <QtMath>

LogoDrawer::LogoDrawer(QObject* parent) : QObject(parent)
{
    setLogoBackground(QColor());
    setLogoUrl(QString());
    setLogoBackground(QColor(0, 0, 0));
}

void LogoDrawer::setLogoBackground(const QColor& color)
{
    background_ = color.isValid() ? color : QColor(0, 0, 0);
}

void LogoDrawer::setLogoUrl(const QString& path)
{
    logoPath_ = path.isEmpty() ? QStringLiteral(":/images/bitmaps/blank-screen.png") : path;
    reloadLogo();
}

void LogoDrawer::reloadLogo()
{
    logo_ = QImage(); // a missing file leaves only the background
    logo_.load(logoPath_);
    emit logoSize(logo_.size());
    if (widgetSize_.isValid())
        resizeGL(widgetSize_.width(), widgetSize_.height());
}

void LogoDrawer::resizeGL(int width, int height)
{
    widgetSize_ = QSize(width, height);
    if (logo_.isNull() || width <= 0 || height <= 0) {
        target_ = QRectF();
        return;
    }
    // Natural pixel size in window units (the widget spans 2 units per axis),
    // scaled down uniformly when it does not fit.
    qreal w = logo_.width();
    qreal h = logo_.height();
    const qreal scale = qMin<qreal>(1.0, qMin(width / w, height / h));
    w *= scale;
    h *= scale;
    // Half a pixel off centre when the parities differ, so pixels stay whole.
    const qreal dx = ((width - logo_.width()) % 2 != 0 && scale == 1.0) ? 0.5 : 0.0;
    const qreal dy = ((height - logo_.height()) % 2 != 0 && scale == 1.0) ? 0.5 : 0.0;
    const qreal unitX = 2.0 / width;
    const qreal unitY = 2.0 / height;
    target_ = QRectF((-w / 2 + dx) * unitX, (-h / 2 + dy) * unitY, w * unitX, h * unitY);
}

void LogoDrawer::paintGL(QPaintDevice* device, qreal devicePixelRatio)
{
    const int r = qMax(1, qRound(devicePixelRatio));
    QPainter painter(device);
    painter.setWindow(QRect(-1, -1, 2 * r, 2 * r));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(painter.window(), background_);
    if (!logo_.isNull())
        painter.drawImage(target_, logo_);
}
