// Bridge: the desktop paragraph window's calls.
#include "WebApi.h"

#include "ScriptCall.h"

void WebApi::setParagaraph(const QString&, const QString&)
{
    unavailable("setParagaraph");
}

void WebApi::setDesktopState(const QString&)
{
    unavailable("setDesktopState");
}

void WebApi::paragraphFillwordSuccess()
{
    hark::script::call(mainFrame(), QStringLiteral("article.paragraphFillwordSuccess();"));
}

void WebApi::queryState(const QString&) {}

void WebApi::paraSetState(const QString&, const QString&)
{
    unavailable("paraSetState");
}

void WebApi::setHideDisplayTipIndex(const QString& index)
{
    hark::script::call(mainFrame(), QStringLiteral("article.setHideDisplayTipIndex('%1');"),
                       {index});
}

void WebApi::setDragState(const QString&)
{
    unavailable("setDragState");
}
