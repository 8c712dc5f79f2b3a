#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QKeyEvent;
class QLabel;
class QMoveEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;
struct Invoice;

// One stored invoice as it was saved. Only the remark can be changed; a valid
// invoice can also be voided, or handed back to the opener for a reprint.
// An invoice that cannot be loaded is reported and the dialog rejects itself
// as soon as its modal run starts.
class InvoiceDetailDialog : public QDialog {
    Q_OBJECT
public:
    InvoiceDetailDialog(QSqlDatabase db, qlonglong invoiceId, QWidget* parent = nullptr);

signals:
    // Just before the dialog closes; the opener prints once exec() returned.
    void printRequested(qlonglong invoiceId);
    // The dialog stays open.
    void invoiceVoided(qlonglong invoiceId);

protected:
    // Enter never voids, reprints or closes; in the remark field it saves the remark.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window manager places and frames the dialog after it was shown.
    void moveEvent(QMoveEvent* event) override;

private:
    void build(const Invoice& invoice);
    void fitToScreen();
    void requestReprint();
    void saveRemark();
    void voidInvoice();

    QSqlDatabase db;
    qlonglong invoiceId;
    QString status = QStringLiteral("normal");
    QLabel* statusLabel = nullptr;
    QPushButton* reprintButton = nullptr;
    QPushButton* voidButton = nullptr;
    QLineEdit* remarkEdit = nullptr;
};
