#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>

// What a block of a print layout shows. Stored as an int; the JSON name comes
// from blockKindName.
enum class BlockKind : int {
    Seller = 0,
    Buyer = 1,
    Invoice = 2,
    Items = 3,
    Words = 4,
    Totals = 5,
};

// The six kinds in value order. A constant array, so it is usable from any
// static initialiser in any file.
inline constexpr std::array<BlockKind, 6> kAllBlockKinds = {
    BlockKind::Seller, BlockKind::Buyer, BlockKind::Invoice, BlockKind::Items, BlockKind::Words, BlockKind::Totals,
};

// "seller", "buyer", "invoice", "items", "words", "totals"; empty for any other value.
QString blockKindName(BlockKind kind);

// One positioned field of a block. Sizes in mm, font size in pt.
struct LayoutElement {
    QString key;
    int row = 0;
    double dx = 0;
    double dy = 0;
    double fontPt = 0; // not above 0: the block's size
    bool enabled = true;

    LayoutElement() = default;
    LayoutElement(const char* latin1Key, int row, double dx);

    bool operator==(const LayoutElement& other) const;
    bool operator!=(const LayoutElement& other) const { return !(*this == other); }
};

struct LayoutBlock {
    BlockKind kind = BlockKind::Seller;
    bool enabled = true;
    double x = 0;
    double y = 0;
    double lineGap = 5;
    double fontPt = 10;
    double lineWidth = 180;
    QList<LayoutElement> elements; // not used by the items block
    // Items block only.
    double rowHeight = 6;
    int maxRows = 15;
    QList<double> columns;

    // First element whose key equals `key` exactly, or null. The non-const form
    // detaches the list, so the element may be changed in place.
    const LayoutElement* element(const QString& key) const;
    LayoutElement* element(const QString& key);

    bool operator==(const LayoutBlock& other) const;
    bool operator!=(const LayoutBlock& other) const { return !(*this == other); }
};

// A print template's content: paper size in mm and its blocks, drawn in list order.
struct PrintLayout {
    Q_DECLARE_TR_FUNCTIONS(PrintLayout)

public:
    double paperWidth = 230;
    double paperHeight = 270;
    double contentLeft = 15;
    double contentRight = 215;
    QList<LayoutBlock> blocks;

    // First block of that kind, or null. The non-const form detaches the list.
    const LayoutBlock* block(BlockKind kind) const;
    LayoutBlock* block(BlockKind kind);

    // {"v": 1, "paper": {...}, "blocks": {...}}
    QJsonObject toJson() const;
    // Fills `layout` as a whole on success; on failure leaves it untouched and
    // sets `error` (when given).
    static bool fromJson(const QJsonObject& object, PrintLayout& layout, QString* error = nullptr);

    // The built-in 230 x 270 mm layout, built fresh on every call.
    static PrintLayout defaultLayout();

    // The first problem that forbids saving this layout, or empty.
    QString validate() const;
    // The part of validate() that forbids printing too: a paper width or
    // height that is not a number above 0. Empty when the paper is usable.
    QString paperError() const;

    // Item rows per page as the renderer uses them: maxRows of the first items
    // block, 15 when there is none or it is below 1.
    int rowsPerPage() const;
    // Pages needed for `lineCount` item lines; 0 for none.
    int pageCount(int lineCount) const;

    bool operator==(const PrintLayout& other) const;
    bool operator!=(const PrintLayout& other) const { return !(*this == other); }
};
