#pragma once

#include <QSqlDatabase>
#include <QString>

// The one SQLite connection: opening, schema creation and in-place upgrade.
namespace Database {

bool open(const QString& path, const QString& connectionName, QString* error = nullptr);
bool ensureSchema(QSqlDatabase db, QString* error = nullptr);
bool columnExists(QSqlDatabase db, const QString& table, const QString& column, bool* exists,
                  QString* error = nullptr);
void close(const QString& connectionName);

} // namespace Database
