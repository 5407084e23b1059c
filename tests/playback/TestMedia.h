#pragma once

#include <QString>

namespace hark::test {

// Media made with ffmpeg in the test's temporary folder (cached per run).
// A mono sine tone of the given length, as WAV (exact duration, instant to make).
QString toneFile(double seconds, const QString& name = QString());
// Silence of the given length, as WAV.
QString silenceFile(double seconds);
// A 320x240 test-pattern video with a tone, as MP4.
QString patternVideo(double seconds);

} // namespace hark::test
