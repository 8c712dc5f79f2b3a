/*
 * Keeps customers in the customers table. Writes bind the text fields in one fixed order, and
 * reads select kColumns so that fromQuery maps the columns by position. insert, update and remove
 * give their failures a translated prefix.
 */
#include "data/customerrepo.h"

#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QVariant>

namespace {

// fromQuery reads these by index 0 to 5, so this order must match the order of its fields.
const char* const kColumns = "id, code, name, tax_id, address, phone";

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(CustomerRepo)
};

// This order fits the placeholders of both insert and update; the caller appends the sixth value,
// the creation time or the id.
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
                       texts(customer) << SqlUtil::nowUtc(), error, Tr::tr("新增客户失败: %1")))
        return false;
    // The new row id goes back into the caller's customer, so later calls to update or remove can
    // find that row.
    customer.id = q.lastInsertId().toLongLong();
    return true;
}

bool update(QSqlDatabase db, const Customer& customer, QString* error)
{
    QSqlQuery q(db);
    return SqlUtil::exec(q,
                         QStringLiteral("UPDATE customers SET code = ?, name = ?, tax_id = ?, address = ?, phone = ? "
                                        "WHERE id = ?"),
                         texts(customer) << customer.id, error, Tr::tr("更新客户失败: %1"));
}

bool remove(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    return SqlUtil::exec(q, QStringLiteral("DELETE FROM customers WHERE id = ?"), {id}, error,
                         Tr::tr("删除客户失败: %1"));
}

std::optional<Customer> findById(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, QStringLiteral("SELECT %1 FROM customers WHERE id = ?").arg(QLatin1String(kColumns)), {id},
                       error))
        return std::nullopt;
    // An unknown id gives an empty result with no error text.
    if (!q.next())
        return std::nullopt;
    return fromQuery(q);
}

QList<Customer> list(QSqlDatabase db, const QString& keyword, QString* error)
{
    const QString trimmed = keyword.trimmed();
    QString sql = QStringLiteral("SELECT %1 FROM customers").arg(QLatin1String(kColumns));
    // A blank keyword lists every customer; the same test below binds the two patterns only when
    // this WHERE is there.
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
    if (!SqlUtil::exec(q, sql, values, error))
        return {};
    QList<Customer> customers;
    while (q.next())
        customers.append(fromQuery(q));
    return customers;
}

} // namespace CustomerRepo
