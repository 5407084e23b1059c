#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>

class QPaintDevice;

// Paints the idle surface of the video widget: the background colour and,
// when one can be loaded, a logo centred on it.
class LogoDrawer : public QObject
{
    Q_OBJECT
public:
    explicit LogoDrawer(QObject* parent = nullptr);

    void setLogoBackground(const QColor& color);
    void setLogoUrl(const QString& path);
    // Recomputes where the logo goes for a widget of this logical size.
    void resizeGL(int width, int height);
    // Paints on the widget's current GL surface.
    void paintGL(QPaintDevice* device, qreal devicePixelRatio);

    QColor background() const { return background_; }
    QRectF target() const { return target_; }

signals:
    void logoSize(QSize size);

private:
    void reloadLogo();

    QRectF target_;
    QImage logo_;
    QString logoPath_;
    QColor background_;
    QSize widgetSize_;
};
