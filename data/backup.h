#pragma once

#include <QSqlDatabase>
#include <QString>

// Copying the open database to a file and putting such a copy back.
namespace Backup {

// Writes a compacted copy of the open database to destinationPath. The open
// database file itself is refused; an earlier file of that name is replaced
// only once the new copy is complete. Temporary files that an interrupted
// backup to the same name left behind are removed first.
bool backupDatabase(QSqlDatabase db, const QString& destinationPath, QString* error = nullptr);

// Replaces the database file with a checked backup. The caller closes its own
// connection before and reopens it afterwards. On success beforeRestorePath
// receives the path of the copy of the former file ("" when there was none);
// a failed restore leaves the database file as it was and names that copy in
// the error once it was written. The backup is restored as SQLite reads it,
// one committed state of it, with what a journal or WAL beside it holds; it
// is refused while another program keeps writing it, and when the full
// check of SQLite finds it damaged. From the copy to the replace nobody else
// can commit to the database file; while another program keeps it busy the
// restore is refused. A journal that a crashed writer left is rolled back
// before the copy is taken, and no journal or WAL of the former file stays
// beside the restored one. A file under the name of the copy of the former
// file is always the whole of it, and everything is on the disk before the
// call returns; temporary files that a killed restore left go at the next.
bool restoreDatabase(const QString& databasePath, const QString& backupPath, QString* beforeRestorePath = nullptr,
                     QString* error = nullptr);

} // namespace Backup
