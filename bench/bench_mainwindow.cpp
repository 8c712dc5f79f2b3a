#include "bench/benchutil.h"
#include "bench/sections.h"

#include "ui/mainwindow.h"

#include <QApplication>
#include <QDateEdit>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

// Sets the filter dates without the refresh that a date change starts.
void setRange(MainWindow& window, const QDate& from, const QDate& to)
{
    for (const auto& [name, date] : {std::pair{"fromEdit", from}, std::pair{"toEdit", to}}) {
        auto* edit = window.findChild<QDateEdit*>(QLatin1String(name));
        const QSignalBlocker blocker(edit);
        edit->setDate(date);
    }
}

} // namespace

// The main window's refresh: the list query, the table fill and the paint
// that follows it. A refresh of the range already shown (after "查询" or a
// void) differs from one that changes the range: widening to every invoice
// fills some 98,000 new rows, narrowing back to a month removes them.
void benchMainWindow(BenchContext& ctx)
{
    MainWindow window(ctx.db);
    window.show();
    QApplication::processEvents();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("table"));
    const QDate monthFrom = ctx.monthFilter.from;
    const QDate monthTo = ctx.monthFilter.to;

    const auto refresh = [&] {
        window.refreshInvoices();
        QApplication::processEvents();
    };
    // The median of `runs` refreshes of [from, to], each after one of the other range.
    const auto fromOther = [&](const QDate& from, const QDate& to, const QDate& otherFrom, const QDate& otherTo) {
        QList<double> ms;
        for (int i = 0; i < ctx.runs; ++i) {
            setRange(window, otherFrom, otherTo);
            refresh();
            setRange(window, from, to);
            ms << BenchUtil::medianMs(1, refresh);
        }
        std::sort(ms.begin(), ms.end());
        return ms.size() % 2 ? ms.at(ms.size() / 2) : (ms.at(ms.size() / 2 - 1) + ms.at(ms.size() / 2)) / 2;
    };

    setRange(window, monthFrom, monthTo);
    refresh();
    BenchUtil::print("mainwindow_refresh_month_ms", BenchUtil::medianMs(ctx.runs, refresh));
    BenchUtil::print("mainwindow_refresh_month_rows", table->rowCount(), 0);
    BenchUtil::print("mainwindow_refresh_month_from_all_ms", fromOther(monthFrom, monthTo, ctx.firstDay, ctx.lastDay));

    BenchUtil::print("mainwindow_refresh_all_from_month_ms", fromOther(ctx.firstDay, ctx.lastDay, monthFrom, monthTo));
    BenchUtil::print("mainwindow_refresh_all_rows", table->rowCount(), 0);
    BenchUtil::print("mainwindow_refresh_all_again_ms", BenchUtil::medianMs(ctx.runs, refresh));
}
