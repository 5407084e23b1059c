/*
 * Pure routing rules for the desktop strip. They cover which paragraph-page function and caption
 * line a text type goes to, which main-page script a button press becomes, which frame runs it,
 * and what a desktop state asks for. Only relaySentence has side effects: it sets a caption on the
 * player and runs the script through the escaping helper.
 */
#include "ParagraphRelay.h"

#include "ScriptCall.h"
#include "playback/MediaPlayer.h"

#include <QDebug>

namespace hark::paragraph {

SentenceRoute sentenceRoute(const QString& type)
{
    // "sentence" and "dictation" share one route; "chinese", "dictTrans" and "trans" share the
    // translation route.
    if (type == QLatin1String("sentence") || type == QLatin1String("dictation"))
        return {QStringLiteral("paragraph.setParagraph('%1');"), Caption::Sentence};
    if (type == QLatin1String("chinese") || type == QLatin1String("dictTrans") ||
        type == QLatin1String("trans"))
        return {QStringLiteral("paragraph.setDictTrans('%1');"), Caption::Translation};
    if (type == QLatin1String("fillword"))
        return {QStringLiteral("paragraph.setFillword('%1');"), Caption::None};
    if (type == QLatin1String("choised"))
        return {QStringLiteral("paragraph.setChoised('%1');"), Caption::None};
    // Gives an empty script and Caption::None.
    return {};
}

void relaySentence(QWebFrame* paragraphFrame, VelDataBase::MediaPlayer* player, const QString& type,
                   const QString& text)
{
    const SentenceRoute route = sentenceRoute(type);
    switch (route.caption) {
    case Caption::Sentence:
        // With no player yet, only the paragraph page gets the text.
        if (player)
            player->setCaptionText(text);
        break;
    case Caption::Translation:
        qDebug() << text;
        if (player)
            player->setTranslationCaptionText(text);
        break;
    case Caption::None:
        break;
    }
    // An unknown type still runs (an empty script), as every other type does.
    hark::script::call(paragraphFrame, route.script, {text});
}

QString buttonScript(const QString& type, const QString& state)
{
    QString script;
    if (type == QLatin1String("play")) {
        // Later tests win, so a face that names several takes the last match.
        if (state.contains(QLatin1String("next")))
            script = QStringLiteral("media.next();");
        if (state.contains(QLatin1String("pre")))
            script = QStringLiteral("media.pre();");
        if (state.contains(QLatin1String("play")))
            script = QStringLiteral("media.pause();");
        // "pause" is tested last, so any state containing it plays from position 0.
        if (state.contains(QLatin1String("pause")))
            script = QStringLiteral("media.play(0, true);");
        return script;
    }
    // Other button types are matched by the whole state word, not by contained text.
    if (state == QLatin1String("translateState"))
        script = QStringLiteral("media.translateControl();");
    else if (state == QLatin1String("repeatState"))
        script = QStringLiteral("media.repeatControl();");
    else if (state == QLatin1String("modeState"))
        script = QStringLiteral("media.modeControl();");
    else if (state == QLatin1String("desktopState"))
        script = QStringLiteral("media.desktopControl()");
    return script;
}

QWebFrame* frameForPageMode(const QString& pageMode, QWebFrame* mainFrame, QWebFrame* dataFrame)
{
    // Only these two exact words pick a frame; a null result means the press runs nowhere.
    if (pageMode == QLatin1String("online"))
        return mainFrame;
    if (pageMode == QLatin1String("local"))
        return dataFrame;
    return nullptr;
}

DesktopRequest desktopRequest(const QString& desktopState)
{
    DesktopRequest request;
    // Both tests are case-sensitive substring checks. "desktopOn" alone only shows, and a state
    // containing both "desktopOn" and "off" sets show and hide.
    request.show = desktopState.contains(QLatin1String("desktopOn"));
    request.hide = desktopState.contains(QLatin1String("desktopOff")) ||
                   desktopState.contains(QLatin1String("off"));
    return request;
}

} // namespace hark::paragraph
