// Statement figures: building and writing a statement of 10,000 item lines
// (2,000 invoices of 5 lines, 20 buyers), the same statement laid out as one
// document for comparison, and the export of the last year of the bench
// database as the main window does it.

#include "bench/benchutil.h"
#include "bench/sections.h"

#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "print/printtext.h"
#include "statement/statement.h"
#include "statement/statement_p.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace {

// Makes 2000 invoices of 5 lines each, 10,000 lines in all. Issue dates cycle over 28 days from
// `day`, buyers cycle over 20 codes, and every third invoice (i = 0, 3, ...) has a remark. Each
// line goes through InvoiceMath::computeLine with the invoice's own tax rate, so its amounts are
// filled in.
QList<Invoice> benchInvoices(const QDate& day)
{
    QList<Invoice> invoices;
    for (int i = 0; i < 2000; ++i) {
        Invoice inv;
        const QDate issued = day.addDays(i % 28);
        // Each round of 28 invoices shares one sequence number, but its invoices fall on 28
        // different days, so every (date, number) pair is unique. For example, i = 30 is issued on
        // day + 2 with number 2.
        inv.invoiceNo = InvoiceRepo::formatInvoiceNo(issued, 1 + i / 28);
        inv.issueDate = issued;
        const int buyer = 1 + i % 20;
        // The buyer number is padded to four digits: buyer 7 gives C0007.
        inv.buyerCode = QStringLiteral("C%1").arg(buyer, 4, 10, QLatin1Char('0'));
        inv.buyerName = QStringLiteral("Customer %1 Co., Ltd.").arg(buyer);
        inv.buyerAddress = QStringLiteral("Bangkok");
        inv.buyerTaxId = QStringLiteral("0105550000000");
        inv.remark = i % 3 ? QString() : QStringLiteral("月结");
        for (int l = 0; l < 5; ++l) {
            InvoiceItem item;
            item.name = QStringLiteral("测试商品%1").arg(1 + (i * 5 + l) % 300);
            item.spec = QStringLiteral("Std");
            item.unit = QStringLiteral("件");
            item.quantity = 1 + l;
            item.unitPriceCents = 1000 + 37 * l;
            item.discountCents = l == 0 ? 100 : 0;
            inv.items << InvoiceMath::computeLine(item, inv.taxRateBp);
        }
        invoices << inv;
    }
    return invoices;
}

Company benchCompany()
{
    Company company;
    company.nameThai = QStringLiteral("บริษัท แบงค็อก เบลโว เทรดดิ้ง จำกัด");
    company.nameZh = QStringLiteral("曼谷贝尔沃贸易有限公司");
    company.nameEn = QStringLiteral("Bangkok Brelvo Trading Co., Ltd.");
    company.address = QStringLiteral("Bangkok 10110");
    company.taxId = QStringLiteral("0105561234567");
    return company;
}

// Counts the pages by counting the exact bytes "/Type /Page" plus a newline in the raw PDF. It
// gives -1 when the file cannot be opened, and the count depends on that exact spelling.
int pdfPages(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("/Type /Page\n")) : -1;
}

} // namespace

void benchStatement(BenchContext& ctx)
{
    PrintText::registerFontSubstitutes();
    // All PDFs of this section go in one temporary folder, which is removed when the function
    // returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("statement.pdf"));
    const Company company = benchCompany();

    {
        // The period runs from the 1st to from.addMonths(1).addDays(-1), the last day of that
        // month. It covers the 28 issue days of benchInvoices.
        const QDate from(2025, 3, 1);
        const QList<Invoice> invoices = benchInvoices(from);
        StatementData data;
        // `data` is assigned on every run, so after the timing it holds the last build, which the
        // writes below use.
        const double build = BenchUtil::medianMs(
            ctx.runs, [&] { data = Statement::build(company, from, from.addMonths(1).addDays(-1), invoices); });
        BenchUtil::print("statement_build_10000_lines_ms", build, 2);

        QString error;
        bool ok = true;
        // Once any run fails, `ok` stays false; `error` keeps the message that was set.
        const double write = BenchUtil::medianMs(ctx.runs, [&] { ok = Statement::writePdf(data, path, &error) && ok; });
        if (!ok)
            BenchUtil::note(QStringLiteral("statement: %1").arg(error));
        BenchUtil::print("statement_pdf_10000_lines_ms", write);
        // The page count and size come from the file that the last write left at path.
        BenchUtil::print("statement_pdf_10000_lines_pages", pdfPages(path), 0);
        BenchUtil::print("statement_pdf_10000_lines_mb", QFileInfo(path).size() / (1024.0 * 1024.0), 2);

        // The layout of one document, for comparison; it is slow, so fewer runs.
        const QString single = dir.filePath(QStringLiteral("single.pdf"));
        // Capped at three runs; `single` is overwritten by each run and then counted.
        const double one =
            BenchUtil::medianMs(std::min(ctx.runs, 3), [&] { Statement::writeSingleDocumentPdf(data, single); });
        BenchUtil::print("statement_pdf_10000_lines_one_document_ms", one);
        BenchUtil::print("statement_pdf_10000_lines_one_document_pages", pdfPages(single), 0);
    }

    {
        // The last year of the database, as the export of the main window:
        // list, load every valid invoice, build, write.
        InvoiceFilter filter;
        // One year ending at lastDay, both ends included: from is lastDay minus one year plus one
        // day.
        filter.to = ctx.lastDay;
        filter.from = ctx.lastDay.addYears(-1).addDays(1);
        QString error;
        double listMs = 0, loadMs = 0, buildMs = 0, writeMs = 0;
        qsizetype invoiceCount = 0, lines = 0, groups = 0;
        QElapsedTimer timer;
        // Each phase restarts the timer, so each phase figure covers that phase alone. The whole
        // run is also timed by medianMs for the total.
        const double total = BenchUtil::medianMs(std::min(ctx.runs, 3), [&] {
            timer.start();
            const QList<InvoiceListRow> rows = InvoiceRepo::list(ctx.db, filter, &error);
            listMs = timer.nsecsElapsed() / 1e6;
            timer.start();
            QList<Invoice> invoices;
            for (const InvoiceListRow& row : rows) {
                // Only invoices with status "normal" go into the statement, so voided ones stay
                // out. An invoice that fails to load is skipped.
                if (row.status != QLatin1String("normal"))
                    continue;
                if (std::optional<Invoice> invoice = InvoiceRepo::load(ctx.db, row.id, &error))
                    invoices << *invoice;
            }
            loadMs = timer.nsecsElapsed() / 1e6;
            timer.start();
            const StatementData data = Statement::build(company, filter.from, filter.to, invoices);
            buildMs = timer.nsecsElapsed() / 1e6;
            timer.start();
            if (!Statement::writePdf(data, path, &error))
                BenchUtil::note(QStringLiteral("year statement: %1").arg(error));
            writeMs = timer.nsecsElapsed() / 1e6;
            invoiceCount = invoices.size();
            groups = data.groups.size();
            // Reset before summing, so the count holds only this run's rows and does not add to
            // the last run.
            lines = 0;
            for (const StatementGroup& group : data.groups)
                lines += group.rows.size();
        });
        // The phases of the last run; the total is the median.
        BenchUtil::print("statement_year_export_ms", total);
        BenchUtil::print("statement_year_list_ms", listMs);
        BenchUtil::print("statement_year_load_ms", loadMs);
        BenchUtil::print("statement_year_build_ms", buildMs);
        BenchUtil::print("statement_year_write_ms", writeMs);
        BenchUtil::print("statement_year_invoices", double(invoiceCount), 0);
        BenchUtil::print("statement_year_lines", double(lines), 0);
        BenchUtil::print("statement_year_groups", double(groups), 0);
        // Counts the pages of the year statement, which replaced the 10,000-line PDF at the same
        // path.
        BenchUtil::print("statement_year_pages", pdfPages(path), 0);
    }
}
