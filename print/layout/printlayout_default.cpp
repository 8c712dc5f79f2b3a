/*
 * Builds the built-in layout: the paper and content bounds, then six blocks in BlockKind value
 * order, each placed at x and y in mm, with elements placed by row and by dx in mm. makeBlock
 * fills only the fields every block uses. The items block gets its row height, row limit and
 * columns set afterwards; the other blocks keep the struct's defaults for those.
 */
#include "print/layout/printlayout.h"

#include <utility>

namespace {

LayoutBlock makeBlock(BlockKind kind, double x, double y, double lineGap, double fontPt, double lineWidth,
                      QList<LayoutElement> elements)
{
    LayoutBlock b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.lineGap = lineGap;
    b.fontPt = fontPt;
    b.lineWidth = lineWidth;
    b.elements = std::move(elements);
    return b;
}

} // namespace

PrintLayout PrintLayout::defaultLayout()
{
    PrintLayout layout;
    layout.paperWidth = 230;
    layout.paperHeight = 270;
    layout.contentLeft = 15;
    layout.contentRight = 215;

    layout.blocks.append(makeBlock(
        BlockKind::Seller, 15, 10, 5, 9, 180,
        {{"nameThai", 0, 0}, {"nameZh", 1, 0}, {"nameEn", 2, 0}, {"address", 3, 0}, {"taxId", 4, 0}, {"phone", 5, 0}}));
    // Code and taxId share row 0, with taxId 40 mm further right; vatRate and vatAmount share row
    // 3 of the totals block the same way.
    layout.blocks.append(
        makeBlock(BlockKind::Buyer, 15, 50, 8.5, 10, 100,
                  {{"code", 0, 0}, {"taxId", 0, 40}, {"name", 1, 0}, {"address", 2, 0}, {"phone", 3, 0}}));
    layout.blocks.append(makeBlock(BlockKind::Invoice, 120, 50, 8.5, 10, 80,
                                   {{"no", 0, 0}, {"date", 1, 0}, {"terms", 2, 0}, {"due", 3, 0}}));

    // The table ends at 105 + 15 × 6 = 195 mm, above the totals block's top at 208 mm, so
    // validate() accepts this layout.
    LayoutBlock items = makeBlock(BlockKind::Items, 15, 105, 5, 10, 180, {});
    items.rowHeight = 6;
    items.maxRows = 15;
    // Six widths, the count validate() demands; together they make 190 mm.
    items.columns = {10, 80, 25, 25, 15, 35};
    layout.blocks.append(items);

    layout.blocks.append(makeBlock(BlockKind::Words, 15, 208, 7, 10, 120, {{"words", 0, 0}}));
    layout.blocks.append(makeBlock(BlockKind::Totals, 150, 208, 7, 10, 60,
                                   {{"totalAmount", 0, 0},
                                    {"discount", 1, 0},
                                    {"subTotal", 2, 0},
                                    {"vatRate", 3, 0},
                                    {"vatAmount", 3, 40},
                                    {"grandTotal", 4, 0}}));
    return layout;
}
