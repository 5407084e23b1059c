#pragma once

#include <QString>
#include <QtGlobal>

namespace hark {

// The line written for one message: its level word, a colon and the text;
// an unknown message type gives an empty line.
QString logLine(QtMsgType type, const QString& message);

// Where the log goes. Computed from the environment only, so it works
// before the application object exists.
QString logFilePath();

// The process-wide message handler: appends one line per message to the log
// file, or to standard error when the log file cannot be written.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace hark
