#pragma once

class QString;
class QWidget;

// What the bridges need from the window that hosts the pages. The main
// window implements it and hands it to the bridges it builds; the bridge
// never sees the shell's classes, so the shell depends on the bridge and
// not the reverse.
class BridgeHost
{
public:
    // The main window: info boxes are centred over it, and video full screen
    // is its own full-screen state.
    virtual QWidget* hostWindow() = 0;
    // Shows the preferences dialog centred over the main window.
    virtual void showPreferencesDialog() = 0;
    // The page's printable text and title; enables printing.
    virtual void setPrintContent(const QString& html, const QString& title) = 0;
    virtual void setPrintEnabled(bool enabled) = 0;
    // The preferences dialog's translation control follows whether the
    // article has a translation at all.
    virtual void setTranslationControlEnabled(bool enabled) = 0;
    // Hidden while the video fills the screen.
    virtual void setMenuBarVisible(bool visible) = 0;
    // Puts the player's surface into the central layout, over the page.
    virtual void addVideoWidget(QWidget* video) = 0;

protected:
    ~BridgeHost() = default;
};
