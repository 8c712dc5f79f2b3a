/*
 * Reads invoices back: load fetches one header row by id and then its lines, and list builds a
 * filtered, newest-first summary query. Both use forward-only queries and check for a step error
 * after the loop, so a partial result is never returned as complete. A missing invoice yields an
 * empty optional with no error text.
 */
#include "data/invoicerepo.h"

#include "data/sqlutil_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace {

// Contains-match; "%" and "_" in the keyword keep their LIKE meaning.
QString keywordPattern(const QString& keyword)
{
    // QString::arg replaces only %1 and leaves the doubled percent signs; in LIKE two wildcards in
    // a row match as one, so the keyword ab becomes a pattern matching any text that contains ab.
    return QStringLiteral("%%%1%%").arg(keyword);
}

} // namespace

namespace InvoiceRepo {

std::optional<Invoice> load(QSqlDatabase db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = QStringLiteral(
        "SELECT invoice_no, customer_id, buyer_code, buyer_name, buyer_tax_id, buyer_address, buyer_phone, "
        "issue_date, payment_terms, due_date, tax_rate_bp, gross_cents, discount_cents, subtotal_cents, "
        "tax_cents, total_cents, status, template_id, remark FROM invoices WHERE id = ?");
    // Errors of this first query reach error as the driver's text; no row means not found and
    // leaves error untouched.
    if (!SqlUtil::exec(q, sql, {id}, error))
        return std::nullopt;
    if (!q.next())
        return std::nullopt;

    Invoice inv;
    inv.id = id;
    inv.invoiceNo = q.value(0).toString();
    // A NULL customer_id or template_id, which refId stores for ids of 0 or less, reads back here
    // as 0.
    inv.customerId = q.value(1).toLongLong();
    inv.buyerCode = q.value(2).toString();
    inv.buyerName = q.value(3).toString();
    inv.buyerTaxId = q.value(4).toString();
    inv.buyerAddress = q.value(5).toString();
    inv.buyerPhone = q.value(6).toString();
    inv.issueDate = SqlUtil::parseDate(q.value(7));
    inv.paymentTerms = q.value(8).toString();
    inv.dueDate = SqlUtil::parseDate(q.value(9));
    inv.taxRateBp = q.value(10).toInt();
    inv.grossCents = q.value(11).toLongLong();
    inv.discountCents = q.value(12).toLongLong();
    inv.subtotalCents = q.value(13).toLongLong();
    inv.taxCents = q.value(14).toLongLong();
    inv.totalCents = q.value(15).toLongLong();
    inv.status = q.value(16).toString();
    inv.templateId = q.value(17).toLongLong();
    inv.remark = q.value(18).toString();
    // Ends the header statement before the lines query runs on the same connection.
    q.finish();

    QSqlQuery lines(db);
    lines.setForwardOnly(true);
    // Ordering by line_no restores the list order insertLines stored.
    const QString linesSql =
        QStringLiteral("SELECT name, spec, unit, quantity, unit_price_cents, discount_cents, amount_cents, tax_cents, "
                       "total_cents FROM invoice_items WHERE invoice_id = ? ORDER BY line_no");
    if (!SqlUtil::exec(lines, linesSql, {id})) {
        // Half an invoice is worse than none.
        Error::set(error, lines.lastError().text());
        return std::nullopt;
    }
    while (lines.next()) {
        InvoiceItem item;
        item.name = lines.value(0).toString();
        item.spec = lines.value(1).toString();
        item.unit = lines.value(2).toString();
        item.quantity = lines.value(3).toDouble();
        item.unitPriceCents = lines.value(4).toLongLong();
        item.discountCents = lines.value(5).toLongLong();
        item.amountCents = lines.value(6).toLongLong();
        item.taxCents = lines.value(7).toLongLong();
        item.totalCents = lines.value(8).toLongLong();
        inv.items.append(item);
    }
    if (lines.lastError().isValid()) {
        // A step that fails midway (a damaged file) must not pass for fewer lines.
        Error::set(error, lines.lastError().text());
        return std::nullopt;
    }
    return inv;
}

QList<InvoiceListRow> list(QSqlDatabase db, const InvoiceFilter& filter, QString* error)
{
    // conditions and values grow together: placeholders are positional, so each value must be
    // appended in the same order as its condition.
    QStringList conditions;
    QVariantList values;
    if (filter.from.isValid()) {
        conditions << QStringLiteral("i.issue_date >= ?");
        // Dates compare as ISO text, which sorts in date order; both bounds are inclusive, and an
        // invalid date drops its bound.
        values << SqlUtil::dateText(filter.from);
    }
    if (filter.to.isValid()) {
        conditions << QStringLiteral("i.issue_date <= ?");
        values << SqlUtil::dateText(filter.to);
    }
    const QString buyer = filter.buyerKeyword.trimmed();
    if (!buyer.isEmpty()) {
        conditions << QStringLiteral("(i.buyer_name LIKE ? OR i.buyer_code LIKE ?)");
        // The buyer keyword binds twice, once for each placeholder of its condition.
        values << keywordPattern(buyer) << keywordPattern(buyer);
    }
    const QString number = filter.invoiceNoKeyword.trimmed();
    if (!number.isEmpty()) {
        conditions << QStringLiteral("i.invoice_no LIKE ?");
        values << keywordPattern(number);
    }

    // item_count is counted per invoice by a subquery, so invoices without lines still appear,
    // with 0.
    QString sql = QStringLiteral("SELECT i.id, i.invoice_no, i.issue_date, i.buyer_name, i.total_cents, i.status, "
                                 "(SELECT COUNT(*) FROM invoice_items it WHERE it.invoice_id = i.id) AS item_count, "
                                 "i.created_at, i.voided_at FROM invoices i");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Newest issue date first; the id breaks ties, so later saves of the same day come first.
    sql += QStringLiteral(" ORDER BY i.issue_date DESC, i.id DESC");

    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!SqlUtil::exec(q, sql, values, error))
        return {};

    QList<InvoiceListRow> rows;
    while (q.next()) {
        InvoiceListRow row;
        row.id = q.value(0).toLongLong();
        row.invoiceNo = q.value(1).toString();
        row.issueDate = SqlUtil::parseDate(q.value(2));
        row.buyerName = q.value(3).toString();
        row.totalCents = q.value(4).toLongLong();
        row.status = q.value(5).toString();
        row.itemCount = q.value(6).toInt();
        row.createdAt = SqlUtil::parseTimestamp(q.value(7));
        // voided_at is NULL until voidInvoice sets it, and parseTimestamp turns that into an
        // invalid QDateTime.
        row.voidedAt = SqlUtil::parseTimestamp(q.value(8));
        rows.append(row);
    }
    if (q.lastError().isValid()) {
        // A step that fails midway must not pass for a shorter list.
        Error::set(error, q.lastError().text());
        return {};
    }
    return rows;
}

} // namespace InvoiceRepo
