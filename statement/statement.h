#pragma once

#include "data/records.h"

#include <QDate>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QtGlobal>

#include <functional>

// One item line of a statement, with its invoice's number, date and remark.
struct StatementRow {
    QString invoiceNo;
    QDate issueDate;
    QString name;
    QString spec;
    QString unit;
    double quantity = 0;
    qint64 unitPriceCents = 0;
    qint64 discountCents = 0;
    qint64 amountCents = 0;
    qint64 taxCents = 0;
    qint64 totalCents = 0;
    QString remark;
};

// One buyer (code and name as stored) with its lines and sums. The other
// buyer fields come from the group's first invoice in input order.
struct StatementGroup {
    QString code;
    QString name;
    QString taxId;
    QString address;
    QString phone;
    QList<StatementRow> rows;
    QList<int> taxRatesBp; // distinct, in the order first met
    qint64 discountCents = 0;
    qint64 subtotalCents = 0;
    qint64 taxCents = 0;
    qint64 totalCents = 0;
};

struct StatementData {
    Company company;
    QDate from;
    QDate to;
    QList<StatementGroup> groups;
};

// How far writePdf has come: reported before each buyer's section is laid
// out, once its pages are known, and after each page.
struct StatementProgress {
    int group = 0;          // the buyer being written, from 0
    int groupPages = 0;     // its pages, 0 until they are laid out
    int groupPagesDone = 0; // of them, written
    int pagesDone = 0;      // written in all
};

// Called on the thread that runs writePdf; false stops the writing.
using StatementProgressFn = std::function<bool(const StatementProgress&)>;

// Statements: the valid invoices of a period grouped by buyer, as HTML and
// as an A4 PDF with one buyer per section, each section on a new page.
namespace Statement {

// Pure; relies on the caller for the period and filters. Invoices whose
// status is not "normal" are left out. No groups when none is left.
StatementData build(const Company& company, const QDate& from, const QDate& to, const QList<Invoice>& invoices);

// By code, then name, both as UTF-16 code units.
bool groupLessThan(const StatementGroup& a, const StatementGroup& b);

QString toHtml(const StatementData& data);

// "<td>text</td>" with the text HTML-escaped.
QString htmlCell(const QString& text);

// Left, top, right, bottom in millimetres.
QMarginsF pageMargins();

// Writes the statement to `path` (used as given), replacing a file already
// there only once the new one is whole on disk. Needs the GUI application
// object; may run on a thread of its own. Stopped by `progress`, it returns
// false without a text, and the path is as it was.
bool writePdf(const StatementData& data, const QString& path, QString* error = nullptr,
              const StatementProgressFn& progress = {});

} // namespace Statement
