/*
 * Sends every Qt message through one handler that appends a timestamped line to app.log in the
 * directory set by installFileLogger, rotating the file by size before each write. The settings
 * live in file-scope globals guarded by logMutex. The handler holds that mutex from rotation
 * through the append, so lines from different threads never interleave or race a rotation. A
 * message raised while the handler is already running on the same thread goes to stderr instead,
 * because locking again would deadlock.
 */
#include "app/filelogger.h"

#include "data/diskfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// Written by installFileLogger and read by the handler, each time under logMutex.
QString logDirectory;
qint64 logMaxBytes = 0;
int logKeepFiles = 0;
QMutex logMutex;

// The file functions below may warn, which re-enters the handler on this
// thread while it holds the non-recursive mutex.
thread_local bool insideHandler = false;

// Any type outside the five listed falls through to "LOG".
const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "FATAL";
    }
    return "LOG";
}

QString entry(QtMsgType type, const QString& message)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" [")
        + QLatin1String(levelName(type)) + QStringLiteral("] ") + message;
}

// For example, copyName(".../app.log", 2) gives ".../app.log.2".
QString copyName(const QString& path, int number)
{
    return path + QLatin1Char('.') + QString::number(number);
}

} // namespace

QtMessageHandler installFileLogger(const QString& directory, qint64 maxBytes, int keepFiles)
{
    QDir().mkpath(directory);
    {
        QMutexLocker lock(&logMutex);
        logDirectory = directory;
        logMaxBytes = maxBytes;
        logKeepFiles = keepFiles;
    }
    return qInstallMessageHandler(fileMessageHandler);
}

void rotateLogFile(const QString& path, qint64 maxBytes, int keepFiles)
{
    const QFileInfo current(path);
    if (!current.exists() || current.size() <= maxBytes)
        return;
    if (keepFiles < 2) {
        QFile::remove(path);
        return;
    }
    QFile::remove(copyName(path, keepFiles - 1));
    // With keepFiles 3: ".2" is removed, ".1" moves to ".2", and the live file moves to ".1". That
    // leaves three files, with app.log recreated on the next append. The oldest name is cleared
    // first so that each rename has a free target.
    for (int i = keepFiles - 2; i >= 1; --i) {
        if (QFile::exists(copyName(path, i))) {
            QFile::remove(copyName(path, i + 1));
            QFile::rename(copyName(path, i), copyName(path, i + 1));
        }
    }
    QFile::remove(copyName(path, 1));
    QFile::rename(path, copyName(path, 1));
}

void fileMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // This is re-entry from a warning raised inside the file calls below. It bypasses the mutex
    // and the file.
    if (insideHandler) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(entry(type, message)));
        std::fflush(stderr);
        return;
    }
    insideHandler = true;
    // The lock is held from rotation to close, so the size check and the append always see the
    // same file.
    logMutex.lock();

    const QString path = logDirectory + QStringLiteral("/app.log");
    rotateLogFile(path, logMaxBytes, logKeepFiles);
    // Never blocking: a FIFO put under its name would freeze whatever logs.
    // What the open failed on has nowhere to go but this same file.
    QFile file;
    QString unused;
    // Both the unlock and the flag reset are needed here. Without them the next message would
    // deadlock, or would be sent to stderr for good.
    if (!DiskFile::openToAppend(&file, path, &unused)) {
        logMutex.unlock();
        insideHandler = false;
        return;
    }
    QTextStream out(&file);
    out << entry(type, message) << '\n';
    // std::abort runs no destructors, so both buffers are flushed by hand first.
    if (type == QtFatalMsg) {
        out.flush();
        file.flush();
        std::abort();
    }
    out.flush();
    // The file is reopened for each line, so each rotation check sees its current size.
    file.close();

    logMutex.unlock();
    insideHandler = false;
}
