// Printing figures: one full page (15 rows) rendered to a 300 dpi image, and a
// 100-page invoice printed to PDF through the print engine.

#include "bench/benchutil.h"
#include "bench/sections.h"

#include "print/invoicerenderer.h"
#include "print/printengine.h"
#include "print/printtext.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Replaces the items of the sample invoice with `lines` generated ones. Quantities cycle 1..9,
// unit prices rise 37 cents per line from 1000, and every fourth line (i = 0, 4, 8, ...) has a
// 100-cent discount; i = 4 gives quantity 5, price 1148, discount 100.
Invoice benchInvoice(int lines)
{
    Invoice invoice = sampleInvoice();
    invoice.items.clear();
    for (int i = 0; i < lines; ++i) {
        InvoiceItem item;
        item.name = QStringLiteral("测试商品%1").arg(i + 1);
        item.spec = QStringLiteral("规格%1").arg(i % 7);
        item.unit = QStringLiteral("件");
        item.quantity = 1 + i % 9;
        item.unitPriceCents = 1000 + 37 * i;
        item.discountCents = i % 4 == 0 ? 100 : 0;
        invoice.items.append(item);
    }
    return invoice;
}

} // namespace

void benchPrint(BenchContext& ctx)
{
    PrintText::registerFontSubstitutes();
    const PrintLayout layout = PrintLayout::defaultLayout();
    const Company company = sampleCompany();

    {
        const double dpi = 300;
        // The paper size is taken in millimetres and turned into pixels at 300 dpi. A 210 mm width
        // gives 210 / 25.4 * 300 ≈ 2480.3, which rounds to 2480.
        const QSize size(int(std::lround(layout.paperWidth / 25.4 * dpi)),
                         int(std::lround(layout.paperHeight / 25.4 * dpi)));
        QImage image(size, QImage::Format_RGB32);
        // Records the resolution on the image, so a painter on it works at 300 dpi; 300 / 0.0254 ≈
        // 11811 dots per metre.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        // One page's worth of rows, so the render fills exactly one page.
        const Invoice invoice = benchInvoice(layout.rowsPerPage());
        const double ms = BenchUtil::medianMs(ctx.runs, [&] {
            // Each run starts from a white image, so every run draws the same page from scratch.
            // The painter lives inside the run, so it ends within the timing.
            image.fill(Qt::white);
            QPainter painter(&image);
            renderInvoicePage(painter, QSizeF(size), layout, invoice, company, 0, 0, 0);
        });
        BenchUtil::print("print_render_page_300dpi_ms", ms);
    }

    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.pdf"));
        // A hundred pages' worth of rows, so the engine lays out and writes 100 pages.
        const Invoice invoice = benchInvoice(100 * layout.rowsPerPage());
        bool ok = true;
        const double ms = BenchUtil::medianMs(ctx.runs, [&] {
            // A new printer each run, so every run writes the whole PDF again to the same path.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            const PrintResult result = PrintEngine::printInvoice(layout, &printer, invoice, company, 0, 0);
            if (!result.ok) {
                BenchUtil::note(QStringLiteral("print to PDF failed: %1").arg(result.error));
                ok = false;
            }
        });
        // The figures print only if no run failed; the size is that of the file the last run left.
        if (ok) {
            BenchUtil::print("print_pdf_100_pages_ms", ms);
            BenchUtil::print("print_pdf_100_pages_mb", QFileInfo(path).size() / (1024.0 * 1024.0), 2);
        }
    }
}
