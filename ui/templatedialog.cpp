/*
 * Edits print templates: stored templates listed on the left, a block tree with a property form in
 * the middle, a live preview on the right, and printer calibration offsets with a test print along
 * the bottom. One layout is held in memory at a time with its id (0 for the built-in layout), its
 * name and a dirty flag; loadTemplate and showBuiltInLayout replace it and refresh the paper
 * spins, tree, properties, preview and buttons in that order. The `loading` flag makes the list
 * and paper-size handlers ignore changes made by code rather than the user. Each store, rename or
 * delete goes through TemplateRepo and ends in reloadList, which rebuilds the list and loads the
 * chosen row back from the database.
 */
#include "ui/templatedialog.h"

#include "app/appsettings.h"
#include "app/paths.h"
#include "data/templaterepo.h"
#include "print/printengine.h"
#include "ui/dialogparts_p.h"
#include "ui/layoutpreviewwidget.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using DialogParts::named;
using DialogParts::pushButton;

// One decimal matches the 0.1 mm step of the offset spins and the 0.5 mm step of the paper spins;
// range and step come from the caller.
QDoubleSpinBox* spinBox(QWidget* parent, const char* name, double minimum, double maximum, double step)
{
    auto* spin = named(new QDoubleSpinBox(parent), name);
    spin->setRange(minimum, maximum);
    spin->setDecimals(1);
    spin->setSingleStep(step);
    return spin;
}

// The id sits in Qt::UserRole and the bare name in UserRole + 1, because the visible text may
// carry a star; a row without id data yields 0.
qint64 rowId(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toLongLong();
}

} // namespace

TemplateDialog::TemplateDialog(QSqlDatabase database, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("打印模板"));
    buildWindow();

    // Before any handler is connected, so that filling them is no edit.
    AppSettings settings(configFilePath());
    settings.load();
    offsetXSpin->setValue(settings.printerOffsetXmm);
    offsetYSpin->setValue(settings.printerOffsetYmm);

    connect(templateList, &QListWidget::currentItemChanged, this, &TemplateDialog::onTemplateSelected);
    connect(blockTree, &QTreeWidget::currentItemChanged, this, [this] { rebuildProperties(); });
    connect(blockTree, &QTreeWidget::itemChanged, this, &TemplateDialog::onTreeItemChanged);
    connect(paperWidthSpin, &QDoubleSpinBox::valueChanged, this, &TemplateDialog::onPaperWidthChanged);
    connect(paperHeightSpin, &QDoubleSpinBox::valueChanged, this, &TemplateDialog::onPaperHeightChanged);
    connect(offsetXSpin, &QDoubleSpinBox::valueChanged, this, &TemplateDialog::onOffsetXChanged);
    connect(offsetYSpin, &QDoubleSpinBox::valueChanged, this, &TemplateDialog::onOffsetYChanged);

    // The built-in layout stands until a template loads, so that a default
    // template that cannot be read leaves a usable page on display.
    showBuiltInLayout();
    // With no default template to be had, reloadList(0) makes no row current and the built-in
    // layout stays on display.
    const std::optional<TemplateInfo> fallback = TemplateRepo::ensureDefault(db);
    reloadList(fallback ? fallback->id : 0);

    // A preferred size that fitToScreen shrinks on a smaller screen; showEvent fits again once the
    // real frame is known.
    resize(1240, 840);
    fitToScreen();
}

void TemplateDialog::buildWindow()
{
    templateList = named(new QListWidget(this), "templateList");
    templateList->setMinimumWidth(210);
    auto* newButton = pushButton(this, "newButton", tr("新建"));
    copyButton = pushButton(this, "copyButton", tr("复制"));
    renameButton = pushButton(this, "renameButton", tr("重命名"));
    deleteButton = pushButton(this, "deleteButton", tr("删除"));
    defaultButton = pushButton(this, "defaultButton", tr("设为默认"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(newButton, 0, 0);
    buttons->addWidget(copyButton, 0, 1);
    buttons->addWidget(renameButton, 1, 0);
    buttons->addWidget(deleteButton, 1, 1);
    buttons->addWidget(defaultButton, 2, 0, 1, 2);
    auto* left = new QVBoxLayout;
    left->addWidget(templateList, 1);
    left->addLayout(buttons);

    blockTree = named(new QTreeWidget(this), "blockTree");
    blockTree->setHeaderHidden(true);
    blockTree->setColumnCount(1);
    blockTree->setMinimumWidth(260);
    auto* propertyBox = named(new QGroupBox(tr("属性"), this), "propertyBox");
    // The widest of these texts sets labelWidth, which rowLabel gives every label, so the paper
    // form and the property form, two separate QFormLayouts, line up their fields.
    const QStringList labels {tr("纸宽 (mm)"), tr("纸高 (mm)"),     tr("X (mm)"),       tr("Y (mm)"),
                              tr("行距 (mm)"), tr("线宽 (mm)"),     tr("字号 (pt)"),    tr("列宽 %1 (mm)").arg(6),
                              tr("所在行"),    tr("横向偏移 (mm)"), tr("纵向偏移 (mm)")};
    for (const QString& text : labels)
        labelWidth = qMax(labelWidth, propertyBox->fontMetrics().horizontalAdvance(text));
    paperWidthSpin = spinBox(propertyBox, "paperWidthSpin", 50, 600, 0.5);
    paperHeightSpin = spinBox(propertyBox, "paperHeightSpin", 50, 1200, 0.5);
    auto* paperForm = new QFormLayout;
    paperForm->addRow(rowLabel(labels.at(0), propertyBox), paperWidthSpin);
    paperForm->addRow(rowLabel(labels.at(1), propertyBox), paperHeightSpin);
    auto* propertyWidget = named(new QWidget(propertyBox), "propertyWidget");
    propertyForm = named(new QFormLayout(propertyWidget), "propertyForm");
    propertyForm->setContentsMargins(0, 0, 0, 0);
    auto* boxLayout = new QVBoxLayout(propertyBox);
    boxLayout->addLayout(paperForm);
    boxLayout->addWidget(propertyWidget);
    boxLayout->addStretch();
    auto* middle = new QVBoxLayout;
    middle->addWidget(blockTree, 3);
    middle->addWidget(propertyBox, 4);

    // Parentless here; adding it to the top layout makes it a child of the dialog once the root
    // layout is set.
    preview = named(new LayoutPreviewWidget, "preview");
    // Narrower, the sample page is too small to judge a layout by.
    preview->setMinimumWidth(400);

    auto* top = new QHBoxLayout;
    top->addLayout(left, 0);
    top->addLayout(middle, 0);
    top->addWidget(preview, 2);

    auto* offsetXLabel = new QLabel(tr("偏移 X (mm):"), this);
    // Calibration offsets are limited to ±5 mm in 0.1 mm steps; they live in the settings file,
    // not in a template.
    offsetXSpin = spinBox(this, "offsetXSpin", -5, 5, 0.1);
    offsetXLabel->setBuddy(offsetXSpin);
    auto* offsetYLabel = new QLabel(tr("偏移 Y (mm):"), this);
    offsetYSpin = spinBox(this, "offsetYSpin", -5, 5, 0.1);
    offsetYLabel->setBuddy(offsetYSpin);
    auto* saveCalibrationButton = pushButton(this, "saveCalibrationButton", tr("保存校准"));
    auto* testPageButton = pushButton(this, "testPageButton", tr("打印测试页"));
    saveButton = pushButton(this, "saveButton", tr("保存模板"));
    auto* closeButton = pushButton(this, "closeButton", tr("关闭"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(offsetXLabel);
    bottom->addWidget(offsetXSpin);
    bottom->addWidget(offsetYLabel);
    bottom->addWidget(offsetYSpin);
    bottom->addWidget(saveCalibrationButton);
    bottom->addWidget(testPageButton);
    bottom->addStretch();
    bottom->addWidget(saveButton);
    bottom->addWidget(closeButton);

    auto* root = new QVBoxLayout(this);
    root->addLayout(top, 1);
    root->addLayout(bottom, 0);

    connect(newButton, &QPushButton::clicked, this, &TemplateDialog::newTemplate);
    connect(copyButton, &QPushButton::clicked, this, &TemplateDialog::copyTemplate);
    connect(renameButton, &QPushButton::clicked, this, &TemplateDialog::renameTemplate);
    connect(deleteButton, &QPushButton::clicked, this, &TemplateDialog::deleteTemplate);
    connect(defaultButton, &QPushButton::clicked, this, &TemplateDialog::setAsDefault);
    connect(saveCalibrationButton, &QPushButton::clicked, this, &TemplateDialog::saveCalibration);
    connect(testPageButton, &QPushButton::clicked, this, &TemplateDialog::printTestPage);
    connect(saveButton, &QPushButton::clicked, this, &TemplateDialog::saveTemplate);
    connect(closeButton, &QPushButton::clicked, this, &TemplateDialog::reject);
}

// Uses the labelWidth measured in buildWindow, so labels built before that measurement get a
// narrower minimum.
QLabel* TemplateDialog::rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setMinimumWidth(labelWidth);
    return label;
}

void TemplateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitToScreen();
}

// Example: free area 1366×728 with a 16×39 frame gives room 1350×689, so 1240×840 becomes
// 1240×689; a window off the edge is then moved back, and qMax pins a frame wider than the area to
// its left or top edge.
void TemplateDialog::fitToScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known once the window is shown; before that the opener's
    // frame stands in for it.
    QSize frame = frameGeometry().size() - geometry().size();
    // Only when both frame sizes are zero; a dialog without a parent keeps a zero frame and may
    // reach the very edge.
    if (frame.width() <= 0 && frame.height() <= 0 && parentWidget())
        frame = parentWidget()->window()->frameGeometry().size() - parentWidget()->window()->geometry().size();
    const QSize room(available.width() - frame.width(), available.height() - frame.height());
    const QSize capped = size().boundedTo(room);
    if (capped != size())
        resize(capped);
    // Moving waits until the dialog is visible, since only then does frameGeometry give the placed
    // frame.
    if (isVisible() && !available.contains(frameGeometry())) {
        const QRect f = frameGeometry();
        move(qBound(available.left(), f.left(), qMax(available.left(), available.right() - f.width() + 1)),
             qBound(available.top(), f.top(), qMax(available.top(), available.bottom() - f.height() + 1)));
    }
}

// "复制", "重命名", "删除", "设为默认" and "保存模板" act on a stored template only.
void TemplateDialog::updateButtons()
{
    // currentId is 0 while the built-in layout is shown, so none of these can reach a stored row
    // then.
    for (QPushButton* button : {copyButton, renameButton, deleteButton, defaultButton, saveButton})
        button->setEnabled(currentId > 0);
}

void TemplateDialog::reject()
{
    // QDialog routes Escape and closing the window through reject as well, so every way out asks
    // before losing edits.
    if (dirty
        && !DialogParts::askYesNo(this, QMessageBox::Question, tr("未保存的修改"),
                                  tr("当前模板有未保存的修改，放弃吗？")))
        return;
    QDialog::reject();
}

// `loading` keeps setCurrentItem from running onTemplateSelected while rows are added; a selectId
// with no matching row leaves no row current and the built-in layout is shown.
void TemplateDialog::reloadList(qint64 selectId)
{
    loading = true;
    templateList->clear();
    const QList<TemplateInfo> templates = TemplateRepo::list(db);
    for (const TemplateInfo& info : templates) {
        // The star marks the default template; the bare name stays in UserRole + 1 for renames and
        // copies.
        auto* item = new QListWidgetItem(info.isDefault ? tr("★ %1").arg(info.name) : info.name, templateList);
        item->setData(Qt::UserRole, info.id);
        item->setData(Qt::UserRole + 1, info.name);
        if (info.id == selectId)
            templateList->setCurrentItem(item);
    }
    loading = false;

    // A failed load changes nothing, so currentId still names the template on display and
    // selectCurrentRow moves the list back to it.
    if (QListWidgetItem* current = templateList->currentItem()) {
        // A template that cannot be read leaves the one on display, and the
        // list shows which one that is.
        if (!loadTemplate(rowId(current)))
            selectCurrentRow();
        return;
    }
    showBuiltInLayout();
}

// On failure the layout, id, name and dirty flag stay as they were; only a successful read
// replaces them.
bool TemplateDialog::loadTemplate(qint64 id)
{
    QString error;
    const std::optional<PrintLayout> loaded = TemplateRepo::loadLayout(db, id, &error);
    if (!loaded) {
        DialogParts::tell(this, QMessageBox::Warning, tr("无法载入模板"), error);
        return false;
    }
    layout = *loaded;
    currentId = id;
    // The name comes from the current list row, so callers make the row current before loading, as
    // reloadList does.
    if (const QListWidgetItem* current = templateList->currentItem())
        currentName = current->data(Qt::UserRole + 1).toString();
    dirty = false;
    syncPaperSpins();
    rebuildTree();
    rebuildProperties();
    refreshPreview();
    updateButtons();
    return true;
}

// currentId 0 disables the buttons that would store under an id, so the built-in layout can only
// be stored as a new template.
void TemplateDialog::showBuiltInLayout()
{
    layout = PrintLayout::defaultLayout();
    currentId = 0;
    currentName.clear();
    dirty = false;
    syncPaperSpins();
    rebuildTree();
    rebuildProperties();
    refreshPreview();
    updateButtons();
}

// Makes the row of the template being edited current again (none while the
// built-in layout is on display).
void TemplateDialog::selectCurrentRow()
{
    // Saves and restores the flag rather than clearing it, so a call made while loading leaves it
    // set.
    const bool wasLoading = loading;
    loading = true;
    QListWidgetItem* row = nullptr;
    for (int i = 0; i < templateList->count() && !row; ++i) {
        if (currentId > 0 && rowId(templateList->item(i)) == currentId)
            row = templateList->item(i);
    }
    // setCurrentItem(nullptr) can leave a row highlighted, hence the explicit clearSelection.
    templateList->setCurrentItem(row);
    if (!row)
        templateList->clearSelection();
    loading = wasLoading;
}

void TemplateDialog::onTemplateSelected(QListWidgetItem* current, QListWidgetItem*)
{
    if (loading || !current)
        return;
    const qint64 id = rowId(current);
    // The row being edited selected again, as selectCurrentRow does, is no change of template.
    if (id == currentId)
        return;
    if (confirmDiscard() && loadTemplate(id))
        return;
    // The view selects the clicked row after this handler has returned; put
    // the list back once that is done, so that it shows what is edited.
    selectCurrentRow();
    // Queued, so it runs after the view has applied its own selection of the clicked row.
    QMetaObject::invokeMethod(this, &TemplateDialog::selectCurrentRow, Qt::QueuedConnection);
}

bool TemplateDialog::confirmDiscard()
{
    if (!dirty)
        return true;
    return DialogParts::askYesNo(this, QMessageBox::Question, tr("未保存的修改"),
                                 tr("当前模板有未保存的修改，放弃吗？"));
}

bool TemplateDialog::validateLayout()
{
    const QString error = layout.validate();
    if (error.isEmpty())
        return true;
    DialogParts::tell(this, QMessageBox::Warning, tr("无法保存"), error);
    return false;
}

// Reads the stored names each time; with "新模板" and "新模板 2" taken, the loop returns "新模板 3". The
// loop ends because the set of names is finite.
QString TemplateDialog::uniqueName(const QString& base)
{
    QSet<QString> taken;
    for (const TemplateInfo& info : TemplateRepo::list(db))
        taken.insert(info.name);
    if (!taken.contains(base))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(base, QString::number(n));
        if (!taken.contains(candidate))
            return candidate;
    }
}

void TemplateDialog::refreshDefaultMarks()
{
    for (int i = 0; i < templateList->count(); ++i) {
        QListWidgetItem* item = templateList->item(i);
        const QString name = item->data(Qt::UserRole + 1).toString();
        // Stars only the current row: setAsDefault calls this right after making currentId the
        // default, without rereading the list.
        item->setText(rowId(item) == currentId ? tr("★ %1").arg(name) : name);
    }
}

void TemplateDialog::refreshPreview()
{
    preview->setPrintLayout(layout);
    // The spins' values, not the saved settings, so the preview shows calibration not yet saved.
    preview->setOffsets(offsetXSpin->value(), offsetYSpin->value());
}

void TemplateDialog::syncPaperSpins()
{
    const bool wasLoading = loading;
    loading = true;
    // Under `loading`, these setValue calls do not mark the layout dirty or write back into it.
    paperWidthSpin->setValue(layout.paperWidth);
    paperHeightSpin->setValue(layout.paperHeight);
    loading = wasLoading;
}

void TemplateDialog::newTemplate()
{
    // Stores the layout on display, pending edits included, as a new row; the template it came
    // from keeps its stored state and the new one is loaded.
    if (validateLayout())
        storeAsNew(uniqueName(tr("新模板")), tr("新建失败"));
}

void TemplateDialog::copyTemplate()
{
    if (currentId > 0 && validateLayout())
        storeAsNew(uniqueName(tr("%1 副本").arg(currentName)), tr("复制失败"));
}

void TemplateDialog::storeAsNew(const QString& name, const QString& failedTitle)
{
    QString error;
    // Id 0 asks the repository for a new row; an id of 0 or less back means it failed and `error`
    // says why.
    const qint64 id = TemplateRepo::save(db, 0, name, layout, &error);
    if (id <= 0) {
        DialogParts::tell(this, QMessageBox::Warning, failedTitle, error);
        return;
    }
    dirty = false;
    reloadList(id);
}

void TemplateDialog::renameTemplate()
{
    if (currentId <= 0 || !validateLayout())
        return;
    bool ok = false;
    const QString name = DialogParts::askText(this, tr("重命名模板"), tr("模板名:"), currentName, &ok).trimmed();
    // A cancelled prompt, a blank name or the same name stores nothing.
    if (!ok || name.isEmpty() || name == currentName)
        return;
    QString error;
    // The edited layout goes with the new name, pending edits included.
    if (TemplateRepo::save(db, currentId, name, layout, &error) <= 0) {
        DialogParts::tell(this, QMessageBox::Warning, tr("重命名失败"), error);
        return;
    }
    currentName = name;
    dirty = false;
    reloadList(currentId);
}

void TemplateDialog::deleteTemplate()
{
    if (currentId <= 0)
        return;
    // Removing only marks the template; after it the built-in layout is shown.
    if (!DialogParts::askYesNo(
            this, QMessageBox::Question, tr("删除模板"),
            tr("确定删除模板「%1」？删除只是打标记；历史发票重新打印时需要重新选择模板。").arg(currentName)))
        return;
    QString error;
    if (!TemplateRepo::remove(db, currentId, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("删除失败"), error);
        return;
    }
    dirty = false;
    reloadList(0);
}

void TemplateDialog::setAsDefault()
{
    if (currentId <= 0)
        return;
    QString error;
    if (!TemplateRepo::setDefault(db, currentId, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("设置失败"), error);
        return;
    }
    // Only the stars change, so the list is not rebuilt and the edited layout stays untouched.
    refreshDefaultMarks();
}

void TemplateDialog::saveTemplate()
{
    if (currentId <= 0 || !validateLayout())
        return;
    QString error;
    if (TemplateRepo::save(db, currentId, currentName, layout, &error) <= 0) {
        DialogParts::tell(this, QMessageBox::Warning, tr("保存失败"), error);
        return;
    }
    dirty = false;
    // The confirmation comes before the reload, so the message appears over the layout as it was
    // edited.
    DialogParts::tell(this, QMessageBox::Information, tr("已保存"), tr("模板已保存。修改会影响历史发票的重新打印。"));
    // Read back, so that the elements show in their stored order.
    reloadList(currentId);
}

void TemplateDialog::saveCalibration()
{
    // Loaded afresh, so that the language stored meanwhile is written back unchanged.
    AppSettings settings(configFilePath());
    settings.load();
    // Only the offsets change; the rest of the freshly loaded settings is written back as read.
    settings.setPrinterOffsets(offsetXSpin->value(), offsetYSpin->value());
    if (!settings.save()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("保存失败"), tr("配置文件写入失败"));
        return;
    }
    refreshPreview();
    DialogParts::tell(this, QMessageBox::Information, tr("已保存"), tr("校准值已保存"));
}

void TemplateDialog::printTestPage()
{
    // QPrintDialog fills the printer choice; a cancelled dialog prints nothing.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("选择打印机"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The layout and offsets as they stand, saved or not.
    const PrintResult result = PrintEngine::printTestPage(layout, &printer, offsetXSpin->value(), offsetYSpin->value());
    if (!result.ok)
        DialogParts::tell(this, QMessageBox::Warning, tr("打印失败"), result.error);
}

void TemplateDialog::onPaperWidthChanged(double value)
{
    if (loading)
        return;
    // Set only for user edits; syncPaperSpins sets `loading`, so its changes return above.
    dirty = true;
    layout.paperWidth = value;
    refreshPreview();
}

void TemplateDialog::onPaperHeightChanged(double value)
{
    if (loading)
        return;
    dirty = true;
    layout.paperHeight = value;
    refreshPreview();
}

// Offsets belong to the settings, not the template, so they refresh the preview without marking
// the layout dirty; saveCalibration stores them.
void TemplateDialog::onOffsetXChanged(double)
{
    refreshPreview();
}

void TemplateDialog::onOffsetYChanged(double)
{
    refreshPreview();
}
