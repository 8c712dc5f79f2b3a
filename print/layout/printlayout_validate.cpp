/*
 * Checks a layout in a fixed order and returns the first message: the paper, then the items
 * block's six positive column widths, then whether the items table reaches into the totals block.
 */
#include "print/layout/printlayout.h"

QString PrintLayout::paperError() const
{
    // The negated comparison also rejects NaN, which plain "<= 0" would let through.
    if (!(paperWidth > 0) || !(paperHeight > 0))
        return tr("纸张尺寸必须大于 0");
    return QString();
}

QString PrintLayout::validate() const
{
    const QString paper = paperError();
    if (!paper.isEmpty())
        return paper;

    const LayoutBlock* items = block(BlockKind::Items);
    if (!items)
        return tr("模板缺少商品表");
    if (items->columns.size() != 6)
        return tr("商品表必须有 6 个列宽");
    for (double w : items->columns) {
        if (!(w > 0))
            return tr("商品表列宽必须大于 0");
    }

    const LayoutBlock* totals = block(BlockKind::Totals);
    // Overlap is judged only when both blocks exist and are enabled.
    if (!totals || !totals->enabled || !items->enabled)
        return QString();
    // Judge the table as it will be printed: a stored maxRows below 1 prints 15 rows.
    const double bottom = double(rowsPerPage()) * items->rowHeight + items->y;
    // The 1e-6 slack lets a table that ends exactly at the totals top pass.
    if (bottom > totals->y + 1e-6)
        return tr("商品区底部（%1mm）会压到金额区顶部（%2mm）")
            .arg(QString::number(bottom, 'f', 1), QString::number(totals->y, 'f', 1));
    return QString();
}
