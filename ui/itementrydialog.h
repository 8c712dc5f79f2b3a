#pragma once

#include "data/records.h"

#include <QDialog>
#include <QSqlDatabase>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

// One invoice line, entered or changed, with its net amount shown live.
// The unit is recorded for next time when the line is accepted.
class ItemEntryDialog : public QDialog {
    Q_OBJECT
public:
    ItemEntryDialog(QSqlDatabase db, const InvoiceItem& item, QWidget* parent);
    ItemEntryDialog(QSqlDatabase db, QWidget* parent);

    // The line as the form shows it now; tax and total at 7 % (the invoice's
    // own rate replaces them).
    InvoiceItem item() const;

private:
    void updateAmount();
    void tryAccept();

    QSqlDatabase db;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* specEdit = nullptr;
    QComboBox* unitCombo = nullptr;
    QDoubleSpinBox* quantitySpin = nullptr;
    QDoubleSpinBox* unitPriceSpin = nullptr;
    QDoubleSpinBox* discountSpin = nullptr;
    QLabel* amountLabel = nullptr;
};
