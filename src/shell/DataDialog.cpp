/*
 * Builds the hidden data page: a web view loads the local listen.html through a network manager
 * that wraps the page's own manager. A bridge in the data role is then attached to that view.
 */
#include "DataDialog.h"

#include "base/AppPaths.h"
#include "bridge/WebApi.h"
#include "content/NetworkAccessManager.h"

#include <QUrl>
#include <QWebPage>
#include <QWebView>

DataDialog::DataDialog(QWidget* parent) : QWidget(parent)
{
    const QString url = hark::localPageUrl(QStringLiteral("listen.html"));
    auto* view = new QWebView(this);
    setObjectName(QStringLiteral("dataDialog"));
    // Downloads and the data page's own requests leave signed.
    view->page()->setNetworkAccessManager(
        new NetworkAccessManager(view->page()->networkAccessManager(), view));
    // Content the view cannot display, such as a download, is passed on through a signal instead
    // of being dropped.
    view->page()->setForwardUnsupportedContent(true);
    view->load(QUrl(url, QUrl::TolerantMode));
    view->setVisible(true);
    auto* bridge = new WebApi(view, WebApi::Role::Data);
    bridge->attachToView(view);
}

DataDialog::~DataDialog() = default;
