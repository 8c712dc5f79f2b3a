#pragma once

#include "data/records.h"

#include <QDialog>
#include <QList>
#include <QSqlDatabase>

#include <optional>

class QLineEdit;
class QTableWidget;

// Picks one stored customer as the buyer of a new invoice; the list narrows
// while the user types part of a name or code.
class CustomerSelectDialog : public QDialog {
    Q_OBJECT
public:
    // The chosen customer, freshly read; none when cancelled or unreadable.
    static std::optional<Customer> pick(QSqlDatabase db, QWidget* parent);

    explicit CustomerSelectDialog(QSqlDatabase db, QWidget* parent = nullptr);

private:
    void reload();
    void acceptSelection();
    void onCellClicked(int row, int column);
    void onCellDoubleClicked(int row, int column);

    QSqlDatabase db;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* table = nullptr;
    QList<Customer> rows;
    qint64 selectedId = 0;
};
