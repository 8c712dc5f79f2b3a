#pragma once

#include "data/records.h"

#include <QDate>
#include <QDialog>
#include <QSqlDatabase>

class QDateEdit;
class QDoubleSpinBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QTableWidget;
class QVBoxLayout;

// Entry of one new invoice: buyer snapshot, dates, terms, remark, VAT rate and
// lines with live totals. Saved only by a click on "保存" or "保存并打印".
class NewInvoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewInvoiceDialog(QSqlDatabase db, QWidget* parent = nullptr);

signals:
    void invoiceSaved(qlonglong id);
    // After invoiceSaved, for "保存并打印" only; the opener prints once exec() returned.
    void printRequested(qlonglong id);

protected:
    // Enter in a field must never store a numbered invoice.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Refits the dialog to the screen whenever its layout, its width or its
    // window frame changes.
    bool event(QEvent* event) override;

private:
    void buildBuyerRows(QVBoxLayout* layout);
    void buildDateRows(QVBoxLayout* layout);
    void buildItemsBox(QVBoxLayout* layout);
    void buildTotalsRow(QVBoxLayout* layout);
    void buildButtons(QVBoxLayout* layout);
    // Keeps the whole dialog, frame and buttons included, on the screen's
    // free area.
    void fitToScreen();
    QSize frameExtent() const;

    void chooseCustomer();
    void setCustomer(const Customer& chosen);
    void addRow();
    void removeCurrentRow();
    void editRow(int row);
    void recalc();
    void showTotals(const InvoiceTotals& totals);
    void onVatRateChanged(double percent);
    void onIssueDateChanged(const QDate& date);
    void onDueDateEdited(const QDate& date);
    QString checkItemCells() const;
    QList<InvoiceItem> collectItems() const;
    Invoice buildInvoice();
    void save(bool print);
    void writeRow(int row, const InvoiceItem& item);

    QSqlDatabase db;
    Customer customer;
    QLineEdit* customerEdit = nullptr;
    QPushButton* selectCustomerButton = nullptr;
    QLabel* buyerLabel = nullptr;
    // Holds buyerLabel: an address too long for the screen scrolls.
    QScrollArea* buyerScroll = nullptr;
    QDateEdit* issueDateEdit = nullptr;
    QDateEdit* dueDateEdit = nullptr;
    QLineEdit* paymentTermsEdit = nullptr;
    QLineEdit* remarkEdit = nullptr;
    QTableWidget* itemsTable = nullptr;
    QLabel* grossLabel = nullptr;
    QLabel* discountLabel = nullptr;
    QLabel* subtotalLabel = nullptr;
    QDoubleSpinBox* taxRateSpin = nullptr;
    QLabel* taxLabel = nullptr;
    QLabel* totalLabel = nullptr;
    bool dueDateTouched = false;
    bool settingDueDate = false;
    int taxRateBp = 700;
    // The window frame the dialog was last placed with.
    QSize placedFrame;
};
