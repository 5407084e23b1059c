/*
 * Chooses the target frame for each engine script call and hands it to the script-call helper. A
 * frame that is not attached yet arrives there as null, and nothing runs.
 */
#include "EngineScriptSink.h"

#include "ScriptCall.h"
#include "WebApi.h"

void EngineScriptSink::runScript(Frame frame, const QString& tmpl, const QStringList& values)
{
    QWebFrame* target = nullptr;
    switch (frame) {
    case Frame::Page:
        // A reference to the bridge's own QPointer, so a frame set after this sink was made is
        // seen here.
        target = m_ownFrame;
        break;
    case Frame::Paragraph:
        target = WebApi::paragraphFrame();
        break;
    case Frame::Data:
        target = WebApi::dataFrame();
        break;
    }
    hark::script::call(target, tmpl, values);
}
