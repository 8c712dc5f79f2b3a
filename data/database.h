#pragma once

#include <QSqlDatabase>
#include <QString>

// The one SQLite connection: opening, schema creation and in-place upgrade.
namespace Database {

// Every connection opened here holds a shared lock on the file lockPath()
// names until close(): a restore, which needs that lock alone, is refused
// while any running copy of the program has the database open. While a
// restore runs, open waits for it, up to 30 s (setRestoreWait, for tests).
bool open(const QString& path, const QString& connectionName, QString* error = nullptr);
bool ensureSchema(QSqlDatabase db, QString* error = nullptr);
bool columnExists(QSqlDatabase db, const QString& table, const QString& column, bool* exists, QString* error = nullptr);
void close(const QString& connectionName);

// The lock file beside the file at the end of the links at `path`.
QString lockPath(const QString& path);
void setRestoreWait(int ms);

} // namespace Database
