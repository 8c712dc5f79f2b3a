/*
 * Places the new-invoice and invoice-detail dialogs on the TwoScreens "laptop" screen and checks
 * that their frames and buttons stay inside its available area as the buyer text grows, with the
 * buyer details scrolling only once the items table is down to its minimum. A second check puts
 * the new-invoice dialog on the "desktop" screen, where the table keeps its full minimum height.
 * Before any measuring, settle flushes the pending layout work. main hands the class to
 * TwoScreens::run instead of using QTEST_MAIN.
 */
#include "common/modaldriver.h"
#include "common/databasetest.h"
#include "common/testenv.h"
#include "common/twoscreens.h"
#include "data/invoicerepo.h"
#include "common/testrecords.h"
#include "ui/dialogtest.h"
#include "ui/invoicedetaildialog.h"
#include "ui/newinvoicedialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace DialogTest;

namespace {

// Lets the layouts finish: a change inside a group box reaches the dialog's
// own layout only through posted layout requests.
void settle()
{
    // Several rounds are run because a layout pass in a group box can post another request for the
    // dialog's layout.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

// Two screens: a 1366 x 768 laptop less a 40 px taskbar, and a large desktop
// screen beside it.
class TestSmallScreen : public DatabaseTest {
    Q_OBJECT

public:
    TestSmallScreen()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void initTestCase();

    void newInvoiceButtonsStayOnScreen_data();
    void newInvoiceButtonsStayOnScreen();
    void largeScreenKeepsTheTableHeight();
    void invoiceDetailStaysOnScreen_data();
    void invoiceDetailStaysOnScreen();

private:
};

void TestSmallScreen::initTestCase()
{
    // Fails early if the laptop screen is missing or if its available area is not 1366 × 728,
    // since every size check below assumes that area.
    DatabaseTest::initTestCase();
    QVERIFY(TwoScreens::named(QStringLiteral("laptop")));
    QCOMPARE(TwoScreens::named(QStringLiteral("laptop"))->availableGeometry().size(), QSize(1366, 728));
}

void TestSmallScreen::newInvoiceButtonsStayOnScreen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("tableGivesUp");
    QTest::addColumn<bool>("buyerScrolls");
    // A null address means no customer is picked at all; the test branches on isNull.
    QTest::newRow("fresh") << QString() << false << false;
    // Even a short buyer block costs the table some of its minimum height.
    QTest::newRow("after choosing a customer") << QStringLiteral("9 Long Road") << true << false;
    // Wraps onto a second and third line.
    QTest::newRow("150 Chinese characters")
        << QStringLiteral("曼谷市挽那区素坤逸路一百零八巷").repeated(10) << true << false;
    // With 300 repetitions the buyer block is taller than the screen, so its scroll area gets a
    // scroll range.
    QTest::newRow("longer than the screen")
        << QStringLiteral("曼谷市挽那区素坤逸路一百零八巷").repeated(300) << true << true;
}

void TestSmallScreen::newInvoiceButtonsStayOnScreen()
{
    QFETCH(QString, address);
    QFETCH(bool, tableGivesUp);
    QFETCH(bool, buyerScrolls);
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Acme Ltd"), QStringLiteral("TAX-1"), address,
                QStringLiteral("02-555"));
    QScreen* laptop = TwoScreens::named(QStringLiteral("laptop"));
    NewInvoiceDialog dialog(db);
    // The screen is set before show so that the dialog is sized and placed for the laptop.
    dialog.setScreen(laptop);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* buyerLabel = dialog.findChild<QLabel*>(QStringLiteral("buyerLabel"));
    if (!address.isNull()) {
        ModalDriver driver;
        driver.then(pickRow(0));
        QVERIFY(click(&dialog, QStringLiteral("选择客户")));
        QVERIFY(driver.done());
        QVERIFY(buyerLabel->text().contains(QStringLiteral("Acme")));
    }
    settle();

    const QRect available = laptop->availableGeometry();
    QVERIFY2(available.contains(dialog.frameGeometry()),
             qPrintable(QStringLiteral("dialog %1x%2 at %3,%4")
                            .arg(dialog.frameGeometry().width())
                            .arg(dialog.frameGeometry().height())
                            .arg(dialog.frameGeometry().x())
                            .arg(dialog.frameGeometry().y())));
    // Both save buttons must be visible and lie wholly inside the available area, in global
    // coordinates.
    for (const char* name : {"saveButton", "savePrintButton"}) {
        auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button && button->isVisible());
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(available.contains(onScreen), name);
    }

    // The item box keeps its whole height above the totals row, and the
    // table shows three rows at least.
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("itemsTable"));
    // The items box is the table's parent widget.
    QWidget* itemsBox = table->parentWidget();
    auto* totals = dialog.findChild<QLabel*>(QStringLiteral("grossLabel"));
    QVERIFY2(itemsBox->height() >= itemsBox->minimumSizeHint().height(),
             qPrintable(QStringLiteral("item box squeezed to %1 of %2")
                            .arg(itemsBox->height())
                            .arg(itemsBox->minimumSizeHint().height())));
    QVERIFY(itemsBox->geometry().bottom() < totals->geometry().top());
    QVERIFY2(table->viewport()->height() >= 3 * 24, qPrintable(QString::number(table->viewport()->height())));
    // Only as much table height as the buyer lines needed went; the buyer
    // details scroll only once the table is down to its three rows.
    QCOMPARE(table->minimumHeight() < 392, tableGivesUp);
    auto* buyerScroll = dialog.findChild<QScrollArea*>(QStringLiteral("buyerScroll"));
    QVERIFY(buyerScroll);
    // A scroll bar maximum above zero means the buyer text is taller than the scroll area's
    // viewport.
    QCOMPARE(buyerScroll->verticalScrollBar()->maximum() > 0, buyerScrolls);
    // The whole address is there, on screen or a scroll away.
    QVERIFY(buyerLabel->text().contains(address));
    // The label is at least as tall as its wrapped text needs at its current width, so no line is
    // cut off.
    QVERIFY(buyerLabel->height() >= buyerLabel->heightForWidth(buyerLabel->width()));
}

void TestSmallScreen::largeScreenKeepsTheTableHeight()
{
    addCustomer(db, QStringLiteral("C001"), QStringLiteral("Acme Ltd"));
    NewInvoiceDialog dialog(db);
    dialog.setScreen(TwoScreens::named(QStringLiteral("desktop")));
    dialog.move(TwoScreens::named(QStringLiteral("desktop"))->geometry().topLeft() + QPoint(50, 50));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ModalDriver driver;
    driver.then(pickRow(0));
    QVERIFY(click(&dialog, QStringLiteral("选择客户")));
    QVERIFY(driver.done());
    settle();
    // On the large screen, picking a customer leaves the table's minimum height at 392.
    QCOMPARE(dialog.findChild<QTableWidget*>(QStringLiteral("itemsTable"))->minimumHeight(), 392);
}

void TestSmallScreen::invoiceDetailStaysOnScreen_data()
{
    QTest::addColumn<int>("repeat");
    QTest::newRow("usual buyer") << 1;
    QTest::newRow("address and terms longer than the screen") << 12;
}

void TestSmallScreen::invoiceDetailStaysOnScreen()
{
    QFETCH(int, repeat);
    Invoice inv = TestRecords::invoiceWithLines(3);
    inv.invoiceNo.clear();
    inv.buyerCode = QStringLiteral("C001");
    // With repeat 12, both the address and the payment terms are longer than the screen is tall.
    inv.buyerAddress = QStringLiteral("1024 Moo 5, Bang Na-Trat Road, Samut Prakan ").repeated(repeat);
    inv.paymentTerms = QStringLiteral("月结 60 天 / Net 60 days ").repeated(repeat);
    inv.issueDate = QDate(2025, 3, 14);
    inv.dueDate = inv.issueDate.addDays(30);
    const SaveInvoiceResult saved = InvoiceRepo::create(db, inv);
    QVERIFY2(saved.ok, qPrintable(saved.error));

    QScreen* laptop = TwoScreens::named(QStringLiteral("laptop"));
    InvoiceDetailDialog dialog(db, saved.id);
    dialog.setScreen(laptop);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    settle();

    const QRect available = laptop->availableGeometry();
    const QSize frame = dialog.frameGeometry().size();
    QVERIFY2(available.contains(dialog.frameGeometry()),
             qPrintable(
                 QStringLiteral("dialog %1x%2").arg(QString::number(frame.width()), QString::number(frame.height()))));
    // The remark's save button must stay on screen as well as the three dialog buttons.
    for (const char* name : {"reprintButton", "voidButton", "closeButton", "saveRemarkButton"}) {
        auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button && button->isVisible());
        QVERIFY2(available.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())), name);
    }
    // The whole address is there, on as many lines as it needs.
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("buyerLabel"))->text().contains(inv.buyerAddress));
}

int main(int argc, char* argv[])
{
    // TwoScreens::run runs the test class, so the laptop and desktop screens exist before
    // initTestCase looks them up.
    return TwoScreens::run<TestSmallScreen>(argc, argv);
}

#include "tst_smallscreen.moc"
