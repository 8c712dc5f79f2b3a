#include "data/customerrepo.h"

#include "data/sqlutil.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QVariant>

namespace {

const char* const kColumns = "id, code, name, tax_id, address, phone";

QString tr(const char* text)
{
    return QCoreApplication::translate("CustomerRepo", text);
}

QVariantList texts(const Customer& c)
{
    return {SqlUtil::text(c.code), SqlUtil::text(c.name), SqlUtil::text(c.taxId), SqlUtil::text(c.address),
            SqlUtil::text(c.phone)};
}

} // namespace

namespace CustomerRepo {

Customer fromQuery(const QSqlQuery& query)
{
    Customer c;
    c.id = query.value(0).toLongLong();
    c.code = query.value(1).toString();
    c.name = query.value(2).toString();
    c.taxId = query.value(3).toString();
    c.address = query.value(4).toString();
    c.phone = query.value(5).toString();
    return c;
}

bool insert(QSqlDatabase db, Customer& customer, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q,
                       QStringLiteral("INSERT INTO customers (code, name, tax_id, address, phone, created_at) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"),
                       texts(customer) << SqlUtil::nowUtc())) {
        SqlUtil::setError(error, tr("新增客户失败: %1").arg(q.lastError().text()));
        return false;
    }
    customer.id = q.lastInsertId().toLongLong();
    return true;
}

bool update(QSqlDatabase db, const Customer& customer, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q,
                       QStringLiteral("UPDATE customers SET code = ?, name = ?, tax_id = ?, address = ?, phone = ? "
                                      "WHERE id = ?"),
                       texts(customer) << customer.id)) {
        SqlUtil::setError(error, tr("更新客户失败: %1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

bool remove(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, QStringLiteral("DELETE FROM customers WHERE id = ?"), {id})) {
        SqlUtil::setError(error, tr("删除客户失败: %1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

std::optional<Customer> findById(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, QStringLiteral("SELECT %1 FROM customers WHERE id = ?").arg(QLatin1String(kColumns)), {id})) {
        SqlUtil::setError(error, q.lastError().text());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return fromQuery(q);
}

QList<Customer> list(QSqlDatabase db, const QString& keyword, QString* error)
{
    const QString trimmed = keyword.trimmed();
    QString sql = QStringLiteral("SELECT %1 FROM customers").arg(QLatin1String(kColumns));
    if (!trimmed.isEmpty())
        sql += QStringLiteral(" WHERE code LIKE ? OR name LIKE ?");
    sql += QStringLiteral(" ORDER BY code, name");

    QVariantList values;
    if (!trimmed.isEmpty()) {
        // "%" and "_" in the keyword act as wildcards.
        const QString pattern = QStringLiteral("%%%1%%").arg(trimmed);
        values << pattern << pattern;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!SqlUtil::exec(q, sql, values)) {
        SqlUtil::setError(error, q.lastError().text());
        return {};
    }
    QList<Customer> customers;
    while (q.next())
        customers.append(fromQuery(q));
    return customers;
}

} // namespace CustomerRepo
