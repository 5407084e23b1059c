// Bridge: the desktop paragraph window's calls.
#include "WebApi.h"

#include "ParagraphRelay.h"
#include "ScriptCall.h"

void WebApi::setParagaraph(const QString& type, const QString& paragraph)
{
    hark::paragraph::relaySentence(paragraphFrame(), m_playManager, type, paragraph);
}

void WebApi::setDesktopState(const QString& desktopState)
{
    // The request is worked out before the null check, so it is parsed even when there is no
    // paragraph window.
    const hark::paragraph::DesktopRequest request = hark::paragraph::desktopRequest(desktopState);
    if (!m_paragraph)
        return;
    // Show and hide are tested separately; when both are set the window is shown and then hidden,
    // and ends hidden.
    if (request.show)
        m_paragraph->show();
    if (request.hide)
        m_paragraph->hide();
}

void WebApi::paragraphFillwordSuccess()
{
    hark::script::call(mainFrame(), QStringLiteral("article.paragraphFillwordSuccess();"));
}

// The argument is ignored and nothing is done.
void WebApi::queryState(const QString&) {}

void WebApi::paraSetState(const QString& type, const QString& state)
{
    // Which frame gets the button script depends on m_pageMode, which gotoOnline and gotoLocal
    // set.
    QWebFrame* frame = hark::paragraph::frameForPageMode(m_pageMode, mainFrame(), dataFrame());
    hark::script::call(frame, hark::paragraph::buttonScript(type, state));
}

void WebApi::setHideDisplayTipIndex(const QString& index)
{
    hark::script::call(mainFrame(), QStringLiteral("article.setHideDisplayTipIndex('%1');"),
                       {index});
}

void WebApi::setDragState(const QString& state)
{
    // The window that made this bridge listens and moves itself.
    emit dragStateChanged(state);
}
