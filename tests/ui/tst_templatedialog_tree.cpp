/*
 * Exercises the template designer dialog through its tree of blocks and elements, the numeric form
 * beside it and its preview, all against a test database. Each test adds templates with
 * addTemplate, opens a shown dialog with open(), and acts through the DialogTest helpers
 * (clickItem, setRow, toggleItem, clickRow). It then checks the tree, the form's spin boxes, where
 * the preview draws sample texts, and what stored() reads back after save(). The preview is
 * checked by rendering the "preview" child into a RecordingDevice and looking up a text's recorded
 * position. cleanup reinstalls the Chinese translator after every test, since the other tests
 * compare Chinese captions.
 */
#include "app/translator.h"
#include "common/databasetest.h"
#include "common/modaldriver.h"
#include "print/printtext.h"
#include "recordingdevice.h"
#include "templatedesigner.h"
#include "ui/dialogtest.h"
#include "ui/templatedialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QtTest>

#include <memory>

using namespace Designer;
using namespace DialogTest;

namespace {

// The preview's sample texts as drawn, in the preview's pixels.
RecordingEngine* previewTexts(QWidget* dialog, RecordingDevice& device)
{
    // The preview is found by object name and rendered with DrawChildren only, so the recorder
    // gets the painting of the widget and its children. The engine pointer is taken from device,
    // so callers use it only while their own device is still in scope.
    QWidget* preview = dialog->findChild<QWidget*>(QStringLiteral("preview"));
    preview->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return &device.recorder();
}

QPointF drawnAt(QWidget* dialog, const QString& text)
{
    // A 3000 by 3000 device at 96 dpi; a text that was not drawn yields (-1, -1), so callers can
    // check x() >= 0 to tell a drawn text from a missing one.
    RecordingDevice device(3000, 3000, 96);
    const RecordedText found = previewTexts(dialog, device)->find(text);
    return found.text.isEmpty() ? QPointF(-1, -1) : found.pos;
}

bool drawn(QWidget* dialog, const QString& text)
{
    // A fresh device for every call, so texts recorded by an earlier render never count.
    RecordingDevice device(3000, 3000, 96);
    return previewTexts(dialog, device)->contains(text);
}

QStringList childLabels(QTreeWidgetItem* item)
{
    // Column 0 texts of the direct children only, in tree order, which is the order the tests
    // compare against.
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// Sample texts as the preview draws them; tests look them up by exact text to see whether, and
// where, they are drawn.
const QString kSellerZh = QStringLiteral("测试企业有限公司");
const QString kBuyerCode = QStringLiteral("C-1001");
const QString kBuyerName = QStringLiteral("测试客户有限公司");

} // namespace

class TestTemplateTree : public DatabaseTest {
    Q_OBJECT

public:
    TestTemplateTree()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void initTestCase();
    void cleanup();
    void treeAfterEveryLoad();
    void formRows_data();
    void formRows();
    void keysWithoutLabelShowBare();
    void checkBoxes();
    void checkThenEditTheSameItem_data();
    void checkThenEditTheSameItem();
    void storedValuesOutOfRange();
    void lineZeroToTwentyMovesOnPreview();
    void editsLandInTheRightTemplate();
    void shownInEnglishAndThai_data();
    void shownInEnglishAndThai();

private:
    std::unique_ptr<TemplateDialog> open();
    // Stores the edits with "保存模板" and answers its box.
    void save(QWidget* dialog);
};

// The base setup runs first, then font substitutes are registered so that they are in place before
// any dialog renders its preview.
void TestTemplateTree::initTestCase()
{
    DatabaseTest::initTestCase();
    PrintText::registerFontSubstitutes();
}

void TestTemplateTree::cleanup()
{
    // The translator goes back to zh_CN before the base cleanup, because shownInEnglishAndThai
    // installs other languages and every other test compares Chinese labels.
    installAppTranslator(QStringLiteral("zh_CN"));
    DatabaseTest::cleanup();
}

std::unique_ptr<TemplateDialog> TestTemplateTree::open()
{
    // A fixed size of 1240 by 840 gives every test the same form layout, tab chain and preview
    // geometry. The dialog must be exposed before rendering or focus checks; qFail is used because
    // QVERIFY cannot be used in a function that returns a value.
    auto dialog = std::make_unique<TemplateDialog>(db);
    dialog->resize(1240, 840);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        QTest::qFail("designer not shown", __FILE__, __LINE__);
    return dialog;
}

void TestTemplateTree::save(QWidget* dialog)
{
    // The driver is armed before the click so the modal box raised by saving is answered with Ok
    // within its limit. Exactly one box titled "已保存" may appear, and none unexpected.
    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(dialog, QStringLiteral("保存模板")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("已保存"));
}

void TestTemplateTree::treeAfterEveryLoad()
{
    // Two templates, so the loop below can load one after the other.
    addTemplate(db, QStringLiteral("A"));
    addTemplate(db, QStringLiteral("B"));
    auto d = open();
    QTreeWidget* t = tree(d.get());
    QStringList blocks;
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        blocks << t->topLevelItem(i)->text(0);
        QVERIFY(t->topLevelItem(i)->isExpanded());
        QCOMPARE(t->topLevelItem(i)->checkState(0), Qt::Checked);
        // A block's UserRole holds its index, 0 to 5 here; elements carry the index of their
        // block, as taxId shows below.
        QCOMPARE(t->topLevelItem(i)->data(0, Qt::UserRole).toInt(), i);
    }
    QCOMPARE(blocks, (QStringList {"我方企业 (行 1)", "客户信息 (行 2 左)", "发票信息 (行 2 右)", "商品明细 (行 3)",
                                   "金额大写 (行 4)", "金额区 (行 5)"}));
    QCOMPARE(childLabels(treeItem(d.get(), 0)),
             (QStringList {"泰文名", "中文名", "英文名", "地址", "税号", "电话"}));
    // The same keys carry the buyer's own labels.
    QCOMPARE(childLabels(treeItem(d.get(), 1)), (QStringList {"客户号", "税号", "客户名", "地址", "电话"}));
    QCOMPARE(childLabels(treeItem(d.get(), 2)), (QStringList {"发票号", "开票日期", "付款条件", "付款到期日"}));
    // The items block has no element children; its settings are all block rows in the form.
    QCOMPARE(treeItem(d.get(), 3)->childCount(), 0);
    QCOMPARE(childLabels(treeItem(d.get(), 4)), QStringList {"金额大写"});
    QCOMPARE(childLabels(treeItem(d.get(), 5)),
             (QStringList {"商品合计", "折扣", "折后小计", "税额", "税率", "总计"})); // stored order
    // taxId is looked up by key under block 1. It cannot be renamed in place but can be checked on
    // and off.
    QTreeWidgetItem* taxId = treeItem(d.get(), 1, QStringLiteral("taxId"));
    QCOMPARE(taxId->data(0, Qt::UserRole).toInt(), 1);
    QVERIFY(!(taxId->flags() & Qt::ItemIsEditable));
    QVERIFY(taxId->flags() & Qt::ItemIsUserCheckable);

    // Another load starts again at the seller block with its rows.
    for (const QString& row : {QStringLiteral("B"), QStringLiteral("★ A")}) {
        clickItem(d.get(), 5, QStringLiteral("grandTotal"));
        QCOMPARE(formLabels(d.get()).first(), QStringLiteral("所在行"));
        clickRow(d.get(), row);
        QCOMPARE(currentRowText(d.get()), row);
        QCOMPARE(t->currentItem(), t->topLevelItem(0));
        QCOMPARE(formLabels(d.get()).first(), QStringLiteral("X (mm)"));
        QVERIFY(treeItem(d.get(), 5)->isExpanded());
    }
}

void TestTemplateTree::formRows_data()
{
    // Each row: block index, element key (empty for the block itself), the form's labels in order,
    // and per label the shown value, minimum and maximum, index-aligned with labels.
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<double>>("minimums");
    QTest::addColumn<QList<double>>("maximums");

    // The six column widths follow the items block's four base rows, giving ten entries in each
    // list.
    const QStringList columns {"列宽 1 (mm)", "列宽 2 (mm)", "列宽 3 (mm)", "列宽 4 (mm)", "列宽 5 (mm)", "列宽 6 (mm)"};
    QTest::newRow("seller block") << 0 << QString()
                                  << QStringList {"X (mm)", "Y (mm)", "行距 (mm)", "线宽 (mm)", "字号 (pt)"}
                                  << QList<double> {15, 10, 5, 180, 9} << QList<double> {0, 0, 0, 5, 4}
                                  << QList<double> {400, 400, 100, 300, 30};
    // The items block has "行距" but no "线宽" row, unlike the seller block.
    QTest::newRow("items block: row height, no line width")
        << 3 << QString() << QStringList {"X (mm)", "Y (mm)", "行距 (mm)", "字号 (pt)"} + columns
        << QList<double> {15, 105, 6, 10, 10, 80, 25, 25, 15, 35}
        << QList<double> {0, 0, 1, 4, 1, 1, 1, 1, 1, 1}
        << QList<double> {400, 400, 100, 30, 200, 200, 200, 200, 200, 200};
    const QStringList elementRows {"所在行", "横向偏移 (mm)", "纵向偏移 (mm)", "字号 (pt)"};
    QTest::newRow("seller taxId") << 0 << "taxId" << elementRows << QList<double> {4, 0, 0, 0}
                                  << QList<double> {0, -200, -200, 0} << QList<double> {20, 200, 200, 30};
    QTest::newRow("buyer taxId") << 1 << "taxId" << elementRows << QList<double> {0, 40, 0, 0}
                                 << QList<double> {0, -200, -200, 0} << QList<double> {20, 200, 200, 30};
}

void TestTemplateTree::formRows()
{
    QFETCH(int, block);
    QFETCH(QString, key);
    QFETCH(QStringList, labels);
    QFETCH(QList<double>, values);
    QFETCH(QList<double>, minimums);
    QFETCH(QList<double>, maximums);
    // No template is added, so the values come from whatever the dialog shows when opened on the
    // bare test database.
    auto d = open();
    clickItem(d.get(), block, key);
    QCOMPARE(formLabels(d.get()), labels);
    for (int i = 0; i < labels.size(); ++i) {
        QAbstractSpinBox* s = field(d.get(), labels.at(i));
        QCOMPARE(value(s), values.at(i));
        // "所在行" is the only integer row allowed; it steps by 1 and its limits are compared as
        // ints.
        if (auto* integer = qobject_cast<QSpinBox*>(s)) {
            QCOMPARE(labels.at(i), QStringLiteral("所在行"));
            QCOMPARE(integer->minimum(), int(minimums.at(i)));
            QCOMPARE(integer->maximum(), int(maximums.at(i)));
            QCOMPARE(integer->singleStep(), 1);
            continue;
        }
        // Every other row must be a QDoubleSpinBox with one decimal and a step of 0.1.
        auto* real = qobject_cast<QDoubleSpinBox*>(s);
        QVERIFY2(real, qPrintable(labels.at(i)));
        QCOMPARE(real->minimum(), minimums.at(i));
        QCOMPARE(real->maximum(), maximums.at(i));
        QCOMPARE(real->decimals(), 1);
        QCOMPARE(real->singleStep(), 0.1);
    }
    // Tab runs from the paper size through the rows to the calibration.
    d->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));

    spin(d.get(), "paperHeightSpin")->setFocus();
    QVERIFY(hasFocus(spin(d.get(), "paperHeightSpin")));
    // The chain goes paperHeightSpin, then each form row in label order, then offsetXSpin; a row
    // out of order fails with its label.
    for (const QString& label : labels) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(hasFocus(field(d.get(), label)), qPrintable(label));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(hasFocus(spin(d.get(), "offsetXSpin")));
}

void TestTemplateTree::keysWithoutLabelShowBare()
{
    PrintLayout layout = PrintLayout::defaultLayout();
    layout.blocks[0].elements.append(LayoutElement("code", 6, 0)); // a buyer key in the seller block
    layout.blocks[1].elements.append(LayoutElement("fax", 4, 0));
    addTemplate(db, QStringLiteral("A"), layout);
    auto d = open();
    // With no label of their own, the keys show as bare text, as the last children in stored
    // order.
    QCOMPARE(childLabels(treeItem(d.get(), 0)).last(), QStringLiteral("code"));
    QCOMPARE(childLabels(treeItem(d.get(), 1)).last(), QStringLiteral("fax"));
    clickItem(d.get(), 0, QStringLiteral("code"));
    // The second LayoutElement argument comes back as the line number, 6.
    QCOMPARE(value(field(d.get(), QStringLiteral("所在行"))), 6.0);
}

void TestTemplateTree::checkBoxes()
{
    const qint64 a = addTemplate(db, QStringLiteral("A"));
    auto d = open();
    // The buyer name is drawn before any toggle, so its disappearance below is caused by the
    // toggle.
    QVERIFY(drawn(d.get(), kBuyerName));

    // A block off: its elements keep their own states.
    toggleItem(d.get(), 1);
    QCOMPARE(treeItem(d.get(), 1)->checkState(0), Qt::Unchecked);
    QCOMPARE(treeItem(d.get(), 1, QStringLiteral("name"))->checkState(0), Qt::Checked);
    QVERIFY(!drawn(d.get(), kBuyerName));
    // One element off: only that one.
    toggleItem(d.get(), 0, QStringLiteral("nameZh"));
    QVERIFY(!drawn(d.get(), kSellerZh));
    QVERIFY(drawn(d.get(), QStringLiteral("TEST ENTERPRISE CO., LTD.")));
    save(d.get());

    const PrintLayout saved = stored(db, a);
    QVERIFY(!saved.blocks.at(1).enabled);
    for (const LayoutElement& e : saved.blocks.at(1).elements)
        QVERIFY2(e.enabled, qPrintable(e.key));
    QVERIFY(saved.blocks.at(0).enabled);
    for (const LayoutElement& e : saved.blocks.at(0).elements)
        QCOMPARE(e.enabled, e.key != QLatin1String("nameZh"));
    // Read back: the check boxes show what was stored.
    QCOMPARE(treeItem(d.get(), 1)->checkState(0), Qt::Unchecked);
    QCOMPARE(treeItem(d.get(), 0, QStringLiteral("nameZh"))->checkState(0), Qt::Unchecked);

    // A toggle is an edit: closing asks.
    toggleItem(d.get(), 1);
    ModalDriver driver(1000);
    driver.answer(QMessageBox::Yes);
    d->close();
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("未保存的修改"));
}

// A row, the check box of the same item, another row and the check box
// again: everything lands on that block or element, and the preview shows it.
void TestTemplateTree::checkThenEditTheSameItem_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text"); // drawn by that item
    QTest::newRow("element") << 1 << "code" << kBuyerCode;
    QTest::newRow("block") << 0 << "" << kSellerZh;
}

void TestTemplateTree::checkThenEditTheSameItem()
{
    QFETCH(int, block);
    QFETCH(QString, key);
    QFETCH(QString, text);
    // An element uses its offset rows, a block its X and Y rows, so the same steps cover both
    // cases.
    const bool element = !key.isEmpty();
    const QString across = element ? QStringLiteral("横向偏移 (mm)") : QStringLiteral("X (mm)");
    const QString down = element ? QStringLiteral("纵向偏移 (mm)") : QStringLiteral("Y (mm)");
    const qint64 a = addTemplate(db, QStringLiteral("A"));
    auto d = open();
    const QPointF before = drawnAt(d.get(), text);
    const QPointF otherBefore = drawnAt(d.get(), kBuyerName);

    // Order: select, set the down row to 30, uncheck (the text disappears), set the across row to
    // 40 while unchecked, then Space re-checks. Both values must land on the same item in spite of
    // the toggle in between.
    clickItem(d.get(), block, key);
    setRow(d.get(), down, QStringLiteral("30"));
    toggleItem(d.get(), block, key);
    QVERIFY(!drawn(d.get(), text));
    setRow(d.get(), across, QStringLiteral("40"));
    // Space acts on the tree's current item, still the one clicked above, so it re-checks that
    // same item.
    QTest::keyClick(tree(d.get()), Qt::Key_Space);
    QCOMPARE(treeItem(d.get(), block, key)->checkState(0), Qt::Checked);

    const QPointF after = drawnAt(d.get(), text);
    // The text must move right and down from where it was drawn before any edit.
    QVERIFY2(after.x() > before.x() && after.y() > before.y(),
             qPrintable(QStringLiteral("(%1, %2) -> (%3, %4)").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    // The buyer name does not move: in the element case it shares block 1 with the code, so an
    // element offset must not move its siblings.
    QCOMPARE(drawnAt(d.get(), kBuyerName), otherBefore);
    save(d.get());
    const LayoutBlock saved = stored(db, a).blocks.at(block);
    if (element) {
        const LayoutElement* e = saved.element(key);
        QVERIFY(e->enabled);
        QCOMPARE(e->dx, 40.0);
        QCOMPARE(e->dy, 30.0);
    } else {
        QVERIFY(saved.enabled);
        QCOMPARE(saved.x, 40.0);
        QCOMPARE(saved.y, 30.0);
    }
}

void TestTemplateTree::storedValuesOutOfRange()
{
    PrintLayout layout = PrintLayout::defaultLayout();
    // Values beyond the spin boxes' ranges: a line width of 400 above the 300 maximum, a gap with
    // two decimals, and a font size of 35 above 30.
    layout.blocks[0].lineWidth = 400;
    layout.blocks[0].lineGap = 8.26;
    layout.blocks[0].elements[0].fontPt = 35;
    const qint64 a = addTemplate(db, QStringLiteral("A"), layout);
    auto d = open();
    // The form clamps for display: 400 shows 300, 8.26 rounds to 8.3 with one decimal, and 35
    // shows 30.
    QCOMPARE(value(field(d.get(), QStringLiteral("线宽 (mm)"))), 300.0);
    QCOMPARE(value(field(d.get(), QStringLiteral("行距 (mm)"))), 8.3);
    clickItem(d.get(), 0, QStringLiteral("nameThai"));
    QCOMPARE(value(field(d.get(), QStringLiteral("字号 (pt)"))), 30.0);

    // Showing them changed nothing: the layout keeps them through an edit elsewhere.
    const QString before = tableSnapshot(db);
    // The driver catches any box that closing raises; none may appear, since showing clamped
    // values is not an edit, and the tables stay unchanged.
    ModalDriver driver(500);
    d->close();
    QVERIFY(driver.boxes().isEmpty());
    QCOMPARE(tableSnapshot(db), before);
    d = open();
    clickItem(d.get(), 0);
    // Only X is edited; the save must write the stored 400, 8.26 and 35 back unchanged, not the
    // clamped values shown.
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("20"));
    save(d.get());
    const PrintLayout saved = stored(db, a);
    QCOMPARE(saved.blocks.at(0).x, 20.0);
    QCOMPARE(saved.blocks.at(0).lineWidth, 400.0);
    QCOMPARE(saved.blocks.at(0).lineGap, 8.26);
    QCOMPARE(saved.blocks.at(0).element(QStringLiteral("nameThai"))->fontPt, 35.0);
}

void TestTemplateTree::lineZeroToTwentyMovesOnPreview()
{
    auto d = open();
    const QPointF code = drawnAt(d.get(), kBuyerCode);
    const QPointF name = drawnAt(d.get(), kBuyerName); // one line gap below
    QVERIFY(code.x() >= 0 && name.y() > code.y());
    clickItem(d.get(), 1, QStringLiteral("code"));
    setRow(d.get(), QStringLiteral("所在行"), QStringLiteral("20"));
    QCOMPARE(value(field(d.get(), QStringLiteral("所在行"))), 20.0);

    const QPointF moved = drawnAt(d.get(), kBuyerCode);
    QCOMPARE(moved.x(), code.x());
    QVERIFY2(qAbs((moved.y() - code.y()) - 20 * (name.y() - code.y())) < 0.5,
             qPrintable(QStringLiteral("%1 -> %2").arg(code.y()).arg(moved.y())));
    // The tree keeps the element's place until the layout is stored and read back.
    QCOMPARE(childLabels(treeItem(d.get(), 1)).first(), QStringLiteral("客户号"));
    QCOMPARE(tree(d.get())->currentItem(), treeItem(d.get(), 1, QStringLiteral("code")));
}

// Rows are rebuilt on every load, new and copy; a row changed afterwards
// writes into the block of the template now on display, never into an
// earlier one (run under ASan as well).
void TestTemplateTree::editsLandInTheRightTemplate()
{
    const qint64 a = addTemplate(db, QStringLiteral("A"));
    PrintLayout wide = PrintLayout::defaultLayout();
    wide.paperWidth = 240;
    const qint64 b = addTemplate(db, QStringLiteral("B"), wide);
    auto d = open();
    // An edit to A's second column that is dropped by the switch below.
    clickItem(d.get(), 3);
    setRow(d.get(), QStringLiteral("列宽 2 (mm)"), QStringLiteral("70"));

    // Switch templates (dropping the edit) and change the buyer block of B.
    ModalDriver driver(1000);
    // Switching rows with an unsaved edit raises a box; Yes discards the edit and loads B.
    driver.answer(QMessageBox::Yes);
    clickRow(d.get(), QStringLiteral("B"));
    QVERIFY(driver.done());
    clickItem(d.get(), 1);
    setRow(d.get(), QStringLiteral("X (mm)"), QStringLiteral("33"));
    save(d.get());
    QCOMPARE(stored(db, b).blocks.at(1).x, 33.0);
    // B's second column keeps its own 80, not the 70 entered on A, and A still equals the default
    // layout after roundTrip, so nothing was written into it.
    QCOMPARE(stored(db, b).blocks.at(3).columns.at(1), 80.0);
    QCOMPARE(stored(db, a), roundTrip(PrintLayout::defaultLayout()));

    // A copy of B: a column and an element of the copy.
    QVERIFY(click(d.get(), QStringLiteral("复制")));
    const qint64 copy = idOf(db, QStringLiteral("B 副本"));
    QVERIFY(copy > 0);
    QCOMPARE(currentRowText(d.get()), QStringLiteral("B 副本"));
    clickItem(d.get(), 3);
    setRow(d.get(), QStringLiteral("列宽 3 (mm)"), QStringLiteral("30"));
    clickItem(d.get(), 5, QStringLiteral("grandTotal"));
    setRow(d.get(), QStringLiteral("纵向偏移 (mm)"), QStringLiteral("3"));
    setRow(d.get(), QStringLiteral("所在行"), QStringLiteral("6"));
    save(d.get());
    const PrintLayout copied = stored(db, copy);
    QCOMPARE(copied.paperWidth, 240.0);
    QCOMPARE(copied.blocks.at(1).x, 33.0);
    // Only the third column changed; the rest, like paperWidth and the buyer X of 33, come from B.
    QCOMPARE(copied.blocks.at(3).columns, (QList<double> {10, 80, 30, 25, 15, 35}));
    QCOMPARE(copied.blocks.at(5).element(QStringLiteral("grandTotal"))->dy, 3.0);
    QCOMPARE(copied.blocks.at(5).element(QStringLiteral("grandTotal"))->row, 6);
    // B itself keeps its third column of 25 and a zero dy for grandTotal.
    QCOMPARE(stored(db, b).blocks.at(3).columns.at(2), 25.0);
    QCOMPARE(stored(db, b).blocks.at(5).element(QStringLiteral("grandTotal"))->dy, 0.0);

    // A new template from the copy, then its seller block.
    QVERIFY(click(d.get(), QStringLiteral("新建")));
    const qint64 fresh = idOf(db, QStringLiteral("新模板"));
    QVERIFY(fresh > 0);
    clickItem(d.get(), 0);
    setRow(d.get(), QStringLiteral("字号 (pt)"), QStringLiteral("12"));
    clickItem(d.get(), 0, QStringLiteral("phone"));
    setRow(d.get(), QStringLiteral("横向偏移 (mm)"), QStringLiteral("-7"));
    // Once more after the form was rebuilt by the save's read-back.
    save(d.get());
    clickItem(d.get(), 2, QStringLiteral("no"));
    setRow(d.get(), QStringLiteral("横向偏移 (mm)"), QStringLiteral("4"));
    save(d.get());
    const PrintLayout created = stored(db, fresh);
    QCOMPARE(created.blocks.at(0).fontPt, 12.0);
    QCOMPARE(created.blocks.at(0).element(QStringLiteral("phone"))->dx, -7.0);
    QCOMPARE(created.blocks.at(2).element(QStringLiteral("no"))->dx, 4.0);
    QCOMPARE(created.blocks.at(5).element(QStringLiteral("grandTotal"))->row, 6);
    // The copy keeps its font size of 9 and a zero dx for "no"; the new template's edits did not
    // reach it.
    QCOMPARE(stored(db, copy).blocks.at(0).fontPt, 9.0);
    QCOMPARE(stored(db, copy).blocks.at(2).element(QStringLiteral("no"))->dx, 0.0);

    // The preview follows the layout on display, not an earlier copy of it.
    const QPointF number = drawnAt(d.get(), QStringLiteral("INV-20261126-0001"));
    clickItem(d.get(), 2, QStringLiteral("no"));
    setRow(d.get(), QStringLiteral("横向偏移 (mm)"), QStringLiteral("14"));
    const QPointF numberMoved = drawnAt(d.get(), QStringLiteral("INV-20261126-0001"));
    QVERIFY(number.x() >= 0);
    QVERIFY(numberMoved.x() > number.x());
}

void TestTemplateTree::shownInEnglishAndThai_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("itemsBlock");
    QTest::addColumn<QString>("lineRow");
    QTest::newRow("English") << "en" << "Items (row 3)" << "Line";
    QTest::newRow("Thai") << "th" << "รายการสินค้า (แถว 3)" << "บรรทัดที่";
}

// Labels looked up from the block and element tables are translated too.
void TestTemplateTree::shownInEnglishAndThai()
{
    QFETCH(QString, language);
    QFETCH(QString, itemsBlock);
    QFETCH(QString, lineRow);
    // The translator is installed before the dialog is built, so its captions come out in that
    // language; cleanup restores Chinese afterwards.
    installAppTranslator(language);
    addTemplate(db, QStringLiteral("Standard"));
    auto d = open();
    QStringList shown {d->windowTitle()};
    // Collects labels, button captions and group titles of widgets visible within the dialog; it
    // runs in three states so the block rows, the items rows and the element rows are each seen.
    const auto collect = [&] {
        for (const QWidget* w : d->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(d.get()))
                continue;
            if (auto* label = qobject_cast<const QLabel*>(w))
                shown << label->text();
            if (auto* b = qobject_cast<const QAbstractButton*>(w))
                shown << b->text();
            if (auto* group = qobject_cast<const QGroupBox*>(w))
                shown << group->title();
        }
    };
    // Every tree item, nested ones included, adds its text, so the block and element label tables
    // are checked as well.
    for (QTreeWidgetItemIterator it(tree(d.get())); *it; ++it)
        shown << (*it)->text(0);
    collect();
    clickItem(d.get(), 3);
    collect();
    clickItem(d.get(), 1, QStringLiteral("taxId"));
    collect();
    QCOMPARE(treeItem(d.get(), 3)->text(0), itemsBlock);
    QCOMPARE(formLabels(d.get()).first(), lineRow);

    QStringList han;
    // A text is flagged as soon as one character is Han; the whole text is kept for the failure
    // message.
    for (const QString& text : shown) {
        for (QChar c : text) {
            if (c.script() == QChar::Script_Han) {
                han << text;
                break;
            }
        }
    }
    // More than 60 texts guards against an empty collection passing the Han check trivially.
    QVERIFY(shown.size() > 60);
    QVERIFY2(han.isEmpty(), qPrintable(han.join(QLatin1Char('\n'))));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TestTemplateTree test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_templatedialog_tree.moc"
