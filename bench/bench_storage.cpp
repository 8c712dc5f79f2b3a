/*
 * Times saving, loading and listing invoices on the bench database and prints the median of each.
 * The saves add new invoices to ctx.db, so the loads and lists after them run on a slightly larger
 * database. The loads and lists share one error string, which is reported once at the end.
 */
#include "bench/benchutil.h"
#include "bench/sections.h"

#include "data/invoicerepo.h"

// Saving (with the file's sync), loading and listing invoices.
void benchStorage(BenchContext& ctx)
{
    QString error;

    // Each save is its own immediate transaction on the real file.
    const int saves = std::max(20, ctx.runs * 4);
    int failed = 0;
    // At least 20 saves, or four per run: 5 runs give 20 saves, 10 runs give 40.
    const double create = BenchUtil::medianMs(saves, [&] {
        Invoice inv;
        inv.issueDate = ctx.lastDay;
        inv.dueDate = ctx.lastDay.addDays(30);
        inv.buyerName = QStringLiteral("Bench Buyer Co., Ltd.");
        inv.buyerCode = QStringLiteral("B001");
        for (int l = 0; l < 3; ++l) {
            InvoiceItem item;
            item.name = QStringLiteral("Bench item %1").arg(l + 1);
            item.quantity = l + 1;
            item.unitPriceCents = 12345;
            inv.items << item;
        }
        // A failed save is counted, not treated as fatal, so the timing goes on.
        if (!InvoiceRepo::create(ctx.db, inv).ok)
            ++failed;
    });
    if (failed)
        BenchUtil::note(QStringLiteral("%1 saves failed").arg(failed));
    BenchUtil::print("invoice_create_ms", create, 2);

    // Different invoices across the whole file.
    const int loads = 50;
    int next = 0;
    const double load = BenchUtil::medianMs(loads, [&] {
        // Ids are spread evenly across the built invoices. With 100,000 invoices and 50 loads,
        // next = 0..49 gives ids 1, 2001, ..., 98001.
        const qint64 id = 1 + qint64(next++) * ctx.invoices / loads;
        if (!InvoiceRepo::load(ctx.db, id, &error))
            ++failed;
    });
    BenchUtil::print("invoice_load_ms", load, 3);

    qsizetype rows = 0;
    // The month filter from main covers one full month.
    const double month = BenchUtil::medianMs(ctx.runs, [&] { rows = InvoiceRepo::list(ctx.db, ctx.monthFilter, &error).size(); });
    BenchUtil::print("invoice_list_month_ms", month);
    BenchUtil::print("invoice_list_month_rows", double(rows), 0);

    // An empty filter lists every invoice, including those the saves above added.
    const double all = BenchUtil::medianMs(ctx.runs, [&] { rows = InvoiceRepo::list(ctx.db, {}, &error).size(); });
    BenchUtil::print("invoice_list_all_ms", all);
    BenchUtil::print("invoice_list_all_rows", double(rows), 0);

    if (!error.isEmpty())
        BenchUtil::note(QStringLiteral("storage: %1").arg(error));
}
