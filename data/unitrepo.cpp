/*
 * Keeps the unit names in the units table: add() stores trimmed names, and list() returns every
 * name sorted by name.
 */
#include "data/unitrepo.h"

#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(UnitRepo)
};

} // namespace

namespace UnitRepo {

bool add(QSqlDatabase db, const QString& name, QString* error)
{
    const QString trimmed = name.trimmed();
    // Blank input counts as success without a write, so callers can pass any field's text.
    if (trimmed.isEmpty())
        return true;
    QSqlQuery q(db);
    // OR IGNORE turns a constraint conflict into no write rather than an error.
    return SqlUtil::exec(q, QStringLiteral("INSERT OR IGNORE INTO units (name) VALUES (?)"), {trimmed}, error,
                         Tr::tr("保存单位失败: %1"));
}

QStringList list(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM units ORDER BY name"))) {
        Error::set(error, q.lastError().text());
        return {};
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

} // namespace UnitRepo
