#pragma once

#include <QString>
#include <functional>

namespace hark::test {

// The repository's root and the build folder (set by CTest).
QString sourceDir();
QString buildDir();
// The private temporary folder of this test run (from isolated.sh).
QString tempDir();
// Waits, spinning the event loop, until pred() holds or the time runs out.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

} // namespace hark::test
