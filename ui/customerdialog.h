#pragma once

#include "data/records.h"

#include <QDialog>
#include <QSqlDatabase>

class QTableWidget;

// The customers: list, add, edit and delete. Invoices keep their buyer
// snapshot when a customer changes or goes.
class CustomerDialog : public QDialog {
    Q_OBJECT
public:
    explicit CustomerDialog(QSqlDatabase db, QWidget* parent = nullptr);

private:
    static bool editCustomer(QWidget* parent, Customer& customer);
    void reload();
    void addCustomer();
    // The current row, or -1 after telling the user to pick one first.
    int selectedRow(const QString& action);
    void editSelected();
    void removeSelected();

    QSqlDatabase db;
    QTableWidget* table = nullptr;
};
