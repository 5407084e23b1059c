/*
 * Reads and writes the dictation gap as text in the settings file.
 */
#include "DictationGap.h"

#include "DataFolder.h"
#include "SettingsKeys.h"

#include <QSettings>

namespace hark {

int dictationGapMs()
{
    bool ok = false;
    const int ms = openSettings()->value(keys::DictationGap).toString().trimmed().toInt(&ok);
    if (!ok || ms < kDictationGapMinMs || ms > kDictationGapMaxMs || ms % kDictationGapStepMs != 0)
        return kDictationGapDefaultMs;
    return ms;
}

void setDictationGapMs(int ms)
{
    // Rounds to the nearest step, half up for positive values: 1549 stores 1500, 1550 stores 1600,
    // and 7000 is held at 5000.
    const int stepped = (ms + kDictationGapStepMs / 2) / kDictationGapStepMs * kDictationGapStepMs;
    const int kept = qBound(kDictationGapMinMs, stepped, kDictationGapMaxMs);
    openSettings()->setValue(keys::DictationGap, QString::number(kept));
}

} // namespace hark
