#include "SentenceTimeline.h"

namespace hark {

int SentenceTimeline::sentenceAt(qint64 ms) const
{
    if (m_starts.isEmpty())
        return noBoundaryAhead;
    if (ms < m_starts.at(0))
        return -1;
    // The list is taken as given (not sorted), so the first start above ms
    // decides, exactly as a walk through the sentences would.
    for (int i = 1; i < m_starts.size(); ++i) {
        if (ms < m_starts.at(i))
            return i - 1;
    }
    return noBoundaryAhead;
}

} // namespace hark
