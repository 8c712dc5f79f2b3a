/*
 * Changes the two mutable parts of a stored invoice: voidInvoice moves it from normal to voided
 * with a UTC voided_at, and updateRemark replaces its remark. Each treats zero affected rows as a
 * failure with its own message.
 */
#include "data/invoicerepo.h"
#include "data/invoicerepo_p.h"

#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace InvoiceRepo {

bool voidInvoice(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(
            q,
            QStringLiteral("UPDATE invoices SET status = 'voided', voided_at = ? WHERE id = ? AND status = 'normal'"),
            {SqlUtil::nowUtc(), id}, error, Tr::tr("作废发票失败: %1")))
        return false;
    // The status guard makes a second void affect nothing, so a missing invoice and an already
    // voided one give the same message.
    if (q.numRowsAffected() == 0) {
        Error::set(error, Tr::tr("发票不存在或已作废"));
        return false;
    }
    return true;
}

bool updateRemark(QSqlDatabase db, qint64 id, const QString& remark, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, QStringLiteral("UPDATE invoices SET remark = ? WHERE id = ?"), {SqlUtil::text(remark), id},
                       error, Tr::tr("保存备注失败: %1")))
        return false;
    if (q.numRowsAffected() == 0) {
        Error::set(error, Tr::tr("发票不存在"));
        return false;
    }
    return true;
}

} // namespace InvoiceRepo
