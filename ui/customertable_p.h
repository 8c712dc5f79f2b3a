#pragma once

#include "data/records.h"

class QTableWidget;

// The five customer columns (code, name, tax id, address, phone) shared by the
// customer list and the picker; the code cell keeps the id under Qt::UserRole.
namespace CustomerTable {

void fill(QTableWidget* table, const QList<Customer>& customers);

} // namespace CustomerTable
