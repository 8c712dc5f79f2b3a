/*
 * Voids invoices and edits remarks through single UPDATE statements, translating messages under
 * the InvoiceRepo context through a local tr. A failed statement reports the prefixed driver
 * error. An update that touches no row reports a missing invoice, or, when voiding, one that may
 * also be already voided.
 */
#include "data/invoicerepo.h"

#include "data/sqlutil.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("InvoiceRepo", text);
}

} // namespace

namespace InvoiceRepo {

bool voidInvoice(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, QStringLiteral("UPDATE invoices SET status = 'voided', voided_at = ? WHERE id = ? AND status = 'normal'"),
                       {SqlUtil::nowUtc(), id})) {
        SqlUtil::setError(error, tr("作废发票失败: %1").arg(q.lastError().text()));
        return false;
    }
    if (q.numRowsAffected() == 0) {
        SqlUtil::setError(error, tr("发票不存在或已作废"));
        return false;
    }
    return true;
}

bool updateRemark(QSqlDatabase db, qint64 id, const QString& remark, QString* error)
{
    QSqlQuery q(db);
    // The remark is written whatever the status, so a voided invoice can still take one.
    if (!SqlUtil::exec(q, QStringLiteral("UPDATE invoices SET remark = ? WHERE id = ?"), {SqlUtil::text(remark), id})) {
        SqlUtil::setError(error, tr("保存备注失败: %1").arg(q.lastError().text()));
        return false;
    }
    if (q.numRowsAffected() == 0) {
        SqlUtil::setError(error, tr("发票不存在"));
        return false;
    }
    return true;
}

} // namespace InvoiceRepo
