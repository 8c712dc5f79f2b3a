#pragma once

#include "statement/statement.h"

#include <QCoreApplication>

class QTextDocument;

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

// Sets `html` as the content of `doc`, whose page size and fonts are set,
// with item columns as wide as they need for no number, date or column
// title to break inside a word; names, specs and remarks wrap where a word
// ends, and inside a word that is wider than its column. Where the page is
// too narrow for all that, the item table's text is made smaller; nothing
// runs past the page edge.
void setDocumentHtml(QTextDocument& doc, const QString& html);

// The whole statement as one rich-text document, printed as Qt prints a
// document: what the per-buyer output of writePdf matches page for page.
// For the tests and the bench, which compare the two.
bool writeSingleDocumentPdf(const StatementData& data, const QString& path);

} // namespace Statement
