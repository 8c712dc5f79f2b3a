/*
 * Converts print layouts to and from the version-1 JSON stored for templates, and provides the
 * lookups and comparisons used on layouts. toJson writes a "paper" object and one object per
 * block, keyed by blockKindName. fromJson reads them back one block kind at a time and fills gaps
 * with the values of a default-built PrintLayout or LayoutBlock. Elements are stored keyed by
 * their key, so on reading they are sorted again by row, then key. rowsPerPage and pageCount
 * derive the pagination from the items block's maxRows.
 */
#include "print/layout/printlayout.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace {

// Fields at their defaults (dy 0, fontPt 0 or less, enabled) are left out, and elementFromJson
// reads a missing field as those same defaults.
QJsonObject elementToJson(const LayoutElement& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("row"), e.row);
    o.insert(QStringLiteral("dx"), e.dx);
    if (e.dy != 0)
        o.insert(QStringLiteral("dy"), e.dy);
    if (e.fontPt > 0)
        o.insert(QStringLiteral("fontPt"), e.fontPt);
    if (!e.enabled)
        o.insert(QStringLiteral("enabled"), false);
    return o;
}

QJsonObject blockToJson(const LayoutBlock& b)
{
    QJsonObject o;
    o.insert(QStringLiteral("enabled"), b.enabled);
    o.insert(QStringLiteral("x"), b.x);
    o.insert(QStringLiteral("y"), b.y);
    o.insert(QStringLiteral("lineGap"), b.lineGap);
    o.insert(QStringLiteral("fontPt"), b.fontPt);
    o.insert(QStringLiteral("lineWidth"), b.lineWidth);
    // An items block writes row height, row limit and column widths and no elements; every other
    // block writes elements and none of those.
    if (b.kind == BlockKind::Items) {
        o.insert(QStringLiteral("rowHeight"), b.rowHeight);
        o.insert(QStringLiteral("maxRows"), b.maxRows);
        QJsonArray columns;
        for (double w : b.columns)
            columns.append(w);
        o.insert(QStringLiteral("columns"), columns);
    } else {
        // A later element of the same key replaces an earlier one, as the form keys them.
        QJsonObject elements;
        for (const LayoutElement& e : b.elements)
            elements.insert(e.key, elementToJson(e));
        o.insert(QStringLiteral("elements"), elements);
    }
    return o;
}

// Values of the wrong type read as the default (QJsonValue's to* do exactly
// that; toInt also refuses fractions and numbers outside the int range).
LayoutElement elementFromJson(const QString& key, const QJsonObject& o)
{
    LayoutElement e;
    e.key = key;
    e.row = o.value(QStringLiteral("row")).toInt(0);
    e.dx = o.value(QStringLiteral("dx")).toDouble(0);
    e.dy = o.value(QStringLiteral("dy")).toDouble(0);
    e.fontPt = o.value(QStringLiteral("fontPt")).toDouble(0);
    e.enabled = o.value(QStringLiteral("enabled")).toBool(true);
    return e;
}

// A missing or mistyped field keeps the value of a default-built LayoutBlock, except enabled,
// which reads as true.
LayoutBlock blockFromJson(BlockKind kind, const QJsonObject& o)
{
    LayoutBlock b;
    b.kind = kind;
    b.enabled = o.value(QStringLiteral("enabled")).toBool(true);
    b.x = o.value(QStringLiteral("x")).toDouble(b.x);
    b.y = o.value(QStringLiteral("y")).toDouble(b.y);
    b.lineGap = o.value(QStringLiteral("lineGap")).toDouble(b.lineGap);
    b.fontPt = o.value(QStringLiteral("fontPt")).toDouble(b.fontPt);
    b.lineWidth = o.value(QStringLiteral("lineWidth")).toDouble(b.lineWidth);
    if (kind == BlockKind::Items) {
        b.rowHeight = o.value(QStringLiteral("rowHeight")).toDouble(b.rowHeight);
        b.maxRows = o.value(QStringLiteral("maxRows")).toInt(b.maxRows);
        const QJsonArray columns = o.value(QStringLiteral("columns")).toArray();
        // A width that is not a number reads as 0 and stays in the list, so the column count is
        // kept.
        for (const QJsonValue& w : columns)
            b.columns.append(w.toDouble(0));
    } else {
        const QJsonObject elements = o.value(QStringLiteral("elements")).toObject();
        // QJsonObject iterates in key order, and the stable sort then orders elements by row, with
        // ties by key. Example: b at row 1, a at row 2 and c at row 1 end up as b, c, a.
        for (auto it = elements.begin(); it != elements.end(); ++it)
            b.elements.append(elementFromJson(it.key(), it.value().toObject()));
        std::stable_sort(b.elements.begin(), b.elements.end(), [](const LayoutElement& a, const LayoutElement& c) {
            if (a.row != c.row)
                return a.row < c.row;
            return a.key < c.key;
        });
    }
    return b;
}

} // namespace

// These names are the JSON keys of the blocks; a value outside the enum gives an empty name.
QString blockKindName(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Seller:
        return QStringLiteral("seller");
    case BlockKind::Buyer:
        return QStringLiteral("buyer");
    case BlockKind::Invoice:
        return QStringLiteral("invoice");
    case BlockKind::Items:
        return QStringLiteral("items");
    case BlockKind::Words:
        return QStringLiteral("words");
    case BlockKind::Totals:
        return QStringLiteral("totals");
    }
    return QString();
}

// Only key, row and dx are set; the other fields keep their member defaults.
LayoutElement::LayoutElement(const char* latin1Key, int row, double dx)
    : key(QString::fromLatin1(latin1Key))
    , row(row)
    , dx(dx)
{
}

// dx, dy and fontPt are compared as exact doubles.
bool LayoutElement::operator==(const LayoutElement& o) const
{
    return key == o.key && row == o.row && dx == o.dx && dy == o.dy && fontPt == o.fontPt && enabled == o.enabled;
}

const LayoutElement* LayoutBlock::element(const QString& key) const
{
    for (const LayoutElement& e : elements) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

// The pointer points into `elements` and stops being valid when that list changes.
LayoutElement* LayoutBlock::element(const QString& key)
{
    for (LayoutElement& e : elements) { // non-const iteration detaches first
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

// Elements and columns are compared in order, so the same elements in a different order make two
// blocks unequal.
bool LayoutBlock::operator==(const LayoutBlock& o) const
{
    return kind == o.kind && enabled == o.enabled && x == o.x && y == o.y && lineGap == o.lineGap && fontPt == o.fontPt
        && lineWidth == o.lineWidth && elements == o.elements && rowHeight == o.rowHeight && maxRows == o.maxRows
        && columns == o.columns;
}

const LayoutBlock* PrintLayout::block(BlockKind kind) const
{
    for (const LayoutBlock& b : blocks) {
        if (b.kind == kind)
            return &b;
    }
    return nullptr;
}

LayoutBlock* PrintLayout::block(BlockKind kind)
{
    for (LayoutBlock& b : blocks) {
        if (b.kind == kind)
            return &b;
    }
    return nullptr;
}

bool PrintLayout::operator==(const PrintLayout& o) const
{
    return paperWidth == o.paperWidth && paperHeight == o.paperHeight && contentLeft == o.contentLeft
        && contentRight == o.contentRight && blocks == o.blocks;
}

// fromJson accepts only "v" 1. When two blocks share a kind, the later one replaces the earlier
// under its name.
QJsonObject PrintLayout::toJson() const
{
    QJsonObject paper;
    paper.insert(QStringLiteral("w"), paperWidth);
    paper.insert(QStringLiteral("h"), paperHeight);
    paper.insert(QStringLiteral("contentLeft"), contentLeft);
    paper.insert(QStringLiteral("contentRight"), contentRight);

    QJsonObject blockObjects;
    for (const LayoutBlock& b : blocks)
        blockObjects.insert(blockKindName(b.kind), blockToJson(b));

    QJsonObject root;
    root.insert(QStringLiteral("v"), 1);
    root.insert(QStringLiteral("paper"), paper);
    root.insert(QStringLiteral("blocks"), blockObjects);
    return root;
}

// On any failure `layout` is left as it was, because blocks are gathered in a local list and
// assigned only at the end.
bool PrintLayout::fromJson(const QJsonObject& object, PrintLayout& layout, QString* error)
{
    // A missing or non-integer "v" reads as 0 and is refused as unsupported.
    if (object.value(QStringLiteral("v")).toInt(0) != 1) {
        if (error)
            *error = PrintLayout::tr("模板版本不受支持");
        return false;
    }

    const PrintLayout defaults;
    const QJsonObject paper = object.value(QStringLiteral("paper")).toObject();
    const QJsonObject blockObjects = object.value(QStringLiteral("blocks")).toObject();

    QList<LayoutBlock> read;
    // Blocks come out in kAllBlockKinds order whatever their order in the JSON, and names that
    // match no kind are ignored.
    for (BlockKind kind : kAllBlockKinds) {
        const QString name = blockKindName(kind);
        if (blockObjects.contains(name)) {
            read.append(blockFromJson(kind, blockObjects.value(name).toObject()));
        } else if (kind == BlockKind::Words) {
            // Older templates carry no words block: print the words at the built-in place.
            read.append(*defaultLayout().block(BlockKind::Words));
        } else {
            if (error)
                *error = PrintLayout::tr("模板缺少块: %1").arg(name);
            return false;
        }
    }

    // Paper values that are missing or not numbers keep those of a default-built PrintLayout.
    layout.paperWidth = paper.value(QStringLiteral("w")).toDouble(defaults.paperWidth);
    layout.paperHeight = paper.value(QStringLiteral("h")).toDouble(defaults.paperHeight);
    layout.contentLeft = paper.value(QStringLiteral("contentLeft")).toDouble(defaults.contentLeft);
    layout.contentRight = paper.value(QStringLiteral("contentRight")).toDouble(defaults.contentRight);
    layout.blocks = read;
    return true;
}

int PrintLayout::rowsPerPage() const
{
    const LayoutBlock* items = block(BlockKind::Items);
    // Without an items block, or with maxRows below 1, a page holds 15 rows.
    return items && items->maxRows >= 1 ? items->maxRows : 15;
}

int PrintLayout::pageCount(int lineCount) const
{
    // Zero or negative counts give no pages. Otherwise, 40 lines at 15 rows give 39 / 15 + 1 = 3
    // pages, and 30 lines give 29 / 15 + 1 = 2.
    if (lineCount <= 0)
        return 0;
    // Rounded up without forming lineCount + rows, which could overflow.
    return (lineCount - 1) / rowsPerPage() + 1;
}
