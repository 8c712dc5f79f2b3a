#pragma once

#include "print/layout/printlayout.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class LayoutPreviewWidget;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

// The print template designer: the stored templates, one of them edited in
// a block tree and a property form with a live sample page, the printer's
// calibration offsets and a test page. Every way of closing asks before
// unsaved edits are dropped; Enter never stores anything, only a click does.
class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateDialog(QSqlDatabase db, QWidget* parent = nullptr);

    // Asks first when the edited layout holds unsaved changes.
    void reject() override;

protected:
    // Keeps the whole window on a small screen (a laptop with a taskbar).
    void showEvent(QShowEvent* event) override;

private:
    using DoubleSetter = std::function<void(double)>;
    using IntSetter = std::function<void(int)>;

    void buildWindow();
    QLabel* rowLabel(const QString& text, QWidget* parent);
    void fitToScreen();
    void updateButtons();

    void reloadList(qint64 selectId);
    bool loadTemplate(qint64 id);
    void showBuiltInLayout();
    void selectCurrentRow();
    void onTemplateSelected(QListWidgetItem* current, QListWidgetItem* previous);
    bool confirmDiscard();
    bool validateLayout();
    QString uniqueName(const QString& base);
    void refreshDefaultMarks();
    void refreshPreview();
    void syncPaperSpins();

    void newTemplate();
    void copyTemplate();
    // The edited layout as a new template under `name`, which then shows.
    void storeAsNew(const QString& name, const QString& failedTitle);
    void renameTemplate();
    void deleteTemplate();
    void setAsDefault();
    void saveTemplate();
    void saveCalibration();
    void printTestPage();

    void onPaperWidthChanged(double value);
    void onPaperHeightChanged(double value);
    void onOffsetXChanged(double value);
    void onOffsetYChanged(double value);

    // The block tree and the property form of its current item.
    void rebuildTree();
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void rebuildProperties();
    void addDoubleRow(const QString& label, double value, double minimum, double maximum, const DoubleSetter& setter);
    void addIntRow(const QString& label, int value, int minimum, int maximum, const IntSetter& setter);
    void onDoublePropertyChanged(const DoubleSetter& setter, double value);
    void onIntPropertyChanged(const IntSetter& setter, int value);

    // Setters find their field by position each time they run (block index,
    // element key, column index), so none of them holds on to a layout that a
    // load or a preview refresh has since replaced or shared.
    LayoutBlock* blockAt(int index);
    DoubleSetter blockSetter(int index, double LayoutBlock::*field);
    DoubleSetter columnSetter(int index, int column);
    DoubleSetter elementSetter(int index, const QString& key, double LayoutElement::*field);
    IntSetter elementRowSetter(int index, const QString& key);

    QSqlDatabase db;
    PrintLayout layout;
    qint64 currentId = 0;
    QString currentName;
    bool loading = false;
    bool dirty = false;
    QListWidget* templateList = nullptr;
    QTreeWidget* blockTree = nullptr;
    QFormLayout* propertyForm = nullptr;
    QDoubleSpinBox* paperWidthSpin = nullptr;
    QDoubleSpinBox* paperHeightSpin = nullptr;
    LayoutPreviewWidget* preview = nullptr;
    QDoubleSpinBox* offsetXSpin = nullptr;
    QDoubleSpinBox* offsetYSpin = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* renameButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* defaultButton = nullptr;
    QPushButton* saveButton = nullptr;
    // One label width for the paper rows and every property row, so that
    // the spin boxes of both forms line up whichever item is current.
    int labelWidth = 0;
};
