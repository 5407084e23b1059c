/*
 * Lays out the central area from a plain list of items. The first item fills the given rectangle.
 * For the second, the layout only asks the bridge to place the video frame.
 */
#include "HarkLayout.h"

#include "bridge/WebApi.h"

HarkLayout::HarkLayout() : QLayout() {}

HarkLayout::~HarkLayout()
{
    // Removing index 0 each time empties the list; the layout owns the items and deletes them.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void HarkLayout::setBridge(WebApi* bridge)
{
    m_bridge = bridge;
}

WebApi* HarkLayout::bridge() const
{
    return m_bridge;
}

void HarkLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QSize HarkLayout::minimumSize() const
{
    return QSize(600, 400);
}

QSize HarkLayout::sizeHint() const
{
    return QSize(600, 400);
}

void HarkLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // The loop stops after two items. Without a bridge, the second item is left where it is.
    for (int i = 0; i < m_items.size() && i < 2; ++i) {
        if (i == 0)
            m_items.at(0)->setGeometry(rect);
        else if (m_bridge)
            m_bridge->updateVideoFrame();
    }
}

QLayoutItem* HarkLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* HarkLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int HarkLayout::count() const
{
    return m_items.size();
}
