/*
 * Tests the line-item entry dialog against a fresh database. It covers the default and edit-mode
 * fields, the live amount label, the checks run on 确定, and how the unit combo is filled from the
 * units table and saved back to it through UnitRepo. Form gathers the input widgets by object
 * name, and the dialog helpers type the values in. A ModalDriver answers each refusal box so the
 * dialog stays open for inspection. Money is carried as integer cents, and the expected labels
 * show it with two decimals.
 */
#include "common/modaldriver.h"
#include "common/databasetest.h"
#include "common/testenv.h"
#include "data/invoicemath.h"
#include "data/unitrepo.h"
#include "ui/dialogtest.h"
#include "ui/itementrydialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

using namespace DialogTest;

class TestItemEntryDialog : public DatabaseTest {
    Q_OBJECT

public:
    TestItemEntryDialog()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void newLineStartsEmptyWithFirstUnit();
    void checks_data();
    void checks();
    void existingLineOpensForEditing();
    void unitIsRememberedTrimmed();
    void emptyUnitRecordsNothing();
    void unitStoreFailureStillAccepts();

private:
    // Each pointer is null if an object name changes, and any test using it then crashes instead
    // of failing an assertion.
    struct Form {
        QLineEdit* name;
        QLineEdit* spec;
        QComboBox* unit;
        QDoubleSpinBox* quantity;
        QDoubleSpinBox* price;
        QDoubleSpinBox* discount;
        QLabel* amount;
    };
    static Form form(QWidget* d)
    {
        return {d->findChild<QLineEdit*>("nameEdit"),
                d->findChild<QLineEdit*>("specEdit"),
                d->findChild<QComboBox*>("unitCombo"),
                d->findChild<QDoubleSpinBox*>("quantitySpin"),
                d->findChild<QDoubleSpinBox*>("unitPriceSpin"),
                d->findChild<QDoubleSpinBox*>("discountSpin"),
                d->findChild<QLabel*>("amountLabel")};
    }
};

void TestItemEntryDialog::newLineStartsEmptyWithFirstUnit()
{
    // "kg" is added before "box", yet "box" is the current unit, so the first combo entry does not
    // follow the order in which units were added.
    QVERIFY(UnitRepo::add(db, QStringLiteral("kg")));
    QVERIFY(UnitRepo::add(db, QStringLiteral("box")));
    ItemEntryDialog dialog(db, nullptr);
    dialog.show();
    const Form f = form(&dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("添加商品"));
    // A new line starts at quantity 1 with zero price and discount.
    QCOMPARE(f.quantity->text(), QStringLiteral("1.00"));
    QCOMPARE(f.price->text(), QStringLiteral("0.00"));
    QCOMPARE(f.discount->text(), QStringLiteral("0.00"));
    QCOMPARE(f.amount->text(), QStringLiteral("0.00"));
    QCOMPARE(f.unit->currentText(), QStringLiteral("box"));
    QCOMPARE(f.unit->count(), 2);

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // 确定 with an empty name is refused with a box, and the dialog stays open.
    QVERIFY(click(&dialog, QStringLiteral("确定")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("无法保存"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("商品名称不能为空"));
    QVERIFY(dialog.isVisible());
    QVERIFY(driver.unexpected().isEmpty());
}

void TestItemEntryDialog::checks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("amount"); // the live label
    // An empty refusal means the dialog should accept; any other value is the expected box text.
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("blank name") << "   "
                                << "1"
                                << "10"
                                << "0"
                                << "10.00"
                                << "商品名称不能为空";
    // Quantity 0 gives an amount of 0.00 and is refused.
    QTest::newRow("quantity 0") << "A"
                                << "0"
                                << "10"
                                << "0"
                                << "0.00"
                                << "数量必须大于 0";
    // 0.5 cent rounds up to a gross of 1 cent.
    QTest::newRow("half cent gross, discount equal") << "A"
                                                     << "0.5"
                                                     << "0.01"
                                                     << "0.01"
                                                     << "0.00"
                                                     << "";
    // A gross of 1 cent minus 2 cents gives −0.01, which the label shows and 确定 refuses.
    QTest::newRow("half cent gross, discount above") << "A"
                                                     << "0.5"
                                                     << "0.01"
                                                     << "0.02"
                                                     << "-0.01"
                                                     << "折扣不能大于金额";
    // A discount equal to the gross is allowed: 3 × 10.00 − 30.00 = 0.00.
    QTest::newRow("discount equals gross") << "A"
                                           << "3"
                                           << "10"
                                           << "30"
                                           << "0.00"
                                           << "";
    QTest::newRow("discount a cent above") << "A"
                                           << "3"
                                           << "10"
                                           << "30.01"
                                           << "-0.01"
                                           << "折扣不能大于金额";
    // 2.5 × 19.99 = 49.975, which rounds half up to 49.98.
    QTest::newRow("half up") << "A"
                             << "2.5"
                             << "19.99"
                             << "0"
                             << "49.98"
                             << "";
    // A gross beyond the money type shows no amount, and says so before any discount check.
    QTest::newRow("amount out of range") << "A"
                                         << "999999999"
                                         << "999999999"
                                         << "0"
                                         << ""
                                         << "金额超出范围";
    // 999999999 × 999999999 is about 1.0e18 in money units, or about 1.0e20 cents. That is beyond
    // the qint64 limit of about 9.22e18, so even with a discount the refusal is the range one.
    QTest::newRow("out of range with a discount") << "A"
                                                  << "999999999"
                                                  << "999999999"
                                                  << "5"
                                                  << ""
                                                  << "金额超出范围";
    // 9 × 999999999 = 8999999991.00, about 9.0e11 cents, well within range.
    QTest::newRow("large but in range") << "A"
                                        << "9"
                                        << "999999999"
                                        << "0"
                                        << "8999999991.00"
                                        << "";
}

void TestItemEntryDialog::checks()
{
    QFETCH(QString, name);
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, discount);
    QFETCH(QString, amount);
    QFETCH(QString, refusal);

    ItemEntryDialog dialog(db, nullptr);
    dialog.show();
    const Form f = form(&dialog);
    type(f.name, name);
    type(f.quantity, quantity);
    type(f.price, price);
    type(f.discount, discount);
    QCOMPARE(f.amount->text(), amount);

    ModalDriver driver;
    // Only rows with a refusal expect a box to answer.
    if (!refusal.isEmpty())
        driver.answer(QMessageBox::Ok);
    QVERIFY(click(&dialog, QStringLiteral("确定")));
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    if (refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(driver.boxes().isEmpty());
        // The accepted item's amount in cents, once formatted, must equal what the live label
        // showed.
        QCOMPARE(InvoiceMath::formatMoney(dialog.item().amountCents), amount);
    } else {
        QVERIFY(dialog.isVisible());
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("无法保存"));
        QCOMPARE(driver.boxes().at(0).text, refusal);
        // The values entered stay for the user to correct.
        QCOMPARE(f.name->text(), name);
    }
}

void TestItemEntryDialog::existingLineOpensForEditing()
{
    InvoiceItem line;
    line.spec = QStringLiteral("red");
    line.unit = QStringLiteral("pcs"); // not in the list: stands as the edit text
    line.quantity = 0; // the 1 stays
    line.unitPriceCents = 1250;
    line.discountCents = 50;
    // Passing an existing line opens the dialog in edit mode.
    ItemEntryDialog dialog(db, line, nullptr);
    const Form f = form(&dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("编辑商品"));
    QCOMPARE(f.spec->text(), QStringLiteral("red"));
    QCOMPARE(f.unit->currentText(), QStringLiteral("pcs"));
    QCOMPARE(f.quantity->value(), 1.0);
    QCOMPARE(f.price->text(), QStringLiteral("12.50"));
    QCOMPARE(f.discount->text(), QStringLiteral("0.50"));
    // 1 × 12.50 − 0.50 = 12.00.
    QCOMPARE(f.amount->text(), QStringLiteral("12.00"));

    // item() reads the fields back: 1250 and 50 cents come back unchanged, and amountCents is 1250
    // − 50 = 1200.
    const InvoiceItem back = dialog.item();
    QCOMPARE(back.unitPriceCents, qint64(1250));
    QCOMPARE(back.discountCents, qint64(50));
    QCOMPARE(back.amountCents, qint64(1200));
}

void TestItemEntryDialog::unitIsRememberedTrimmed()
{
    {
        // The scope destroys the first dialog before the units table is read and the next dialog
        // is opened.
        ItemEntryDialog dialog(db, nullptr);
        dialog.show();
        const Form f = form(&dialog);
        type(f.name, QStringLiteral("Rice"));
        // The unit is typed into the combo's edit text with blanks around it.
        type(f.unit, QStringLiteral("  kg  "));
        QVERIFY(click(&dialog, QStringLiteral("确定")));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.item().unit, QStringLiteral("kg"));
    }
    // Accepting stored the trimmed unit exactly once.
    QCOMPARE(UnitRepo::list(db), QStringList {QStringLiteral("kg")});

    // Offered by the next dialog.
    ItemEntryDialog next(db, nullptr);
    // The remembered unit is the first combo entry and is preselected.
    QCOMPARE(form(&next).unit->findText(QStringLiteral("kg")), 0);
    QCOMPARE(form(&next).unit->currentText(), QStringLiteral("kg"));
}

void TestItemEntryDialog::emptyUnitRecordsNothing()
{
    ItemEntryDialog dialog(db, nullptr);
    dialog.show();
    const Form f = form(&dialog);
    type(f.name, QStringLiteral("Service"));
    // The unit is blanks only.
    type(f.unit, QStringLiteral("   "));
    QVERIFY(click(&dialog, QStringLiteral("确定")));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.item().unit, QString());
    // A blank unit is kept on the line as an empty string and adds no row to units.
    QCOMPARE(count(db, QStringLiteral("units")), qint64(0));
}

void TestItemEntryDialog::unitStoreFailureStillAccepts()
{
    // Without the units table, the combo loads empty and saving a unit must fail.
    QVERIFY(exec(db, QStringLiteral("DROP TABLE units")));
    ItemEntryDialog dialog(db, nullptr);
    dialog.show();
    const Form f = form(&dialog);
    QCOMPARE(f.unit->count(), 0);
    type(f.name, QStringLiteral("Rice"));
    type(f.unit, QStringLiteral("kg"));
    // One log line with the repository's text, nothing shown.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^保存单位失败: .*units")));
    ModalDriver driver;
    QVERIFY(click(&dialog, QStringLiteral("确定")));
    // The failed unit save does not stop the dialog from accepting.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(driver.boxes().isEmpty());
}

QTEST_MAIN(TestItemEntryDialog)
#include "tst_itementrydialog.moc"
