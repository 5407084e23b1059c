/*
 * Reads the test run's folders from environment variables and offers a polling wait that keeps the
 * event loop running.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace hark::test {

QString sourceDir()
{
    return qEnvironmentVariable("HARK_SOURCE_DIR");
}

QString buildDir()
{
    return qEnvironmentVariable("HARK_BUILD_DIR");
}

QString tempDir()
{
    const QString t = qEnvironmentVariable("HARK_TEST_TMP");
    // An unset or empty HARK_TEST_TMP falls back to the system temporary folder.
    return t.isEmpty() ? QDir::tempPath() : t;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Processes events between checks, so pred can see signal-driven changes.
        QTest::qWait(10);
    }
    return true;
}

} // namespace hark::test
