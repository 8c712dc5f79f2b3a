/*
 * Fills a table with one row per customer, in list order, across the five customer columns. Each
 * code cell carries the customer's id under Qt::UserRole.
 */
#include "ui/customertable_p.h"

#include <QTableWidget>

namespace CustomerTable {

void fill(QTableWidget* table, const QList<Customer>& customers)
{
    // Dropping every row first discards all items of the previous list, so each row below gets
    // fresh items.
    table->setRowCount(0);
    table->setRowCount(customers.size());
    for (int r = 0; r < customers.size(); ++r) {
        const Customer& c = customers.at(r);
        auto* code = new QTableWidgetItem(c.code);
        code->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.id));
        table->setItem(r, 0, code);
        table->setItem(r, 1, new QTableWidgetItem(c.name));
        table->setItem(r, 2, new QTableWidgetItem(c.taxId));
        table->setItem(r, 3, new QTableWidgetItem(c.address));
        table->setItem(r, 4, new QTableWidgetItem(c.phone));
    }
}

} // namespace CustomerTable
