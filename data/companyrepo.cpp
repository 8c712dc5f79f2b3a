/*
 * Reads and writes the seller's company as the one row with id 1 of companies. load selects its
 * six text columns into a Company by position, and save inserts that row or, when id 1 already
 * exists, overwrites all six columns, so repeated saves never add a second row.
 */
#include "data/companyrepo.h"

#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(CompanyRepo)
};

} // namespace

namespace CompanyRepo {

std::optional<Company> load(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("SELECT name_th, name_zh, name_en, address, tax_id, phone FROM companies WHERE id = 1"))) {
        Error::set(error, q.lastError().text());
        return std::nullopt;
    }
    // No row means no company was saved yet: the result is empty and no error text is set, which
    // tells this case apart from a failed query.
    if (!q.next())
        return std::nullopt;
    Company c;
    c.nameThai = q.value(0).toString();
    c.nameZh = q.value(1).toString();
    c.nameEn = q.value(2).toString();
    c.address = q.value(3).toString();
    c.taxId = q.value(4).toString();
    c.phone = q.value(5).toString();
    return c;
}

bool save(QSqlDatabase db, const Company& company, QString* error)
{
    QSqlQuery q(db);
    // ON CONFLICT(id) turns every save after the first into an update of row 1; excluded names the
    // values just bound.
    const QString sql = QStringLiteral(
        "INSERT INTO companies (id, name_th, name_zh, name_en, address, tax_id, phone) VALUES (1, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET name_th = excluded.name_th, name_zh = excluded.name_zh, "
        "name_en = excluded.name_en, address = excluded.address, tax_id = excluded.tax_id, phone = excluded.phone");
    if (!SqlUtil::exec(q, sql,
                       {SqlUtil::text(company.nameThai), SqlUtil::text(company.nameZh), SqlUtil::text(company.nameEn),
                        SqlUtil::text(company.address), SqlUtil::text(company.taxId), SqlUtil::text(company.phone)})) {
        Error::set(error, Tr::tr("保存企业信息失败: %1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

} // namespace CompanyRepo
