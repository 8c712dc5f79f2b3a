#pragma once

#include "common/testenv.h"
#include "data/database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QtDebug>

// Real SQLite files for storage tests. Header-only: link brelvo_data.
namespace TestDb {

// A new database file "inv.db" in `folder` (by default a fresh temporary
// one), opened under the connection name with the full schema. Empty handle
// on failure.
inline QSqlDatabase create(const QString& connection = QStringLiteral("t"), QString* path = nullptr,
                           const QString& folder = QString())
{
    const QString file = (folder.isEmpty() ? TestEnv::newTempDir() : folder) + QStringLiteral("/inv.db");
    if (path)
        *path = file;
    QString error;
    if (!Database::open(file, connection, &error)) {
        qWarning().noquote() << error;
        return {};
    }
    QSqlDatabase db = QSqlDatabase::database(connection);
    if (!Database::ensureSchema(db, &error)) {
        qWarning().noquote() << error;
        return {};
    }
    return db;
}

inline bool exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qWarning().noquote() << sql << q.lastError().text();
        return false;
    }
    return true;
}

// First column of the first row; invalid when there is none.
inline QVariant scalar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0);
}

} // namespace TestDb
