#pragma once

#include <QString>
#include <QStringList>

class QFile;
class QFileDevice;

// Writing files that must survive a full disk, a crash or a kill: a new file
// is written under a temporary name beside its target (tempfile.h), synced,
// renamed over the target and the folder synced, so that the target is
// always either the old file or the whole new one.
namespace DiskFile {

// The system's text for an errno value, the same on every platform.
QString errnoText(int code);

// The reason a file that is there but no regular file (a folder, a FIFO, a
// device) is not written or read as one.
QString notRegularText(const QString& path);

#ifndef Q_OS_WIN
// 0 when the open handle is a regular file, else the errno value that says
// why it is no file to use as one (a folder, a FIFO, a device).
int notRegularError(int fd);
#endif

// The file a path finally stands for, every link followed as the system
// follows it: each hop from the real folder the link sits in. Where the
// file at the end exists this is its canonical path, else the real folder
// joined with the name still to be made. Empty, with the reason, when the
// links go round in a circle.
QString finalTarget(const QString& path, QString* why);

// Opens a regular file for reading without ever blocking in the open (a
// FIFO put in its place would); anything else is refused with the reason.
bool openRegular(QFile* file, const QString& path, QString* why);

// As openRegular(), for appending: a file not there is made as any new file
// of the user.
bool openToAppend(QFile* file, const QString& path, QString* why);

// Gives `to` the permission bits of `from`.
bool copyMode(const QString& from, const QString& to, QString* why);

// Everything written to the open file reaches the disk; false with the
// system's reason when it does not (a network drive may only fail here).
bool sync(QFileDevice& file, QString* why);
bool syncPath(const QString& path, QString* why);

// The names in the folder (a rename, a new file) reach the disk. Called
// once the work is done, so a failure is not reported: the rename stands.
// Nothing to do on Windows, where the file system logs its names itself.
void syncFolder(const QString& folder);

// Renames `from` over `to` in one step, replacing a file there.
bool replace(const QString& from, const QString& to, QString* why);

} // namespace DiskFile
