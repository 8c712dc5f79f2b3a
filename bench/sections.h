#pragma once

#include "data/records.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// What every section gets: the bench database, open as connection "inv".
struct BenchContext {
    QSqlDatabase db;
    QString dbPath;
    int invoices = 0;         // invoices the database was built with
    QDate firstDay;           // issue date of the oldest one
    QDate lastDay;            // and of the newest one
    InvoiceFilter monthFilter; // one full month of the data
    int runs = 5;             // runs per figure; the median is printed
};

// One function per section, each in its own file; main calls them in order.
// A section prints its figures with BenchUtil::print.
void benchStorage(BenchContext& ctx);
void benchBackup(BenchContext& ctx);
void benchPrint(BenchContext& ctx);
void benchMainWindow(BenchContext& ctx);
void benchStatement(BenchContext& ctx);
