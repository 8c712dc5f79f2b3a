#pragma once

#include "data/filelock.h"

#include <QFile>
#include <QString>
#include <QStringList>

// Temporary files beside a target, and the cleanup of what killed runs left.
//
// A template such as "inv.db.XXXXXX.tmp" names them: the six X become a
// marker no person types ("~brelvo~" and twelve random letters and digits),
// and the part before them is shortened where needed, so that the name fits
// the file-name limit whatever the target's length. A file made from it is
// marked as in use (an advisory lock on it) for as long as its TempFile
// lives, so that no running copy of the program takes it for a leftover.
namespace DiskFile {

// The longest file name (one path component) the file systems we write to
// accept: 255 bytes in UTF-8 here, 255 UTF-16 units on Windows.
constexpr int kMaxNameLength = 255;

// `folder`/`stem` + `tail`, the stem shortened at its end until the name
// fits kMaxNameLength with `reserve` bytes to spare (for the "-journal" that
// SQLite adds to the name of a database); `tail` must hold "XXXXXX".
QString tempTemplate(const QString& folder, const QString& stem, const QString& tail = QStringLiteral(".XXXXXX.tmp"),
                     int reserve = 0);

// A new, empty file made from a template, open for writing in `file` and
// marked as in use until release() or the end of the object. Unlike
// QTemporaryFile it gets the permissions any new file of the user gets (the
// umask applies). The file itself stays: its user renames or removes it.
class TempFile {
public:
    bool create(const QString& templatePath, QString* why);
    QString fileName() const { return file.fileName(); }
    // Lets the mark go; the file stays.
    void release() { mark.unlock(); }

    QFile file;

private:
    FileLock mark;
};

// A new folder made from a template, that only its owner may enter. Unlike a
// TempFile it carries no in-use mark: its user holds a lock of its own while
// it works in it, and only removeTemps() under that lock may take it. Empty,
// with the reason, when none can be made.
QString makeTempFolder(const QString& templatePath, QString* why);

// Removes what killed runs left under names of the template: files that no
// running copy has marked as in use, and with them the files of those names
// followed by one of `companions` ("-journal", ...). A folder of such a name
// goes only when it holds nothing but regular files whose names match one of
// `folderContents` (regular expressions of whole names), and only the caller
// can know that nobody works in it: it must hold a lock that says so. Links,
// and everything else, stay.
void removeTemps(const QString& templatePath, const QStringList& companions = {},
                 const QStringList& folderContents = {});

} // namespace DiskFile
