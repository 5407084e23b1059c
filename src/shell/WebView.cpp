#include "WebView.h"

namespace {

// QtWebKit shows the new page's window by itself once a script's open()
// returns; this view ignores every show, so the popup stays off screen.
class HiddenWebView : public QWebView
{
public:
    void setVisible(bool) override { QWebView::setVisible(false); }
};

} // namespace

WebView::WebView(QWidget* parent) : QWebView(parent) {}

QWebView* WebView::createWindow(QWebPage::WebWindowType)
{
    // Parentless and never shown; it lives until the process ends, like the
    // other hidden windows.
    return new HiddenWebView();
}
