/*
 * Exercises the statement export, backup and restore from the main window on a DatabaseTest
 * connection named "inv", with a fresh temp folder and a saved company for each test. File dialogs
 * are answered by typing a path into them through chooseFile, message boxes by ModalDriver
 * answers, and the PDFs written are read back with the pdftotext and pdfinfo command-line tools.
 * Started with --other-copy, the test executable instead runs as a second copy holding the
 * database open; main() picks that mode before any test runs. Restore tests drop their own db
 * handle because the window reopens the connection.
 */
#include "app/paths.h"
#include "data/backup.h"
#include "data/companyrepo.h"
#include "data/database.h"
#include "data/invoicerepo.h"
#include "statement/statement.h"
#include "ui/mainwindow.h"

#include "common/testfiles.h"
#include "common/databasetest.h"
#include "common/modaldriver.h"
#include "common/pdfpages.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "common/testrecords.h"
#include "dialogtest.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QThread>
#include <QtTest>

#include <cstdio>

using namespace DialogTest;

namespace {

// What a file dialog offered before the user typed over it.
struct Offered {
    // Title, pre-filled file name, starting directory and name filters of the file dialog.
    QString title;
    QString name;
    QString directory;
    QStringList filters;
};

// Types `path` into the file dialog, as a user would, and accepts it.
ModalDriver::Step chooseFile(const QString& path, Offered* offered = nullptr)
{
    // A dialog that is not a file dialog is rejected so the driver does not wait on it.
    return [path, offered](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        // If the dialog has no line edit of this name, nothing is typed and the dialog is left
        // open.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Read before typing, since typing replaces the offered name.
        if (offered) {
            offered->title = dialog->windowTitle();
            offered->name = name ? name->text() : QString();
            offered->directory = dialog->directory().absolutePath();
            offered->filters = dialog->nameFilters();
        }
        if (name) {
            type(name, path);
            QTest::keyClick(name, Qt::Key_Return);
        }
    };
}

// Text of one page, or of the whole file when page is 0. "-f" and "-l" bound the page range and
// "-" sends the text to standard output; if the tool cannot run, the result is empty.
QString pdfText(const QString& path, int page = 0)
{
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << path << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page count from the "Pages:" line of pdfinfo, or -1 when no such line is printed.
int pdfPages(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished();
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAll()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Includes hidden and system entries, so a leftover temporary file from a cancelled export would
// show up.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// What the export's progress dialog showed, and how it took a cancel.
struct ProgressSeen {
    QString title;
    QString cancelText;
    Qt::WindowModality modality = Qt::NonModal;
    QString labelAtCancel;
    int valueAtCancel = 0;
    int maximum = 0;
    // Whether the dialog was still visible right after the cancel.
    bool stayedUp = false; // until the writer has stopped
    QString labelAfterCancel;
    bool buttonDisabled = false;
};

// Waits on the progress dialog for the first page, then cancels it the way
// `how` says: its button, Escape, or closing it.
ModalDriver::Step cancelProgress(const QString& how, ProgressSeen* seen)
{
    // A 10 ms timer polls until the dialog's value is above 0, so at least one page has been
    // written. It then stops itself, cancels once the way `how` names, and records the dialog's
    // state straight after. The timer is parented to the dialog, so it goes away with it.
    return [how, seen](QWidget* w) {
        auto* dialog = qobject_cast<QProgressDialog*>(w);
        if (!dialog) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        auto* button = dialog->findChild<QPushButton*>();
        seen->title = dialog->windowTitle();
        seen->cancelText = button ? button->text() : QString();
        seen->modality = dialog->windowModality();
        seen->maximum = dialog->maximum();
        auto* timer = new QTimer(dialog);
        QObject::connect(timer, &QTimer::timeout, dialog, [=] {
            if (dialog->value() <= 0)
                return;
            timer->stop();
            seen->labelAtCancel = dialog->labelText();
            seen->valueAtCancel = dialog->value();
            if (how == QLatin1String("button"))
                button->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            seen->stayedUp = dialog->isVisible();
            seen->labelAfterCancel = dialog->labelText();
            seen->buttonDisabled = button && !button->isEnabled();
        });
        timer->start(10);
    };
}

QStringList buyersListed(MainWindow& window)
{
    // Column 2 holds the buyer names.
    return column(window.findChild<QTableWidget*>(QStringLiteral("table")), 2);
}

QString failures(const ModalDriver& driver)
{
    return driver.unexpected().join(QLatin1Char('\n'));
}

// Argument that makes main() run otherCopy instead of the tests.
const char* const kOtherCopyArgument = "--other-copy";

// Run as a child process: another running copy of the program, its window
// open on the database, refreshing its list now and then.
int otherCopy(const QString& path)
{
    // Returns 2 if the database cannot be opened. Otherwise it prints "open" and flushes, so the
    // parent's waitForReadyRead sees it, then lists every 20 ms without end, keeping the file in
    // use until the process is killed.
    QString error;
    if (!Database::open(path, QStringLiteral("inv"), &error))
        return 2;
    std::puts("open");
    std::fflush(stdout);
    for (;;) {
        InvoiceRepo::list(QSqlDatabase::database(QStringLiteral("inv")), InvoiceFilter(), &error);
        QThread::msleep(20);
    }
}

// The range showMarch puts into the date fields; the export's offered file name is built from it.
const QDate kMarch1(2025, 3, 1);
const QDate kMarch31(2025, 3, 31);

} // namespace

// The statement export, backup and restore, driven from the main window.
class TestMainWindowData : public DatabaseTest {
    Q_OBJECT

public:
    TestMainWindowData()
        : DatabaseTest(QStringLiteral("inv"))
    {
    }

private slots:
    void init();
    void exportFollowsTheFilterFields();
    void exportAppendsPdfOnlyWithoutSuffix_data();
    void exportAppendsPdfOnlyWithoutSuffix();
    void exportRefuses_data();
    void exportRefuses();
    void exportCancelledOrFailed();
    void exportShowsProgressAndCancels_data();
    void exportShowsProgressAndCancels();
    void exportGivesTheSamePages();
    void exportStopsOnAnUnreadableInvoice();
    void backupProposesTodaysName();
    void backupFailureIsShown();
    void restoreFromANonBackupKeepsTheData();
    void restoreReplacesTheData();
    void failedReopenThenRestoreAgain();
    void restoreWaitsForTheOtherCopyToQuit();

private:
    // The buyer code is "C-" plus the buyer's first three characters, and the invoice has one line
    // priced priceCents. If creation fails, the error is logged and r.id is returned as the
    // repository gave it.
    qint64 addInvoice(const QString& buyer, const QDate& date, qint64 priceCents)
    {
        Invoice inv;
        inv.buyerCode = QStringLiteral("C-") + buyer.left(3);
        inv.buyerName = buyer;
        inv.issueDate = date;
        inv.dueDate = date.addDays(30);
        inv.items = {TestRecords::line(QStringLiteral("货品 ") + buyer, 1, priceCents)};
        const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
        if (!r.ok)
            qWarning().noquote() << r.error;
        return r.id;
    }

    // One invoice of `lines` item lines.
    void addLongInvoice(const QString& buyer, const QDate& date, int lines)
    {
        Invoice inv;
        inv.buyerCode = QStringLiteral("C-") + buyer.left(3);
        inv.buyerName = buyer;
        inv.issueDate = date;
        inv.dueDate = date.addDays(30);
        // Prices 101, 102, ... keep the lines distinct from one another.
        for (int i = 1; i <= lines; ++i)
            inv.items << TestRecords::line(QStringLiteral("货品 %1").arg(i), 1, 100 + i);
        const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
        if (!r.ok)
            qWarning().noquote() << r.error;
    }

    // The window on March 2025, with its list refreshed by the date changes.
    void showMarch(MainWindow& window)
    {
        window.show();
        window.findChild<QDateEdit*>(QStringLiteral("fromEdit"))->setDate(kMarch1);
        window.findChild<QDateEdit*>(QStringLiteral("toEdit"))->setDate(kMarch31);
    }

    // Fresh empty directory for each test, made in init().
    QString folder;
};

void TestMainWindowData::init()
{
    DatabaseTest::init();
    folder = TestEnv::newTempDir();
    // The export needs a company with a name; the nameless case overwrites this one.
    QVERIFY(CompanyRepo::save(db, TestRecords::company()));
}

void TestMainWindowData::exportFollowsTheFilterFields()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 10000);
    addInvoice(QStringLiteral("บริษัท สยาม"), QDate(2025, 3, 20), 20000);
    addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 4, 1), 30000);
    MainWindow window(db);
    showMarch(window);
    // The invoice dated after kMarch31 is not listed.
    QCOMPARE(buyersListed(window).size(), 2);

    // Both buyers of March, each on a page of its own.
    const QString all = folder + QStringLiteral("/all.pdf");
    Offered offered;
    ModalDriver driver;
    // With the progress dialog waited out, boxes() holds the file dialog at 0 and the result box
    // at 1.
    driver.waitOutProgress();
    driver.then(chooseFile(all, &offered)).answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(offered.title, QStringLiteral("导出对账单"));
    // Offered name is "statement-" plus the range start and end as yyyyMMdd, with ".pdf".
    QCOMPARE(offered.name, QStringLiteral("statement-20250301-20250331.pdf"));
    QCOMPARE(offered.filters, QStringList {QStringLiteral("PDF 文件 (*.pdf)")});
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("导出完成"));
    QCOMPARE(driver.boxes().at(1).text, QDir::toNativeSeparators(all));
    // One page per buyer in the range.
    QCOMPARE(pdfPages(all), 2);
    const QString page1 = pdfText(all, 1);
    const QString page2 = pdfText(all, 2);
    QVERIFY2(page1.contains(QStringLiteral("Alpha Trading")) && !page1.contains(QStringLiteral("สยาม")),
             qPrintable(page1));
    QVERIFY2(page2.contains(QStringLiteral("บริษัท สยาม")) && !page2.contains(QStringLiteral("Alpha")),
             qPrintable(page2));
    // 300.00 could only come from the invoice dated after the range.
    QVERIFY2(!page1.contains(QStringLiteral("300.00")), qPrintable(page1)); // April is outside the range

    // A keyword typed but not searched for: the export follows the field.
    type(window.findChild<QLineEdit*>(QStringLiteral("customerFilterEdit")), QStringLiteral("สยาม"));
    QCOMPARE(buyersListed(window).size(), 2);
    const QString one = folder + QStringLiteral("/one.pdf");
    driver.then(chooseFile(one)).answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QCOMPARE(pdfPages(one), 1);
    const QString text = pdfText(one);
    QVERIFY2(text.contains(QStringLiteral("บริษัท สยาม")) && !text.contains(QStringLiteral("Alpha")), qPrintable(text));
}

void TestMainWindowData::exportAppendsPdfOnlyWithoutSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << QStringLiteral("march") << QStringLiteral("march.pdf");
    QTest::newRow("other suffix") << QStringLiteral("march.txt") << QStringLiteral("march.txt");
    QTest::newRow("pdf") << QStringLiteral("march.pdf") << QStringLiteral("march.pdf");
    // The suffix is judged on the file name alone, so the dot in the folder name does not count;
    // that folder is made at the start of the test.
    QTest::newRow("dotted folder") << QStringLiteral("v1.2/march") << QStringLiteral("v1.2/march.pdf");
}

void TestMainWindowData::exportAppendsPdfOnlyWithoutSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QVERIFY(QDir(folder).mkpath(QStringLiteral("v1.2")));
    addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 10000);
    MainWindow window(db);
    showMarch(window);

    ModalDriver driver;
    driver.waitOutProgress();
    driver.then(chooseFile(folder + QLatin1Char('/') + typed)).answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    const QString path = folder + QLatin1Char('/') + written;
    QCOMPARE(driver.boxes().at(1).text, QDir::toNativeSeparators(path));
    QCOMPARE(pdfPages(path), 1);
    // Exactly one file in the target folder, so nothing was written under the typed name as well.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList {QFileInfo(path).fileName()});
}

void TestMainWindowData::exportRefuses_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("reversed range") << QStringLiteral("reversed") << QStringLiteral("导出对账单")
                                    << QStringLiteral("日期范围无效：起始日期晚于结束日期");
    QTest::newRow("only voided") << QStringLiteral("voided") << QStringLiteral("导出对账单")
                                 << QStringLiteral("当前条件下没有可导出的发票");
    QTest::newRow("keyword matches none")
        << QStringLiteral("keyword") << QStringLiteral("导出对账单") << QStringLiteral("当前条件下没有可导出的发票");
    QTest::newRow("nameless company") << QStringLiteral("nameless") << QStringLiteral("导出对账单")
                                      << QStringLiteral("请先在“我的企业”中填写企业信息");
}

void TestMainWindowData::exportRefuses()
{
    QFETCH(QString, situation);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const qint64 id = addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 10000);
    if (situation == QLatin1String("voided"))
        QVERIFY(InvoiceRepo::voidInvoice(db, id));
    if (situation == QLatin1String("nameless")) {
        Company blank;
        // A name of spaces only counts as no name; the address keeps the record otherwise filled
        // in.
        blank.nameZh = QStringLiteral("  ");
        blank.address = QStringLiteral("曼谷");
        QVERIFY(CompanyRepo::save(db, blank));
    }
    MainWindow window(db);
    showMarch(window);
    if (situation == QLatin1String("reversed"))
        window.findChild<QDateEdit*>(QStringLiteral("fromEdit"))->setDate(QDate(2025, 4, 1));
    if (situation == QLatin1String("keyword"))
        type(window.findChild<QLineEdit*>(QStringLiteral("customerFilterEdit")), QStringLiteral("nobody"));

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    // A refusal comes before any file dialog, and nothing is written to folder.
    QCOMPARE(driver.boxes().size(), 1); // no file dialog
    QCOMPARE(driver.boxes().at(0).title, title);
    QCOMPARE(driver.boxes().at(0).text, text);
    QVERIFY(QDir(folder).isEmpty());
}

void TestMainWindowData::exportCancelledOrFailed()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 10000);
    MainWindow window(db);
    showMarch(window);

    // 1500 ms timeout. Rejecting the file dialog cancels the export; the short wait then shows no
    // further box appears.
    ModalDriver driver(1500);
    driver.waitOutProgress();
    driver.reject();
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QTest::qWait(50);
    QCOMPARE(driver.boxes().size(), 1);

    // A folder that is not there: the statement's own text, under "导出失败".
    driver.then(chooseFile(folder + QStringLiteral("/gone/march.pdf"))).answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().at(2).title, QStringLiteral("导出失败"));
    // The failure text comes from the statement writer itself.
    QVERIFY2(driver.boxes().at(2).text.startsWith(QStringLiteral("无法写入 PDF: ")),
             qPrintable(driver.boxes().at(2).text));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/gone")));
}

void TestMainWindowData::exportShowsProgressAndCancels_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("取消") << QStringLiteral("button");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("closing the dialog") << QStringLiteral("close");
}

// The statement is written while the window keeps answering: the progress
// dialog follows the pages, and a cancel in the middle leaves no file and
// the earlier one as it was.
void TestMainWindowData::exportShowsProgressAndCancels()
{
    QFETCH(QString, how);
    // Three buyers of 300 lines each make a long statement, leaving time to cancel partway
    // through.
    for (const QString& buyer : {QStringLiteral("Alpha Trading"), QStringLiteral("Beta"), QStringLiteral("Gamma")})
        addLongInvoice(buyer, QDate(2025, 3, 3), 300);
    const QString path = folder + QStringLiteral("/march.pdf");
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    // This earlier file must come through the cancelled export unchanged.
    earlier.write("%PDF-1.4 last month's statement");
    earlier.close();
    MainWindow window(db);
    showMarch(window);

    ProgressSeen seen;
    ModalDriver driver(15000);
    // Replacing the file is agreed to beforehand: the file dialog's question
    // would leave the dialog below it to take a step of its own, or not.
    const ModalDriver::Step choose = chooseFile(path);
    // Set on the file dialog before the path is typed, so no overwrite question comes up in
    // between.
    driver.then([choose](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w))
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
        choose(w);
    });
    driver.then(cancelProgress(how, &seen));
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(seen.title, QStringLiteral("导出对账单"));
    QCOMPARE(seen.cancelText, QStringLiteral("取消"));
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    // Cancelled while on the first of the three buyers.
    QVERIFY2(seen.labelAtCancel.startsWith(QStringLiteral("正在写入对账单：客户 1/3，已完成 ")),
             qPrintable(seen.labelAtCancel));
    // Less than half of the maximum had been written at the cancel.
    QVERIFY2(seen.valueAtCancel < seen.maximum / 2, qPrintable(QString::number(seen.valueAtCancel)));
    // Up until the writer has stopped, so that nothing else starts meanwhile.
    QVERIFY(seen.stayedUp);
    QCOMPARE(seen.labelAfterCancel, QStringLiteral("正在取消…"));
    QVERIFY(seen.buttonDisabled);

    // Only the file dialog and the progress dialog; no box after a cancel.
    QCOMPARE(driver.boxes().size(), 2); // no result box after the progress
    QCOMPARE(entries(folder), QStringList {QStringLiteral("march.pdf")});
    QCOMPARE(TestFiles::bytes(path), QByteArray("%PDF-1.4 last month's statement"));
    // The progress dialog has been deleted, not just hidden.
    QVERIFY(!window.findChild<QProgressDialog*>());
}

// Written on a thread of its own, the statement has the pages of the same
// statement written directly.
void TestMainWindowData::exportGivesTheSamePages()
{
    // 40 lines for one buyer and a single line for the other give 3 pages in all.
    addLongInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 40);
    addInvoice(QStringLiteral("บริษัท สยาม"), QDate(2025, 3, 20), 20000);
    MainWindow window(db);
    showMarch(window);
    const QString exported = folder + QStringLiteral("/exported.pdf");
    ModalDriver driver;
    driver.waitOutProgress();
    driver.then(chooseFile(exported)).answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("导出完成"));

    InvoiceFilter filter;
    filter.from = kMarch1;
    filter.to = kMarch31;
    QList<Invoice> invoices;
    // Rebuilds the invoice list the export used, by the same range, and writes it directly for a
    // byte-for-byte page comparison.
    for (const InvoiceListRow& row : InvoiceRepo::list(db, filter))
        invoices << *InvoiceRepo::load(db, row.id);
    const QString direct = folder + QStringLiteral("/direct.pdf");
    QVERIFY(Statement::writePdf(Statement::build(*CompanyRepo::load(db), kMarch1, kMarch31, invoices), direct));

    const QList<QByteArray> pages = PdfPages::images(exported);
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages == PdfPages::images(direct));
}

void TestMainWindowData::exportStopsOnAnUnreadableInvoice()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 10000);
    // Enough long lines that a damaged page in their middle fails the read
    // of this invoice, while the list, which counts through the index, works.
    Invoice big;
    big.buyerName = QStringLiteral("Beta");
    big.issueDate = QDate(2025, 3, 5);
    big.dueDate = big.issueDate.addDays(30);
    for (int i = 0; i < 400; ++i)
        big.items << TestRecords::line(QStringLiteral("line %1 ").arg(i) + QString(200, QLatin1Char('x')), 1, 100);
    QVERIFY(InvoiceRepo::create(db, big).ok);
    QString why;
    if (!TestDb::damageMiddleLeafPage(db, QStringLiteral("invoice_items"), &why))
        QSKIP(qPrintable(why));

    MainWindow window(db);
    showMarch(window);
    // The list still works and shows both buyers.
    QCOMPARE(buyersListed(window).size(), 2);
    const QString target = folder + QStringLiteral("/march.pdf");
    ModalDriver driver(1500);
    driver.answer(QMessageBox::Ok);
    QVERIFY(click(&window, QStringLiteral("导出对账单")));
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    // Told before any file is asked for, and nothing written.
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("查询失败"));
    QVERIFY(!driver.boxes().at(0).text.isEmpty());
    QVERIFY(QDir(folder).isEmpty());
}

void TestMainWindowData::backupProposesTodaysName()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate(2025, 3, 3), 10000);
    MainWindow window(db);
    window.show();

    // Used as chosen: no suffix is added to a backup.
    const QString path = folder + QStringLiteral("/copy");
    Offered offered;
    ModalDriver driver;
    driver.then(chooseFile(path, &offered)).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("backupAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(offered.title, QStringLiteral("备份数据库"));
    // Offered name is "inv-backup-" plus today as yyyyMMdd, with ".db".
    QCOMPARE(offered.name,
             QStringLiteral("inv-backup-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    QCOMPARE(offered.filters, QStringList {QStringLiteral("SQLite 数据库 (*.db)")});
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("备份完成"));
    QCOMPARE(driver.boxes().at(1).text, QDir::toNativeSeparators(path));

    {
        // Opened in its own scope so the connection object is gone before removeDatabase, which Qt
        // needs to remove a connection cleanly.
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backup-read"));
        copy.setDatabaseName(path);
        QVERIFY(copy.open());
        QCOMPARE(scalar(copy, QStringLiteral("SELECT buyer_name FROM invoices")).toString(),
                 QStringLiteral("Alpha Trading"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("backup-read"));
}

void TestMainWindowData::backupFailureIsShown()
{
    MainWindow window(db);
    window.show();
    ModalDriver driver;
    driver.then(chooseFile(folder + QStringLiteral("/gone/copy.db"))).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("backupAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("备份失败"));
    QVERIFY2(driver.boxes().at(1).text.startsWith(QStringLiteral("备份失败: ")), qPrintable(driver.boxes().at(1).text));
}

void TestMainWindowData::restoreFromANonBackupKeepsTheData()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate::currentDate(), 10000);
    const QString notes = folder + QStringLiteral("/notes.db");
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a database, just notes\n");
    }
    MainWindow window(db);
    window.show();
    // Dropped so no handle to the connection outlives the window's reopening of it.
    db = QSqlDatabase(); // the window reopens the connection; keep no stale handle

    Offered offered;
    ModalDriver driver;
    driver.then(chooseFile(notes, &offered)).answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(offered.title, QStringLiteral("恢复数据"));
    // The restore dialog starts in the application data directory.
    QCOMPARE(offered.directory, QDir(appDataDir()).absolutePath());
    QCOMPARE(offered.filters, QStringList {QStringLiteral("SQLite 数据库 (*.db)")});
    // Box 1 is the overwrite question, box 2 the refusal of a non-backup file.
    QCOMPARE(driver.boxes().at(1).className, QStringLiteral("QMessageBox"));
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("恢复数据"));
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("恢复会用所选备份文件覆盖当前全部数据，确定继续吗？"));
    QCOMPARE(driver.boxes().at(2).title, QStringLiteral("恢复失败"));
    QVERIFY2(driver.boxes().at(2).text.startsWith(QStringLiteral("不是本软件的备份文件: ")),
             qPrintable(driver.boxes().at(2).text));
    QCOMPARE(buyersListed(window), QStringList {QStringLiteral("Alpha Trading")});
    // Refused before anything was replaced, so no copy of the current data was kept.
    QVERIFY(QDir(QFileInfo(dbPath).absolutePath()).entryList({QStringLiteral("*.before-restore-*")}).isEmpty());

    // Enter answers nothing; No touches nothing.
    bool stayedOpen = false;
    // Enter goes to the focused widget or to the box; the question must still be visible
    // afterwards, and then No is clicked.
    driver.then(chooseFile(notes)).then([&stayedOpen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        stayedOpen = box->isVisible();
        box->button(QMessageBox::No)->click();
    });
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY(stayedOpen);
    // The earlier three plus this round's file dialog and question; No opens nothing further.
    QCOMPARE(driver.boxes().size(), 5);
    QCOMPARE(buyersListed(window), QStringList {QStringLiteral("Alpha Trading")});
}

void TestMainWindowData::restoreReplacesTheData()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate::currentDate(), 10000);
    const QString backup = folder + QStringLiteral("/monday.db");
    // The backup holds only Alpha; Beta is added after it, so a restore must leave only Alpha.
    QVERIFY(Backup::backupDatabase(db, backup));
    addInvoice(QStringLiteral("Beta Supplies"), QDate::currentDate(), 20000);
    MainWindow window(db);
    window.show();
    QCOMPARE(buyersListed(window).size(), 2);
    db = QSqlDatabase();

    ModalDriver driver;
    driver.then(chooseFile(backup)).answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().size(), 3);
    QCOMPARE(driver.boxes().at(2).title, QStringLiteral("恢复完成"));
    // The data before the restore is kept once beside the database file, and the done box names
    // that copy.
    const QStringList copies =
        QDir(QFileInfo(dbPath).absolutePath()).entryList({QStringLiteral("inv.db.before-restore-*")});
    QCOMPARE(copies.size(), 1);
    const QString copy = QFileInfo(dbPath).absolutePath() + QLatin1Char('/') + copies.first();
    QCOMPARE(driver.boxes().at(2).text,
             QStringLiteral("数据已恢复。恢复前的数据副本：\n") + QDir::toNativeSeparators(copy));
    QCOMPARE(buyersListed(window), QStringList {QStringLiteral("Alpha Trading")});

    // The window works on the restored file: a new backup holds its data.
    const QString again = folder + QStringLiteral("/again.db");
    driver.then(chooseFile(again)).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("backupAction"))->trigger();
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(4).title, QStringLiteral("备份完成"));
    // Fetched again by name, because the window reopened this connection on the restored file.
    db = QSqlDatabase::database(connection);
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM invoices")).toInt(), 1);
}

void TestMainWindowData::failedReopenThenRestoreAgain()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate::currentDate(), 10000);
    const QString backup = folder + QStringLiteral("/monday.db");
    QVERIFY(Backup::backupDatabase(db, backup));
    MainWindow window(db);
    window.show();
    db = QSqlDatabase();

    // Something took the database's place: neither the restore nor the reopen can use it.
    QVERIFY(QFile::rename(dbPath, folder + QStringLiteral("/moved.db")));
    QVERIFY(QDir().mkpath(dbPath));

    ModalDriver driver;
    driver.then(chooseFile(backup)).answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QTest::qWait(50);
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    // File dialog, question and the error box, which ends by asking for a restart.
    QCOMPARE(driver.boxes().size(), 3);
    QCOMPARE(driver.boxes().at(2).title, QStringLiteral("恢复后无法打开数据库"));
    QVERIFY2(driver.boxes().at(2).text.endsWith(QStringLiteral("\n\n请重启软件。")),
             qPrintable(driver.boxes().at(2).text));

    // Without a connection the list says so instead of showing stale rows as current.
    driver.answer(QMessageBox::Ok);
    // The search, with no open connection, reports a failure at box 3 rather than keeping the old
    // rows as current.
    QVERIFY(click(&window, QStringLiteral("查询")));
    QVERIFY(driver.done());
    QCOMPARE(driver.boxes().at(3).title, QStringLiteral("查询失败"));

    // Once the obstacle is gone, the next restore works on the same file.
    QVERIFY(QDir(dbPath).removeRecursively());
    driver.then(chooseFile(backup)).answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().at(6).title, QStringLiteral("恢复完成"));
    QCOMPARE(driver.boxes().at(6).text, QStringLiteral("数据已恢复"));
    QVERIFY(QFileInfo(dbPath).isFile());
    QCOMPARE(buyersListed(window), QStringList {QStringLiteral("Alpha Trading")});
}

void TestMainWindowData::restoreWaitsForTheOtherCopyToQuit()
{
    addInvoice(QStringLiteral("Alpha Trading"), QDate::currentDate(), 10000);
    const QString backup = folder + QStringLiteral("/monday.db");
    QVERIFY(Backup::backupDatabase(db, backup));
    addInvoice(QStringLiteral("Beta Supplies"), QDate::currentDate(), 20000);
    MainWindow window(db);
    window.show();
    db = QSqlDatabase();

    QProcess other;
    // Starts this same executable in other-copy mode on dbPath and waits up to 30 s for its "open"
    // line.
    other.start(QCoreApplication::applicationFilePath(), {QLatin1String(kOtherCopyArgument), dbPath});
    QVERIFY(other.waitForReadyRead(30000));
    QCOMPARE(other.readAllStandardOutput(), QByteArray("open\n"));

    ModalDriver driver;
    driver.then(chooseFile(backup)).answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().at(2).title, QStringLiteral("恢复失败"));
    // The file cannot be replaced while the other copy holds it; the list keeps both buyers and no
    // copy of the data is left.
    QCOMPARE(driver.boxes().at(2).text, QStringLiteral("无法替换当前数据库文件，请先关闭正在使用它的程序"));
    QCOMPARE(buyersListed(window).size(), 2);
    QVERIFY(QDir(QFileInfo(dbPath).absolutePath()).entryList({QStringLiteral("*.before-restore-*")}).isEmpty());

    // Once it has quit, the same restore goes through.
    other.kill();
    QVERIFY(other.waitForFinished(30000));
    driver.then(chooseFile(backup)).answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("restoreAction"))->trigger();
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.boxes().at(5).title, QStringLiteral("恢复完成"));
    QCOMPARE(buyersListed(window), QStringList {QStringLiteral("Alpha Trading")});
}

int main(int argc, char** argv)
{
    // Exactly two arguments after the program name with the flag first select other-copy mode,
    // which runs without a GUI under QCoreApplication. Any other command line runs the tests under
    // QApplication.
    if (argc == 3 && qstrcmp(argv[1], kOtherCopyArgument) == 0) {
        QCoreApplication app(argc, argv);
        return otherCopy(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestMainWindowData test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindowdata.moc"
