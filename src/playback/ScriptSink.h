#pragma once

#include <QString>
#include <QStringList>

namespace hark {

// Where the listening engine's script calls go. The bridge runs each one in
// the named page through its script-call helper; tests record them. A call is
// synchronous: the page may call back into the engine before it returns.
class ScriptSink
{
public:
    enum class Frame
    {
        Page,      // the page that opened the article
        Paragraph, // the desktop paragraph window's page
        Data,      // the hidden data page
    };

    virtual ~ScriptSink() = default;
    // tmpl holds %1..%n, filled in order from values.
    virtual void runScript(Frame frame, const QString& tmpl, const QStringList& values) = 0;
};

} // namespace hark
