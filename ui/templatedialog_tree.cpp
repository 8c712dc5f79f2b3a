/*
 * Edits the blocks and elements of the template being designed. rebuildTree fills a two-level tree
 * from layout.blocks: a top item per block and a child per element, each tagged with its block
 * index in Qt::UserRole and, for elements, the element key in Qt::UserRole + 1. A checkbox change
 * toggles `enabled` on the matching block or element. rebuildProperties turns the current item
 * into rows of spin boxes, each bound to a setter closure that finds its field again by index and
 * key whenever it fires. Every edit sets `dirty` and redraws the preview, while `loading` keeps
 * the tree's own rebuild from counting as an edit.
 */
#include "ui/templatedialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// The tree caption of a block kind; a kind the switch does not name gets an empty caption.
QString blockLabel(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Seller:
        return TemplateDialog::tr("我方企业 (行 1)");
    case BlockKind::Buyer:
        return TemplateDialog::tr("客户信息 (行 2 左)");
    case BlockKind::Invoice:
        return TemplateDialog::tr("发票信息 (行 2 右)");
    case BlockKind::Items:
        return TemplateDialog::tr("商品明细 (行 3)");
    case BlockKind::Words:
        return TemplateDialog::tr("金额大写 (行 4)");
    case BlockKind::Totals:
        return TemplateDialog::tr("金额区 (行 5)");
    }
    return QString();
}

// One table row: a block kind, an element key and its label, left untranslated here and marked for
// the TemplateDialog translation context so that tr() can translate it at lookup.
struct ElementLabel {
    BlockKind kind;
    const char* key;
    const char* label;
};

// A key has its label only in the kinds listed with it.
const ElementLabel kElementLabels[] = {
    {BlockKind::Seller, "nameThai", QT_TRANSLATE_NOOP("TemplateDialog", "泰文名")},
    {BlockKind::Seller, "nameZh", QT_TRANSLATE_NOOP("TemplateDialog", "中文名")},
    {BlockKind::Seller, "nameEn", QT_TRANSLATE_NOOP("TemplateDialog", "英文名")},
    {BlockKind::Seller, "address", QT_TRANSLATE_NOOP("TemplateDialog", "地址")},
    {BlockKind::Seller, "taxId", QT_TRANSLATE_NOOP("TemplateDialog", "税号")},
    {BlockKind::Seller, "phone", QT_TRANSLATE_NOOP("TemplateDialog", "电话")},
    {BlockKind::Buyer, "code", QT_TRANSLATE_NOOP("TemplateDialog", "客户号")},
    {BlockKind::Buyer, "taxId", QT_TRANSLATE_NOOP("TemplateDialog", "税号")},
    {BlockKind::Buyer, "name", QT_TRANSLATE_NOOP("TemplateDialog", "客户名")},
    {BlockKind::Buyer, "address", QT_TRANSLATE_NOOP("TemplateDialog", "地址")},
    {BlockKind::Buyer, "phone", QT_TRANSLATE_NOOP("TemplateDialog", "电话")},
    {BlockKind::Invoice, "no", QT_TRANSLATE_NOOP("TemplateDialog", "发票号")},
    {BlockKind::Invoice, "date", QT_TRANSLATE_NOOP("TemplateDialog", "开票日期")},
    {BlockKind::Invoice, "terms", QT_TRANSLATE_NOOP("TemplateDialog", "付款条件")},
    {BlockKind::Invoice, "due", QT_TRANSLATE_NOOP("TemplateDialog", "付款到期日")},
    {BlockKind::Words, "words", QT_TRANSLATE_NOOP("TemplateDialog", "金额大写")},
    {BlockKind::Totals, "totalAmount", QT_TRANSLATE_NOOP("TemplateDialog", "商品合计")},
    {BlockKind::Totals, "discount", QT_TRANSLATE_NOOP("TemplateDialog", "折扣")},
    {BlockKind::Totals, "subTotal", QT_TRANSLATE_NOOP("TemplateDialog", "折后小计")},
    {BlockKind::Totals, "vatRate", QT_TRANSLATE_NOOP("TemplateDialog", "税率")},
    {BlockKind::Totals, "vatAmount", QT_TRANSLATE_NOOP("TemplateDialog", "税额")},
    {BlockKind::Totals, "grandTotal", QT_TRANSLATE_NOOP("TemplateDialog", "总计")},
};

// The translated label, or the key itself (untranslated) when its kind has none.
QString elementLabel(BlockKind kind, const QString& key)
{
    // Both kind and key must match: "taxId" under Buyer finds the Buyer row, while "words" under
    // Seller finds none and falls back to the raw key.
    for (const ElementLabel& entry : kElementLabels) {
        if (entry.kind == kind && key == QLatin1String(entry.key))
            return TemplateDialog::tr(entry.label);
    }
    return key;
}

Qt::CheckState checkState(bool enabled)
{
    return enabled ? Qt::Checked : Qt::Unchecked;
}

} // namespace

void TemplateDialog::rebuildTree()
{
    // Set first because setCheckState on items already in the tree emits itemChanged, which
    // onTreeItemChanged would otherwise take as a user edit.
    loading = true;
    blockTree->clear();
    for (int i = 0; i < layout.blocks.size(); ++i) {
        const LayoutBlock& block = layout.blocks.at(i);
        auto* top = new QTreeWidgetItem(blockTree, {blockLabel(block.kind)});
        top->setFlags(top->flags() | Qt::ItemIsUserCheckable);
        top->setCheckState(0, checkState(block.enabled));
        // Top items carry only the block index; the missing UserRole + 1 key is how
        // onTreeItemChanged and rebuildProperties tell a block from an element.
        top->setData(0, Qt::UserRole, i);
        for (const LayoutElement& element : block.elements) {
            auto* child = new QTreeWidgetItem(top, {elementLabel(block.kind, element.key)});
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            child->setCheckState(0, checkState(element.enabled));
            child->setData(0, Qt::UserRole, i);
            child->setData(0, Qt::UserRole + 1, element.key);
        }
    }
    blockTree->expandAll();
    // The first block becomes current after each rebuild; an empty layout leaves no current item
    // and so an empty property form.
    if (blockTree->topLevelItemCount() > 0)
        blockTree->setCurrentItem(blockTree->topLevelItem(0));
    loading = false;
}

void TemplateDialog::onTreeItemChanged(QTreeWidgetItem* item, int column)
{
    // Only column 0 holds the checkbox, and changes made while the tree is rebuilt are not edits.
    if (column != 0 || loading)
        return;
    // The index goes through blockAt, so an item whose block no longer exists changes nothing.
    LayoutBlock* block = blockAt(item->data(0, Qt::UserRole).toInt());
    if (!block)
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    const QString key = item->data(0, Qt::UserRole + 1).toString();
    if (!key.isEmpty()) {
        LayoutElement* element = block->element(key);
        // A key the block no longer holds is ignored; nothing is marked dirty.
        if (!element)
            return;
        element->enabled = checked;
    } else {
        block->enabled = checked;
    }
    dirty = true;
    refreshPreview();
}

void TemplateDialog::rebuildProperties()
{
    // Deletes the row labels and spin boxes with their rows.
    while (propertyForm->rowCount() > 0)
        propertyForm->removeRow(0);

    const QTreeWidgetItem* item = blockTree->currentItem();
    if (!item)
        return;
    bool ok = false;
    // An item without a valid block index leaves the form empty.
    const int index = item->data(0, Qt::UserRole).toInt(&ok);
    if (!ok || index < 0 || index >= layout.blocks.size())
        return;
    // A copy: the rows read their first values from it and keep nothing of it.
    const LayoutBlock block = layout.blocks.at(index);
    const QString key = item->data(0, Qt::UserRole + 1).toString();

    // The tab chain for the new rows starts from the paper height spin box.
    QWidget* previous = paperHeightSpin;
    if (!key.isEmpty()) {
        const LayoutElement* element = block.element(key);
        if (!element)
            return;
        // Element rows allow row 0 to 20, offsets of -200 to 200 mm and font sizes down to 0,
        // unlike the block font row, which starts at 4.
        addIntRow(tr("所在行"), element->row, 0, 20, elementRowSetter(index, key));
        addDoubleRow(tr("横向偏移 (mm)"), element->dx, -200, 200, elementSetter(index, key, &LayoutElement::dx));
        addDoubleRow(tr("纵向偏移 (mm)"), element->dy, -200, 200, elementSetter(index, key, &LayoutElement::dy));
        addDoubleRow(tr("字号 (pt)"), element->fontPt, 0, 30, elementSetter(index, key, &LayoutElement::fontPt));
    } else {
        addDoubleRow(tr("X (mm)"), block.x, 0, 400, blockSetter(index, &LayoutBlock::x));
        addDoubleRow(tr("Y (mm)"), block.y, 0, 400, blockSetter(index, &LayoutBlock::y));
        // Both kinds show a row captioned "行距", but it edits rowHeight (at least 1) for the Items
        // block and lineGap (at least 0) for every other kind, which also gets a line width of 5
        // to 300 mm.
        if (block.kind == BlockKind::Items) {
            addDoubleRow(tr("行距 (mm)"), block.rowHeight, 1, 100, blockSetter(index, &LayoutBlock::rowHeight));
        } else {
            addDoubleRow(tr("行距 (mm)"), block.lineGap, 0, 100, blockSetter(index, &LayoutBlock::lineGap));
            addDoubleRow(tr("线宽 (mm)"), block.lineWidth, 5, 300, blockSetter(index, &LayoutBlock::lineWidth));
        }
        addDoubleRow(tr("字号 (pt)"), block.fontPt, 4, 30, blockSetter(index, &LayoutBlock::fontPt));
        // One row per column width, numbered from 1: three columns give rows "列宽 1" to "列宽 3",
        // bound to columns 0 to 2.
        for (int c = 0; c < block.columns.size(); ++c)
            addDoubleRow(tr("列宽 %1 (mm)").arg(c + 1), block.columns.at(c), 1, 200, columnSetter(index, c));
    }

    // A longer form takes height from the tree once the layout has settled;
    // the item it belongs to stays in sight.
    QMetaObject::invokeMethod(
        blockTree, [tree = blockTree] { tree->scrollToItem(tree->currentItem()); }, Qt::QueuedConnection);

    // New rows join the end of the focus chain: Tab reaches them right after
    // the paper size instead of after "关闭".
    for (int row = 0; row < propertyForm->rowCount(); ++row) {
        // Only rows with a field widget join the tab chain.
        if (QLayoutItem* field = propertyForm->itemAt(row, QFormLayout::FieldRole)) {
            setTabOrder(previous, field->widget());
            previous = field->widget();
        }
    }
}

void TemplateDialog::addDoubleRow(const QString& label, double value, double minimum, double maximum,
                                  const DoubleSetter& setter)
{
    auto* spin = new QDoubleSpinBox;
    // setValue keeps the value inside this range, so a stored value outside it shows clamped while
    // the layout keeps its own value until the spin box is changed.
    spin->setRange(minimum, maximum);
    spin->setDecimals(1);
    spin->setSingleStep(0.1);
    spin->setValue(value);
    // Only now: the first value shown is no edit.
    connect(spin, &QDoubleSpinBox::valueChanged, this,
            [this, setter](double changed) { onDoublePropertyChanged(setter, changed); });
    // rowLabel gives the shared label width; as the buddy, the spin box takes focus from the
    // caption's shortcut.
    QLabel* caption = rowLabel(label, propertyForm->parentWidget());
    caption->setBuddy(spin);
    propertyForm->addRow(caption, spin);
}

void TemplateDialog::addIntRow(const QString& label, int value, int minimum, int maximum, const IntSetter& setter)
{
    // The integer counterpart of addDoubleRow, used for an element's row number.
    auto* spin = new QSpinBox;
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    connect(spin, &QSpinBox::valueChanged, this, [this, setter](int changed) { onIntPropertyChanged(setter, changed); });
    QLabel* caption = rowLabel(label, propertyForm->parentWidget());
    caption->setBuddy(spin);
    propertyForm->addRow(caption, spin);
}

void TemplateDialog::onDoublePropertyChanged(const DoubleSetter& setter, double value)
{
    // The layout is written before refreshPreview runs, so the preview always draws the new value.
    setter(value);
    dirty = true;
    refreshPreview();
}

void TemplateDialog::onIntPropertyChanged(const IntSetter& setter, int value)
{
    setter(value);
    dirty = true;
    refreshPreview();
}

// Non-const access detaches `layout`'s block list from the preview's copy
// before anything is written. Null for an index that no longer exists.
LayoutBlock* TemplateDialog::blockAt(int index)
{
    // Blocks are addressed by position, so any index outside the current block list yields null
    // rather than a stale pointer.
    if (index < 0 || index >= layout.blocks.size())
        return nullptr;
    return &layout.blocks[index];
}

TemplateDialog::DoubleSetter TemplateDialog::blockSetter(int index, double LayoutBlock::*field)
{
    // Captures the index and the member pointer, never a block pointer: blockSetter(2,
    // &LayoutBlock::x) writes layout.blocks[2].x anew on each call.
    return [this, index, field](double value) {
        if (LayoutBlock* block = blockAt(index))
            block->*field = value;
    };
}

TemplateDialog::DoubleSetter TemplateDialog::columnSetter(int index, int column)
{
    // The column bound is checked on each call too, since the block's column list may have become
    // shorter since the row was built.
    return [this, index, column](double value) {
        LayoutBlock* block = blockAt(index);
        if (block && column >= 0 && column < block->columns.size())
            block->columns[column] = value;
    };
}

TemplateDialog::DoubleSetter TemplateDialog::elementSetter(int index, const QString& key,
                                                           double LayoutElement::*field)
{
    // The key is captured by value, so the element is found again by key each time, and a block
    // that lost it is left unchanged.
    return [this, index, key, field](double value) {
        LayoutBlock* block = blockAt(index);
        if (LayoutElement* element = block ? block->element(key) : nullptr)
            element->*field = value;
    };
}

TemplateDialog::IntSetter TemplateDialog::elementRowSetter(int index, const QString& key)
{
    // Same lookup as elementSetter, writing the integer row field.
    return [this, index, key](int value) {
        LayoutBlock* block = blockAt(index);
        if (LayoutElement* element = block ? block->element(key) : nullptr)
            element->row = value;
    };
}
