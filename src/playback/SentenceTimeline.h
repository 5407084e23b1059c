#pragma once

#include <QList>

namespace hark {

// The sentence start times of one article (milliseconds from the start of the
// medium, in sentence order, as the page gave them) and the lookups the
// listening modes make on them.
class SentenceTimeline
{
public:
    SentenceTimeline() = default;
    explicit SentenceTimeline(const QList<int>& starts) : m_starts(starts) {}

    int size() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    bool contains(int index) const { return index >= 0 && index < m_starts.size(); }
    int lastIndex() const { return m_starts.size() - 1; }
    const QList<int>& starts() const { return m_starts; }

    // The start of sentence index; 0 for an index outside the list.
    qint64 startMs(int index) const { return contains(index) ? m_starts.at(index) : 0; }
    // The same start as a seek target in seconds.
    double startSeconds(int index) const { return startMs(index) / 1000.0; }

    // Which sentence owns the millisecond ms (a sentence owns its start):
    // -1 before the first start, i - 1 for the smallest i in 1..n-1 with
    // ms < start(i), and noBoundaryAhead when ms is not below any start
    // (playback is inside the last sentence). Callers treat that case apart.
    static constexpr int noBoundaryAhead = -2;
    int sentenceAt(qint64 ms) const;

private:
    QList<int> m_starts;
};

} // namespace hark
