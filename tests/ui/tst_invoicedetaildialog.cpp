/*
 * Tests the invoice detail dialog on its own and as opened from the main window's invoice list.
 * Each test stores invoices through store and then opens the dialog on the new id. It checks
 * labels and buttons found by object name, the database state read back through InvoiceRepo::load,
 * and the printRequested and invoiceVoided signals. A ModalDriver drives the message boxes and
 * nested modal windows, and its queued steps must match the order in which those windows appear.
 * Afterwards boxes() lists the windows it handled, in order.
 */
#include "data/companyrepo.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "ui/invoicedetaildialog.h"
#include "ui/mainwindow.h"

#include "common/databasetest.h"
#include "common/modaldriver.h"
#include "common/testenv.h"
#include "common/testrecords.h"
#include "dialogtest.h"
#include "printdialogstep.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>

using namespace DialogTest;

namespace {

Invoice sampleInvoice()
{
    Invoice inv;
    inv.buyerCode = QStringLiteral("C-7");
    // Markup and a placeholder in stored text must come out as typed.
    inv.buyerName = QStringLiteral("<b>曼谷</b> %2 Trading");
    inv.buyerTaxId = QStringLiteral("0105551234567");
    inv.buyerAddress = QStringLiteral("99 Sukhumvit");
    inv.buyerPhone = QStringLiteral("02-555-0100");
    // The labels show these dates with the day first, then the month, then the four-digit year.
    inv.issueDate = QDate(2025, 3, 14);
    inv.dueDate = QDate(2025, 4, 13);
    inv.paymentTerms = QStringLiteral("30 天");
    inv.remark = QStringLiteral("first note");
    // taxRateBp is left unset here, and the detail view then shows a rate of 7%.
    inv.items = {TestRecords::line(QStringLiteral("螺丝"), 2.5, 1000, 50),
                 TestRecords::line(QStringLiteral("Nut"), 3, 200)};
    inv.items[0].spec = QStringLiteral("M6");
    inv.items[0].unit = QStringLiteral("盒");
    return inv;
}

QString labelText(QWidget* w, const char* name)
{
    auto* label = w->findChild<QLabel*>(QLatin1String(name));
    // A missing label gives a readable marker instead of a null dereference, so the QCOMPARE fails
    // and names the absent label.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

QPushButton* namedButton(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QLatin1String(name));
}

QString remarkOf(QSqlDatabase db, qint64 id)
{
    const auto inv = InvoiceRepo::load(db, id);
    // A missing invoice gives a marker that no real remark would equal.
    return inv ? inv->remark : QStringLiteral("<no invoice>");
}

QString statusOf(QSqlDatabase db, qint64 id)
{
    const auto inv = InvoiceRepo::load(db, id);
    // A missing invoice gives an empty status, which matches neither "normal" nor "voided".
    return inv ? inv->status : QString();
}

} // namespace

// The detail dialog on its own, and opened from the main window's list.
class TestInvoiceDetailDialog : public DatabaseTest {
    Q_OBJECT

public:
    TestInvoiceDetailDialog()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void missingInvoiceClosesAtOnce();
    void showsTheStoredInvoice();
    void taxRateText_data();
    void taxRateText();
    void voidedInvoiceKeepsAnEditableRemark();
    void voidAsksFirst_data();
    void voidAsksFirst();
    void strayKeysDoNotVoid();
    void voidRefusedByTheDatabase();
    void remarkSaveFailureIsShown();
    void enterInTheRemarkSavesOnlyTheRemark();
    void reprintRequestsAndAccepts();
    void windowOpensDetailOnDoubleClick();
    void windowPrintsAfterTheDetailClosed();

private:
    qint64 store(Invoice inv)
    {
        // On failure, the repository's error goes to the log and r.id is returned unchecked, so
        // the test fails later, where that id is read.
        const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
        if (!r.ok)
            qWarning().noquote() << r.error;
        return r.id;
    }
};

void TestInvoiceDetailDialog::missingInvoiceClosesAtOnce()
{
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // No invoice is stored in this test, so loading id 4242 finds nothing. The queued Ok answers
    // the error box, and exec then returns Rejected.
    InvoiceDetailDialog dialog(db, 4242);
    QSignalSpy printed(&dialog, &InvoiceDetailDialog::printRequested);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("读取失败"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("找不到该发票"));
    QCOMPARE(printed.count(), 0);
    QVERIFY(!namedButton(&dialog, "reprintButton"));
}

void TestInvoiceDetailDialog::showsTheStoredInvoice()
{
    const qint64 id = store(sampleInvoice());
    // Stored totals win over what the lines would give today.
    QVERIFY(exec(db,
                 QStringLiteral("UPDATE invoices SET gross_cents = 111, discount_cents = 22, subtotal_cents = 89,"
                                " tax_cents = 6, total_cents = 95 WHERE id = %1")
                     .arg(id)));
    const QString number = InvoiceRepo::load(db, id)->invoiceNo;

    InvoiceDetailDialog dialog(db, id);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("发票详情"));
    // The markup and the %2 appear verbatim, so the name is neither rendered as rich text nor run
    // through another arg() substitution.
    QCOMPARE(labelText(&dialog, "customerLabel"), QStringLiteral("C-7  <b>曼谷</b> %2 Trading"));
    QCOMPARE(labelText(&dialog, "buyerLabel"),
             QStringLiteral("客户号: C-7    客户名: <b>曼谷</b> %2 Trading\n税号: 0105551234567\n"
                            "地址: 99 Sukhumvit    电话: 02-555-0100"));
    // Plain-text format is what keeps the <b> tags visible instead of turning the text bold.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("buyerLabel"))->textFormat(), Qt::PlainText);
    QCOMPARE(labelText(&dialog, "invoiceNoLabel"), number);
    QCOMPARE(labelText(&dialog, "issueDateLabel"), QStringLiteral("14/03/2025"));
    QCOMPARE(labelText(&dialog, "dueDateLabel"), QStringLiteral("13/04/2025"));
    QCOMPARE(labelText(&dialog, "paymentTermsLabel"), QStringLiteral("30 天"));
    QCOMPARE(labelText(&dialog, "statusLabel"), QStringLiteral("正常"));
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("remarkEdit"))->text(), QStringLiteral("first note"));
    QVERIFY(namedButton(&dialog, "reprintButton")->isEnabled());
    QVERIFY(namedButton(&dialog, "voidButton")->isEnabled());

    auto* items = dialog.findChild<QTableWidget*>(QStringLiteral("itemsTable"));
    QCOMPARE(items->rowCount(), 2);
    // Line cells cannot be edited in place.
    QCOMPARE(items->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QStringList first = {QStringLiteral("螺丝"), QStringLiteral("M6"),    QStringLiteral("盒"),
                               QStringLiteral("2.5"),  QStringLiteral("10.00"), QStringLiteral("0.50"),
                               QStringLiteral("24.50")};
    for (int c = 0; c < first.size(); ++c)
        QCOMPARE(items->item(0, c)->text(), first.at(c));
    QCOMPARE(items->item(1, 3)->text(), QStringLiteral("3"));
    QCOMPARE(items->item(1, 6)->text(), QStringLiteral("6.00"));

    QCOMPARE(labelText(&dialog, "grossLabel"), QStringLiteral("1.11"));
    QCOMPARE(labelText(&dialog, "discountLabel"), QStringLiteral("0.22"));
    QCOMPARE(labelText(&dialog, "subtotalLabel"), QStringLiteral("0.89"));
    // Two spaces separate the rate prefix from the tax amount, and 6 cents shows as 0.06.
    QCOMPARE(labelText(&dialog, "taxLabel"), QStringLiteral("7%  0.06"));
    QCOMPARE(labelText(&dialog, "totalLabel"), QStringLiteral("0.95"));
}

void TestInvoiceDetailDialog::taxRateText_data()
{
    // Rates are in basis points, so 725 is 7.25%.
    QTest::addColumn<int>("rateBp");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("7") << 700 << QStringLiteral("7%  ");
    QTest::newRow("7.25") << 725 << QStringLiteral("7.25%  ");
    // Trailing zeros are dropped: 750 shows as 7.5 and 700 as 7.
    QTest::newRow("7.5") << 750 << QStringLiteral("7.5%  ");
    QTest::newRow("12.34") << 1234 << QStringLiteral("12.34%  ");
    QTest::newRow("0") << 0 << QStringLiteral("0%  ");
}

void TestInvoiceDetailDialog::taxRateText()
{
    QFETCH(int, rateBp);
    QFETCH(QString, prefix);
    Invoice inv = sampleInvoice();
    inv.taxRateBp = rateBp;
    const qint64 id = store(inv);
    // The tax amount is taken from the stored invoice, so only the rate prefix is tested here.
    const QString tax = InvoiceMath::formatMoney(InvoiceRepo::load(db, id)->taxCents);
    InvoiceDetailDialog dialog(db, id);
    QCOMPARE(labelText(&dialog, "taxLabel"), prefix + tax);
}

void TestInvoiceDetailDialog::voidedInvoiceKeepsAnEditableRemark()
{
    const qint64 id = store(sampleInvoice());
    // The invoice is voided before the dialog opens, so both action buttons start disabled.
    QVERIFY(InvoiceRepo::voidInvoice(db, id));
    InvoiceDetailDialog dialog(db, id);
    dialog.show();
    QCOMPARE(labelText(&dialog, "statusLabel"), QStringLiteral("已作废"));
    QVERIFY(!namedButton(&dialog, "reprintButton")->isEnabled());
    QVERIFY(!namedButton(&dialog, "voidButton")->isEnabled());

    auto* remark = dialog.findChild<QLineEdit*>(QStringLiteral("remarkEdit"));
    QVERIFY(remark->isEnabled() && !remark->isReadOnly());
    type(remark, QStringLiteral("  paid late  "));
    // The driver is created before the saves so that any message box they raise is recorded in
    // boxes().
    ModalDriver driver(1000);
    QVERIFY(click(&dialog, QStringLiteral("保存备注")));
    // The stored remark has the blanks around it removed.
    QCOMPARE(remarkOf(db, id), QStringLiteral("paid late"));
    // The field keeps what was typed; saving it unchanged is silent too.
    QCOMPARE(remark->text(), QStringLiteral("  paid late  "));
    QVERIFY(click(&dialog, QStringLiteral("保存备注")));
    QCOMPARE(remarkOf(db, id), QStringLiteral("paid late"));
    // This gives any queued message box time to appear before the test asserts that none did.
    QTest::qWait(50);
    QVERIFY(driver.boxes().isEmpty());
}

void TestInvoiceDetailDialog::voidAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("voided");
    QTest::newRow("no") << int(QMessageBox::No) << false;
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
}

void TestInvoiceDetailDialog::voidAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, voided);
    const qint64 id = store(sampleInvoice());
    InvoiceDetailDialog dialog(db, id);
    dialog.show();
    QSignalSpy voidedSpy(&dialog, &InvoiceDetailDialog::invoiceVoided);

    bool stayedOpen = false;
    ModalDriver driver;
    // enterThen presses Enter on the confirmation first and records whether the box is still open.
    // Only then does it answer with the button given by the data row.
    driver.then(enterThen(QMessageBox::StandardButton(answer), &stayedOpen));
    QVERIFY(click(&dialog, QStringLiteral("作废")));
    QVERIFY(driver.done());
    QVERIFY(stayedOpen); // Enter answers nothing
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("作废发票"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("确定作废这张发票？作废后不计入对账单。"));

    // The repository reports the status as "voided" or "normal", while the label shows the
    // translated text.
    QCOMPARE(statusOf(db, id), voided ? QStringLiteral("voided") : QStringLiteral("normal"));
    QCOMPARE(labelText(&dialog, "statusLabel"), voided ? QStringLiteral("已作废") : QStringLiteral("正常"));
    QCOMPARE(namedButton(&dialog, "reprintButton")->isEnabled(), !voided);
    QCOMPARE(namedButton(&dialog, "voidButton")->isEnabled(), !voided);
    QCOMPARE(voidedSpy.count(), voided ? 1 : 0);
    if (voided)
        QCOMPARE(voidedSpy.at(0).at(0).toLongLong(), id);
    QVERIFY(dialog.isVisible());
}

void TestInvoiceDetailDialog::strayKeysDoNotVoid()
{
    const qint64 id = store(sampleInvoice());
    InvoiceDetailDialog dialog(db, id);
    dialog.show();
    QSignalSpy voidedSpy(&dialog, &InvoiceDetailDialog::invoiceVoided);

    StrayKeys keys;
    ModalDriver driver;
    // enterAndSpace presses Enter and then Space. Because Space lands on No, a stray key press
    // cannot void the invoice.
    driver.then(enterAndSpace(&keys));
    QVERIFY(click(&dialog, QStringLiteral("作废")));
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QVERIFY(keys.openAfterEnter);
    QCOMPARE(keys.pressed, QMessageBox::No);
    QCOMPARE(statusOf(db, id), QStringLiteral("normal"));
    QCOMPARE(labelText(&dialog, "statusLabel"), QStringLiteral("正常"));
    QCOMPARE(voidedSpy.count(), 0);
}

void TestInvoiceDetailDialog::voidRefusedByTheDatabase()
{
    const qint64 id = store(sampleInvoice());
    InvoiceDetailDialog dialog(db, id);
    dialog.show();
    // Voided elsewhere after the dialog opened.
    QVERIFY(InvoiceRepo::voidInvoice(db, id));
    QSignalSpy voidedSpy(&dialog, &InvoiceDetailDialog::invoiceVoided);

    ModalDriver driver;
    // The driver answers Yes to the confirmation, then Ok to the failure box that follows the
    // repository's refusal.
    driver.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QVERIFY(click(&dialog, QStringLiteral("作废")));
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("作废失败"));
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("发票不存在或已作废"));
    // A refused void leaves the label and the button as they were loaded, and emits no signal.
    QCOMPARE(labelText(&dialog, "statusLabel"), QStringLiteral("正常"));
    QVERIFY(namedButton(&dialog, "voidButton")->isEnabled());
    QCOMPARE(voidedSpy.count(), 0);
}

void TestInvoiceDetailDialog::remarkSaveFailureIsShown()
{
    const qint64 id = store(sampleInvoice());
    // This SQLite trigger makes every update of the remark column abort with the message boom.
    QVERIFY(exec(db,
                 QStringLiteral("CREATE TRIGGER no_remark BEFORE UPDATE OF remark ON invoices"
                                " BEGIN SELECT RAISE(ABORT, 'boom'); END")));
    InvoiceDetailDialog dialog(db, id);
    dialog.show();
    type(dialog.findChild<QLineEdit*>(QStringLiteral("remarkEdit")), QStringLiteral("x"));

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(&dialog, QStringLiteral("保存备注")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("保存失败"));
    // The box text carries the database's own error message.
    QVERIFY2(driver.boxes().at(0).text.contains(QStringLiteral("boom")), qPrintable(driver.boxes().at(0).text));
    // The failed save wrote nothing, so the old remark remains.
    QCOMPARE(remarkOf(db, id), QStringLiteral("first note"));
}

void TestInvoiceDetailDialog::enterInTheRemarkSavesOnlyTheRemark()
{
    const qint64 id = store(sampleInvoice());
    InvoiceDetailDialog dialog(db, id);
    QSignalSpy printed(&dialog, &InvoiceDetailDialog::printRequested);
    QSignalSpy voidedSpy(&dialog, &InvoiceDetailDialog::invoiceVoided);
    ModalDriver driver(3000);
    driver.then([&](QWidget* w) {
        // The buttons have had focus once, as after a user tabbed through them.
        namedButton(w, "voidButton")->setFocus();
        namedButton(w, "reprintButton")->setFocus();
        auto* remark = w->findChild<QLineEdit*>(QStringLiteral("remarkEdit"));
        remark->setFocus();
        type(remark, QStringLiteral("ring first"));
        // Both Return and the keypad Enter are sent. The remark must be saved, while no print
        // request, void or question box results.
        QTest::keyClick(remark, Qt::Key_Return);
        QTest::keyClick(remark, Qt::Key_Enter);
    });
    // The timer closes the dialog with 77. Getting 77 back shows the dialog was still open when
    // the timer fired, so neither key closed it.
    QTimer::singleShot(800, &dialog, [&] { dialog.done(77); });
    QCOMPARE(dialog.exec(), 77);
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().size(), 1); // the dialog itself, no question
    QCOMPARE(remarkOf(db, id), QStringLiteral("ring first"));
    QCOMPARE(statusOf(db, id), QStringLiteral("normal"));
    QCOMPARE(printed.count(), 0);
    QCOMPARE(voidedSpy.count(), 0);
}

void TestInvoiceDetailDialog::reprintRequestsAndAccepts()
{
    const qint64 id = store(sampleInvoice());
    InvoiceDetailDialog dialog(db, id);
    QSignalSpy printed(&dialog, &InvoiceDetailDialog::printRequested);
    ModalDriver driver;
    // Reprint emits printRequested with the id and accepts the dialog, so exec returns Accepted.
    driver.then([](QWidget* w) { click(w, QStringLiteral("重新打印")); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(printed.count(), 1);
    QCOMPARE(printed.at(0).at(0).toLongLong(), id);
}

void TestInvoiceDetailDialog::windowOpensDetailOnDoubleClick()
{
    Invoice inv = sampleInvoice();
    // The issue date is set to today, and the window's list is then expected to hold exactly this
    // one row.
    inv.issueDate = QDate::currentDate();
    const qint64 id = store(inv);
    MainWindow window(db);
    window.show();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("table"));
    QCOMPARE(list->rowCount(), 1);

    QString shownNumber;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        // The cast limits the label read to the detail dialog, while the click still runs so the
        // queue moves on to the confirmation.
        if (qobject_cast<InvoiceDetailDialog*>(w))
            shownNumber = labelText(w, "invoiceNoLabel");
        click(w, QStringLiteral("作废"));
    });
    driver.answer(QMessageBox::Yes);
    // The steps run in order: void in the detail dialog, Yes to the confirmation, then close the
    // detail dialog.
    driver.then([](QWidget* w) { click(w, QStringLiteral("关闭")); });
    doubleClickCell(list, 0, 2);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(shownNumber, InvoiceRepo::load(db, id)->invoiceNo);
    QCOMPARE(statusOf(db, id), QStringLiteral("voided"));
    // Refreshed after the dialog closed: the row is grey and nothing is selected.
    QCOMPARE(list->item(0, 4)->text(), QStringLiteral("已作废"));
    // Voided rows are drawn in grey.
    QCOMPARE(list->item(0, 0)->foreground().color(), QColor(Qt::gray));
    // With no row selected after the refresh, the window's own void button stays disabled.
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("voidButton"))->isEnabled());
}

void TestInvoiceDetailDialog::windowPrintsAfterTheDetailClosed()
{
    Company company = TestRecords::company();
    QVERIFY(CompanyRepo::save(db, company));
    Invoice inv = sampleInvoice();
    inv.issueDate = QDate::currentDate();
    store(inv);
    MainWindow window(db);
    window.show();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("table"));

    // The invoice is printed to a PDF in a temporary folder, so the size check below has a file to
    // read.
    const QString pdf = TestEnv::newTempDir() + QStringLiteral("/reprint.pdf");
    // The flag starts as true, so the check fails if the print step never runs.
    bool detailOpenAtPrint = true;
    ModalDriver driver;
    driver.then([](QWidget* w) { click(w, QStringLiteral("重新打印")); });
    driver.then([&](QWidget* w) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        // A visible top-level detail dialog at this point would mean the print dialog opened while
        // the detail was still showing.
        detailOpenAtPrint = std::any_of(windows.cbegin(), windows.cend(), [](QWidget* t) {
            return qobject_cast<InvoiceDetailDialog*>(t) && t->isVisible();
        });
        printToFile(pdf)(w);
    });
    doubleClickCell(list, 0, 0);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    // The second modal window must be Qt's print dialog, opened by the main window after the
    // detail dialog closed.
    QCOMPARE(driver.boxes().at(1).className, QStringLiteral("QPrintDialog"));
    QVERIFY(!detailOpenAtPrint);
    // A non-empty file shows that printing produced output.
    QVERIFY(QFileInfo(pdf).size() > 0);
}

QTEST_MAIN(TestInvoiceDetailDialog)
#include "tst_invoicedetaildialog.moc"
