#include "ui/mainwindow.h"

#include "ui/companydialog.h"
#include "ui/customerdialog.h"
#include "ui/invoicedetaildialog.h"
#include "ui/newinvoicedialog.h"

#include "data/invoicerepo.h"

#include <QDateEdit>
#include <QSignalBlocker>

void MainWindow::openNewInvoice()
{
    NewInvoiceDialog dialog(db, this);
    qlonglong pendingPrintId = 0;
    connect(&dialog, &NewInvoiceDialog::invoiceSaved, this, &MainWindow::onInvoiceSaved);
    connect(&dialog, &NewInvoiceDialog::printRequested, &dialog,
            [&pendingPrintId](qlonglong id) { pendingPrintId = id; });
    dialog.exec();
    refreshInvoices();
    // Only now: the printer dialog must not open over the invoice dialog.
    if (pendingPrintId > 0)
        printInvoiceById(pendingPrintId);
}

// The range was set when the window opened; an invoice saved after midnight
// or dated ahead would otherwise be missing from the list.
void MainWindow::onInvoiceSaved(qlonglong id)
{
    if (const std::optional<Invoice> saved = InvoiceRepo::load(db, id)) {
        const QDate date = saved->issueDate;
        // One refresh below, not one per changed edit.
        const QSignalBlocker blockFrom(fromEdit);
        const QSignalBlocker blockTo(toEdit);
        if (date.isValid() && date < fromEdit->date())
            fromEdit->setDate(date);
        if (date.isValid() && date > toEdit->date())
            toEdit->setDate(date);
    }
    refreshInvoices();
}

void MainWindow::openInvoiceDetail(qint64 invoiceId)
{
    if (invoiceId <= 0)
        return;
    InvoiceDetailDialog dialog(db, invoiceId, this);
    qlonglong pendingPrintId = 0;
    connect(&dialog, &InvoiceDetailDialog::printRequested, &dialog,
            [&pendingPrintId](qlonglong id) { pendingPrintId = id; });
    dialog.exec();
    refreshInvoices();
    if (pendingPrintId > 0)
        printInvoiceById(pendingPrintId);
}

void MainWindow::openCustomers()
{
    CustomerDialog dialog(db, this);
    dialog.exec();
    refreshInvoices();
}

void MainWindow::openCompany()
{
    CompanyDialog dialog(db, this);
    dialog.exec();
}
