#pragma once

#include <QString>
#include <QtGlobal>

// Every diagnostic message of the program as one line of "app.log":
// "yyyy-MM-dd HH:mm:ss.zzz [LEVEL] text". A file grown past the limit is
// rotated to ".1", ".2", ... before the next line, keeping `keepFiles` files
// in all, the current one included.

// Stores the settings, creates the directory and installs fileMessageHandler.
// Returns the handler that was installed before.
QtMessageHandler installFileLogger(const QString& directory, qint64 maxBytes, int keepFiles);

void fileMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Does nothing unless `path` is larger than `maxBytes`. Failures are ignored.
void rotateLogFile(const QString& path, qint64 maxBytes, int keepFiles);
