#pragma once

#include <QString>

class QWebFrame;

namespace VelDataBase {
class MediaPlayer;
}

// What the bridge does with the desktop strip's traffic: the sentence text
// that the main page hands over and the strip's button presses. Kept apart
// from the bridge so each rule can be checked on its own.
namespace hark::paragraph {

enum class Caption
{
    None,
    Sentence,
    Translation
};

// The paragraph-page script template for a text type, and which video caption
// line shows the same text. An unknown type gives an empty script.
struct SentenceRoute
{
    QString script;
    Caption caption = Caption::None;
};
SentenceRoute sentenceRoute(const QString& type);

// Sends the text to the paragraph page and, when there is a player, to the
// caption line its type belongs to. The page gets the text as it came; the
// caption line prepares it for display.
void relaySentence(QWebFrame* paragraphFrame, VelDataBase::MediaPlayer* player, const QString& type,
                   const QString& text);

// The main-page script for a press on one of the strip's buttons. "play"
// buttons are named by the face they show: a face of "play" pauses, one of
// "pause" plays. Anything unknown gives an empty script.
QString buttonScript(const QString& type, const QString& state);

// The frame a button press runs in: the main page while the pressing bridge
// is "online", the data page while it is "local", none otherwise.
QWebFrame* frameForPageMode(const QString& pageMode, QWebFrame* mainFrame, QWebFrame* dataFrame);

// The desktop state text may ask to show, to hide, or both (show, then hide).
struct DesktopRequest
{
    bool show = false;
    bool hide = false;
};
DesktopRequest desktopRequest(const QString& desktopState);

} // namespace hark::paragraph
