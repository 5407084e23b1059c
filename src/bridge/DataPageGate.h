#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QWebView;

// Holds back the answers to page announcements while the data page is still
// loading: the relay reads the stored volume, user info and repeat state from
// that page, and asking too early reads nothing. Answers wait in the order
// they were asked and run once the load ends, whether it succeeded or not (a
// page that failed to load answers with empty values, as it would later).
class DataPageGate : public QObject
{
    Q_OBJECT
public:
    // Watches the view's loads; belongs to the view.
    explicit DataPageGate(QWebView* dataView);

    // The gate of the process's data page; null when there is none.
    static DataPageGate* current();

    bool isOpen() const { return m_open; }
    // Runs the answer now when open, else once the data page has loaded.
    void whenOpen(const std::function<void()>& answer);

private:
    void close();
    void open();

    bool m_open = false;
    QList<std::function<void()>> m_waiting;
};
