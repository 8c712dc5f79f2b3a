#pragma once

#include "statement/statement.h"

#include <QCoreApplication>

namespace Statement {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(Statement)
};

// The fixed frame of the statement HTML and the paragraph that starts each
// section after the first on a new page.
QString htmlOpening();
QString htmlClosing();
QString htmlPageBreak();

// One buyer's section: title, period, seller and buyer, items, sums.
QString sectionHtml(const StatementData& data, const StatementGroup& group);

// The whole statement as one rich-text document, printed as Qt prints a
// document: what the per-buyer output of writePdf matches page for page.
// For the tests and the bench, which compare the two.
bool writeSingleDocumentPdf(const StatementData& data, const QString& path);

} // namespace Statement
