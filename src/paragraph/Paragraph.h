#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>

class QWebView;
class QWindow;
class WebApi;
class WindowMover;

// The desktop strip: a frameless, transparent, always-on-top tool window
// with its own page (/local/paragraph.html) and bridge ("ParagraphApi"). The
// main window creates it hidden; the main page shows, hides and feeds it.
class Paragraph : public QWidget
{
    Q_OBJECT
public:
    explicit Paragraph(QWidget* parent = nullptr);

    // Where the strip opens when no rectangle is stored: centred near the
    // bottom of the available area, 800 by 500.
    static QRect defaultGeometry(const QRect& available);

    QWebView* view() const { return m_view; }
    WebApi* bridge() const { return m_bridge; }
    bool isDragging() const { return m_dragging; }

public slots:
    // The page's drag handle: "start" lets the next mouse move carry the
    // window; "end" keeps where it was left. Other values do nothing.
    void setDragState(const QString& state);
    // Clears dragging and stores the current geometry.
    void saveGeometryToSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void stayOnTop(QWindow* focused);
    // Shapes the window to the page elements marked data-window-area.
    void fitMaskToPage();

private:
    QWebView* m_view = nullptr;
    WebApi* m_bridge = nullptr;
    WindowMover* m_mover = nullptr;
    bool m_dragging = false;
    QTimer m_maskUpdate;
};
