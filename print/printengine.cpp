#include "print/printengine.h"

#include "print/invoicerenderer.h"
#include "print/pdffile.h"
#include "print/printtext.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <optional>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(PrintEngine)
};

PrintResult failure(const QString& error)
{
    return PrintResult {false, error};
}

// Qt's own PDF output (the print dialog's "Print to File"): printed into a
// file beside the chosen one and put in place once whole, so that a PDF
// that did not reach the disk is neither reported as printed nor put over
// an earlier file. A real printer is driven as it is.
class PdfOutput {
public:
    explicit PdfOutput(QPrinter* printer)
        : printer(printer)
    {
        if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
            target = printer->outputFileName();
            file.emplace(target);
        }
    }

    ~PdfOutput() { restoreName(); }

    // Points the printer at the file beside the target.
    bool redirect(QString* error)
    {
        if (!file)
            return true;
        QString why;
        if (!file->open(&why))
            return fail(why, error);
        printer->setOutputFileName(file->fileName());
        redirected = true;
        return true;
    }

    // After the painter has ended: the caller's printer gets its file name
    // back, and the file replaces the target if it is whole.
    bool commit(QString* error)
    {
        restoreName();
        QString why;
        if (file && !file->commit(&why))
            return fail(why, error);
        return true;
    }

    // After a job that failed: the file goes, and the system's reason
    // replaces `error` where the file shows one.
    void discard(QString* error)
    {
        restoreName();
        const QString why = file ? file->discard() : QString();
        if (!why.isEmpty())
            fail(why, error);
    }

private:
    void restoreName()
    {
        if (redirected)
            printer->setOutputFileName(target);
        redirected = false;
    }

    bool fail(const QString& why, QString* error) const
    {
        *error = PdfFile::failureText(target, why);
        return false;
    }

    QPrinter* printer;
    QString target;
    std::optional<PdfFile> file;
    bool redirected = false;
};

// Paper checks, set-up and painter: what a test page and an invoice
// share. On success the painter is active and `pagePixels` holds the page.
bool startJob(QPrinter* printer, const PrintLayout& layout, PdfOutput& pdf, QPainter& painter, QSizeF* pagePixels,
              QString* error)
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
    if (!pdf.redirect(error))
        return false;
    if (!painter.begin(printer)) {
        *error = Tr::tr("打印设备不可用");
        return false;
    }
    *pagePixels = printer->pageLayout().fullRectPixels(printer->resolution()).size();
    return true;
}

// A job counts only when the device took it to the end cleanly and, for a
// PDF, the whole file is in place.
PrintResult finishJob(QPrinter* printer, QPainter& painter, PdfOutput& pdf)
{
    const bool ended = painter.end();
    QString error;
    if (!ended || printer->printerState() == QPrinter::Error) {
        error = Tr::tr("打印设备不可用");
        pdf.discard(&error);
        return failure(error);
    }
    if (!pdf.commit(&error))
        return failure(error);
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
    PdfOutput pdf(printer);
    QPainter painter;
    QSizeF pagePixels;
    QString error;
    if (!startJob(printer, layout, pdf, painter, &pagePixels, &error))
        return failure(error);
    renderSamplePage(painter, pagePixels, layout, offsetXmm, offsetYmm);
    return finishJob(printer, painter, pdf);
}

PrintResult printInvoice(const PrintLayout& layout, QPrinter* printer, const Invoice& invoice, const Company& company,
                         double offsetXmm, double offsetYmm)
{
    const QString notPrintable = PrintText::checkPrintable(invoice);
    if (!notPrintable.isEmpty())
        return failure(notPrintable);

    PdfOutput pdf(printer);
    QPainter painter;
    QSizeF pagePixels;
    QString error;
    if (!startJob(printer, layout, pdf, painter, &pagePixels, &error))
        return failure(error);

    const int pages = layout.pageCount(int(invoice.items.size()));
    for (int page = 0; page < pages; ++page) {
        renderInvoicePage(painter, pagePixels, layout, invoice, company, offsetXmm, offsetYmm, page);
        if (page + 1 < pages && !printer->newPage()) {
            // End the job normally: on a printer the pages drawn so far come
            // out. A PDF cut short is no print: its file goes, and a write
            // that failed (a full disk) is the reason where it shows one.
            painter.end();
            error = Tr::tr("打印机不支持自动分页");
            pdf.discard(&error);
            return failure(error);
        }
    }
    return finishJob(printer, painter, pdf);
}

} // namespace PrintEngine
