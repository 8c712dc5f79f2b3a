#pragma once

#include "data/records.h"

#include <optional>

// Invoice money in whole cents: rounding, line and invoice totals, display
// forms, parsing and the save checks. Pure functions, no database.
namespace InvoiceMath {

qint64 roundCents(double value);
// a + b, held at the 64-bit limit it would pass: sums of amounts must not
// overflow, whatever the stored amounts are.
qint64 addSaturated(qint64 a, qint64 b);
// Unit price times quantity, rounded to cents; empty when the product cannot
// be represented (roundCents would give its out-of-range value).
std::optional<qint64> lineGrossCents(const InvoiceItem& item);
InvoiceItem computeLine(const InvoiceItem& item, int taxRateBp);
InvoiceTotals computeTotals(const QList<InvoiceItem>& items, int taxRateBp);
InvoiceTotals computeTotalsForRange(const QList<InvoiceItem>& items, int taxRateBp, int start, int count);
QDate defaultDueDate(const QDate& issueDate);
QString formatMoney(qint64 cents);
QString formatDate(const QDate& date);
std::optional<qint64> parseMoney(const QString& text);
bool hasCompanyName(const Company& company);
QString validate(const Invoice& invoice);

// The amount in Chinese capital numerals, as printed in the words block.
QString amountInChineseWords(qint64 cents);

} // namespace InvoiceMath
