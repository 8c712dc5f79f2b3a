#include "statement/statement_p.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QtMath>

#include <limits>
#include <numeric>
#include <utility>

namespace {

// A table set 100 % wide comes out up to about a unit wider than the page
// through the engine's rounding; anything beyond runs past the edge.
constexpr qreal kRounding = 2;

QList<QTextTable*> tablesOf(const QTextDocument& doc)
{
    QList<QTextTable*> tables;
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables << table;
    }
    return tables;
}

bool fitsPage(const QTextDocument& doc, QTextTable* table)
{
    // Tables start at the left edge; the rectangle's left is that of the
    // first cell's text.
    return doc.documentLayout()->frameBoundingRect(table).width() <= doc.pageSize().width() + kRounding;
}

template <typename Visit>
void forEachBlock(const QTextTableCell& cell, Visit visit)
{
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (block.isValid())
            visit(block);
    }
}

template <typename Visit>
void forEachCell(QTextTable* table, Visit visit)
{
    for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() == r && cell.column() == c)
                visit(cell);
        }
    }
}

bool hasWholeCells(QTextTable* table)
{
    bool whole = false;
    forEachCell(table, [&](const QTextTableCell& cell) {
        forEachBlock(cell, [&](const QTextBlock& block) { whole = whole || block.blockFormat().nonBreakableLines(); });
    });
    return whole;
}

bool isHan(QChar c)
{
    return c.script() == QChar::Script_Han;
}

// Widths of texts on one line as the engine lays them out, with the
// overhang of a last letter (bold "t") that it counts when it fits a line
// and a font's own metrics leave out; remembered per character format, as
// statements repeat their dates, names and amounts.
class TextWidths {
public:
    qreal of(const QTextFragment& fragment, const QString& text)
    {
        const auto key = std::make_pair(fragment.charFormatIndex(), text);
        const auto found = widths.constFind(key);
        if (found != widths.cend())
            return *found;
        QTextLayout layout(text, fragment.charFormat().font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(std::numeric_limits<int>::max());
        layout.endLayout();
        const qreal width = line.naturalTextWidth();
        widths.insert(key, width);
        return width;
    }

private:
    QHash<std::pair<int, QString>, qreal> widths;
};

// Whether a word ends between text[at - 1] and text[at], where the engine
// may end a line: at spaces, at the word ends it finds in Thai, and between
// any two Han characters, but for the words of a column title ("数量").
// Han characters with the digits, letters or signs next to them ("500张/包")
// are one word, though the engine may break there too.
bool wordEnds(const QString& text, qsizetype at, bool title)
{
    const QChar before = text.at(at - 1);
    const QChar after = text.at(at);
    if (before.isSpace() || after.isSpace() || (!isHan(before) && !isHan(after)))
        return true;
    return !title && isHan(before) && isHan(after);
}

// The widest word of a fragment's text.
qreal widestPiece(const QTextFragment& fragment, bool title, TextWidths& widths)
{
    const QString text = fragment.text();
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary()) {
        if (wordEnds(text, at, title))
            ends << at;
    }
    ends << text.size();
    qreal widest = 0;
    qsizetype from = 0;
    for (qsizetype end : ends) {
        const QString piece = text.mid(from, end - from).trimmed();
        from = end;
        if (!piece.isEmpty())
            widest = qMax(widest, widths.of(fragment, piece));
    }
    return widest;
}

// Widths a column asks for, the cell padding included: what it needs to
// keep its title words and whole cells on their lines, what its longest
// word takes and what its longest text takes on one line. Whole units: the
// engine rounds each column and carries the error to the next one, which
// would take a fraction from a column that needs it.
struct ColumnWidths {
    QList<int> needed;
    QList<int> words;
    QList<int> natural;
};

// What the engine adds to a cell's text width: padding on both sides and,
// with collapsed borders, half the grid line on each.
qreal cellPadding(const QTextTableFormat& format)
{
    return 2 * format.cellPadding() + (format.borderCollapse() ? format.border() : 0);
}

ColumnWidths measureColumns(QTextTable* table)
{
    const qreal padding = cellPadding(table->format());
    const int columns = table->columns();
    QList<qreal> needed(columns, 0);
    QList<qreal> words(columns, 0);
    QList<qreal> natural(columns, 0);
    TextWidths textWidths;
    forEachCell(table, [&](const QTextTableCell& cell) {
        if (cell.columnSpan() != 1)
            return; // a spanning label has the room of all its columns
        const int c = cell.column();
        // The first row holds the column titles.
        const bool title = cell.row() == 0;
        forEachBlock(cell, [&](const QTextBlock& block) {
            qreal line = 0;
            qreal piece = 0;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                line += textWidths.of(fragment, fragment.text());
                piece = qMax(piece, widestPiece(fragment, title, textWidths));
            }
            if (block.blockFormat().nonBreakableLines())
                needed[c] = qMax(needed.at(c), line);
            else if (title)
                needed[c] = qMax(needed.at(c), piece);
            else
                words[c] = qMax(words.at(c), piece);
            natural[c] = qMax(natural.at(c), line);
        });
    });
    ColumnWidths widths;
    for (int c = 0; c < columns; ++c) {
        widths.needed << qCeil(needed.at(c) + padding);
        widths.words << qMax(widths.needed.at(c), qCeil(words.at(c) + padding));
        widths.natural << qMax(widths.words.at(c), qCeil(natural.at(c) + padding));
    }
    return widths;
}

// The width the engine shares out among the columns of a full-width table.
qreal columnsWidth(QTextTable* table, qreal pageWidth)
{
    const QTextTableFormat format = table->format();
    return pageWidth - 2 * (format.border() + format.padding()) - format.leftMargin() - format.rightMargin()
        - (format.borderCollapse() ? 2 * format.border() : 0);
}

// Raises each width towards its target by equal shares of `room`, as the
// engine shares out the width of columns that have none set; returns what
// is left.
int shareOut(QList<int>& widths, const QList<int>& targets, int room)
{
    for (;;) {
        QList<int> open;
        for (int i = 0; i < widths.size(); ++i) {
            if (targets.at(i) > widths.at(i))
                open << i;
        }
        if (open.isEmpty() || room <= 0)
            return room;
        const int each = qMax(1, room / int(open.size()));
        for (int i : open) {
            const int step = qMin(qMin(each, targets.at(i) - widths.at(i)), room);
            widths[i] += step;
            room -= step;
        }
    }
}

// Column widths for a table, and by how much its text would have to shrink
// for what the columns need, and for their longest words, to fit the page
// (1 or more: it fits).
struct ColumnPlan {
    qreal neededFit = 1;
    qreal wordsFit = 1;
    QList<QTextLength> widths; // when what is needed fits
};

qreal fitFactor(qreal available, qreal padding, const QList<int>& widths)
{
    const qreal total = std::accumulate(widths.cbegin(), widths.cend(), 0);
    // The padding stays as it is when the text shrinks.
    return total > available ? (available - padding) / (total - padding) : 1;
}

// Gives every column what it needs, then shares the rest out first towards
// the longest words, then towards the longest texts.
ColumnPlan planColumns(QTextTable* table, qreal pageWidth)
{
    const ColumnWidths asked = measureColumns(table);
    const qreal available = columnsWidth(table, pageWidth);
    const int columns = table->columns();
    const qreal padding = columns * cellPadding(table->format());
    ColumnPlan plan;
    plan.neededFit = fitFactor(available, padding, asked.needed);
    plan.wordsFit = fitFactor(available, padding, asked.words);
    if (plan.neededFit < 1)
        return plan;
    QList<int> widths = asked.needed;
    int room = qFloor(available) - std::accumulate(widths.cbegin(), widths.cend(), 0);
    room = shareOut(widths, asked.words, room);
    room = shareOut(widths, asked.natural, room);
    // What is left goes to every column alike, the last one also taking the
    // fraction of a unit.
    qreal left = available;
    for (int c = 0; c < columns; ++c) {
        const qreal width = c + 1 < columns ? widths.at(c) + room / columns : left;
        left -= width;
        plan.widths << QTextLength(QTextLength::PercentageLength, 100 * width / available);
    }
    return plan;
}

void setColumnWidths(QTextTable* table, const QList<QTextLength>& widths)
{
    QTextTableFormat format = table->format();
    format.setColumnWidthConstraints(widths);
    table->setFormat(format);
}

QTextCursor wholeTable(QTextTable* table)
{
    QTextCursor cursor = table->cellAt(0, 0).firstCursorPosition();
    cursor.setPosition(table->cellAt(table->rows() - 1, table->columns() - 1).lastCursorPosition().position(),
                       QTextCursor::KeepAnchor);
    return cursor;
}

qreal pointSizeOf(QTextTable* table)
{
    const QTextCharFormat format = table->cellAt(0, 0).firstCursorPosition().charFormat();
    return format.fontPointSize() > 0 ? format.fontPointSize() : table->document()->defaultFont().pointSizeF();
}

void setPointSize(QTextTable* table, qreal size)
{
    QTextCharFormat format;
    format.setFontPointSize(size);
    wholeTable(table).mergeCharFormat(format);
}

// The last resort for numbers too wide for the page together: every cell
// may break, so that nothing is cut off at the page edge.
void letEveryCellWrap(QTextTable* table)
{
    QTextCursor cursor(table->document());
    cursor.beginEditBlock();
    forEachCell(table, [&](const QTextTableCell& cell) {
        forEachBlock(cell, [&](const QTextBlock& block) {
            QTextBlockFormat format = block.blockFormat();
            if (!format.nonBreakableLines())
                return;
            format.setNonBreakableLines(false);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        });
    });
    cursor.endEditBlock();
    setColumnWidths(table, {});
}

// Column widths that keep numbers, dates and title words whole, and the
// words of names, specs and remarks where the page allows. Where it does
// not (long words, amounts in the billions), the table's text is made
// smaller: by up to a fifth for words, and to half for what must stay whole.
// Only below that may everything wrap.
void fitColumns(QTextTable* table, qreal pageWidth)
{
    // Sizes in quarter points.
    const qreal wordsFloor = qCeil(pointSizeOf(table) * 0.8 * 4) / 4.0;
    const qreal neededFloor = qCeil(pointSizeOf(table) * 0.5 * 4) / 4.0;
    for (;;) {
        const ColumnPlan plan = planColumns(table, pageWidth);
        const qreal size = pointSizeOf(table);
        const bool wordsDone = plan.wordsFit >= 1 || size <= wordsFloor;
        if (plan.neededFit >= 1 && wordsDone) {
            setColumnWidths(table, plan.widths);
            return;
        }
        qreal target = size * plan.neededFit;
        if (!wordsDone)
            target = qMin(target, qMax(wordsFloor, size * plan.wordsFit));
        // Always smaller: widths do not scale exactly with the size.
        const qreal smaller = qMin(size - 0.25, qFloor(qMax(target, neededFloor) * 4) / 4.0);
        if (smaller < neededFloor)
            break;
        setPointSize(table, smaller);
    }
    letEveryCellWrap(table);
}

} // namespace

namespace Statement {

void setDocumentHtml(QTextDocument& doc, const QString& html)
{
    doc.setHtml(html);
    const qreal pageWidth = doc.pageSize().width();
    for (QTextTable* table : tablesOf(doc)) {
        if (hasWholeCells(table))
            fitColumns(table, pageWidth);
    }
    // Measured widths are the engine's to a fraction of a unit; should they
    // ever fall short, nothing may still run past the edge.
    doc.documentLayout()->documentSize();
    for (QTextTable* table : tablesOf(doc)) {
        if (!fitsPage(doc, table)) {
            letEveryCellWrap(table);
        }
    }
}

} // namespace Statement
