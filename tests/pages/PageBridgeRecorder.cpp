/*
 * Records each call as a single line of text in calls, and callsNamed filters those lines by name.
 * The slots that take several arguments, or a list, get their text from the two out-of-line slots
 * here before they reach note.
 */
#include "PageBridgeRecorder.h"

QStringList PageBridgeRecorder::callsNamed(const QString& name) const
{
    QStringList found;
    for (const QString& call : calls) {
        // Matching on name plus '(' means a shorter name such as "play" does not also pick up a
        // longer name that merely starts with it.
        if (call.startsWith(name + QLatin1Char('(')))
            found << call;
    }
    return found;
}

void PageBridgeRecorder::setHtmlPage(const QString& htmlData, const QString& titleName)
{
    printHtml = htmlData;
    printTitle = titleName;
    note(QStringLiteral("setHtmlPage"), {titleName});
}

void PageBridgeRecorder::initPlay(const QString& src, const QString& type,
                                  const QVariantList& startTime, const QString& mediaType)
{
    QStringList starts;
    // Start times are joined by spaces into one argument, so [0, 1000] is noted as "0 1000" and
    // does not add extra commas to the call.
    for (const QVariant& start : startTime)
        starts << start.toString();
    note(QStringLiteral("initPlay"), {src, type, starts.join(QLatin1Char(' ')), mediaType});
}

void PageBridgeRecorder::note(const QString& name, const QVariantList& args)
{
    QStringList texts;
    for (const QVariant& arg : args)
        texts << arg.toString();
    // Arguments are joined by ", ", so note("setState", {"a", "b"}) records "setState(a, b)". A
    // null QVariant gives empty text, so play() with no position records "play()".
    calls << name + QLatin1Char('(') + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
