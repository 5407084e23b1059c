/*
 * Drives sentence practice from the player's position reports: each report moves the page's
 * highlight or, at the next sentence start, applies the mode's rule (loop back, count a dictation
 * hearing and pause, stop for fill-word). Whole-second reports decide unless precise boundaries
 * are on; then millisecond reports and a single-shot boundary timer, which polls the player's own
 * position near each start, decide instead. A second timer spaces dictation hearings, and a pause
 * or play during it rewinds to the sentence start. Seeks, pauses, mode changes and new articles
 * disarm the boundary timer so stale readings never act. Every effect reaches the page as a script
 * through the sink.
 */
#include "ListeningEngine.h"

#include "MediaPlayer.h"
#include "ScriptSink.h"

#include <cmath>

namespace hark {

namespace {

// The page sends modes and states as text and they are compared exactly; a value matching none of
// these falls through to the default branches.
const QString kRead = QStringLiteral("read");
const QString kDictation = QStringLiteral("dictation");
const QString kFillword = QStringLiteral("fillword");
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
const QString kRepeatSentence = QStringLiteral("repeatSen");
// Tested only at the end of a dictated medium; one letter apart from the above.
const QString kRepeatSentenceAtEnd = QStringLiteral("repeateSen");
const QString kRepeatList = QStringLiteral("repeat");
const QString kRepeatArticle = QStringLiteral("repeated");

QString num(qint64 n)
{
    return QString::number(n);
}

} // namespace

ListeningEngine::ListeningEngine(ScriptSink* sink, QObject* parent) : QObject(parent), m_sink(sink)
{
    // A timer, not a blocking wait: the interface keeps working meanwhile.
    m_gapTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the gap is at least its length.
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_gapTimer.setInterval(kDefaultDictationGapMs);
    connect(&m_gapTimer, &QTimer::timeout, this, &ListeningEngine::resumeAfterGap);
    // The boundary timer gets its interval each time it is armed and fires once per arming.
    m_boundaryTimer.setSingleShot(true);
    m_boundaryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_boundaryTimer, &QTimer::timeout, this, &ListeningEngine::onBoundaryTimer);
}

ListeningEngine::~ListeningEngine() = default;

void ListeningEngine::setPlayer(VelDataBase::MediaPlayer* player)
{
    m_player = player;
}

void ListeningEngine::runPage(const QString& tmpl, const QStringList& values)
{
    m_sink->runScript(ScriptSink::Frame::Page, tmpl, values);
}

void ListeningEngine::runParagraph(const QString& tmpl)
{
    m_sink->runScript(ScriptSink::Frame::Paragraph, tmpl, {});
}

// The template quotes the index, so the page receives it as a string argument.
void ListeningEngine::highlight(int index)
{
    runPage(QStringLiteral("media.highlight('%1');"), {num(index)});
}

// Without a player only the bookkeeping happens; the boundary timer and its readings are dropped
// either way.
void ListeningEngine::seekTo(double seconds)
{
    disarmBoundaryTimer();
    m_actedBoundaryMs = -1; // a new hearing: its boundary may act again
    if (m_player)
        m_player->setPosition(seconds);
}

// Mode, repeat state and repeat target carry over from the previous article; only per-article
// position and counters are reset here.
void ListeningEngine::startArticle(const QList<int>& startTimes)
{
    cancelGap();
    disarmBoundaryTimer();
    m_playState = QStringLiteral("stop");
    m_loadPositionState = kFalse;
    m_restartPending = false;
    m_index = 0;
    m_repeatCounter = 0;
    m_timeline = SentenceTimeline(startTimes);
    m_mediumStarted = false;
}

void ListeningEngine::mediaStatusChanged(VelDataBase::MediaStatus status)
{
    using VelDataBase::MediaStatus;
    // Set before the switch, so an end-of-medium status only counts once this medium has begun
    // loading.
    if (status == MediaStatus::LoadingMedia || status == MediaStatus::LoadedMedia)
        m_mediumStarted = true;
    switch (status) {
    case MediaStatus::LoadingMedia:
        runPage(QStringLiteral("media.loadingStart();"));
        break;
    case MediaStatus::LoadedMedia:
        runPage(QStringLiteral("media.loadingEnd();"));
        // A loaded medium starts at once from the first sentence.
        runPage(QStringLiteral("media.play(0);"));
        runPage(QStringLiteral("media.highlight(0);"));
        break;
    case MediaStatus::BufferingMedia:
        runPage(QStringLiteral("media.bufferingStart();"));
        break;
    case MediaStatus::BufferedMedia:
        runPage(QStringLiteral("media.bufferingEnd();"));
        break;
    case MediaStatus::EndOfMedia:
        // The previous article's end, reported after this one was opened.
        if (m_mediumStarted)
            endOfMedium();
        break;
    }
    // Any other number is not a status: nothing.
}

void ListeningEngine::positionChanged(qlonglong seconds)
{
    if (m_duration == 0 || !m_mediumStarted)
        return;
    // Example: 30 seconds into a 120-second medium sends setPlaying('25'). A report with no
    // duration yet is dropped above.
    runPage(QStringLiteral("media.setPlaying('%1');"), {num(seconds * 100 / m_duration)});
    // The sentence rules already ran for this boundary; the gap decides what
    // comes next.
    if (m_gapTimer.isActive())
        return;
    // With precise boundaries the millisecond reports decide; this report only repeats the calls
    // the design makes on every report.
    if (m_precise)
        repeatOnWholeSecond();
    else
        applySentenceRules(seconds * 1000);
}

void ListeningEngine::applySentenceRules(qint64 ms)
{
    if (applyHighlightRule(ms))
        return;
    // Boundary rules need the state to be exactly "false"; any other value, including one never
    // set, blocks them.
    if (m_loadPositionState == kFalse)
        applyBoundaryRule(ms);
}

// Read mode follows playback unless the sentence loop is on; a pending repositioning
// (load-position "true") always follows.
bool ListeningEngine::highlightFollowsPlayback() const
{
    const bool readAlong = m_repeatState != kRepeatSentence && m_mode == kRead;
    return m_loadPositionState == kTrue || readAlong;
}

// Moves the highlight to the sentence the timeline gives for ms and sends a call only on change;
// with no sentences the index becomes -1.
bool ListeningEngine::applyHighlightRule(qint64 ms, bool repeatEveryReport)
{
    if (!highlightFollowsPlayback())
        return false;
    if (m_timeline.isEmpty()) {
        if (repeatEveryReport || m_index != -1) {
            m_index = -1;
            highlight(-1);
        }
        return true;
    }
    const int candidate = m_timeline.sentenceAt(ms);
    if (candidate == SentenceTimeline::noBoundaryAhead) {
        // Repeated on every report inside the last sentence.
        if (repeatEveryReport || m_index != m_timeline.lastIndex()) {
            m_index = m_timeline.lastIndex();
            highlight(m_index);
        }
    } else if (candidate != m_index) {
        m_index = candidate;
        highlight(m_index);
    }
    return true;
}

void ListeningEngine::applyBoundaryRule(qint64 ms)
{
    const int k = m_index;
    // The last sentence ends with the medium (end of medium below).
    if (k == m_timeline.lastIndex() || !m_timeline.contains(k + 1))
        return;
    // Example: current index 2, next start 9000 ms: a report at 8999 does nothing, one at 9000
    // applies the mode's rule.
    if (ms < m_timeline.startMs(k + 1))
        return;
    if (m_precise) {
        // Reports already on their way when a stop was made must not make
        // it again.
        if (m_actedBoundaryMs == m_timeline.startMs(k + 1) && m_sinceActed.isValid() &&
            m_sinceActed.elapsed() < 300)
            return;
        // Remembered with its time so the 300 ms guard above can tell a late report from a new
        // hearing; seekTo clears it.
        m_actedBoundaryMs = m_timeline.startMs(k + 1);
        m_sinceActed.start();
    }

    // Each hearing counts. Example, target "3": hearings 1 and 2 pause, wait the gap and replay;
    // the third resets the counter, pauses the page and rewinds with no gap.
    if (m_mode == kDictation) {
        ++m_repeatCounter;
        // Compared as text with the preference, so only the exact decimal spelling of the count
        // matches.
        if (num(m_repeatCounter) == m_repeatTarget) {
            m_repeatCounter = 0;
            runPage(QStringLiteral("media.pause();"));
        } else {
            // Runs before the gap timer starts, so pause() does not take it for a pause during a
            // gap and rewind.
            pause();
            m_gapSentence = k;
            m_gapTimer.start();
            return; // resumeAfterGap goes on from here
        }
        runPage(QStringLiteral("article.setPlayTimes('%1', '%2');"),
                {num(k), num(m_repeatCounter)});
        // Rewinds so the next play hears the same sentence again.
        seekTo(m_timeline.startSeconds(k));
    } else if (m_mode == kFillword) {
        // Fill-word stops at the boundary and shows the word task; fillwordSuccessAction moves on.
        runPage(QStringLiteral("media.pause();"));
        runPage(QStringLiteral("media.setFillwordState(true);"));
    } else if (m_repeatState == kRepeatSentence) {
        seekTo(m_timeline.startSeconds(k));
    }
}

void ListeningEngine::resumeAfterGap()
{
    // When the gap ends: play again from the gapped sentence's start and report the hearing count.
    const int k = m_gapSentence;
    runPage(QStringLiteral("media.play(0);"));
    runPage(QStringLiteral("article.setPlayTimes('%1', '%2');"), {num(k), num(m_repeatCounter)});
    seekTo(m_timeline.startSeconds(k));
}

// A play during the gap ends it with a counted rewind; playAt then unpauses from there or seeks to
// its own target.
void ListeningEngine::settleGap()
{
    if (!m_gapTimer.isActive())
        return;
    m_gapTimer.stop();
    rewindAfterGap();
}

void ListeningEngine::rewindAfterGap()
{
    // The hearing counts and playback waits at the sentence start, so the
    // learner who paused to write hears the sentence again on play.
    const int k = m_gapSentence;
    runPage(QStringLiteral("article.setPlayTimes('%1', '%2');"), {num(k), num(m_repeatCounter)});
    seekTo(m_timeline.startSeconds(k));
}

void ListeningEngine::cancelGap()
{
    // Drops a pending gap without rewinding; callers that use it reposition anyway.
    m_gapTimer.stop();
}

void ListeningEngine::endOfMedium()
{
    m_playState = QStringLiteral("stop");
    if (m_mode == kDictation) {
        // The at-end loop value ends dictation here: no count, no restart.
        if (m_repeatState == kRepeatSentenceAtEnd)
            return;
        ++m_repeatCounter;
        if (num(m_repeatCounter) == m_repeatTarget) {
            // Target reached: list repeat asks the page for the next medium, article repeat starts
            // over at sentence 0; in every case playback restarts below.
            if (m_repeatState == kRepeatList) {
                runPage(QStringLiteral("media.next();"));
            } else if (m_repeatState == kRepeatArticle) {
                m_index = 0;
                m_repeatCounter = 0;
                runPage(QStringLiteral("article.initDictation(0);"));
            }
        }
        m_restartPending = true;
        // Whole seconds, as the Seconds unit needs; a result of 0 relies on the pending restart's
        // seek to 0.
        playAt(m_timeline.startMs(m_index) / 1000, Unit::Seconds);
        runPage(QStringLiteral("article.setPlayTimes('%1', '%2');"),
                {num(m_index), num(m_repeatCounter)});
    } else if (m_mode == kFillword) {
        runPage(QStringLiteral("media.pause();"));
    } else {
        // Other modes leave a restart pending so the next play starts from the beginning.
        m_restartPending = true;
        runPage(QStringLiteral("media.playEnd();"));
    }
}

void ListeningEngine::play(qlonglong position)
{
    // A click state of "true" means the page sent milliseconds; any other value means seconds.
    playAt(position, m_clickState == kTrue ? Unit::Milliseconds : Unit::Seconds);
}

void ListeningEngine::playAt(qint64 position, Unit unit)
{
    // Without a player there is nothing to start; the state stays as it is.
    if (!m_player)
        return;
    settleGap();
    // After the medium ended, the player is rewound to 0 and unpaused before any target seek.
    if (m_restartPending) {
        seekTo(0);
        m_player->setPaused(false);
        m_restartPending = false;
    }
    // Example: 12345 ms seeks to 12 s and 0 ms seeks to 0, but a 0-second target does not seek and
    // playback resumes where it stands.
    if (unit == Unit::Milliseconds && position >= 0)
        seekTo(std::floor(position / 1000.0));
    else if (unit == Unit::Seconds && position > 0)
        seekTo(double(position));
    m_player->setPaused(false);
    m_playState = QStringLiteral("play");
    // The strip gets the opposite of the new state; pause() sends 'play'.
    runParagraph(QStringLiteral("paragraph.setPlayState('pause');"));
}

void ListeningEngine::pause()
{
    if (!m_player)
        return;
    disarmBoundaryTimer();
    // Read before stopping the timer, which would hide it; a pause during a gap counts the hearing
    // and rewinds.
    const bool duringGap = m_gapTimer.isActive();
    m_gapTimer.stop();
    m_player->pause();
    m_playState = QStringLiteral("pause");
    runParagraph(QStringLiteral("paragraph.setPlayState('play');"));
    if (duringGap)
        rewindAfterGap();
}

void ListeningEngine::setState(const QString& stateName, const QString& state)
{
    // A "repeat" name stores the repeat state; only "mode" goes further, and any other name does
    // nothing.
    if (stateName == kRepeatList)
        m_repeatState = state;
    if (stateName != QLatin1String("mode"))
        return;
    if (state != m_mode) {
        cancelGap();
        disarmBoundaryTimer(); // the next report arms it for the new rule
    }
    m_mode = state;
    if (state == kRead) {
        // Switching to read while paused resumes from the current sentence's start, given in
        // milliseconds.
        if (m_playState == QLatin1String("pause")) {
            playAt(m_timeline.startMs(m_index), Unit::Milliseconds);
            runPage(QStringLiteral("if(media){media.updatePlayState();}"));
        }
        runPage(QStringLiteral("if(media){media.highlight('%1');}"), {num(m_index)});
    }
}

void ListeningEngine::loadPosition(int percent)
{
    cancelGap();
    disarmBoundaryTimer();
    const int n = m_timeline.size();
    int announce = m_index;
    qint64 target = 0;
    Unit unit = Unit::Seconds;
    // Percent 0 goes to sentence 0 at second 1, 99 to the last sentence's start, anything else to
    // that share of the duration. Example: 40 of 200 s targets 80 s and the sentence the timeline
    // gives for 80000 ms, resetting the repeat count.
    if (percent == 0) {
        m_index = 0;
        announce = 0;
        target = 1;
    } else if (percent == 99) {
        m_index = n - 1;
        announce = n - 1;
        target = m_timeline.startMs(n - 1);
        unit = Unit::Milliseconds;
    } else {
        const qint64 seconds = m_duration * percent / 100;
        const qint64 ms = seconds * 1000;
        target = seconds;
        if (n > 0) {
            const int candidate = m_timeline.sentenceAt(ms);
            if (candidate != SentenceTimeline::noBoundaryAhead) {
                m_index = candidate;
                m_repeatCounter = 0;
            }
            announce = m_index;
        }
    }
    runPage(QStringLiteral("media.highlight('%1');article.initDictation('%1');"
                           "article.initIndex('%1', 'fillword');"),
            {num(announce)});
    // Only read mode goes to the exact target; other modes start from the chosen sentence's
    // beginning.
    if (m_mode == kRead)
        playAt(target, unit);
    else
        playAt(m_timeline.startMs(m_index), Unit::Milliseconds);
    // Repositioning is over, so boundary rules may act on later reports.
    m_loadPositionState = kFalse;
}

void ListeningEngine::setDictationIndex(int index)
{
    cancelGap();
    // With -1 the seek uses the current sentence's start, yet -1 is still stored as the index.
    seekTo(m_timeline.startSeconds(index == -1 ? m_index : index));
    m_index = index;
    m_repeatCounter = 0;
}

void ListeningEngine::setFillwordIndex(int index)
{
    cancelGap();
    seekTo(m_timeline.startSeconds(index == -1 ? m_index : index));
    m_index = index;
}

void ListeningEngine::fillwordSuccessAction()
{
    cancelGap();
    disarmBoundaryTimer();
    // After a solved word, moves to the next sentence; past the last, article repeat rewinds to
    // sentence 0 and any other state asks the page for the next medium.
    ++m_index;
    if (m_index == m_timeline.size()) {
        if (m_repeatState == kRepeatArticle) {
            m_index = 0;
            seekTo(0);
        } else {
            runPage(QStringLiteral("media.next();"));
        }
    }
    if (m_player)
        m_player->setPaused(false);
    runPage(QStringLiteral("article.initIndex('%1', 'fillword');"), {num(m_index)});
    runPage(QStringLiteral("media.play();"));
}

void ListeningEngine::setPlayIndex(int index)
{
    disarmBoundaryTimer();
    // The page sets the current sentence directly; boundary readings start afresh.
    m_index = index;
    m_loadPositionState = kFalse;
}

void ListeningEngine::setPreciseBoundaries(bool on)
{
    m_precise = on;
    // Turning precise mode on arms nothing yet; the next millisecond report does.
    if (!on)
        disarmBoundaryTimer();
}

void ListeningEngine::positionChangedMs(qint64 ms)
{
    if (!m_precise || m_duration == 0 || !m_mediumStarted)
        return;
    // Kept with its arrival time, which armBoundaryTimer uses to age it; during a gap the report
    // is stored but no rule runs.
    m_lastPreciseMs = ms;
    m_sinceLastReport.start();
    if (m_gapTimer.isActive())
        return;
    applyPreciseRules(ms);
    armBoundaryTimer();
}

void ListeningEngine::repeatOnWholeSecond()
{
    if (!highlightFollowsPlayback())
        return;
    // Only the repeated calls remain for whole-second reports: clearing the highlight with no
    // sentences, or repeating it in the last sentence.
    if (m_timeline.isEmpty()) {
        m_index = -1;
        highlight(-1);
    } else if (m_index == m_timeline.lastIndex()) {
        highlight(m_index);
    }
}

void ListeningEngine::applyPreciseRules(qint64 ms)
{
    // A report made just before a start the timer already acted on.
    if (m_reachedMs >= 0 && ms < m_reachedMs && ms >= m_reachedMs - 250)
        ms = m_reachedMs;
    if (applyHighlightRule(ms, false))
        return;
    if (m_loadPositionState == kFalse)
        applyBoundaryRule(ms);
}

qint64 ListeningEngine::nextBoundaryAfter(qint64 ms) const
{
    // In read-along the start after the sentence at ms moves the highlight; otherwise only the
    // start after the current sentence matters, and only for dictation, fill-word or the sentence
    // loop.
    if (highlightFollowsPlayback()) {
        const int candidate = m_timeline.sentenceAt(ms);
        if (m_timeline.isEmpty() || candidate == SentenceTimeline::noBoundaryAhead)
            return -1;
        return m_timeline.startMs(candidate + 1);
    }
    if (m_loadPositionState != kFalse)
        return -1;
    const int k = m_index;
    if (k == m_timeline.lastIndex() || !m_timeline.contains(k + 1))
        return -1;
    const bool ruled =
        m_mode == kDictation || m_mode == kFillword || m_repeatState == kRepeatSentence;
    const qint64 next = m_timeline.startMs(k + 1);
    return ruled && next > ms ? next : -1;
}

void ListeningEngine::armBoundaryTimer()
{
    m_boundaryTimer.stop();
    if (!m_precise || !m_player || m_gapTimer.isActive() || m_lastPreciseMs < 0)
        return;
    // A start already acted on counts as reached, so the timer aims at the one after it.
    const qint64 ms = qMax(m_lastPreciseMs, m_reachedMs);
    const qint64 next = nextBoundaryAfter(ms);
    const double speed = m_player->speed();
    if (next < 0 || speed <= 0)
        return;
    m_boundaryMs = next;
    // A report is up to a batching interval old when it arrives: wake early
    // and read the player's own position then (onBoundaryTimer).
    const double wait =
        (next - ms) / speed - kBoundaryLeadMs - m_sinceLastReport.elapsed() - kReportAgeMarginMs;
    m_boundaryTimer.start(qMax(0, int(wait)));
}

void ListeningEngine::onBoundaryTimer()
{
    if (!m_player || m_gapTimer.isActive())
        return;
    if (m_player->isPaused()) {
        // Stopped from elsewhere: the next report arms the timer again.
        disarmBoundaryTimer();
        return;
    }
    const double seconds = m_player->currentPosition();
    const double speed = m_player->speed();
    if (seconds < 0 || speed <= 0)
        return;
    // Example: 500 ms remaining sleeps 380 ms; 50 ms remaining polls every 4 ms; 0 or less acts
    // now.
    const qint64 position = estimatedPosition(qint64(std::llround(seconds * 1000)), speed);
    const double remaining = (m_boundaryMs - position) / speed - kBoundaryLeadMs;
    if (remaining > kPollWindowMs) {
        m_boundaryTimer.start(int(remaining) - kPollWindowMs);
        return;
    }
    if (remaining > 0) {
        m_boundaryTimer.start(qMin(kPollIntervalMs, int(std::ceil(remaining))));
        return;
    }
    // Acting counts as a report at the start itself, so a position read slightly before it still
    // selects the new sentence.
    m_reachedMs = m_boundaryMs;
    m_lastPreciseMs = position;
    m_sinceLastReport.start();
    applyPreciseRules(qMax(position, m_boundaryMs));
    armBoundaryTimer();
}

qint64 ListeningEngine::estimatedPosition(qint64 live, double speed)
{
    // A reading stays the same until the player writes its next chunk: it
    // was true at the latest when it was first seen, and exactly then when it
    // was seen to change. Counting playing time from that moment never runs
    // ahead of the player while it plays.
    if (live != m_lastReadMs) {
        m_lastReadMs = live;
        m_sinceRead.start();
    }
    // Example: a reading of 5000 ms first seen 40 ms ago at speed 1.5 gives 5060; after 100 ms
    // without change the estimate stops growing at 5150.
    const qint64 playing = qMin<qint64>(m_sinceRead.elapsed(), kMaxExtrapolationMs);
    return live + qint64(playing * speed);
}

void ListeningEngine::disarmBoundaryTimer()
{
    m_boundaryTimer.stop();
    // Clearing it also ends the clamp of late reports in applyPreciseRules.
    m_reachedMs = -1;
    m_lastPreciseMs = -1;
    // After a seek, a pause or a new article the readings start afresh.
    m_lastReadMs = -1;
}

} // namespace hark
