#include "LogHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

namespace hark {

QString logLine(QtMsgType type, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: %1").arg(message);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1").arg(message);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1").arg(message);
    case QtFatalMsg:
        return QStringLiteral("Fatal: %1").arg(message);
    default:
        return QString();
    }
}

QString logFilePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("d:\\hark_log.txt");
#else
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        stateHome = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/hark_log.txt");
#endif
}

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QString path = logFilePath();
    const QByteArray line = logLine(type, message).toUtf8() + '\n';
#ifndef Q_OS_WIN
    // The state folder may not exist on a fresh account.
    QDir().mkpath(QFileInfo(path).absolutePath());
#endif
    // Opened anew for each message, so lines from any thread land whole and
    // the file is only open while one is written.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size() &&
        file.flush())
        return;

    // The log cannot take it: standard error does, so nothing is lost in
    // silence. Why, once per run (no Qt message here: it would come back).
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        const QByteArray why = "Warning: cannot write the log file " + QFile::encodeName(path) +
                               ": " + file.errorString().toUtf8() + '\n';
        std::fwrite(why.constData(), 1, size_t(why.size()), stderr);
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace hark
