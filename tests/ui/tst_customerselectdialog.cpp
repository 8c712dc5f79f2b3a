/*
 * Exercises the customer picker on a fresh database for each test, seeded in init with three
 * customers. Table-only tests build the dialog directly and read the table's first column. The
 * other tests call the static pick and let a ModalDriver act on each modal window in the order
 * queued: then runs a step on a window, and answer replies to a message box. Afterwards boxes()
 * lists every modal window the driver handled, in order, with the dialog included.
 */
#include "common/databasetest.h"
#include "common/modaldriver.h"
#include "common/testenv.h"
#include "ui/customerselectdialog.h"
#include "ui/dialogtest.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

using namespace DialogTest;

class TestCustomerSelectDialog : public DatabaseTest {
    Q_OBJECT
public:
    TestCustomerSelectDialog()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void init()
    {
        // The base init must run first, so db is open and empty before rows are added.
        DatabaseTest::init();
        // The rows go in as C002, X100, C001, so a list sorted by code proves the dialog orders
        // rows by code and not by insertion.
        addCustomer(db, QStringLiteral("C002"), QStringLiteral("Beta Trading"), QStringLiteral("T2"));
        addCustomer(db, QStringLiteral("X100"), QStringLiteral("Gamma AB"), QStringLiteral("T3"),
                    QStringLiteral("1 Road"), QStringLiteral("555"));
        addCustomer(db, QStringLiteral("C001"), QStringLiteral("Alpha"), QStringLiteral("T1"));
    }
    void listsAllByCodeAndNarrows_data();
    void listsAllByCodeAndNarrows();
    void okWithoutChoiceAsksForOne();
    void typingClearsTheChoice();
    void doubleClickPicksFreshRecord();
    void cancelReturnsNothing();
    void emptyDatabase();

private:
    static QTableWidget* table(QWidget* w) { return w->findChild<QTableWidget*>("table"); }
    static QLineEdit* search(QWidget* w) { return w->findChild<QLineEdit*>("searchEdit"); }
};

void TestCustomerSelectDialog::listsAllByCodeAndNarrows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("codes");
    // Each row pairs the search text with the codes expected in the first column, in order.
    QTest::newRow("all") << "" << QStringList {"C001", "C002", "X100"};
    QTest::newRow("code part") << "C00" << QStringList {"C001", "C002"};
    QTest::newRow("name part, other case") << "gamma" << QStringList {"X100"};
    // Blanks around the text are ignored, so "  alp  " finds Alpha.
    QTest::newRow("blanks around") << "  alp  " << QStringList {"C001"};
    QTest::newRow("no match") << "zzz" << QStringList {};
    // Both C001 and C002 are expected, so an underscore in the search matches any one character,
    // as in SQL LIKE.
    QTest::newRow("wildcard") << "C_0" << QStringList {"C001", "C002"};
}

void TestCustomerSelectDialog::listsAllByCodeAndNarrows()
{
    QFETCH(QString, text);
    QFETCH(QStringList, codes);
    CustomerSelectDialog dialog(db);
    dialog.show();
    QCOMPARE(column(table(&dialog), 0), (QStringList {"C001", "C002", "X100"}));
    type(search(&dialog), text);
    QCOMPARE(column(table(&dialog), 0), codes);
    // Each row keeps its customer's id.
    for (int r = 0; r < table(&dialog)->rowCount(); ++r) {
        // The first cell carries the customer id in Qt::UserRole. Looking the id up in the
        // database ties each shown code to its real row.
        const qint64 id = table(&dialog)->item(r, 0)->data(Qt::UserRole).toLongLong();
        QCOMPARE(scalar(db, QStringLiteral("SELECT code FROM customers WHERE id = %1").arg(id)).toString(),
                 codes.at(r));
    }
    // Clearing lists everyone again.
    type(search(&dialog), QString());
    QCOMPARE(column(table(&dialog), 0), (QStringList {"C001", "C002", "X100"}));
}

void TestCustomerSelectDialog::okWithoutChoiceAsksForOne()
{
    ModalDriver driver;
    // The first pass clicks 确定 with no row chosen, and the warning is answered. The dialog then
    // comes back, row 2 (X100 after sorting by code) is chosen, and 确定 is clicked again.
    driver.then([](QWidget* w) { click(w, QStringLiteral("确定")); }).answer(QMessageBox::Ok).then([](QWidget* w) {
        clickCell(table(w), 2, 3);
        click(w, QStringLiteral("确定"));
    });
    const std::optional<Customer> picked = CustomerSelectDialog::pick(db, nullptr);
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    // The three windows are the dialog, the warning and the dialog again, so index 1 is the
    // warning.
    QCOMPARE(driver.boxes().size(), 3);
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("选择客户"));
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("请先选择客户"));
    QVERIFY(picked);
    QCOMPARE(picked->code, QStringLiteral("X100"));
    QCOMPARE(picked->name, QStringLiteral("Gamma AB"));
    QCOMPARE(picked->address, QStringLiteral("1 Road"));
    QCOMPARE(picked->phone, QStringLiteral("555"));
}

void TestCustomerSelectDialog::typingClearsTheChoice()
{
    ModalDriver driver;
    driver
        .then([](QWidget* w) {
            clickCell(table(w), 0, 0);
            // The highlighted row stays, but the list is a new one.
            type(search(w), QStringLiteral("C"));
            click(w, QStringLiteral("确定"));
        })
        .answer(QMessageBox::Ok)
        .then([](QWidget* w) {
            // Row 1 of the narrowed list is C002.
            clickCell(table(w), 1, 0);
            click(w, QStringLiteral("确定"));
        });
    const std::optional<Customer> picked = CustomerSelectDialog::pick(db, nullptr);
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 3);
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("请先选择客户"));
    QVERIFY(picked);
    QCOMPARE(picked->code, QStringLiteral("C002"));
}

void TestCustomerSelectDialog::doubleClickPicksFreshRecord()
{
    ModalDriver driver;
    driver.then([this](QWidget* w) {
        // Changed behind the list: the pick reads the row again.
        exec(db, QStringLiteral("UPDATE customers SET phone = '999' WHERE code = 'C001'"));
        // A double-click accepts on its own, which is why only the dialog is recorded, with no 确定
        // and no box.
        doubleClickCell(table(w), 0, 4);
    });
    const std::optional<Customer> picked = CustomerSelectDialog::pick(db, nullptr);
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1);
    QVERIFY(picked);
    QCOMPARE(picked->code, QStringLiteral("C001"));
    // The value 999 comes from the UPDATE made after the list was filled. This shows the result is
    // read again from the database, not taken from the table cells.
    QCOMPARE(picked->phone, QStringLiteral("999"));
    QVERIFY(picked->id > 0);
}

void TestCustomerSelectDialog::cancelReturnsNothing()
{
    ModalDriver driver;
    driver.then([](QWidget* w) {
        clickCell(table(w), 0, 0);
        click(w, QStringLiteral("取消"));
    });
    // Cancelling returns an empty optional even with a row chosen.
    QVERIFY(!CustomerSelectDialog::pick(db, nullptr));
    QVERIFY(driver.done());

    // A customer deleted while the picker is open gives no result and no box.
    driver.then([this](QWidget* w) {
        clickCell(table(w), 0, 0);
        exec(db, QStringLiteral("DELETE FROM customers WHERE code = 'C001'"));
        click(w, QStringLiteral("确定"));
    });
    QVERIFY(!CustomerSelectDialog::pick(db, nullptr));
    QVERIFY(driver.done());
    // boxes() keeps the dialogs from both runs. Two entries means no warning box appeared for the
    // deleted row.
    QCOMPARE(driver.boxes().size(), 2);
    QVERIFY(driver.unexpected().isEmpty());
}

void TestCustomerSelectDialog::emptyDatabase()
{
    QVERIFY(exec(db, QStringLiteral("DELETE FROM customers")));
    ModalDriver driver;
    driver
        .then([](QWidget* w) {
            QCOMPARE(table(w)->rowCount(), 0);
            click(w, QStringLiteral("确定"));
        })
        .answer(QMessageBox::Ok)
        .reject();
    QVERIFY(!CustomerSelectDialog::pick(db, nullptr));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("请先选择客户"));
    QVERIFY(driver.unexpected().isEmpty());
}

QTEST_MAIN(TestCustomerSelectDialog)
#include "tst_customerselectdialog.moc"
