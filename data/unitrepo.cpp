#include "data/unitrepo.h"

#include "data/sqlutil.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace UnitRepo {

bool add(QSqlDatabase db, const QString& name, QString* error)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return true;
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, QStringLiteral("INSERT OR IGNORE INTO units (name) VALUES (?)"), {trimmed})) {
        SqlUtil::setError(error, QCoreApplication::translate("UnitRepo", "保存单位失败: %1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

QStringList list(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM units ORDER BY name"))) {
        SqlUtil::setError(error, q.lastError().text());
        return {};
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

} // namespace UnitRepo
