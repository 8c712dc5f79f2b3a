/*
 * Computes invoice amounts in integer cents and formats, parses and checks them. A line's gross is
 * its unit price times its quantity, rounded to a cent. Its amount is that gross less its
 * discount, its tax is the amount times taxRateBp over 10000, rounded, and its total is the amount
 * plus the tax. computeTotals sums these line by line, so an invoice's tax is the sum of the
 * rounded line taxes. Additions and subtractions saturate at the qint64 limits, and roundCents
 * marks values it cannot represent with the qint64 minimum.
 */
#include "data/invoicemath.h"

#include <QCoreApplication>
#include <QtNumeric>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Saturating like addSaturated: absurd products must not turn into undefined
// behaviour.
qint64 subSat(qint64 a, qint64 b)
{
    qint64 r;
    // a - b overflows upward only when b is negative, as kMax - (-1) does, and downward only when
    // b is positive.
    if (qSubOverflow(a, b, &r))
        return b < 0 ? kMax : kMin;
    return r;
}

qint64 lineGross(const InvoiceItem& item)
{
    // An out-of-range product comes back as kMin from roundCents, not as an error.
    return InvoiceMath::roundCents(double(item.unitPriceCents) * item.quantity);
}

qint64 lineTax(qint64 amountCents, int taxRateBp)
{
    // taxRateBp is in ten-thousandths: 10000 cents at 700 gives 700 cents of tax.
    return InvoiceMath::roundCents(double(amountCents) * double(taxRateBp) / 10000.0);
}

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(InvoiceMath)
};

} // namespace

namespace InvoiceMath {

qint64 addSaturated(qint64 a, qint64 b)
{
    qint64 r;
    // Overflow with a positive b can only go past kMax, and with a negative b only below kMin.
    if (qAddOverflow(a, b, &r))
        return b > 0 ? kMax : kMin;
    return r;
}

qint64 roundCents(double value)
{
    // 2^63 is exactly representable; anything at or beyond it is out of range.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN and the infinities have no cent value and get the same kMin mark as out-of-range
    // results.
    if (!std::isfinite(value))
        return kMin;
    // std::round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double r = std::round(value);
    if (r >= kLimit || r < -kLimit)
        return kMin;
    return static_cast<qint64>(r);
}

std::optional<qint64> lineGrossCents(const InvoiceItem& item)
{
    const double product = double(item.unitPriceCents) * item.quantity;
    const qint64 cents = roundCents(product);
    // The one cent value a real product can never round to is the out-of-range mark.
    if (cents == kMin)
        return std::nullopt;
    return cents;
}

InvoiceItem computeLine(const InvoiceItem& item, int taxRateBp)
{
    // Only the fields listed are copied; everything else in the returned item keeps InvoiceItem's
    // defaults.
    InvoiceItem out;
    out.name = item.name;
    out.spec = item.spec;
    out.unit = item.unit;
    out.quantity = item.quantity;
    out.unitPriceCents = item.unitPriceCents;
    out.discountCents = item.discountCents;
    // For example, a quantity of 3 at 1050 cents with a discount of 150 gives a gross of 3150 and
    // an amount of 3000. At 700 the tax is 210 and the total is 3210.
    out.amountCents = subSat(lineGross(item), item.discountCents);
    out.taxCents = lineTax(out.amountCents, taxRateBp);
    out.totalCents = addSaturated(out.amountCents, out.taxCents);
    return out;
}

InvoiceTotals computeTotals(const QList<InvoiceItem>& items, int taxRateBp)
{
    InvoiceTotals t;
    // Tax is rounded per line before summing. Two lines of 5 cents at 700 each have a tax of 0.35,
    // which rounds to 0, so the invoice tax is 0, where 7% of the 10-cent subtotal would round to
    // 1.
    for (const InvoiceItem& item : items) {
        const qint64 gross = lineGross(item);
        const qint64 amount = subSat(gross, item.discountCents);
        const qint64 tax = lineTax(amount, taxRateBp);
        t.grossCents = addSaturated(t.grossCents, gross);
        t.discountCents = addSaturated(t.discountCents, item.discountCents);
        t.subtotalCents = addSaturated(t.subtotalCents, amount);
        t.taxCents = addSaturated(t.taxCents, tax);
        t.totalCents = addSaturated(t.totalCents, addSaturated(amount, tax));
    }
    return t;
}

InvoiceTotals computeTotalsForRange(const QList<InvoiceItem>& items, int taxRateBp, int start, int count)
{
    if (count <= 0)
        return {};
    // A negative start counts from the first item without shortening the range, and mid() cuts a
    // count that runs past the end: start -2 and count 3 over five items give items 0 to 2.
    const qsizetype first = start < 0 ? 0 : start;
    if (first >= items.size())
        return {};
    return computeTotals(items.mid(first, count), taxRateBp);
}

QDate defaultDueDate(const QDate& issueDate)
{
    // addMonths keeps the day where the target month has it and otherwise takes the last day of
    // that month.
    return issueDate.addMonths(1);
}

QString formatMoney(qint64 cents)
{
    // In integers: through a double, amounts above 2^53 cents lose their last digits.
    const quint64 magnitude = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    // For example, -12345 gives "-123.45" and 5 gives "0.05"; 0 - quint64(cents) also gives the
    // magnitude of the qint64 minimum, which negating as a qint64 could not.
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString(), QString::number(magnitude / 100),
             QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0')));
}

QString formatDate(const QDate& date)
{
    // QDate::toString gives "" for an invalid date; the list wants 00/00/0000.
    const int d = date.isValid() ? date.day() : 0;
    const int m = date.isValid() ? date.month() : 0;
    const int y = date.isValid() ? date.year() : 0;
    return QStringLiteral("%1/%2/%3")
        .arg(d, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(y, 4, 10, QLatin1Char('0'));
}

std::optional<qint64> parseMoney(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // "12.5" gives 1250 cents and " -3 " gives -300; negative amounts are not refused here.
    const double value = t.toDouble(&ok);
    // toDouble accepts "nan", "inf" and overflowing exponents.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // A finite value near the double maximum can still overflow once scaled.
    const double scaled = value * 100.0;
    if (!std::isfinite(scaled))
        return std::nullopt;
    const qint64 cents = roundCents(scaled);
    // kMin is the mark for a value that roundCents could not represent.
    if (cents == kMin)
        return std::nullopt;
    return cents;
}

bool hasCompanyName(const Company& company)
{
    // Any one of the three names is enough, and a name made only of blanks does not count.
    return !company.nameThai.trimmed().isEmpty() || !company.nameZh.trimmed().isEmpty()
        || !company.nameEn.trimmed().isEmpty();
}

QString validate(const Invoice& invoice)
{
    // The checks stop at the first problem and return its text; an empty string means the invoice
    // passes. Line numbers in the messages start at 1.
    if (!invoice.issueDate.isValid())
        return Tr::tr("开票日期无效");
    if (invoice.buyerName.trimmed().isEmpty())
        return Tr::tr("请选择客户");
    if (invoice.items.isEmpty())
        return Tr::tr("请至少添加一行商品");
    for (int i = 0; i < invoice.items.size(); ++i) {
        const InvoiceItem& item = invoice.items.at(i);
        const int line = i + 1;
        if (item.name.trimmed().isEmpty())
            return Tr::tr("第 %1 行商品名称不能为空").arg(line);
        if (item.quantity <= 0)
            return Tr::tr("第 %1 行数量必须大于 0").arg(line);
        if (item.unitPriceCents < 0)
            return Tr::tr("第 %1 行单价不能为负数").arg(line);
        if (item.discountCents < 0)
            return Tr::tr("第 %1 行折扣不能为负数").arg(line);
        // Compared with the rounded gross, so a discount may equal the whole line and leave an
        // amount of 0.
        if (item.discountCents > lineGross(item))
            return Tr::tr("第 %1 行折扣不能大于金额").arg(line);
    }
    return {};
}

} // namespace InvoiceMath
