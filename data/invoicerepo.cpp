/*
 * Saves a new invoice as one SQLite transaction: create validates it, takes the write lock with
 * BEGIN IMMEDIATE, draws the issue day's counter, formats the number, computes the totals, inserts
 * the header and then each line, and commits. Any failed step after BEGIN ends in rollBack, which
 * also gives the counter back, and then logs the error text. The invoice passed in is only updated
 * after a successful commit.
 */
#include "data/invoicerepo.h"
#include "data/invoicerepo_p.h"

#include "data/invoicemath.h"
#include "data/sequencerepo_p.h"
#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

namespace {

using InvoiceRepo::Tr;

// Ends a failed save: undoes the transaction (the day counter too).
void rollBack(QSqlDatabase db, QString& error)
{
    // SQLite rolls back by itself on some failures (a full disk at COMMIT
    // among them); with no transaction left there is nothing to undo, and
    // its refusal is no failure. Qt does not expose sqlite3_get_autocommit.
    static const QString noTransaction = QStringLiteral("cannot rollback - no transaction is active");
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("ROLLBACK")) && q.lastError().databaseText() != noTransaction) {
        const QString failed = Tr::tr("回滚失败: %1").arg(q.lastError().text());
        // A rollback failure is appended to the save's own error after a full-width semicolon, so
        // neither reason is lost.
        error = error.isEmpty() ? failed : error + QStringLiteral("\uFF1B") + failed;
    }
}

void logFailure(const QString& error)
{
    qWarning().noquote() << error;
}

bool insertInvoice(QSqlDatabase db, const Invoice& invoice, const QString& number, const InvoiceTotals& totals,
                   qint64* id, QString* error)
{
    // Status is always written as 'normal'; the new row id comes from lastInsertId and is what the
    // lines are tied to.
    const QString sql = QStringLiteral(
        "INSERT INTO invoices (invoice_no, customer_id, buyer_code, buyer_name, buyer_tax_id, buyer_address, "
        "buyer_phone, issue_date, payment_terms, due_date, tax_rate_bp, gross_cents, discount_cents, "
        "subtotal_cents, tax_cents, total_cents, status, template_id, created_at, remark) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'normal', ?, ?, ?)");
    const QVariantList values = {
        number,
        SqlUtil::refId(invoice.customerId),
        SqlUtil::text(invoice.buyerCode),
        SqlUtil::text(invoice.buyerName),
        SqlUtil::text(invoice.buyerTaxId),
        SqlUtil::text(invoice.buyerAddress),
        SqlUtil::text(invoice.buyerPhone),
        SqlUtil::dateText(invoice.issueDate),
        SqlUtil::text(invoice.paymentTerms),
        // An invalid due date stays NULL, so the NOT NULL column refuses the save.
        invoice.dueDate.toString(Qt::ISODate),
        invoice.taxRateBp,
        totals.grossCents,
        totals.discountCents,
        totals.subtotalCents,
        totals.taxCents,
        totals.totalCents,
        SqlUtil::refId(invoice.templateId),
        SqlUtil::nowUtc(),
        SqlUtil::text(invoice.remark),
    };
    QSqlQuery q(db);
    if (!SqlUtil::exec(q, sql, values)) {
        *error = Tr::tr("保存发票失败: %1").arg(q.lastError().text());
        return false;
    }
    *id = q.lastInsertId().toLongLong();
    return true;
}

bool insertLines(QSqlDatabase db, qint64 invoiceId, const Invoice& invoice, QString* error)
{
    const QString sql = QStringLiteral(
        "INSERT INTO invoice_items (invoice_id, line_no, name, spec, unit, quantity, unit_price_cents, "
        "discount_cents, amount_cents, tax_cents, total_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // line_no counts from 1 in list order, which is the order load reads the lines back in.
    for (int i = 0; i < invoice.items.size(); ++i) {
        // The stored amounts are always our own, never the caller's.
        const InvoiceItem line = InvoiceMath::computeLine(invoice.items.at(i), invoice.taxRateBp);
        QSqlQuery q(db);
        if (!SqlUtil::exec(q, sql,
                           {invoiceId, i + 1, SqlUtil::text(line.name), SqlUtil::text(line.spec),
                            SqlUtil::text(line.unit), line.quantity, line.unitPriceCents, line.discountCents,
                            line.amountCents, line.taxCents, line.totalCents})) {
            *error = Tr::tr("保存商品明细失败: %1").arg(q.lastError().text());
            return false;
        }
    }
    return true;
}

} // namespace

namespace InvoiceRepo {

// The counter is zero-padded to width four but never cut: 7 gives 0007, 12345 stays 12345.
QString formatInvoiceNo(const QDate& issueDate, qint64 counter)
{
    return QStringLiteral("INV-%1-%2")
        .arg(issueDate.toString(QStringLiteral("yyyyMMdd")),
             QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0')));
}

SaveInvoiceResult create(QSqlDatabase db, Invoice& invoice)
{
    SaveInvoiceResult result;
    // A validation failure returns before any transaction is opened, with ok still false.
    result.error = InvoiceMath::validate(invoice);
    if (!result.error.isEmpty())
        return result;

    {
        // Takes the write lock now: no other connection can number meanwhile.
        QSqlQuery begin(db);
        // If BEGIN fails there is no transaction and nothing to undo, so it returns without
        // rollBack.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            result.error = Tr::tr("无法开始事务: %1").arg(begin.lastError().text());
            logFailure(result.error);
            return result;
        }
    }

    const std::optional<qint64> counter = SequenceRepo::next(db, invoice.issueDate, &result.error);
    if (!counter) {
        rollBack(db, result.error);
        logFailure(result.error);
        return result;
    }
    // The number uses the same issue date the counter was drawn for, so numbering restarts for
    // each issue day.
    const QString number = formatInvoiceNo(invoice.issueDate, *counter);
    // Totals are recomputed from the items; any totals the caller set on the invoice are ignored.
    const InvoiceTotals totals = InvoiceMath::computeTotals(invoice.items, invoice.taxRateBp);

    qint64 id = 0;
    // The lines are only inserted when the header insert succeeded, because they need its id.
    if (!insertInvoice(db, invoice, number, totals, &id, &result.error)
        || !insertLines(db, id, invoice, &result.error)) {
        rollBack(db, result.error);
        logFailure(result.error);
        return result;
    }

    {
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            result.error = Tr::tr("提交事务失败: %1").arg(commit.lastError().text());
            // rollBack ignores the no-transaction refusal, so a COMMIT that SQLite already undid
            // reports only the commit error.
            rollBack(db, result.error);
            logFailure(result.error);
            return result;
        }
    }

    // Written back only after the commit, so a failed save leaves the invoice as given; its items
    // keep the caller's values even though the stored lines were recomputed.
    invoice.id = id;
    invoice.invoiceNo = number;
    invoice.grossCents = totals.grossCents;
    invoice.discountCents = totals.discountCents;
    invoice.subtotalCents = totals.subtotalCents;
    invoice.taxCents = totals.taxCents;
    invoice.totalCents = totals.totalCents;
    result.ok = true;
    result.id = id;
    result.invoiceNo = number;
    return result;
}

} // namespace InvoiceRepo
