#pragma once

#include "data/records.h"
#include "print/layout/printlayout.h"

#include <QSizeF>
#include <QString>

class QPrinter;

struct PrintResult {
    bool ok = false;
    QString error; // empty when ok
};

// Drives a printer the user has already chosen: the layout's paper, full
// page, no margins, a paper check, then the pages. Shows nothing itself.
namespace PrintEngine {

void setupPrinter(QPrinter* printer, const PrintLayout& layout);

// Empty when `reportedMm` is within 1 mm of the layout's paper both ways.
QString checkPaperSize(const QSizeF& reportedMm, const PrintLayout& layout);

// One page of the built-in sample invoice.
PrintResult printTestPage(const PrintLayout& layout, QPrinter* printer, double offsetXmm, double offsetYmm);

PrintResult printInvoice(const PrintLayout& layout, QPrinter* printer, const Invoice& invoice, const Company& company,
                         double offsetXmm, double offsetYmm);

} // namespace PrintEngine
