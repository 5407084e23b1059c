#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>

class WebApi;

// The main window's central layout. Item 0 (the page) fills the whole area;
// item 1 (the video surface) is placed over the page's video rectangle by the
// bridge, which is asked to do so on every layout pass. Further items are
// kept but never placed.
class HarkLayout : public QLayout
{
    Q_OBJECT
public:
    HarkLayout();
    ~HarkLayout() override;

    void setBridge(WebApi* bridge);
    WebApi* bridge() const;

    void addItem(QLayoutItem* item) override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;

private:
    QPointer<WebApi> m_bridge;
    QList<QLayoutItem*> m_items;
};
