#pragma once

#include "playback/ScriptSink.h"

#include <QPointer>
#include <QWebFrame>

// Runs the listening engine's script calls through the script-call helper:
// page calls in the bridge's own page, the others in the process-wide
// paragraph and data frames.
class EngineScriptSink : public hark::ScriptSink
{
public:
    explicit EngineScriptSink(const QPointer<QWebFrame>& ownFrame) : m_ownFrame(ownFrame) {}
    void runScript(Frame frame, const QString& tmpl, const QStringList& values) override;

private:
    const QPointer<QWebFrame>& m_ownFrame;
};
