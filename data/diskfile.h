#pragma once

#include <QString>
#include <QStringList>

class QFile;
class QFileDevice;

// Writing files that must survive a full disk, a crash or a kill: a new file
// is written under a temporary name beside its target, synced, renamed over
// the target and the folder synced, so that the target is always either the
// old file or the whole new one.
//
// Temporary names follow a template such as "inv.db.XXXXXX.tmp" in a folder:
// the six X become letters. The part before them is shortened where needed,
// so that the name fits the file-name limit whatever the target's length,
// and a run that was killed leaves names that removeTemps() finds again.
namespace DiskFile {

// The longest file name (one path component) the file systems we write to
// accept: 255 bytes in UTF-8 here, 255 UTF-16 units on Windows.
constexpr int kMaxNameLength = 255;

// `folder`/`stem` + `tail`, the stem shortened at its end until the name
// fits kMaxNameLength with `reserve` bytes to spare (for the "-journal" that
// SQLite adds to the name of a database); `tail` must hold "XXXXXX".
QString tempTemplate(const QString& folder, const QString& stem, const QString& tail = QStringLiteral(".XXXXXX.tmp"),
                     int reserve = 0);

// Creates a new, empty file from a template and leaves it open for writing.
// Unlike QTemporaryFile it gets the permissions any new file of the user
// gets (the umask applies). The file stays when `file` is closed.
bool createTemp(QFile* file, const QString& templatePath, QString* why);

// Removes what a killed run left under names of the template: files and
// folders (with their contents), and files of those names followed by one
// of `companions` ("-journal", ...). Nothing else.
void removeTemps(const QString& templatePath, const QStringList& companions = {});

// The file a path finally stands for, following a link to a link and so on;
// the path itself when it is no link. Empty, with the reason, when the links
// go round in a circle.
QString finalTarget(const QString& path, QString* why);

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
