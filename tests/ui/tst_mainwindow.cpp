/*
 * Drives the main window against a fresh invoice fixture database. It checks the widgets the
 * window builds, the list that starts on the current month, the summary that counts only normal
 * invoices, and the void and reprint buttons that come on only after a mouse click on a normal
 * row. Voiding goes through a question box that a ModalDriver answers, and failures of the list or
 * the void are shown in boxes while the table keeps its earlier content. The helpers look children
 * up by objectName, so renaming an object in the window makes these lookups return null.
 */
#include "app/appsettings.h"
#include "app/paths.h"
#include "data/invoicerepo.h"
#include "ui/mainwindow.h"

#include "common/modaldriver.h"
#include "common/testenv.h"
#include "invoicefixture.h"
#include "ui/dialogtest.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// The first day of today's month, the default start of the list's date range.
QDate firstOfMonth()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1);
}

QTableWidget* tableOf(MainWindow& w)
{
    return w.findChild<QTableWidget*>(QStringLiteral("table"));
}
QLabel* summaryOf(MainWindow& w)
{
    return w.findChild<QLabel*>(QStringLiteral("summaryLabel"));
}
QPushButton* button(MainWindow& w, const char* name)
{
    return w.findChild<QPushButton*>(QLatin1String(name));
}

// Column 0 carries the invoice id under Qt::UserRole; returns -1 when the id is not listed.
int rowOfId(QTableWidget* table, qint64 id)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->data(Qt::UserRole).toLongLong() == id)
            return r;
    return -1;
}

// A real mouse click in the viewport at the centre of the row's column 1 cell, since the tests
// show that moving the current row by keyboard does not turn on the actions.
void clickRow(QTableWidget* table, int row)
{
    const QRect rect = table->visualItemRect(table->item(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

// Only warns, so a test still runs on if the window is never exposed.
void showAndWait(MainWindow& w)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        qWarning("window not exposed");
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowFrame();
    void languageBoxFollowsSettings();
    void listsCurrentMonth();
    void summaryAndGreyedVoidedRows();
    void emptyListSummary();
    void clickEnablesActionsForNormalRowsOnly();
    void reversedRangeEmptiesList();
    void keywordsApplyOnSearchOnly();
    void refreshLeavesNothingOfEarlierRows();
    void listFailureKeepsTable();
    void voidAsksFirst_data();
    void voidAsksFirst();
    void strayKeysDoNotVoid();
    void voidFailureIsShown();
};

void TestMainWindow::initTestCase()
{
    TestEnv::isolate();
    // The window title is built from the application version, so windowFrame expects this value in
    // it.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.10"));
}

void TestMainWindow::windowFrame()
{
    InvoiceFixture d;
    MainWindow w(d.db);
    QCOMPARE(w.windowTitle(), QStringLiteral("Vellonex-v1.0.10"));
    QCOMPARE(w.size(), QSize(1180, 720));
    w.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.isMaximized());

    // The action row, later actions included, with their texts.
    const char* names[] = {"newInvoiceButton", "customersButton", "companyButton", "voidButton",
                           "reprintButton",    "searchButton",    "exportButton"};
    // Texts in the same order as names above, paired by index.
    const QStringList texts = {QStringLiteral("新建发票"),  QStringLiteral("客户管理"), QStringLiteral("我的企业"),
                               QStringLiteral("作废"),      QStringLiteral("重新打印"), QStringLiteral("查询"),
                               QStringLiteral("导出对账单")};
    for (int i = 0; i < texts.size(); ++i) {
        QPushButton* b = button(w, names[i]);
        QVERIFY2(b, names[i]);
        QCOMPARE(b->text(), texts.at(i));
    }
    // Nothing is selected at start, so both row actions are off.
    QVERIFY(!button(w, "voidButton")->isEnabled());
    QVERIFY(!button(w, "reprintButton")->isEnabled());

    auto* more = w.findChild<QToolButton*>(QStringLiteral("moreButton"));
    QVERIFY(more);
    // The settings button shows the single character U+2699 and opens its menu on any click.
    QCOMPARE(more->text(), QString(QChar(0x2699)));
    QCOMPARE(more->toolTip(), QStringLiteral("更多"));
    QCOMPARE(more->popupMode(), QToolButton::InstantPopup);
    QStringList entries;
    // Separators are written as "-" so the menu's order, grouping included, is compared in one
    // list.
    for (QAction* a : more->menu()->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(entries,
             (QStringList {QStringLiteral("打印模板"), QStringLiteral("备份数据库"), QStringLiteral("恢复数据"),
                           QStringLiteral("-"), QStringLiteral("关于我们"), QStringLiteral("用户协议")}));

    // Filters.
    auto* from = w.findChild<QDateEdit*>(QStringLiteral("fromEdit"));
    auto* to = w.findChild<QDateEdit*>(QStringLiteral("toEdit"));
    QCOMPARE(from->displayFormat(), QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(to->displayFormat(), QStringLiteral("dd/MM/yyyy"));
    QVERIFY(from->calendarPopup() && to->calendarPopup());
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("customerFilterEdit"))->placeholderText(),
             QStringLiteral("客户名 / 客户号"));
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("invoiceNoFilterEdit"))->placeholderText(),
             QStringLiteral("发票号"));

    // The table.
    QTableWidget* table = tableOf(w);
    QCOMPARE(table->columnCount(), 8);
    QStringList headers;
    for (int c = 0; c < 8; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers,
             (QStringList {QStringLiteral("发票号"), QStringLiteral("日期"), QStringLiteral("客户"),
                           QStringLiteral("金额"), QStringLiteral("状态"), QStringLiteral("商品数"),
                           QStringLiteral("创建时间"), QStringLiteral("作废时间")}));
    // The buyer column is 100 mm wide at the screen's logical dpi plus 260 px; at 96 dpi that is
    // lround(96 * 100 / 25.4) = 378, plus 260 = 638.
    const int buyerWidth =
        int(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch() * 100.0 / 25.4)) + 260;
    const QList<int> widths = {220, 130, buyerWidth, 110, 90, 80, 160, 160};
    for (int c = 0; c < 8; ++c)
        QCOMPARE(table->columnWidth(c), widths.at(c));
    // Column 0 can be resized by the user.
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // Rows are selected whole and one at a time, and cells cannot be edited.
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestMainWindow::languageBoxFollowsSettings()
{
    AppSettings settings(configFilePath());
    settings.load();
    // Spaces and upper case are stored on purpose: the box must still pick the item with code th,
    // at index 2.
    settings.uiLanguage = QStringLiteral(" TH_th ");
    QVERIFY(settings.save());

    InvoiceFixture d;
    MainWindow w(d.db);
    auto* box = w.findChild<QComboBox*>(QStringLiteral("languageBox"));
    QVERIFY(box);
    QCOMPARE(box->count(), 3);
    const QStringList names = {QStringLiteral("中文"), QStringLiteral("English"), QStringLiteral("ไทย")};
    const QStringList codes = {QStringLiteral("zh_CN"), QStringLiteral("en"), QStringLiteral("th")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(box->itemText(i), names.at(i));
        QCOMPARE(box->itemData(i, Qt::UserRole).toString(), codes.at(i));
    }
    QCOMPARE(box->currentIndex(), 2);

    // Clears the saved language again so later tests read no leftover setting.
    settings.uiLanguage.clear();
    QVERIFY(settings.save());
}

void TestMainWindow::listsCurrentMonth()
{
    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    const QDate first = firstOfMonth();
    // One invoice the day before the range starts and one tomorrow, past the range end, so only
    // the two inside are listed.
    const qint64 lastMonth = d.addInvoice(first.addDays(-1), QStringLiteral("Before"), 1000);
    const qint64 atFirst = d.addInvoice(first, QStringLiteral("First"), 1000);
    const qint64 atToday = d.addInvoice(today, QStringLiteral("Today"), 1000);
    const qint64 tomorrow = d.addInvoice(today.addDays(1), QStringLiteral("Later"), 1000);
    Q_UNUSED(lastMonth);
    Q_UNUSED(tomorrow);

    MainWindow w(d.db);
    QCOMPARE(w.findChild<QDateEdit*>(QStringLiteral("fromEdit"))->date(), first);
    QCOMPARE(w.findChild<QDateEdit*>(QStringLiteral("toEdit"))->date(), today);

    // Newest first; on the first of a month both fall on one day and the later id leads.
    QTableWidget* table = tableOf(w);
    // Newest first. On the first of a month atFirst and atToday share a date, and the one created
    // later, with the higher id, leads.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->data(Qt::UserRole).toLongLong(), atToday);
    QCOMPARE(table->item(1, 0)->data(Qt::UserRole).toLongLong(), atFirst);

    const auto inv = InvoiceRepo::load(d.db, atToday);
    QVERIFY(inv);
    QCOMPARE(table->item(0, 0)->text(), inv->invoiceNo);
    QCOMPARE(table->item(0, 1)->text(), today.toString(QStringLiteral("dd/MM/yyyy")));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Today"));
    // The fixture's 1000 price is listed as 10.70, the same 1.07 ratio as 10000 giving 107.00
    // below.
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("10.70"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("正常"));
    QCOMPARE(table->item(0, 4)->data(Qt::UserRole).toString(), QStringLiteral("normal"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("1"));
    // The creation time is shown to the minute; 120 s of slack covers the cut-off seconds and a
    // slow run.
    const QDateTime created = QDateTime::fromString(table->item(0, 6)->text(), QStringLiteral("yyyy-MM-dd HH:mm"));
    QVERIFY(created.isValid());
    QVERIFY(qAbs(created.secsTo(QDateTime::currentDateTime())) < 120);
    // The voided-time column is empty for a normal invoice.
    QCOMPARE(table->item(0, 7)->text(), QString());
}

void TestMainWindow::summaryAndGreyedVoidedRows()
{
    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    // Amounts noted are the listed totals for these prices.
    const qint64 normal = d.addInvoice(today, QStringLiteral("Normal"), 10000); // 107.00
    const qint64 voided = d.addInvoice(today, QStringLiteral("Voided"), 4673); // 50.00
    d.voidNow(voided);

    MainWindow w(d.db);
    QTableWidget* table = tableOf(w);
    QCOMPARE(table->rowCount(), 2);
    // Only the normal invoice counts: one invoice, 107.00; the voided 50.00 is left out.
    QCOMPARE(summaryOf(w)->text(), QStringLiteral("有效 1 张，合计 107.00"));

    const int vr = rowOfId(table, voided);
    const int nr = rowOfId(table, normal);
    QVERIFY(vr >= 0 && nr >= 0);
    QCOMPARE(table->item(vr, 3)->text(), QStringLiteral("50.00"));
    QCOMPARE(table->item(vr, 4)->text(), QStringLiteral("已作废"));
    QCOMPARE(table->item(vr, 4)->data(Qt::UserRole).toString(), QStringLiteral("voided"));
    QVERIFY(!table->item(vr, 7)->text().isEmpty());
    for (int c = 0; c < 8; ++c) {
        // A voided row is grey in all 8 columns; a normal row has no foreground brush set at all.
        QCOMPARE(table->item(vr, c)->foreground(), QBrush(Qt::gray));
        QCOMPARE(table->item(nr, c)->foreground().style(), Qt::NoBrush);
    }
}

void TestMainWindow::emptyListSummary()
{
    InvoiceFixture d;
    MainWindow w(d.db);
    QCOMPARE(tableOf(w)->rowCount(), 0);
    // With no rows the summary still shows a zero count and 0.00.
    QCOMPARE(summaryOf(w)->text(), QStringLiteral("有效 0 张，合计 0.00"));
}

void TestMainWindow::clickEnablesActionsForNormalRowsOnly()
{
    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    const qint64 normal = d.addInvoice(today, QStringLiteral("Normal"), 10000);
    const qint64 voided = d.addInvoice(today, QStringLiteral("Voided"), 5000);
    d.voidNow(voided);

    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    QPushButton* voidButton = button(w, "voidButton");
    QPushButton* reprintButton = button(w, "reprintButton");

    // Selecting a voided row leaves both actions off.
    clickRow(table, rowOfId(table, voided));
    QVERIFY(!voidButton->isEnabled());
    QVERIFY(!reprintButton->isEnabled());

    clickRow(table, rowOfId(table, normal));
    QVERIFY(voidButton->isEnabled());
    QVERIFY(reprintButton->isEnabled());

    // Moving the current row with the keyboard selects nothing.
    clickRow(table, rowOfId(table, voided));
    // The arrow is chosen so the current row moves from the voided row to the normal one whatever
    // order they are listed in; the actions stay off.
    QTest::keyClick(table, rowOfId(table, normal) < rowOfId(table, voided) ? Qt::Key_Up : Qt::Key_Down);
    QVERIFY(!voidButton->isEnabled());

    clickRow(table, rowOfId(table, normal));
    QVERIFY(voidButton->isEnabled());
    // A search relists and drops the selection, so both actions turn off again.
    QTest::mouseClick(button(w, "searchButton"), Qt::LeftButton);
    QVERIFY(!voidButton->isEnabled());
    QVERIFY(!reprintButton->isEnabled());
}

void TestMainWindow::reversedRangeEmptiesList()
{
    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    d.addInvoice(today, QStringLiteral("A"), 10000);

    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    clickRow(table, 0);
    QVERIFY(button(w, "voidButton")->isEnabled());

    // 300 ms is the driver's timeout here; any box that opened would be recorded and fail the
    // checks below.
    ModalDriver driver(300); // no box may open
    // A start after the end empties the list and explains why in the summary label instead of a
    // box.
    w.findChild<QDateEdit*>(QStringLiteral("fromEdit"))->setDate(today.addDays(1));
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(summaryOf(w)->text(), QStringLiteral("日期范围无效：起始日期晚于结束日期"));
    QVERIFY(!button(w, "voidButton")->isEnabled());
    QVERIFY(!button(w, "reprintButton")->isEnabled());
    QTest::qWait(50);
    QVERIFY(driver.boxes().isEmpty());
    QVERIFY(driver.unexpected().isEmpty());

    // Putting the range right lists again.
    w.findChild<QDateEdit*>(QStringLiteral("fromEdit"))->setDate(today);
    QCOMPARE(table->rowCount(), 1);
}

void TestMainWindow::keywordsApplyOnSearchOnly()
{
    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    d.addInvoice(today, QStringLiteral("Alpha"), 1000);
    d.addInvoice(today, QStringLiteral("Beta"), 1000);

    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    QCOMPARE(table->rowCount(), 2);

    auto* keyword = w.findChild<QLineEdit*>(QStringLiteral("customerFilterEdit"));
    // Return in the keyword field does not search; the leading and trailing spaces and lower case
    // still match Alpha once Search is clicked.
    QTest::keyClicks(keyword, QStringLiteral(" alp "));
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(table->rowCount(), 2);

    QTest::mouseClick(button(w, "searchButton"), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Alpha"));
    QCOMPARE(summaryOf(w)->text(), QStringLiteral("有效 1 张，合计 10.70"));

    keyword->clear();
    auto* number = w.findChild<QLineEdit*>(QStringLiteral("invoiceNoFilterEdit"));
    // The keyword field is cleared first, so only this invoice-number fragment filters; it matches
    // the second invoice created, Beta.
    QTest::keyClicks(number, QStringLiteral("-0002"));
    QTest::mouseClick(button(w, "searchButton"), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Beta"));
}

void TestMainWindow::refreshLeavesNothingOfEarlierRows()
{
    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    const qint64 alpha = d.addInvoice(today, QStringLiteral("Alpha"), 1000);
    d.voidNow(d.addInvoice(today, QStringLiteral("Beta"), 2000));

    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    // Beta was created after Alpha on the same day, so it is listed first.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Beta"));
    clickRow(table, 0);

    // Alpha moves up into the row where the voided Beta stood.
    QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("customerFilterEdit")), QStringLiteral("alp"));
    QTest::mouseClick(button(w, "searchButton"), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->data(Qt::UserRole).toLongLong(), alpha);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Alpha"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("正常"));
    QCOMPARE(table->item(0, 4)->data(Qt::UserRole).toString(), QStringLiteral("normal"));
    QCOMPARE(table->item(0, 7)->text(), QString());
    for (int c = 0; c < 8; ++c)
        QCOMPARE(table->item(0, c)->foreground().style(), Qt::NoBrush);
    QVERIFY(table->selectedItems().isEmpty());
    QCOMPARE(table->currentRow(), -1);
}

void TestMainWindow::listFailureKeepsTable()
{
    InvoiceFixture d;
    d.addInvoice(QDate::currentDate(), QStringLiteral("A"), 1000);
    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    clickRow(table, 0);
    const QString summary = summaryOf(w)->text();

    QSqlQuery q(d.db);
    // Renaming the table makes the next list query fail; finish() releases the query before the
    // window runs its own.
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE invoices RENAME TO invoices_gone")));
    q.finish();

    ModalDriver driver;
    // The error box is answered with Ok.
    driver.answer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "searchButton"), Qt::LeftButton);
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("查询失败"));
    QVERIFY(driver.boxes().at(0).text.contains(QStringLiteral("invoices")));
    QVERIFY(driver.unexpected().isEmpty());
    // After the failed search the table, the summary and the enabled void button stay as they
    // were.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(summaryOf(w)->text(), summary);
    QVERIFY(button(w, "voidButton")->isEnabled());
}

void TestMainWindow::voidAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("status");
    // Yes must void the invoice and No must leave it normal.
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringLiteral("voided");
    QTest::newRow("no") << int(QMessageBox::No) << QStringLiteral("normal");
}

void TestMainWindow::voidAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QString, status);

    InvoiceFixture d;
    const QDate today = QDate::currentDate();
    const qint64 other = d.addInvoice(today, QStringLiteral("Other"), 1000);
    const qint64 target = d.addInvoice(today, QStringLiteral("Target"), 10000);

    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    const int row = rowOfId(table, target);
    const QString number = table->item(row, 0)->text();
    clickRow(table, row);

    ModalDriver driver;
    bool stayedOpen = false;
    // The helper presses Enter in the question before answering with the given button; stayedOpen
    // records that the box was still up after Enter, so Enter alone does not answer it.
    driver.then(DialogTest::enterThen(QMessageBox::StandardButton(answer), &stayedOpen));
    QTest::mouseClick(button(w, "voidButton"), Qt::LeftButton);
    QVERIFY(driver.done());
    QVERIFY2(stayedOpen, "a stray Enter answered the question");
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("作废发票"));
    // The question names the invoice number read from the row before clicking.
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("确定作废发票 %1？作废后不计入对账单。").arg(number));

    QCOMPARE(d.status(target), status);
    QCOMPARE(d.status(other), QStringLiteral("normal"));
    const int after = rowOfId(table, target);
    QCOMPARE(table->item(after, 4)->data(Qt::UserRole).toString(), status);
    // Other is 10.70 and Target 107.00, so voiding leaves one invoice at 10.70 and refusing keeps
    // two at 117.70.
    if (status == QLatin1String("voided")) {
        QCOMPARE(table->item(after, 0)->foreground(), QBrush(Qt::gray));
        QCOMPARE(summaryOf(w)->text(), QStringLiteral("有效 1 张，合计 10.70"));
        QVERIFY(!button(w, "voidButton")->isEnabled());
    } else {
        QCOMPARE(summaryOf(w)->text(), QStringLiteral("有效 2 张，合计 117.70"));
    }
}

void TestMainWindow::strayKeysDoNotVoid()
{
    InvoiceFixture d;
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Target"), 1000);
    MainWindow w(d.db);
    showAndWait(w);
    clickRow(tableOf(w), 0);

    // Enter and then Space are sent into the question box; it must survive Enter, and the button
    // recorded as pressed must be No, so the invoice stays normal.
    DialogTest::StrayKeys keys;
    ModalDriver driver;
    driver.then(DialogTest::enterAndSpace(&keys));
    QTest::mouseClick(button(w, "voidButton"), Qt::LeftButton);
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("作废发票"));
    QVERIFY(keys.openAfterEnter);
    QCOMPARE(keys.pressed, QMessageBox::No);
    QCOMPARE(d.status(id), QStringLiteral("normal"));
    QVERIFY(button(w, "voidButton")->isEnabled());
}

void TestMainWindow::voidFailureIsShown()
{
    InvoiceFixture d;
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("A"), 1000);
    MainWindow w(d.db);
    showAndWait(w);
    QTableWidget* table = tableOf(w);
    clickRow(table, 0);
    // The row on screen still says normal while the database already has it voided.
    d.voidNow(id); // voided elsewhere after the list was shown

    ModalDriver driver;
    // Yes to the question, then Ok to the failure box that follows.
    driver.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "voidButton"), Qt::LeftButton);
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(driver.boxes().size(), 2);
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("作废失败"));
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("发票不存在或已作废"));
    // Not refreshed: the row still shows what the list showed.
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("正常"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
