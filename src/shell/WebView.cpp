#include "WebView.h"

WebView::WebView(QWidget* parent) : QWebView(parent) {}

QWebView* WebView::createWindow(QWebPage::WebWindowType)
{
    // Parentless and never shown; it lives until the process ends, like the
    // other hidden windows.
    return new QWebView();
}
