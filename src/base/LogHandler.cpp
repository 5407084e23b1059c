#include "LogHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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
#ifndef Q_OS_WIN
    // The state folder may not exist on a fresh account.
    QDir().mkpath(QFileInfo(path).absolutePath());
#endif
    // Opened anew for each message, so lines from any thread land whole and
    // the file is only open while one is written.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << logLine(type, message) << '\n';
    out.flush();
    file.close();
}

} // namespace hark
