#pragma once

#include "MediaStatus.h"
#include "SentenceTimeline.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace VelDataBase {
class MediaPlayer;
}

namespace hark {

class ScriptSink;

// The sentence-by-sentence practice engine: keeps the article's timeline and
// playback state, follows the player's position, moves the page's highlight
// and applies the rule of the listening mode at each sentence boundary
// (sentence loop, dictation repeats with a pause between them, fill-word
// stops, read-along). Every visible effect is a script call through the sink;
// the player is reached only through the MediaPlayer interface and may be
// missing (before the first article), in which case no call reaches it.
class ListeningEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultDictationGapMs = 1500;

    explicit ListeningEngine(ScriptSink* sink, QObject* parent = nullptr);
    ~ListeningEngine() override;

    void setPlayer(VelDataBase::MediaPlayer* player);
    VelDataBase::MediaPlayer* player() const { return m_player; }

    // A new article: resets the per-article state and takes its start list.
    void startArticle(const QList<int>& startTimes);
    void setDuration(qlonglong seconds) { m_duration = seconds; }
    void mediaStatusChanged(VelDataBase::MediaStatus status);
    // A whole-second position report from the player.
    void positionChanged(qlonglong seconds);
    // The same report in milliseconds. With precise boundaries on, the
    // highlight changes and the boundary rules are decided from these and
    // from a timer armed for the next sentence start; the whole-second
    // reports then only carry the percentage and the calls the design
    // repeats on every report.
    void positionChangedMs(qint64 ms);
    void setPreciseBoundaries(bool on);
    bool preciseBoundaries() const { return m_precise; }
    // How far ahead of a sentence start (in playing time) the boundary timer
    // acts. After a pause the sound server still plays what it holds (one
    // PipeWire quantum, 20 ms by default), and the gap between sentences is
    // silence: stopping a little early is never heard, a little late is.
    static constexpr int kBoundaryLeadMs = 30;
    // How old a position report may be when it arrives (the player's
    // property batching): the timer wakes this much early.
    static constexpr int kReportAgeMarginMs = 150;
    // The player's position moves in steps (one per audio chunk it writes,
    // some 60-100 ms apart) and is exact only when it moves. Near a start the
    // timer reads it this often, and counts playing time from the moment a
    // reading was first seen.
    static constexpr int kPollWindowMs = 120;
    static constexpr int kPollIntervalMs = 4;
    // A position that has not moved for longer than this may have stalled:
    // counting on from it would stop early.
    static constexpr int kMaxExtrapolationMs = 100;
    bool boundaryTimerArmed() const { return m_boundaryTimer.isActive(); }
    int boundaryTimerRemainingMs() const { return m_boundaryTimer.remainingTime(); }

    // The page's controls.
    void play(qlonglong position);
    void pause();
    void setState(const QString& stateName, const QString& state);
    void setClickState(const QString& state) { m_clickState = state; }
    void setLoadPositionState(const QString& state) { m_loadPositionState = state; }
    void loadPosition(int percent);
    void setDictationIndex(int index);
    void setFillwordIndex(int index);
    void fillwordSuccessAction();
    void setPlayIndex(int index);
    // The PlayRepeatTimes preference, compared as text with the repeat counter.
    void setRepeatTarget(const QString& target) { m_repeatTarget = target; }

    // The pause between two hearings of a dictated sentence.
    void setDictationGapMs(int ms) { m_gapTimer.setInterval(ms); }
    int dictationGapMs() const { return m_gapTimer.interval(); }
    bool dictationGapPending() const { return m_gapTimer.isActive(); }

    const SentenceTimeline& timeline() const { return m_timeline; }
    int currentIndex() const { return m_index; }
    int repeatCounter() const { return m_repeatCounter; }
    QString playState() const { return m_playState; }
    QString loadPositionState() const { return m_loadPositionState; }
    QString clickState() const { return m_clickState; }
    QString repeatState() const { return m_repeatState; }
    QString listeningMode() const { return m_mode; }
    QString repeatTarget() const { return m_repeatTarget; }
    bool restartPending() const { return m_restartPending; }
    qlonglong duration() const { return m_duration; }

private:
    enum class Unit
    {
        Seconds,
        Milliseconds,
    };

    void applySentenceRules(qint64 ms);
    // Returns true when it handled the report (read-along or repositioning).
    // repeatEveryReport: issue the calls the design repeats on each report.
    bool applyHighlightRule(qint64 ms, bool repeatEveryReport = true);
    bool highlightFollowsPlayback() const;
    // Precise boundaries: the rules at a millisecond position, the timer for
    // the next start, and what a whole-second report still does.
    void applyPreciseRules(qint64 ms);
    void repeatOnWholeSecond();
    void armBoundaryTimer();
    void onBoundaryTimer();
    void disarmBoundaryTimer();
    // The player's position now (milliseconds), never ahead of it: its last
    // reading moved on by the playing time since it was first seen.
    qint64 estimatedPosition(qint64 live, double speed);
    // The next sentence start that matters to the active rule after ms, or -1.
    qint64 nextBoundaryAfter(qint64 ms) const;
    void applyBoundaryRule(qint64 ms);
    void endOfMedium();
    // The steps of play with a target whose unit the caller knows.
    void playAt(qint64 position, Unit unit);
    void seekTo(double seconds);
    void highlight(int index);

    // The dictation gap: the resume that follows it, or what a pause or a
    // play during it leaves (back at the sentence start, counted).
    void resumeAfterGap();
    void settleGap();
    void rewindAfterGap();
    void cancelGap();

    void runPage(const QString& tmpl, const QStringList& values = {});
    void runParagraph(const QString& tmpl);

    ScriptSink* m_sink;
    QPointer<VelDataBase::MediaPlayer> m_player;
    SentenceTimeline m_timeline;
    int m_index = 0;
    int m_repeatCounter = 0;
    QString m_playState;
    QString m_loadPositionState;
    QString m_clickState;
    QString m_repeatState;
    QString m_mode;
    QString m_repeatTarget;
    bool m_restartPending = false;
    // Reports that arrive after a new article was opened but before its
    // medium started still belong to the previous one.
    bool m_mediumStarted = false;
    qlonglong m_duration = 0;

    QTimer m_gapTimer;
    int m_gapSentence = 0;

    bool m_precise = false;
    QTimer m_boundaryTimer;
    qint64 m_boundaryMs = -1;    // the start the timer waits for
    qint64 m_lastPreciseMs = -1; // the last millisecond report
    QElapsedTimer m_sinceLastReport;
    qint64 m_lastReadMs = -1;  // the timer's last reading of the player
    QElapsedTimer m_sinceRead; // since that reading was first seen
    // A start acted on ahead of time: reports just before it count as at it,
    // so the highlight does not step back.
    qint64 m_reachedMs = -1;
    // The start the boundary rule last acted on, and when.
    qint64 m_actedBoundaryMs = -1;
    QElapsedTimer m_sinceActed;
};

} // namespace hark
