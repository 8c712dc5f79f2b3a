#pragma once

#include <QSqlDatabase>
#include <QString>

// Copying the open database to a file and putting such a copy back.
namespace Backup {

// Writes a compacted copy of the open database to destinationPath, or to
// the file at the end of the links there, which stay. The open database
// file itself is refused, and so is anything there that is no regular file
// (a folder, a FIFO, a device); an earlier file of that name is replaced
// only once the new copy is complete. Temporary files that an interrupted
// backup to the same name left behind are removed first.
bool backupDatabase(QSqlDatabase db, const QString& destinationPath, QString* error = nullptr);

// Replaces the database file (the file at the end of the links at
// databasePath, which stay) with a checked backup. The caller closes its own
// connection before and reopens it afterwards; while any other running copy
// of the program has the database open, the restore is refused. On success
// beforeRestorePath receives the path of the copy of the former file (""
// when there was none); a failed restore leaves the database file as it was
// and names that copy in the error once it was written. The restored file
// and the copy keep the former file's mode. The backup is restored as
// SQLite reads it, one committed state of it, with what a journal or WAL
// beside it holds; it is refused while another program keeps writing it,
// or wrote it during the copy, when the full check of SQLite finds it
// damaged, and when it holds a trigger or a view, which the program never
// makes. From the copy to the replace nobody else can commit to the
// database file. A journal that a crashed writer left is rolled back
// before the copy is taken, and no journal or WAL of the former file stays
// beside the restored one. A file under the name of the copy of the former
// file is always the whole of it, and everything is on the disk before the
// call returns; temporary files that a killed restore left go at the next.
bool restoreDatabase(const QString& databasePath, const QString& backupPath, QString* beforeRestorePath = nullptr,
                     QString* error = nullptr);

} // namespace Backup
