#pragma once

namespace hark {

// The pause between two hearings of a dictated sentence, in milliseconds:
// 500 to 5000 in steps of 100, 1500 unless the learner chose otherwise.
constexpr int kDictationGapDefaultMs = 1500;
constexpr int kDictationGapMinMs = 500;
constexpr int kDictationGapMaxMs = 5000;
constexpr int kDictationGapStepMs = 100;

// From the settings file; a missing value, one that is not a whole number,
// out of range or off the steps reads as the default.
int dictationGapMs();
// Stores the value, rounded to the steps and kept in range.
void setDictationGapMs(int ms);

} // namespace hark
