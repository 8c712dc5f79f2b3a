#include "ui/mainwindow.h"

#include "ui/companydialog.h"
#include "ui/customerdialog.h"
#include "ui/newinvoicedialog.h"

void MainWindow::openNewInvoice()
{
    NewInvoiceDialog dialog(db, this);
    qlonglong pendingPrintId = 0;
    connect(&dialog, &NewInvoiceDialog::invoiceSaved, this, &MainWindow::refreshInvoices);
    connect(&dialog, &NewInvoiceDialog::printRequested, &dialog,
            [&pendingPrintId](qlonglong id) { pendingPrintId = id; });
    dialog.exec();
    refreshInvoices();
    // Only now: the printer dialog must not open over the invoice dialog.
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
