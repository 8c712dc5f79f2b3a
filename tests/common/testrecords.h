#pragma once

#include "data/records.h"

#include <QDate>
#include <QString>

// Records for tests, built the way a user would have entered them.
namespace TestRecords {

inline InvoiceItem line(const QString& name, double quantity, qint64 priceCents, qint64 discountCents = 0)
{
    InvoiceItem item;
    item.name = name;
    item.quantity = quantity;
    item.unitPriceCents = priceCents;
    item.discountCents = discountCents;
    return item;
}

// Lines numbered 1..n, line i costing i yuan, so that every page's sums differ.
inline Invoice invoiceWithLines(int n, const QString& number = QStringLiteral("INV-20260105-0007"))
{
    Invoice inv;
    inv.invoiceNo = number;
    inv.buyerName = QStringLiteral("买方");
    inv.taxRateBp = 700;
    for (int i = 1; i <= n; ++i)
        inv.items.append(line(QStringLiteral("商品%1").arg(i), 1, i * 100));
    return inv;
}

// A seller with only its Chinese name.
inline Company company()
{
    Company c;
    c.nameZh = QStringLiteral("卖方企业");
    return c;
}

} // namespace TestRecords
