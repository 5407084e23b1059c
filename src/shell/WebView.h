#pragma once

#include <QWebView>

// The main page's view. A page's request for a new window loads into a
// hidden view that is never shown, so nothing opens on screen.
class WebView : public QWebView
{
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

protected:
    QWebView* createWindow(QWebPage::WebWindowType type) override;
};
