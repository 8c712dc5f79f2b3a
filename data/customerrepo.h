#pragma once

#include "data/records.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>

// Customers (buyers). Invoices keep their own buyer snapshot. Failures leave
// their reason in `error`; an empty result or list without one means no such
// row, or none that matches.
namespace CustomerRepo {

// Reads a row selected with "id, code, name, tax_id, address, phone".
Customer fromQuery(const QSqlQuery& query);

// Sets customer.id on success.
bool insert(QSqlDatabase db, Customer& customer, QString* error = nullptr);
// True whenever the statement ran, also for an id that matches no row.
bool update(QSqlDatabase db, const Customer& customer, QString* error = nullptr);
bool remove(QSqlDatabase db, qint64 id, QString* error = nullptr);
std::optional<Customer> findById(QSqlDatabase db, qint64 id, QString* error = nullptr);
// Ordered by code, then name; a non-blank keyword matches code or name.
QList<Customer> list(QSqlDatabase db, const QString& keyword, QString* error = nullptr);

} // namespace CustomerRepo
