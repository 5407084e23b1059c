#include "DataPageGate.h"

#include <QPointer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {
QPointer<DataPageGate> g_current;
}

DataPageGate::DataPageGate(QWebView* dataView) : QObject(dataView)
{
    g_current = this;
    // Made right after the load was asked for, before the event loop runs
    // it; a view that was never asked to load has nothing to wait for.
    m_open = dataView->page()->mainFrame()->requestedUrl().isEmpty();
    connect(dataView, &QWebView::loadStarted, this, &DataPageGate::close);
    connect(dataView, &QWebView::loadFinished, this, &DataPageGate::open);
}

DataPageGate* DataPageGate::current()
{
    return g_current;
}

void DataPageGate::whenOpen(const std::function<void()>& answer)
{
    if (m_open)
        answer();
    else
        m_waiting.append(answer);
}

void DataPageGate::close()
{
    m_open = false;
}

void DataPageGate::open()
{
    // Stays shut until the queue is empty, so an announcement made while an
    // earlier one is answered still waits its turn.
    while (!m_waiting.isEmpty())
        m_waiting.takeFirst()();
    m_open = true;
}
