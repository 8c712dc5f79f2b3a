#pragma once

#include "data/records.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Stored invoices: saving with the day's number, reading back, the list,
// voiding and the internal remark. Invoices are never rewritten or deleted.
// Failures leave their reason in `error`; an empty result or list without one
// means no such invoice, or none in the filter.
namespace InvoiceRepo {

// "INV-yyyyMMdd-NNNN": the counter padded to at least four digits.
QString formatInvoiceNo(const QDate& issueDate, qint64 counter);

// Validates, numbers and stores the invoice and its lines in one immediate
// transaction. On success the invoice gets its id, number and totals.
SaveInvoiceResult create(QSqlDatabase db, Invoice& invoice);

std::optional<Invoice> load(QSqlDatabase db, qint64 id, QString* error = nullptr);
QList<InvoiceListRow> list(QSqlDatabase db, const InvoiceFilter& filter, QString* error = nullptr);
bool voidInvoice(QSqlDatabase db, qint64 id, QString* error = nullptr);
bool updateRemark(QSqlDatabase db, qint64 id, const QString& remark, QString* error = nullptr);

} // namespace InvoiceRepo
