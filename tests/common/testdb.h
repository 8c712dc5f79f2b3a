#pragma once

#include "common/testenv.h"
#include "data/database.h"

#include <QFile>
#include <QList>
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

// Overwrites one leaf page in the middle of `table` with garbage, so that
// reading the table fails after some rows came back, while its indexes still
// read. Closes and reopens `db`. False (with the reason in `why`) when SQLite
// has no dbstat table or the table has too few pages.
inline bool damageMiddleLeafPage(QSqlDatabase& db, const QString& table, QString* why)
{
    QList<int> leaves;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' ORDER BY pageno")
                        .arg(table))) {
            *why = QStringLiteral("SQLite without the dbstat table");
            return false;
        }
        while (q.next())
            leaves << q.value(0).toInt();
    }
    if (leaves.size() <= 4) {
        *why = QStringLiteral("too few pages in %1").arg(table);
        return false;
    }
    const int pageSize = scalar(db, QStringLiteral("PRAGMA page_size")).toInt();
    db.close();
    {
        QFile file(db.databaseName());
        if (!file.open(QIODevice::ReadWrite) || !file.seek(qint64(leaves.at(leaves.size() / 2) - 1) * pageSize)
            || file.write(QByteArray(pageSize, '\xff')) != pageSize) {
            *why = file.errorString();
            return false;
        }
    }
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    return true;
}

} // namespace TestDb
