#pragma once

#include "data/records.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

// The seller's own company: a single row with id 1. Failures leave their reason
// in `error`; an empty result without one means there is nothing to read.
namespace CompanyRepo {

// Empty without an error text when no company has been saved yet.
std::optional<Company> load(QSqlDatabase db, QString* error = nullptr);
bool save(QSqlDatabase db, const Company& company, QString* error = nullptr);

} // namespace CompanyRepo
