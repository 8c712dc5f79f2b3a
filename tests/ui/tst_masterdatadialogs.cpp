/*
 * Tests the customer and company dialogs against a database set up by DatabaseTest. Customer tests
 * open CustomerDialog, press its buttons or table cells, and let editWindow drive the edit window
 * that opens as a modal. They check the prefilled values, what is stored after trimming, the table
 * order after a reload, and the messages shown when no row is chosen or the customer is gone.
 * Company tests type into CompanyDialog and check trimming on save, a save failure forced by a
 * trigger, and a read failure forced by renaming the table while the dialog opens. ModalDriver
 * answers each message box and records its class, title and text for the checks.
 */
#include "common/modaldriver.h"
#include "common/databasetest.h"
#include "common/testenv.h"
#include "data/companyrepo.h"
#include "data/invoicerepo.h"
#include "ui/companydialog.h"
#include "ui/customerdialog.h"
#include "ui/dialogtest.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace DialogTest;

namespace {

// One text per edit field, in the same order as the object names in editWindow.
struct Fields {
    QString code, name, taxId, address, phone;
};

// Reads the edit window's prefilled values into `seen`, types `values` and
// confirms (or cancels).
ModalDriver::Step editWindow(const Fields& values, Fields* seen, QString* title, bool confirm = true)
{
    // Captures by value because callers pass a temporary Fields that is gone by the time the
    // window opens; seen and title are pointers the caller reads afterwards.
    return [=](QWidget* w) {
        // The three arrays share one order, so index i ties an edit's object name to its prefilled
        // slot and to its new text; the 5 below is their length.
        const char* names[] = {"codeEdit", "nameEdit", "taxIdEdit", "addressEdit", "phoneEdit"};
        QString* seenFields[] = {&seen->code, &seen->name, &seen->taxId, &seen->address, &seen->phone};
        const QString typed[] = {values.code, values.name, values.taxId, values.address, values.phone};
        *title = w->windowTitle();
        for (int i = 0; i < 5; ++i) {
            auto* edit = w->findChild<QLineEdit*>(QLatin1String(names[i]));
            *seenFields[i] = edit->text();
            type(edit, typed[i]);
        }
        // The button is found by its text.
        click(w, confirm ? QStringLiteral("确定") : QStringLiteral("取消"));
    };
}

} // namespace

class TestMasterDataDialogs : public DatabaseTest {
    Q_OBJECT

public:
    TestMasterDataDialogs()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void addCustomerTrimmed();
    void addBlankCustomerAndCancel();
    void editByDoubleClick();
    void editOrDeleteWithoutRow_data();
    void editOrDeleteWithoutRow();
    void editVanishedCustomer();
    void deleteAsksAndInvoiceKeepsSnapshot();
    void companySaveTrimmedAndReload();
    void companySaveFailureKeepsInput();
    void companyReadFailureDisablesSave();

private:
    static QTableWidget* table(QWidget* w) { return w->findChild<QTableWidget*>("table"); }
};

void TestMasterDataDialogs::addCustomerTrimmed()
{
    // Added before the dialog opens, so it is part of the first load.
    addCustomer(db, QStringLiteral("C005"), QStringLiteral("Existing"));
    CustomerDialog dialog(db);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("客户管理"));
    Fields seen;
    QString title;
    ModalDriver driver;
    driver.then(editWindow({"  C001 ", " New Co ", " T-9 ", " 1 Road ", " 555 "}, &seen, &title));
    QVERIFY(click(&dialog, QStringLiteral("新增")));
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(title, QStringLiteral("新增客户"));
    // The add window opens with empty fields.
    QCOMPARE(seen.code, QString());

    // In code order after the reload, the id under the user role.
    QCOMPARE(column(table(&dialog), 0), (QStringList {"C001", "C005"}));
    QCOMPARE(column(table(&dialog), 1), (QStringList {"New Co", "Existing"}));
    // The id comes from the code cell's user data, so the checks below read the stored record
    // rather than the table text.
    const qint64 id = table(&dialog)->item(0, 0)->data(Qt::UserRole).toLongLong();
    const std::optional<Customer> stored = CustomerRepo::findById(db, id);
    QVERIFY(stored);
    // Each field is stored without its leading and trailing spaces.
    QCOMPARE(stored->code, QStringLiteral("C001"));
    QCOMPARE(stored->name, QStringLiteral("New Co"));
    QCOMPARE(stored->taxId, QStringLiteral("T-9"));
    QCOMPARE(stored->address, QStringLiteral("1 Road"));
    QCOMPARE(stored->phone, QStringLiteral("555"));
}

void TestMasterDataDialogs::addBlankCustomerAndCancel()
{
    CustomerDialog dialog(db);
    dialog.show();
    Fields seen;
    QString title;
    ModalDriver driver;
    // Cancel with filled fields stores nothing.
    driver.then(editWindow({"x", "y", "", "", ""}, &seen, &title, false));
    QVERIFY(click(&dialog, QStringLiteral("新增")));
    QVERIFY(driver.done());
    QCOMPARE(count(db, QStringLiteral("customers")), qint64(0));
    QCOMPARE(table(&dialog)->rowCount(), 0);

    // The window checks nothing: blanks make a customer with empty texts.
    driver.then(editWindow({"  ", "", "", "", ""}, &seen, &title));
    QVERIFY(click(&dialog, QStringLiteral("新增")));
    QVERIFY(driver.done());
    QCOMPARE(count(db, QStringLiteral("customers")), qint64(1));
    // Joins code and name; "|" alone means both were stored empty, the code's spaces trimmed away.
    QCOMPARE(scalar(db, QStringLiteral("SELECT code || '|' || name FROM customers")).toString(), QStringLiteral("|"));
    QCOMPARE(table(&dialog)->rowCount(), 1);
}

void TestMasterDataDialogs::editByDoubleClick()
{
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Alpha"), QStringLiteral("T1"), QStringLiteral("A st"),
                QStringLiteral("111"));
    const Customer beta = addCustomer(db, QStringLiteral("C002"), QStringLiteral("Beta"), QStringLiteral("T2"),
                                      QStringLiteral("B st"), QStringLiteral("222"));
    CustomerDialog dialog(db);
    dialog.show();
    Fields seen;
    QString title;
    ModalDriver driver;
    driver.then(editWindow({"C000", " Beta Two ", "T2", "B st", "223"}, &seen, &title));
    // Rows are in code order, so row 1 is Beta; a cell in any column of the row opens its edit
    // window.
    doubleClickCell(table(&dialog), 1, 3);
    QVERIFY(driver.waitDone());
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(title, QStringLiteral("编辑客户"));
    QCOMPARE(seen.code, QStringLiteral("C002"));
    QCOMPARE(seen.name, QStringLiteral("Beta"));
    QCOMPARE(seen.phone, QStringLiteral("222"));

    const std::optional<Customer> stored = CustomerRepo::findById(db, beta.id);
    QVERIFY(stored);
    QCOMPARE(stored->code, QStringLiteral("C000"));
    QCOMPARE(stored->name, QStringLiteral("Beta Two"));
    QCOMPARE(stored->phone, QStringLiteral("223"));
    // The new code C000 sorts Beta Two before Alpha.
    QCOMPARE(column(table(&dialog), 1), (QStringList {"Beta Two", "Alpha"}));

    // Cancelling after changes stores nothing.
    table(&dialog)->selectRow(0);
    driver.then(editWindow({"Q", "Q", "Q", "Q", "Q"}, &seen, &title, false));
    QVERIFY(click(&dialog, QStringLiteral("编辑")));
    QVERIFY(driver.done());
    QCOMPARE(CustomerRepo::findById(db, beta.id)->name, QStringLiteral("Beta Two"));
    QCOMPARE(column(table(&dialog), 1), (QStringList {"Beta Two", "Alpha"}));
}

void TestMasterDataDialogs::editOrDeleteWithoutRow_data()
{
    QTest::addColumn<QString>("button");
    // The row name is the button's text, which the message box also uses as its title.
    QTest::newRow("编辑") << "编辑";
    QTest::newRow("删除") << "删除";
}

void TestMasterDataDialogs::editOrDeleteWithoutRow()
{
    QFETCH(QString, button);
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Alpha"));
    CustomerDialog dialog(db);
    dialog.show();
    // No row is current, so neither button has a customer to act on.
    QCOMPARE(table(&dialog)->currentRow(), -1);
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(&dialog, button));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(driver.boxes().at(0).title, button);
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("请先选择客户"));
    // Delete without a row removes nothing.
    QCOMPARE(count(db, QStringLiteral("customers")), qint64(1));
}

void TestMasterDataDialogs::editVanishedCustomer()
{
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Alpha"));
    CustomerDialog dialog(db);
    dialog.show();
    // Selects the row, then the customer is removed behind the dialog, which still shows it.
    clickCell(table(&dialog), 0, 0);
    QVERIFY(exec(db, QStringLiteral("DELETE FROM customers")));
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(&dialog, QStringLiteral("编辑")));
    QVERIFY(driver.done());
    // The edit looks the customer up again when pressed and reports it missing instead of opening
    // the window.
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("编辑失败"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("客户不存在"));
    QVERIFY(driver.unexpected().isEmpty());
}

void TestMasterDataDialogs::deleteAsksAndInvoiceKeepsSnapshot()
{
    const Customer alpha = addCustomer(db, QStringLiteral("C001"), QStringLiteral("Alpha"), QStringLiteral("T1"));
    addCustomer(db, QStringLiteral("C002"), QStringLiteral("Beta"));
    Invoice invoice;
    invoice.customerId = alpha.id;
    invoice.buyerCode = alpha.code;
    invoice.buyerName = alpha.name;
    invoice.buyerTaxId = alpha.taxId;
    invoice.issueDate = QDate(2026, 1, 10);
    invoice.dueDate = QDate(2026, 2, 10);
    InvoiceItem line;
    line.name = QStringLiteral("Widget");
    line.quantity = 1;
    line.unitPriceCents = 100;
    invoice.items = {line};
    // The invoice copies Alpha's code, name and tax id, the snapshot checked after the delete.
    const SaveInvoiceResult saved = InvoiceRepo::create(db, invoice);
    QVERIFY2(saved.ok, qPrintable(saved.error));

    CustomerDialog dialog(db);
    dialog.show();
    clickCell(table(&dialog), 0, 2);
    ModalDriver driver;
    bool stayedOpen = false;
    // stayedOpen must come back true, meaning an Enter press did not answer the question before No
    // did.
    driver.then(enterThen(QMessageBox::No, &stayedOpen));
    QVERIFY(click(&dialog, QStringLiteral("删除")));
    QVERIFY(driver.done());
    QVERIFY2(stayedOpen, "a stray Enter answered the question");
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("删除客户"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("确定删除客户“Alpha”？历史发票会保留购买方快照。"));
    // No keeps both customers.
    QCOMPARE(count(db, QStringLiteral("customers")), qint64(2));

    QMessageBox::StandardButtons offered;
    driver.then([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        offered = box->standardButtons();
        box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(click(&dialog, QStringLiteral("删除")));
    QVERIFY(driver.done());
    // Yes and No are the only buttons offered.
    QCOMPARE(offered, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(column(table(&dialog), 0), QStringList {QStringLiteral("C002")});
    QVERIFY(!CustomerRepo::findById(db, alpha.id));

    const std::optional<Invoice> kept = InvoiceRepo::load(db, saved.id);
    QVERIFY(kept);
    // The deleted customer's link becomes 0, while the buyer fields keep Alpha's values.
    QCOMPARE(kept->customerId, qint64(0));
    QCOMPARE(kept->buyerCode, QStringLiteral("C001"));
    QCOMPARE(kept->buyerName, QStringLiteral("Alpha"));
    QCOMPARE(kept->buyerTaxId, QStringLiteral("T1"));
    QVERIFY(driver.unexpected().isEmpty());
}

void TestMasterDataDialogs::companySaveTrimmedAndReload()
{
    {
        CompanyDialog dialog(db);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("我的企业"));
        QCOMPARE(dialog.findChild<QLineEdit*>("nameZhEdit")->text(), QString());
        type(dialog.findChild<QLineEdit*>("nameThaiEdit"), QStringLiteral(" บริษัท "));
        type(dialog.findChild<QLineEdit*>("nameZhEdit"), QStringLiteral("  某某公司  "));
        type(dialog.findChild<QLineEdit*>("taxIdEdit"), QStringLiteral(" 0105 "));
        QVERIFY(click(&dialog, QStringLiteral("保存")));
        // A successful save accepts the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    std::optional<Company> stored = CompanyRepo::load(db);
    QVERIFY(stored);
    QCOMPARE(stored->nameThai, QStringLiteral("บริษัท"));
    QCOMPARE(stored->nameZh, QStringLiteral("某某公司"));
    // A field never typed into is stored empty.
    QCOMPARE(stored->nameEn, QString());
    QCOMPARE(stored->taxId, QStringLiteral("0105"));

    // A new dialog loads the stored company into its fields.
    CompanyDialog again(db);
    QCOMPARE(again.findChild<QLineEdit*>("nameZhEdit")->text(), QStringLiteral("某某公司"));
    QCOMPARE(again.findChild<QLineEdit*>("taxIdEdit")->text(), QStringLiteral("0105"));
}

void TestMasterDataDialogs::companySaveFailureKeepsInput()
{
    // Every insert into companies now aborts with "boom", so the save fails with that database
    // error.
    QVERIFY(exec(db,
                 QStringLiteral("CREATE TRIGGER no_company BEFORE INSERT ON companies "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END")));
    CompanyDialog dialog(db);
    dialog.show();
    type(dialog.findChild<QLineEdit*>("nameEnEdit"), QStringLiteral("Acme"));
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(&dialog, QStringLiteral("保存")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("保存失败"));
    QVERIFY(driver.boxes().at(0).text.startsWith(QStringLiteral("保存企业信息失败: ")));
    QVERIFY(driver.boxes().at(0).text.contains(QStringLiteral("boom")));
    // The dialog stays open with what was typed, so the user can try again.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.findChild<QLineEdit*>("nameEnEdit")->text(), QStringLiteral("Acme"));
}

void TestMasterDataDialogs::companyReadFailureDisablesSave()
{
    Company company;
    company.nameZh = QStringLiteral("某某公司");
    company.taxId = QStringLiteral("0105");
    QVERIFY(CompanyRepo::save(db, company));

    // The read fails while the dialog opens; the table is back before the user acts.
    QVERIFY(exec(db, QStringLiteral("ALTER TABLE companies RENAME TO companies_away")));
    // Created before the dialog, because the failed read shows its box from inside the
    // constructor.
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    CompanyDialog dialog(db);
    QVERIFY(driver.waitDone());
    // The table is back, so a save now could reach the database; only the disabled button can stop
    // it.
    QVERIFY(exec(db, QStringLiteral("ALTER TABLE companies_away RENAME TO companies")));
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("读取失败"));
    QVERIFY(driver.boxes().at(0).text.contains(QStringLiteral("companies")));

    dialog.show();
    auto* save = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
    // The fields stay empty after the failed read.
    QCOMPARE(dialog.findChild<QLineEdit*>("nameZhEdit")->text(), QString());
    // A save now would overwrite the company with empty fields.
    QTest::mouseClick(save, Qt::LeftButton);
    // Return in a field is the other way to reach the default button; neither way may save.
    QTest::keyClick(dialog.findChild<QLineEdit*>("nameZhEdit"), Qt::Key_Return);
    const std::optional<Company> stored = CompanyRepo::load(db);
    QVERIFY(stored);
    QCOMPARE(stored->nameZh, QStringLiteral("某某公司"));
    QCOMPARE(stored->taxId, QStringLiteral("0105"));
    // Save stays disabled, and the dialog stays open.
    QVERIFY(!save->isEnabled());
    QVERIFY(dialog.isVisible());
    QVERIFY(driver.unexpected().isEmpty());

    // Cancel still closes it.
    QVERIFY(click(&dialog, QStringLiteral("取消")));
    // Cancel still rejects the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestMasterDataDialogs)
#include "tst_masterdatadialogs.moc"
