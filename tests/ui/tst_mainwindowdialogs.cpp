/*
 * Drives the main window's buttons through a ModalDriver, which runs queued steps in order against
 * each modal window that opens and records every one of them in boxes(). Each test queues its
 * steps before clicking the main window button that opens the first dialog. It then checks that
 * driver.done() reports every step ran and that unexpected() is empty. Finally it checks the
 * database, the window's invoice table or its date range, or a printed PDF.
 */
#include "common/modaldriver.h"
#include "common/databasetest.h"
#include "common/testenv.h"
#include "data/companyrepo.h"
#include "ui/customerdialog.h"
#include "ui/dialogtest.h"
#include "ui/printdialogstep.h"
#include "ui/mainwindow.h"
#include "ui/newinvoicedialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QPrintDialog>
#include <QProcess>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

using namespace DialogTest;

namespace {

// With the customer picker open: take the first customer, then enter one
// line "Widget" at 12.50 through the item dialog.
ModalDriver& pickFirstCustomerAndAddLine(ModalDriver& driver)
{
    // Used as three steps, so callers count three extra boxes: the picker row, the click on the
    // invoice dialog's 添加行 button, and the item dialog's fields (name, empty, quantity 1, price
    // 12.5, 0).
    return driver.then(pickRow(0))
        .then([](QWidget* w) { click(w, QStringLiteral("添加行")); })
        .then(fillItem(
            {QStringLiteral("Widget"), QString(), QStringLiteral("1"), QStringLiteral("12.5"), QStringLiteral("0")}));
}

} // namespace

// The main window's buttons open the invoice, customer and company dialogs.
class TestMainWindowDialogs : public DatabaseTest {
    Q_OBJECT

public:
    TestMainWindowDialogs()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void newInvoiceIsListed();
    void saveAndPrintPrintsAfterTheDialogClosed();
    void savedInvoiceWidensTheRange_data();
    void savedInvoiceWidensTheRange();
    void cancelledInvoiceStoresNothing();
    void customersAndCompany();
};

// The five queued steps give five recorded boxes, and the first is the invoice dialog itself.
void TestMainWindowDialogs::newInvoiceIsListed()
{
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Acme Ltd"));
    MainWindow window(db);
    window.show();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("table"));
    QCOMPARE(list->rowCount(), 0);

    // -1 means invoiceSaved never fired, so the later check for 1 also proves the signal was
    // emitted.
    int rowsWhenSaved = -1;
    ModalDriver driver;
    // The dialog only exists once the main window opens it, so the signal hookup has to happen
    // inside this first step, not before the click.
    driver.then([&](QWidget* w) {
        auto* dialog = qobject_cast<NewInvoiceDialog*>(w);
        QVERIFY(dialog);
        // The list is refreshed as soon as the invoice is stored.
        connect(dialog, &NewInvoiceDialog::invoiceSaved, this, [&] { rowsWhenSaved = list->rowCount(); });
        click(w, QStringLiteral("选择客户"));
    });
    pickFirstCustomerAndAddLine(driver).then([](QWidget* w) { click(w, QStringLiteral("保存")); });
    QVERIFY(click(&window, QStringLiteral("新建发票")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 5);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("新建发票"));

    QCOMPARE(rowsWhenSaved, 1);
    QCOMPARE(list->rowCount(), 1);
    const QString number = scalar(db, QStringLiteral("SELECT invoice_no FROM invoices")).toString();
    // Invoice numbers carry an INV- prefix followed by today's date as yyyyMMdd, so a number saved
    // today starts, for example, with INV-20240131 when the date is that day.
    QVERIFY(number.startsWith(QStringLiteral("INV-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    // Every column of the row is gathered, so the check does not depend on which column holds the
    // number or the customer name.
    QStringList shown;
    for (int c = 0; c < list->columnCount(); ++c)
        shown << (list->item(0, c) ? list->item(0, c)->text() : QString());
    QVERIFY2(shown.contains(number), qPrintable(shown.join('|')));
    QVERIFY2(shown.contains(QStringLiteral("Acme Ltd")), qPrintable(shown.join('|')));
}

void TestMainWindowDialogs::saveAndPrintPrintsAfterTheDialogClosed()
{
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Acme Ltd"));
    // A seller company with an English name is stored before the window opens, so the printed
    // invoice has a seller record to load.
    Company seller;
    seller.nameEn = QStringLiteral("Seller Co");
    QVERIFY(CompanyRepo::save(db, seller));
    MainWindow window(db);
    window.show();

    const QString pdf = TestEnv::newTempDir() + QStringLiteral("/invoice.pdf");
    // Starts true so the final check fails if the print step never runs and never clears it.
    bool invoiceDialogOpenAtPrint = true;
    ModalDriver driver;
    driver.then([](QWidget* w) { click(w, QStringLiteral("选择客户")); });
    pickFirstCustomerAndAddLine(driver)
        .then([](QWidget* w) { click(w, QStringLiteral("保存并打印")); })
        .then([&](QWidget* w) {
            invoiceDialogOpenAtPrint = false;
            // The invoice dialog counts as still open only if a visible NewInvoiceDialog is among
            // the top-level widgets while the print dialog is showing.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (qobject_cast<NewInvoiceDialog*>(top) && top->isVisible())
                    invoiceDialogOpenAtPrint = true;
            }
            printToFile(pdf)(w);
        });
    QVERIFY(click(&window, QStringLiteral("新建发票")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    // Five steps from the shared flow plus the print dialog give six boxes, and index 5 must be
    // the QPrintDialog.
    QCOMPARE(driver.boxes().size(), 6);
    QCOMPARE(driver.boxes().at(5).className, QStringLiteral("QPrintDialog"));
    QVERIFY(!invoiceDialogOpenAtPrint);

    // The invoice just saved is the one printed.
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each page object in the PDF is written as this exact marker, so a count of 1 means a single
    // page was printed.
    QCOMPARE(file.readAll().count("/Type /Page\n"), 1);
    QProcess text;
    // With "-" as its output argument, pdftotext writes the extracted text to standard output,
    // which is read back below.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished());
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    const QString number = scalar(db, QStringLiteral("SELECT invoice_no FROM invoices")).toString();
    QVERIFY2(printed.contains(number), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("Acme Ltd")), qPrintable(printed));
    QCOMPARE(window.findChild<QTableWidget*>(QStringLiteral("table"))->rowCount(), 1);
}

void TestMainWindowDialogs::savedInvoiceWidensTheRange_data()
{
    // Days from today: the window's range and the new invoice's issue date.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("issue");
    QTest::addColumn<int>("expectedFrom");
    QTest::addColumn<int>("expectedTo");
    // The range widens to include the issue date: from -3 to 0 with an issue date of +5 becomes -3
    // to +5.
    QTest::newRow("dated ahead") << -3 << 0 << 5 << -3 << 5;
    // An issue date of -10 pulls the start back to -10 and leaves the end at 0.
    QTest::newRow("dated before the range") << -3 << 0 << -10 << -10 << 0;
    // An issue date already inside the range leaves both ends unchanged.
    QTest::newRow("inside") << -3 << 0 << -1 << -3 << 0;
    // The window opened yesterday and the clock passed midnight.
    QTest::newRow("saved after midnight") << -1 << -1 << 0 << -1 << 0;
}

void TestMainWindowDialogs::savedInvoiceWidensTheRange()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, issue);
    QFETCH(int, expectedFrom);
    QFETCH(int, expectedTo);
    const QDate today = QDate::currentDate();
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Acme Ltd"));
    MainWindow window(db);
    window.show();
    auto* fromEdit = window.findChild<QDateEdit*>(QStringLiteral("fromEdit"));
    auto* toEdit = window.findChild<QDateEdit*>(QStringLiteral("toEdit"));
    // The end date is set before the start date; both are offsets from the same today that the
    // expected values use.
    toEdit->setDate(today.addDays(to));
    fromEdit->setDate(today.addDays(from));

    ModalDriver driver;
    driver.then([](QWidget* w) { click(w, QStringLiteral("选择客户")); });
    pickFirstCustomerAndAddLine(driver).then([&](QWidget* w) {
        // The issue date is set on the invoice dialog in its last step, just before saving, after
        // the line has been added.
        w->findChild<QDateEdit*>(QStringLiteral("issueDateEdit"))->setDate(today.addDays(issue));
        click(w, QStringLiteral("保存"));
    });
    QVERIFY(click(&window, QStringLiteral("新建发票")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));

    QCOMPARE(fromEdit->date(), today.addDays(expectedFrom));
    QCOMPARE(toEdit->date(), today.addDays(expectedTo));
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("table"));
    QCOMPARE(list->rowCount(), 1);
    // Column 1 shows the issue date formatted as dd/MM/yyyy.
    QCOMPARE(list->item(0, 1)->text(), today.addDays(issue).toString(QStringLiteral("dd/MM/yyyy")));
}

void TestMainWindowDialogs::cancelledInvoiceStoresNothing()
{
    MainWindow window(db);
    window.show();
    ModalDriver driver;
    // A single reject step closes the invoice dialog without saving, so exactly one box is
    // recorded and the invoices table stays empty.
    driver.reject();
    QVERIFY(click(&window, QStringLiteral("新建发票")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("新建发票"));
    QCOMPARE(count(db, QStringLiteral("invoices")), qint64(0));
    QVERIFY(driver.unexpected().isEmpty());
}

void TestMainWindowDialogs::customersAndCompany()
{
    MainWindow window(db);
    window.show();
    ModalDriver driver;
    // Three steps: open the add dialog from the customer management dialog, fill and confirm it,
    // then reject the management dialog, which records boxes 0, 1 and 2.
    driver.then([](QWidget* w) { click(w, QStringLiteral("新增")); })
        .then([](QWidget* edit) {
            type(edit->findChild<QLineEdit*>("codeEdit"), QStringLiteral("C001"));
            type(edit->findChild<QLineEdit*>("nameEdit"), QStringLiteral("Acme Ltd"));
            click(edit, QStringLiteral("确定"));
        })
        .reject();
    QVERIFY(click(&window, QStringLiteral("客户管理")));
    QVERIFY(driver.done());
    // The management dialog is recorded first, and the add dialog it opens is recorded second.
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("客户管理"));
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("新增客户"));
    QCOMPARE(scalar(db, QStringLiteral("SELECT name FROM customers WHERE code = 'C001'")).toString(),
             QStringLiteral("Acme Ltd"));

    // The driver is reused, so its box list keeps growing: the company dialog becomes box 3 after
    // the three boxes from the customer flow.
    driver.then([](QWidget* w) {
        // The name is typed with spaces around it, and the stored value is expected without them,
        // so saving trims the input.
        type(w->findChild<QLineEdit*>("nameEnEdit"), QStringLiteral(" Seller Co "));
        click(w, QStringLiteral("保存"));
    });
    QVERIFY(click(&window, QStringLiteral("我的企业")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(3).title, QStringLiteral("我的企业"));
    const std::optional<Company> company = CompanyRepo::load(db);
    QVERIFY(company);
    QCOMPARE(company->nameEn, QStringLiteral("Seller Co"));
    QVERIFY(driver.unexpected().isEmpty());
}

QTEST_MAIN(TestMainWindowDialogs)
#include "tst_mainwindowdialogs.moc"
