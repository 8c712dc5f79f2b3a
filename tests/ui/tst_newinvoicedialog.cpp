/*
 * Drives the new-invoice dialog through its widgets and the modal windows it opens, and checks
 * defaults, due-date proposals, live totals, refused saves, stored invoices and storage failures
 * against the test database. Before each test, init seeds two customers and shows a new dialog;
 * cleanup deletes that dialog before the base class tears down. Any click that opens a modal
 * window needs a ModalDriver set up first to answer it, and pickCustomer and addLine wrap the
 * customer picker and the item editor in that pattern. Results are read back through count, scalar
 * and InvoiceRepo::load.
 */
#include "common/databasetest.h"
#include "common/modaldriver.h"
#include "common/testenv.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "ui/dialogtest.h"
#include "ui/itementrydialog.h"
#include "ui/newinvoicedialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace DialogTest;

class TestNewInvoiceDialog : public DatabaseTest {
    Q_OBJECT
public:
    TestNewInvoiceDialog()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void init();
    void cleanup();

    void freshDialog();
    void noCustomersHint();
    void dueDateFollowsIssueDate_data();
    void dueDateFollowsIssueDate();
    void liveTotalsWithPerLineVat();
    void saveRefusals_data();
    void saveRefusals();
    void saveAndPrint_data();
    void saveAndPrint();
    void storageFailureThenRetry();
    void enterNeverSaves_data();
    void enterNeverSaves();
    void removeRowNeedsSelection();
    void doubleClickEditsRow();
    void cancelledPickKeepsBuyer();

private:
    // Looks a widget up by object name and returns null if none matches; label() dereferences the
    // result without checking it.
    template <typename T>
    T* child(const char* name)
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    QString label(const char* name) { return child<QLabel>(name)->text(); }
    // Order is gross, discount, subtotal, tax, total, and every totals() comparison below relies
    // on it.
    QStringList totals()
    {
        return {label("grossLabel"), label("discountLabel"), label("subtotalLabel"), label("taxLabel"),
                label("totalLabel")};
    }
    void pickCustomer(int row);
    void addLine(const Line& line);
    bool nothingStored();

    Customer acme;
    NewInvoiceDialog* dialog = nullptr;
};

void TestNewInvoiceDialog::init()
{
    // The base init runs first so that db is ready before the customers are written to it.
    DatabaseTest::init();
    // "%2" in a field must show as typed.
    acme = addCustomer(db, QStringLiteral("C001"), QStringLiteral("Acme Ltd"), QStringLiteral("TAX-1"),
                       QStringLiteral("Room %2, 9 Road"), QStringLiteral("02-555"));
    // Second customer, with only a code and a name; storageFailureThenRetry and
    // cancelledPickKeepsBuyer reach it as picker row 1.
    addCustomer(db, QStringLiteral("C002"), QStringLiteral("Beta"));
    // The dialog is built after the customers exist, and noCustomersHint shows that the buyer hint
    // is already set at construction.
    dialog = new NewInvoiceDialog(db);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestNewInvoiceDialog::cleanup()
{
    // The dialog is deleted before the base cleanup runs, so it never outlives the database it was
    // given.
    delete dialog;
    dialog = nullptr;
    DatabaseTest::cleanup();
}

void TestNewInvoiceDialog::pickCustomer(int row)
{
    // The driver is armed before the click because the picker is modal and the click returns only
    // once it has closed; done() confirms the queued row pick ran, and an empty unexpected() means
    // no other window appeared.
    ModalDriver driver;
    driver.then(pickRow(row));
    QVERIFY(click(dialog, QStringLiteral("选择客户")));
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
}

void TestNewInvoiceDialog::addLine(const Line& line)
{
    ModalDriver driver;
    driver.then(fillItem(line));
    QVERIFY(click(dialog, QStringLiteral("添加行")));
    QVERIFY(driver.done());
    // Same pattern as pickCustomer, but on failure it prints the text of any unexpected window,
    // such as a refusal from the item editor.
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
}

bool TestNewInvoiceDialog::nothingStored()
{
    return count(db, QStringLiteral("invoices")) == 0 && count(db, QStringLiteral("invoice_items")) == 0
        && count(db, QStringLiteral("document_sequences")) == 0;
}

void TestNewInvoiceDialog::freshDialog()
{
    const QDate today = QDate::currentDate();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("新建发票"));
    QCOMPARE(child<QDateEdit>("issueDateEdit")->date(), today);
    // The proposed due date is one month after the issue date, counted from today here.
    QCOMPARE(child<QDateEdit>("dueDateEdit")->date(), today.addMonths(1));
    QCOMPARE(child<QDateEdit>("issueDateEdit")->displayFormat(), QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(child<QDoubleSpinBox>("taxRateSpin")->text(), QStringLiteral("7.00%"));
    QCOMPARE(totals(), QStringList(5, QStringLiteral("0.00")));
    QCOMPARE(child<QLineEdit>("customerEdit")->placeholderText(), QStringLiteral("请先选择客户"));
    QCOMPARE(label("buyerLabel"), QString());
    // Seven columns; the tests below use 0 for name, 2 for unit, 3 for quantity, 4 for unit price,
    // 5 for discount and 6 for the line amount.
    QCOMPARE(child<QTableWidget>("itemsTable")->columnCount(), 7);
}

void TestNewInvoiceDialog::noCustomersHint()
{
    QVERIFY(exec(db, QStringLiteral("DELETE FROM customers")));
    NewInvoiceDialog empty(db);
    // With the customers table emptied, a newly built dialog shows a hint in the buyer label
    // instead of leaving it blank.
    QCOMPARE(empty.findChild<QLabel*>("buyerLabel")->text(), QStringLiteral("（暂无客户，请先在“客户管理”中添加）"));
}

void TestNewInvoiceDialog::dueDateFollowsIssueDate_data()
{
    QTest::addColumn<QDate>("issue");
    QTest::addColumn<QDate>("due");
    // The due date comes from adding a month, which clamps to the month's last day: 31 Jan 2025
    // gives 28 Feb, and 31 Jan 2024 gives 29 Feb.
    QTest::newRow("31 January") << QDate(2025, 1, 31) << QDate(2025, 2, 28);
    QTest::newRow("31 January, leap year") << QDate(2024, 1, 31) << QDate(2024, 2, 29);
    QTest::newRow("mid month") << QDate(2025, 3, 15) << QDate(2025, 4, 15);
    QTest::newRow("31 December") << QDate(2025, 12, 31) << QDate(2026, 1, 31);
}

void TestNewInvoiceDialog::dueDateFollowsIssueDate()
{
    QFETCH(QDate, issue);
    QFETCH(QDate, due);
    auto* issueEdit = child<QDateEdit>("issueDateEdit");
    auto* dueEdit = child<QDateEdit>("dueDateEdit");
    issueEdit->setDate(issue);
    QCOMPARE(dueEdit->date(), due);
    // A second issue date change moves the due date again, so the proposal keeps following as long
    // as the user has not edited it.
    issueEdit->setDate(issue.addDays(1));
    QCOMPARE(dueEdit->date(), issue.addDays(1).addMonths(1));

    // The user steps the due date's day up and back down: it is the user's now,
    // even though it shows the proposal again.
    const QDate proposed = dueEdit->date();
    // Focus and the day section are needed so that the arrow keys step the day and not another
    // part of the date.
    dueEdit->setFocus();
    dueEdit->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(dueEdit, Qt::Key_Up);
    QCOMPARE(dueEdit->date(), proposed.addDays(1));
    QTest::keyClick(dueEdit, Qt::Key_Down);
    QCOMPARE(dueEdit->date(), proposed);
    // Once the user has stepped the due date, a new issue date no longer moves it, even though it
    // still equals the old proposal.
    issueEdit->setDate(issue.addDays(-10));
    QCOMPARE(dueEdit->date(), proposed);
}

void TestNewInvoiceDialog::liveTotalsWithPerLineVat()
{
    pickCustomer(0);
    addLine({"A", "pcs", "1", "0.50", "0"});
    addLine({"B", "pcs", "1", "0.50", "0"});
    addLine({"C", "kg", "2.5", "10", "5"});
    auto* table = child<QTableWidget>("itemsTable");
    QCOMPARE(table->rowCount(), 3);
    // Quantity appears as typed (2.5), unit price with two decimals, and the amount is quantity
    // times price less discount: 2.5 × 10 − 5 = 20.00.
    QCOMPARE(column(table, 3), (QStringList {"1", "1", "2.5"}));
    QCOMPARE(column(table, 4), (QStringList {"0.50", "0.50", "10.00"}));
    QCOMPARE(column(table, 6), (QStringList {"0.50", "0.50", "20.00"}));
    // The amount cell is computed, so the table does not let it be edited.
    QVERIFY(!(table->item(0, 6)->flags() & Qt::ItemIsEditable));
    // Per line at 7 %: 3.5 -> 4 twice, 140: 148.
    QCOMPARE(totals(), (QStringList {"26.00", "5.00", "21.00", "1.48", "22.48"}));

    // A rate of 0 gives no tax.
    type(child<QDoubleSpinBox>("taxRateSpin"), QStringLiteral("0"));
    QCOMPARE(totals(), (QStringList {"26.00", "5.00", "21.00", "0.00", "21.00"}));

    // At 6.99 %: 3.495 -> 3 twice, 139.8 -> 140: 146 (147 on the subtotal).
    type(child<QDoubleSpinBox>("taxRateSpin"), QStringLiteral("6.99"));
    // The spin box keeps the two typed decimals exactly, and the saved rate below depends on that.
    QCOMPARE(child<QDoubleSpinBox>("taxRateSpin")->value(), 6.99);
    QCOMPARE(totals(), (QStringList {"26.00", "5.00", "21.00", "1.46", "22.46"}));

    QSignalSpy saved(dialog, &NewInvoiceDialog::invoiceSaved);
    QVERIFY(click(dialog, QStringLiteral("保存")));
    QCOMPARE(saved.count(), 1);
    const QString where = QStringLiteral(" FROM invoices WHERE id = %1").arg(saved.at(0).at(0).toLongLong());
    // The rate is stored in basis points: 6.99 % becomes 699.
    QCOMPARE(scalar(db, "SELECT tax_rate_bp" + where).toInt(), 699);
    // The stored tax is the per-line sum of 146 cents, not the 147 the subtotal would give, so the
    // total is 2100 + 146 = 2246.
    QCOMPARE(scalar(db, "SELECT tax_cents" + where).toLongLong(), qint64(146));
    QCOMPARE(scalar(db, "SELECT total_cents" + where).toLongLong(), qint64(2246));
    // A fractional quantity reaches invoice_items unrounded.
    QCOMPARE(scalar(db, "SELECT quantity FROM invoice_items WHERE name = 'C'").toDouble(), 2.5);

    // A fresh dialog takes a rate of 0 as well.
    NewInvoiceDialog second(db);
    second.show();
    type(second.findChild<QDoubleSpinBox*>("taxRateSpin"), QStringLiteral("0"));
    QCOMPARE(second.findChild<QDoubleSpinBox*>("taxRateSpin")->value(), 0.0);
}

void TestNewInvoiceDialog::saveRefusals_data()
{
    QTest::addColumn<bool>("withCustomer");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("badRow"); // -1: none
    QTest::addColumn<int>("badColumn");
    QTest::addColumn<QString>("message");
    QTest::newRow("no customer, no lines") << false << 0 << -1 << 0 << "请选择客户";
    QTest::newRow("no customer, a line") << false << 1 << -1 << 0 << "请选择客户";
    QTest::newRow("no lines") << true << 0 << -1 << 0 << "请至少添加一行商品";
    // The damaged text "1,5" goes into column 3 (quantity) of row 0; the message counts rows from
    // 1.
    QTest::newRow("quantity cell") << true << 2 << 0 << 3 << "第 1 行数量格式无效";
    QTest::newRow("price cell") << true << 2 << 1 << 4 << "第 2 行单价格式无效";
    QTest::newRow("discount cell") << true << 2 << 1 << 5 << "第 2 行折扣格式无效";
    // The cell check comes before the buyer check.
    QTest::newRow("cell before buyer") << false << 1 << 0 << 5 << "第 1 行折扣格式无效";
}

void TestNewInvoiceDialog::saveRefusals()
{
    QFETCH(bool, withCustomer);
    QFETCH(int, lines);
    QFETCH(int, badRow);
    QFETCH(int, badColumn);
    QFETCH(QString, message);
    if (withCustomer)
        pickCustomer(0);
    for (int i = 0; i < lines; ++i)
        addLine({QStringLiteral("Item %1").arg(i + 1), "pcs", "2", "3", "0"});
    if (badRow >= 0) // what a damaged cell would read
        child<QTableWidget>("itemsTable")->item(badRow, badColumn)->setText(QStringLiteral("1,5"));

    QSignalSpy saved(dialog, &NewInvoiceDialog::invoiceSaved);
    QSignalSpy print(dialog, &NewInvoiceDialog::printRequested);
    // Both buttons must refuse with a single box, titled the same and carrying the same message,
    // and each round needs its own driver to answer Ok.
    for (const QString button : {QStringLiteral("保存"), QStringLiteral("保存并打印")}) {
        ModalDriver driver;
        driver.answer(QMessageBox::Ok);
        QVERIFY(click(dialog, button));
        QVERIFY(driver.done());
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("无法保存"));
        QCOMPARE(driver.boxes().at(0).text, message);
        QVERIFY(driver.unexpected().isEmpty());
    }
    // After a refusal the dialog stays open, emits nothing, writes none of the three tables and
    // keeps every row.
    QVERIFY(dialog->isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(print.count(), 0);
    QVERIFY(nothingStored());
    QCOMPARE(child<QTableWidget>("itemsTable")->rowCount(), lines);
}

void TestNewInvoiceDialog::saveAndPrint_data()
{
    QTest::addColumn<bool>("print");
    QTest::newRow("保存并打印") << true;
    QTest::newRow("保存") << false;
}

void TestNewInvoiceDialog::saveAndPrint()
{
    QFETCH(bool, print);
    pickCustomer(0);
    // The customer field shows code and name separated by two spaces.
    QCOMPARE(child<QLineEdit>("customerEdit")->text(), QStringLiteral("C001  Acme Ltd"));
    // The buyer label lists code and name, tax id, then address and phone, over three lines; the
    // %2 in the address comes through literally.
    QCOMPARE(label("buyerLabel"),
             QStringLiteral("客户号: C001    客户名: Acme Ltd\n税号: TAX-1\n地址: Room %2, 9 Road    电话: 02-555"));
    // Plain text format keeps the customer fields from being read as rich text.
    QCOMPARE(child<QLabel>("buyerLabel")->textFormat(), Qt::PlainText);
    child<QDateEdit>("issueDateEdit")->setDate(QDate(2026, 3, 5));
    // The padding spaces are trimmed before storing; see the paymentTerms and remark checks below.
    type(child<QLineEdit>("paymentTermsEdit"), QStringLiteral("  30 days  "));
    type(child<QLineEdit>("remarkEdit"), QStringLiteral(" call first "));
    addLine({"Widget", "pcs", "3", "19.99", "0"});
    // Blank unit and a 10.00 discount; the unit is stored empty and the discount as 1000 cents.
    addLine({"Service", "", "1", "100", "10"});

    // The customer changes after the pick: the invoice keeps what was picked.
    QVERIFY(exec(db, QStringLiteral("UPDATE customers SET name = 'Renamed' WHERE code = 'C001'")));

    QList<QPair<QString, qlonglong>> signalsSeen;
    QList<bool> openAtSignal;
    // The lambdas record the order and the id of each signal and whether the dialog was still
    // visible when it fired.
    connect(dialog, &NewInvoiceDialog::invoiceSaved, this, [&](qlonglong id) {
        signalsSeen.append({QStringLiteral("saved"), id});
        openAtSignal.append(dialog->isVisible());
    });
    connect(dialog, &NewInvoiceDialog::printRequested, this, [&](qlonglong id) {
        signalsSeen.append({QStringLiteral("print"), id});
        openAtSignal.append(dialog->isVisible());
    });
    ModalDriver driver;
    QVERIFY(click(dialog, print ? QStringLiteral("保存并打印") : QStringLiteral("保存")));
    // A successful save shows no message box, accepts the dialog and hides it.
    QVERIFY(driver.boxes().isEmpty());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());

    // Save and print emits saved first and then print with the same id; plain save emits saved
    // only; both happen while the dialog is still open.
    QCOMPARE(signalsSeen.size(), print ? 2 : 1);
    const qlonglong id = signalsSeen.at(0).second;
    QVERIFY(id > 0);
    QCOMPARE(signalsSeen.at(0).first, QStringLiteral("saved"));
    if (print)
        QCOMPARE(signalsSeen.at(1), qMakePair(QStringLiteral("print"), id));
    QCOMPARE(openAtSignal, QList<bool>(signalsSeen.size(), true));

    QCOMPARE(count(db, QStringLiteral("invoices")), qint64(1));
    const std::optional<Invoice> stored = InvoiceRepo::load(db, id);
    QVERIFY(stored);
    // The number is built from the issue date, not from today, and this is the first number for
    // that day.
    QCOMPARE(stored->invoiceNo, QStringLiteral("INV-20260305-0001"));
    QCOMPARE(stored->customerId, acme.id);
    QCOMPARE(stored->buyerCode, QStringLiteral("C001"));
    // The buyer fields keep the values from the moment of picking, despite the rename made in the
    // database.
    QCOMPARE(stored->buyerName, QStringLiteral("Acme Ltd"));
    QCOMPARE(stored->buyerTaxId, QStringLiteral("TAX-1"));
    QCOMPARE(stored->buyerAddress, QStringLiteral("Room %2, 9 Road"));
    QCOMPARE(stored->buyerPhone, QStringLiteral("02-555"));
    QCOMPARE(stored->issueDate, QDate(2026, 3, 5));
    // The due date followed the new issue date: 5 March plus one month.
    QCOMPARE(stored->dueDate, QDate(2026, 4, 5));
    QCOMPARE(stored->paymentTerms, QStringLiteral("30 days"));
    QCOMPARE(stored->remark, QStringLiteral("call first"));
    // The untouched default rate of 7.00 % is stored as 700 basis points.
    QCOMPARE(stored->taxRateBp, 700);
    QCOMPARE(stored->status, QStringLiteral("normal"));
    // The invoice takes the print template marked default and not deleted.
    const qint64 defaultTemplate =
        scalar(db, QStringLiteral("SELECT id FROM print_templates WHERE is_default = 1 AND deleted = 0")).toLongLong();
    QVERIFY(defaultTemplate > 0);
    QCOMPARE(stored->templateId, defaultTemplate);
    // 5997 + 420 tax; 10000 - 1000 = 9000 + 630 tax.
    QCOMPARE(stored->grossCents, qint64(15997));
    QCOMPARE(stored->discountCents, qint64(1000));
    QCOMPARE(stored->subtotalCents, qint64(14997));
    QCOMPARE(stored->taxCents, qint64(1050));
    // Total is subtotal plus tax: 14997 + 1050 = 16047.
    QCOMPARE(stored->totalCents, qint64(16047));
    QCOMPARE(stored->items.size(), 2);
    QCOMPARE(stored->items.at(0).name, QStringLiteral("Widget"));
    QCOMPARE(stored->items.at(0).quantity, 3.0);
    QCOMPARE(stored->items.at(0).unitPriceCents, qint64(1999));
    QCOMPARE(stored->items.at(1).unit, QString());
    QCOMPARE(stored->items.at(1).discountCents, qint64(1000));
}

void TestNewInvoiceDialog::storageFailureThenRetry()
{
    // Row 1 picks the second customer, which has only a code and a name.
    pickCustomer(1);
    child<QDateEdit>("issueDateEdit")->setDate(QDate(2026, 7, 1));
    addLine({"Good", "pcs", "1", "5", "0"});
    addLine({"BAD", "pcs", "1", "5", "0"});
    // The trigger aborts only the insert of the item named BAD, so a failure after the first item
    // was written must still leave nothing behind.
    QVERIFY(exec(db,
                 QStringLiteral("CREATE TRIGGER fail_items BEFORE INSERT ON invoice_items WHEN NEW.name = 'BAD' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END")));
    QSignalSpy saved(dialog, &NewInvoiceDialog::invoiceSaved);
    QSignalSpy print(dialog, &NewInvoiceDialog::printRequested);
    {
        ModalDriver driver;
        driver.answer(QMessageBox::Ok);
        QVERIFY(click(dialog, QStringLiteral("保存并打印")));
        QVERIFY(driver.done());
        QCOMPARE(driver.boxes().size(), 1);
        // A storage failure gets its own title, different from a refusal, and the text carries the
        // database's error message.
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("保存失败"));
        QVERIFY2(driver.boxes().at(0).text.contains(QStringLiteral("boom")), qPrintable(driver.boxes().at(0).text));
    }
    QVERIFY(dialog->isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(print.count(), 0);
    // The invoice row, the Good item and the number sequence are all gone, and the rows stay in
    // the dialog ready for a retry.
    QVERIFY(nothingStored());
    QCOMPARE(child<QTableWidget>("itemsTable")->rowCount(), 2);

    // The cause removed, the same entry saves once, with the day's first number.
    QVERIFY(exec(db, QStringLiteral("DROP TRIGGER fail_items")));
    // No answer is queued, because a successful save must open no box.
    ModalDriver driver;
    QVERIFY(click(dialog, QStringLiteral("保存并打印")));
    QVERIFY(driver.boxes().isEmpty());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(print.count(), 1);
    QCOMPARE(count(db, QStringLiteral("invoices")), qint64(1));
    QCOMPARE(count(db, QStringLiteral("invoice_items")), qint64(2));
    QCOMPARE(scalar(db, QStringLiteral("SELECT invoice_no FROM invoices")).toString(),
             QStringLiteral("INV-20260701-0001"));
    // The retry still uses the buyer picked before the failure.
    QCOMPARE(scalar(db, QStringLiteral("SELECT buyer_name FROM invoices")).toString(), QStringLiteral("Beta"));
}

void TestNewInvoiceDialog::enterNeverSaves_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("remarkEdit") << "remarkEdit";
    QTest::newRow("paymentTermsEdit") << "paymentTermsEdit";
    QTest::newRow("taxRateSpin") << "taxRateSpin";
    QTest::newRow("issueDateEdit") << "issueDateEdit";
    QTest::newRow("customerEdit") << "customerEdit";
    // Enter on the focused save button does not save either.
    QTest::newRow("saveButton") << "saveButton";
    QTest::newRow("itemsTable") << "itemsTable";
}

void TestNewInvoiceDialog::enterNeverSaves()
{
    QFETCH(QString, field);
    // A complete invoice: a click on "保存" would store it.
    pickCustomer(0);
    addLine({"Widget", "pcs", "1", "10", "0"});
    type(child<QLineEdit>("remarkEdit"), QStringLiteral("note"));

    QSignalSpy saved(dialog, &NewInvoiceDialog::invoiceSaved);
    QWidget* target = dialog->findChild<QWidget*>(field);
    QVERIFY(target);
    // Activating the window lets setFocus give the target real keyboard focus, so the keys reach
    // it.
    dialog->activateWindow();
    target->setFocus();
    ModalDriver driver;
    QTest::keyClick(target, Qt::Key_Return);
    // Both the main Return key and the keypad Enter are tried.
    QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    // Lets any queued handling of the keys run before the checks.
    QCoreApplication::processEvents();
    QVERIFY(driver.boxes().isEmpty());
    QVERIFY(dialog->isVisible());
    QCOMPARE(saved.count(), 0);
    QVERIFY(nothingStored());

    // A plain click then saves, which shows the invoice was complete and only the keys were
    // ignored.
    QVERIFY(click(dialog, QStringLiteral("保存")));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(count(db, QStringLiteral("invoices")), qint64(1));
}

void TestNewInvoiceDialog::removeRowNeedsSelection()
{
    // No customer is picked; removing rows and the totals do not need one.
    addLine({"A", "pcs", "1", "1", "0"});
    addLine({"B", "pcs", "1", "2", "0"});
    auto* table = child<QTableWidget>("itemsTable");
    const QStringList before = totals();
    // Gross is 1.00 + 2.00 = 3.00.
    QCOMPARE(before.at(0), QStringLiteral("3.00"));

    // A current row that the user has not selected is no choice.
    table->clearSelection();
    // NoUpdate makes row 0 current without selecting it.
    table->selectionModel()->setCurrentIndex(table->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QCOMPARE(table->currentRow(), 0);
    QVERIFY(click(dialog, QStringLiteral("删除行")));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(totals(), before);

    // Clicking a cell selects row 0, and only then does the remove button act.
    clickCell(table, 0, 2);
    QVERIFY(click(dialog, QStringLiteral("删除行")));
    QCOMPARE(column(table, 0), QStringList {QStringLiteral("B")});
    QCOMPARE(totals().at(0), QStringLiteral("2.00"));

    // Nothing selected after the removal: a second click removes nothing.
    if (table->selectionModel()->selectedRows().isEmpty()) {
        QVERIFY(click(dialog, QStringLiteral("删除行")));
        QCOMPARE(table->rowCount(), 1);
    }
}

void TestNewInvoiceDialog::doubleClickEditsRow()
{
    addLine({"A", "pcs", "1", "1", "0"});
    // Row B: 2 × 2.50 − 0.50 = 4.50 before the edit.
    addLine({"B", "box", "2", "2.50", "0.50"});
    auto* table = child<QTableWidget>("itemsTable");
    QString title;
    double shownQuantity = 0;
    {
        ModalDriver driver;
        // The callback receives the modal item editor, records its title and the quantity it was
        // loaded with, then types 4 and confirms.
        driver.then([&](QWidget* w) {
            title = w->windowTitle();
            shownQuantity = w->findChild<QDoubleSpinBox*>("quantitySpin")->value();
            type(w->findChild<QDoubleSpinBox*>("quantitySpin"), QStringLiteral("4"));
            click(w, QStringLiteral("确定"));
        });
        // A double click on the discount column still opens the editor for the whole row.
        doubleClickCell(table, 1, 5);
        QVERIFY(driver.waitDone());
        QVERIFY(driver.unexpected().isEmpty());
    }
    QCOMPARE(title, QStringLiteral("编辑商品"));
    QCOMPARE(shownQuantity, 2.0);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("B"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("box"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("4"));
    // After the edit: 4 × 2.50 − 0.50 = 9.50, and gross becomes 1.00 + 10.00 = 11.00.
    QCOMPARE(table->item(1, 6)->text(), QStringLiteral("9.50"));
    QCOMPARE(totals().at(0), QStringLiteral("11.00"));

    // Cancelled: the row stays as it was.
    {
        ModalDriver driver;
        // The name is changed in the editor, and then the editor is cancelled.
        driver.then([](QWidget* w) {
            type(w->findChild<QLineEdit*>("nameEdit"), QStringLiteral("Changed"));
            click(w, QStringLiteral("取消"));
        });
        doubleClickCell(table, 0, 0);
        QVERIFY(driver.waitDone());
    }
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("A"));
    // The totals stay as they were after the first edit.
    QCOMPARE(totals().at(0), QStringLiteral("11.00"));
}

void TestNewInvoiceDialog::cancelledPickKeepsBuyer()
{
    // Picks the second customer first, so that a later cancel has a buyer to keep.
    pickCustomer(1);
    ModalDriver driver;
    driver.then([](QWidget* w) {
        // Selects the first customer in the picker but cancels, so the selection must not take
        // effect.
        clickCell(w->findChild<QTableWidget*>("table"), 0, 0);
        click(w, QStringLiteral("取消"));
    });
    QVERIFY(click(dialog, QStringLiteral("选择客户")));
    QVERIFY(driver.done());
    QCOMPARE(child<QLineEdit>("customerEdit")->text(), QStringLiteral("C002  Beta"));
}

QTEST_MAIN(TestNewInvoiceDialog)
#include "tst_newinvoicedialog.moc"
