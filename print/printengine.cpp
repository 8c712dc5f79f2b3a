#include "print/printengine.h"

#include "print/invoicerenderer.h"
#include "print/printtext.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(PrintEngine)
};

PrintResult failure(const QString& error)
{
    return PrintResult {false, error};
}

// Paper checks, set-up and painter: what a test page and an invoice
// share. On success the painter is active and `pagePixels` holds the page.
bool startJob(QPrinter* printer, const PrintLayout& layout, QPainter& painter, QSizeF* pagePixels, QString* error)
{
    // A stored layout may have been edited outside the program: a paper of
    // 0 mm or NaN would print a blank page and count as printed.
    const QString badPaper = layout.paperError();
    if (!badPaper.isEmpty()) {
        *error = badPaper;
        return false;
    }
    PrintEngine::setupPrinter(printer, layout);
    const QString paperError =
        PrintEngine::checkPaperSize(printer->pageLayout().pageSize().size(QPageSize::Millimeter), layout);
    if (!paperError.isEmpty()) {
        *error = paperError;
        return false;
    }
    if (!painter.begin(printer)) {
        *error = Tr::tr("打印设备不可用");
        return false;
    }
    *pagePixels = printer->pageLayout().fullRectPixels(printer->resolution()).size();
    return true;
}

// A job counts only when the device took it to the end cleanly.
PrintResult finishJob(QPrinter* printer, QPainter& painter)
{
    const bool ended = painter.end();
    if (!ended || printer->printerState() == QPrinter::Error)
        return failure(Tr::tr("打印设备不可用"));
    return PrintResult {true, QString()};
}

} // namespace

namespace PrintEngine {

void setupPrinter(QPrinter* printer, const PrintLayout& layout)
{
    printer->setFullPage(true);
    // The layout's width runs across the page: a printer left in landscape
    // (by the print dialog or its driver) would pass the paper check and
    // print every text stretched onto the turned page.
    printer->setPageOrientation(QPageLayout::Portrait);
    // Exact matching: a fuzzy match moves sizes near a standard one onto it,
    // which the 1 mm paper check then refuses.
    printer->setPageSize(QPageSize(QSizeF(layout.paperWidth, layout.paperHeight), QPageSize::Millimeter, QString(),
                                   QPageSize::ExactMatch));
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QString checkPaperSize(const QSizeF& reportedMm, const PrintLayout& layout)
{
    // A hair of slack so that a difference of exactly 1 mm survives the
    // conversions through points.
    const double limit = 1.0 + 1e-9;
    const bool agrees = std::abs(reportedMm.width() - layout.paperWidth) <= limit
        && std::abs(reportedMm.height() - layout.paperHeight) <= limit;
    if (agrees)
        return QString();
    return Tr::tr("打印机驱动不支持该纸型（要求 %1×%2mm，实际 %3×%4mm）")
        .arg(QString::number(layout.paperWidth, 'f', 0), QString::number(layout.paperHeight, 'f', 0),
             QString::number(reportedMm.width(), 'f', 0), QString::number(reportedMm.height(), 'f', 0));
}

PrintResult printTestPage(const PrintLayout& layout, QPrinter* printer, double offsetXmm, double offsetYmm)
{
    QPainter painter;
    QSizeF pagePixels;
    QString error;
    if (!startJob(printer, layout, painter, &pagePixels, &error))
        return failure(error);
    renderSamplePage(painter, pagePixels, layout, offsetXmm, offsetYmm);
    return finishJob(printer, painter);
}

PrintResult printInvoice(const PrintLayout& layout, QPrinter* printer, const Invoice& invoice, const Company& company,
                         double offsetXmm, double offsetYmm)
{
    const QString notPrintable = PrintText::checkPrintable(invoice);
    if (!notPrintable.isEmpty())
        return failure(notPrintable);

    QPainter painter;
    QSizeF pagePixels;
    QString error;
    if (!startJob(printer, layout, painter, &pagePixels, &error))
        return failure(error);

    const int pages = layout.pageCount(int(invoice.items.size()));
    for (int page = 0; page < pages; ++page) {
        renderInvoicePage(painter, pagePixels, layout, invoice, company, offsetXmm, offsetYmm, page);
        if (page + 1 < pages && !printer->newPage()) {
            // End the job normally: the pages drawn so far come out.
            painter.end();
            return failure(Tr::tr("打印机不支持自动分页"));
        }
    }
    return finishJob(printer, painter);
}

} // namespace PrintEngine
