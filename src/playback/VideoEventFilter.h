#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QAction;
class QMenu;

namespace VelDataBase {
class MediaPlayer;
}

// The keyboard and mouse shortcuts of playback, seen application-wide before
// their targets: double-click and Escape leave video full screen, Space
// pauses or resumes, T keeps the active window on top, Left/Right step
// through the sentences, Ctrl+Up/Down change the speed, Up/Down the volume
// (while the video is shown), and a context menu over the video. What
// belongs to the page (sentence steps, full screen, play state) is asked of
// the bridge through the signals.
class VideoEventFilter : public QObject
{
    Q_OBJECT
public:
    // No Qt parent: installed on the application, removed by its creator.
    explicit VideoEventFilter(VelDataBase::MediaPlayer* player);
    ~VideoEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Null until the first context menu event.
    QMenu* menu() const { return m_menu; }

    // The speed steps: 0.02 below 1.4, 0.05 from there; a result within 0.01
    // of normal speed snaps to 1.0; down never goes below 0.
    static double speedUp(double speed);
    static double speedDown(double speed);
    // The volume steps on the player's 0-100 scale, read as 0-1: above 0.5 a
    // step of 0.1, above 0.1 of 0.05, else 0.025; rounded to whole volume
    // points and kept within 0..100.
    static int volumeStep(int volume, bool up);

public slots:
    void pause();
    void toggleFullScreen();
    void toggleSubtitle();
    void showMenu(QPoint p);
    void nextLine();
    void preLine();

signals:
    void leaveFullScreenRequested();
    void nextSentenceRequested();
    void previousSentenceRequested();
    // "pause" when the player is paused (the page then plays), else "play".
    void playStateToggleRequested(const QString& state);

private:
    bool handleKeyPress(QEvent* event);
    bool videoVisible() const;
    bool textInputHasFocus() const;
    bool isOnVideo(QObject* watched) const;

    QPointer<VelDataBase::MediaPlayer> m_player;
    QMenu* m_menu = nullptr;
    QAction* m_fullScreenAction = nullptr;
    QAction* m_leaveFullScreenAction = nullptr;
    // A key press travels from the window to the focused widget and up its
    // parents as one event object; it is acted on once, at its first stop.
    // The object's address alone is not enough: the next press (Up while
    // Ctrl is held) may be made at the same address.
    struct SeenPress
    {
        const QEvent* event = nullptr;
        int key = 0;
        ulong timestamp = 0;
    };
    bool alreadySeen(QEvent* event) const;
    SeenPress m_seenPress;
};
