// Prints a 16-line invoice through the print engine on a named CUPS queue.
// Driven by cups_print_test.sh; exit code 0 when the engine reports success.

#include "print/printengine.h"
#include "print/printtext.h"

#include <QApplication>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // A wrong argument count exits with 2, distinct from the 1 used for every printing failure.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s QUEUE DOCUMENT-NAME\n", argv[0]);
        return 2;
    }
    // Substitutes are registered before any page is laid out, so they are in place when
    // printInvoice draws text.
    PrintText::registerFontSubstitutes();
    const QString queue = QString::fromLocal8Bit(argv[1]);

    // An unknown queue is rejected here with the list of names Qt does see, so a misspelt queue
    // fails with a readable message.
    if (!QPrinterInfo::availablePrinterNames().contains(queue)) {
        std::fprintf(stderr, "queue %s is not known to Qt's print support (printers: %s)\n", argv[1],
                     qPrintable(QPrinterInfo::availablePrinterNames().join(QStringLiteral(", "))));
        return 1;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    printer.setDocName(QString::fromLocal8Bit(argv[2]));
    // Read back after setting: if the name did not take or the output is not native, the job would
    // not reach the named queue.
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName() != queue) {
        std::fprintf(stderr, "could not select queue %s for native printing\n", argv[1]);
        return 1;
    }

    Invoice invoice;
    invoice.invoiceNo = QStringLiteral("INV-20260105-0001");
    invoice.buyerName = QStringLiteral("测试客户有限公司");
    invoice.issueDate = QDate(2026, 1, 5);
    invoice.dueDate = QDate(2026, 2, 5);
    for (int i = 1; i <= 16; ++i) {
        InvoiceItem item;
        item.name = QStringLiteral("商品%1").arg(i);
        item.quantity = i;
        item.unit = QStringLiteral("件");
        item.unitPriceCents = 1000 + i;
        invoice.items.append(item);
    }
    Company company;
    company.nameZh = QStringLiteral("测试企业有限公司");

    const PrintResult result =
        PrintEngine::printInvoice(PrintLayout::defaultLayout(), &printer, invoice, company, 0, 0);
    if (!result.ok) {
        std::fprintf(stderr, "printInvoice failed: %s\n", qPrintable(result.error));
        return 1;
    }
    // The page count comes from the layout's own arithmetic for 16 lines, not from what the engine
    // printed.
    std::printf("printed %d pages to %s\n", PrintLayout::defaultLayout().pageCount(16), argv[1]);
    return 0;
}
