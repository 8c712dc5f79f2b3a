#include "statement/statement.h"

#include "data/invoicemath.h"

#include <QHash>

#include <algorithm>

namespace {

// A null date sorts before every real one; the lines of one invoice compare
// equal, so the stable sort keeps them in line order.
bool rowLessThan(const StatementRow& a, const StatementRow& b)
{
    if (a.issueDate.isValid() != b.issueDate.isValid())
        return !a.issueDate.isValid();
    if (a.issueDate != b.issueDate)
        return a.issueDate < b.issueDate;
    return a.invoiceNo < b.invoiceNo;
}

StatementRow rowOf(const Invoice& invoice, const InvoiceItem& item)
{
    StatementRow row;
    row.invoiceNo = invoice.invoiceNo;
    row.issueDate = invoice.issueDate;
    row.name = item.name;
    row.spec = item.spec;
    row.unit = item.unit;
    row.quantity = item.quantity;
    row.unitPriceCents = item.unitPriceCents;
    row.discountCents = item.discountCents;
    row.amountCents = item.amountCents;
    row.taxCents = item.taxCents;
    row.totalCents = item.totalCents;
    row.remark = invoice.remark;
    return row;
}

} // namespace

namespace Statement {

bool groupLessThan(const StatementGroup& a, const StatementGroup& b)
{
    if (a.code != b.code)
        return a.code < b.code;
    return a.name < b.name;
}

StatementData build(const Company& company, const QDate& from, const QDate& to, const QList<Invoice>& invoices)
{
    StatementData data;
    data.company = company;
    data.from = from;
    data.to = to;

    // Code and name as stored: no trimming or case folding, so "A" and "a "
    // are two buyers.
    QHash<QString, qsizetype> groupAt;
    const QChar separator(0x1F);
    for (const Invoice& invoice : invoices) {
        if (invoice.status != QLatin1String("normal"))
            continue;
        const QString key = invoice.buyerCode + separator + invoice.buyerName;
        auto found = groupAt.constFind(key);
        if (found == groupAt.cend()) {
            StatementGroup group;
            group.code = invoice.buyerCode;
            group.name = invoice.buyerName;
            group.taxId = invoice.buyerTaxId;
            group.address = invoice.buyerAddress;
            group.phone = invoice.buyerPhone;
            data.groups.append(group);
            found = groupAt.insert(key, data.groups.size() - 1);
        }
        StatementGroup& group = data.groups[*found];
        if (!group.taxRatesBp.contains(invoice.taxRateBp))
            group.taxRatesBp.append(invoice.taxRateBp);
        // Stored amounts as they are: the statement shows what was invoiced.
        // Nothing bounds them, so the sums stop at the 64-bit limits.
        for (const InvoiceItem& item : invoice.items) {
            group.rows.append(rowOf(invoice, item));
            group.discountCents = InvoiceMath::addSaturated(group.discountCents, item.discountCents);
            group.subtotalCents = InvoiceMath::addSaturated(group.subtotalCents, item.amountCents);
            group.taxCents = InvoiceMath::addSaturated(group.taxCents, item.taxCents);
            group.totalCents = InvoiceMath::addSaturated(group.totalCents, item.totalCents);
        }
    }

    for (StatementGroup& group : data.groups)
        std::stable_sort(group.rows.begin(), group.rows.end(), rowLessThan);
    std::sort(data.groups.begin(), data.groups.end(), groupLessThan);
    return data;
}

} // namespace Statement
