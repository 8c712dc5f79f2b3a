/*
 * Tests printing an invoice from the main window by id. It covers the checks that refuse before
 * any printer is chosen, then the printer dialog, stored printer offsets, templates that were
 * deleted or damaged, and failures inside the print engine. Each test builds an InvoiceFixture
 * database and a MainWindow, and a ModalDriver answers the modal windows in the order they appear
 * while recording each one's class, title and text; printToFile fills the printer dialog so the
 * output goes to a PDF. The PDFs are read back with the pdfinfo tool for page count and size, and
 * with PdfWords for where a word sits. init resets both offsets to zero before each test, so only
 * the offset test sees other values.
 */
#include "app/appsettings.h"
#include "app/paths.h"
#include "data/companyrepo.h"
#include "data/templaterepo.h"
#include "print/layout/printlayout.h"
#include "print/printtext.h"
#include "ui/mainwindow.h"

#include "common/modaldriver.h"
#include "common/pdfwords.h"
#include "common/testenv.h"
#include "invoicefixture.h"
#include "printdialogstep.h"

#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

namespace {

// 72 points per inch over 25.4 mm per inch, about 2.835; 230 mm gives about 651.97 pt and 270 mm
// about 765.35 pt.
constexpr double kPtPerMm = 72.0 / 25.4;

// Stays at zero pages and an empty size when pdfinfo reports nothing, which the tests read as no
// PDF having been written.
struct PdfInfo {
    int pages = 0;
    QSizeF pagePt;
};

// Parses pdfinfo's text output; a missing file or output without the expected lines leaves those
// fields at their defaults. For "Page size: 651.97 x 765.35 pts", pagePt becomes 651.97 × 765.35.
PdfInfo pdfInfo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    PdfInfo info;
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(out);
    if (size.hasMatch())
        info.pagePt = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return info;
}

// Loads first so the other settings survive, then writes straight to the config file, since the
// window reads the offsets when it prints.
void setOffsets(double x, double y)
{
    AppSettings s(configFilePath());
    s.load();
    s.setPrinterOffsets(x, y);
    s.save();
}

// Blank names are passed through unchanged, so the window's own check on company names is what the
// blank row tests.
void saveCompany(QSqlDatabase db, const QString& nameZh)
{
    Company c;
    c.nameZh = nameZh;
    c.address = QStringLiteral("曼谷");
    CompanyRepo::save(db, c);
}

// Starts from the built-in layout and only changes its paper size in millimetres. qFail marks the
// running test as failed but cannot stop it, so the caller still gets the returned id.
qint64 addTemplate(QSqlDatabase db, const QString& name, double width = 230, double height = 270)
{
    PrintLayout layout = PrintLayout::defaultLayout();
    layout.paperWidth = width;
    layout.paperHeight = height;
    QString error;
    const qint64 id = TemplateRepo::save(db, 0, name, layout, &error);
    if (id <= 0)
        QTest::qFail(qPrintable(QStringLiteral("template: ") + error), __FILE__, __LINE__);
    return id;
}

// Puts invalid JSON into the stored layout, so reading that template's layout fails while its row
// remains.
void damageLayout(QSqlDatabase db, qint64 templateId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE print_templates SET layout_json = '{broken' WHERE id = ?"));
    q.addBindValue(templateId);
    if (!q.exec())
        QTest::qFail("damage layout", __FILE__, __LINE__);
}

// A fresh temporary folder per call keeps files from different tests and data rows apart.
QString newPdfPath(const char* name)
{
    return TestEnv::newTempDir() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".pdf");
}

// Compares in points with a 0.5 pt margin; 230 × 270 mm must read close to 651.97 × 765.35 pt.
bool sameSize(const QSizeF& pt, double widthMm, double heightMm)
{
    return qAbs(pt.width() - widthMm * kPtPerMm) < 0.5 && qAbs(pt.height() - heightMm * kPtPerMm) < 0.5;
}

} // namespace

class TestMainWindowPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { setOffsets(0, 0); }
    void refusedBeforeThePrinter_data();
    void refusedBeforeThePrinter();
    void cancelledPrinterDialogPrintsNothing();
    void printsThroughChosenPrinterWithStoredOffsets();
    void deletedTemplateAsksEveryTime();
    void deletedTemplateWithNoneLeft();
    void damagedLayout_data();
    void damagedLayout();
    void engineFailureIsShownAndLogged();
};

void TestMainWindowPrint::initTestCase()
{
    TestEnv::isolate();
    PrintText::registerFontSubstitutes();
}

void TestMainWindowPrint::refusedBeforeThePrinter_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("voided");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("message");
    const QString noCompany = QStringLiteral("请先在“我的企业”中填写企业信息");
    // The missing row adds 1000 to a fresh fixture's id, which points at an invoice that does not
    // exist.
    QTest::newRow("missing invoice") << QStringLiteral("公司") << false << true << QStringLiteral("找不到该发票");
    QTest::newRow("voided invoice") << QStringLiteral("公司") << true << false
                                    << QStringLiteral("已作废的发票不能打印");
    // A null company skips saving one; a name of spaces and a tab must count as none too.
    QTest::newRow("no company") << QString() << false << false << noCompany;
    QTest::newRow("blank company names") << QStringLiteral(" \t ") << false << false << noCompany;
}

void TestMainWindowPrint::refusedBeforeThePrinter()
{
    QFETCH(QString, company);
    QFETCH(bool, voided);
    QFETCH(bool, missing);
    QFETCH(QString, message);

    InvoiceFixture d;
    if (!company.isNull())
        saveCompany(d.db, company);
    qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000);
    if (voided)
        d.voidNow(id);
    if (missing)
        id += 1000;

    MainWindow w(d.db);
    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    // Every row must fail before the printer dialog: exactly one box with the failure text, and no
    // window left unanswered.
    w.printInvoiceById(id);
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("打印失败"));
    QCOMPARE(driver.boxes().at(0).text, message);
}

void TestMainWindowPrint::cancelledPrinterDialogPrintsNothing()
{
    InvoiceFixture d;
    saveCompany(d.db, QStringLiteral("公司"));
    d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000);
    MainWindow w(d.db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // "重新打印" on the clicked row ends in the printer choice.
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("table"));
    // Clicking the row selects the invoice that the reprint button acts on.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 1)).center());
    const QString path = newPdfPath("cancelled");
    ModalDriver driver(1000);
    // The file name is set before rejecting, so a missing PDF shows that the cancel stopped
    // printing, not that no file was ever chosen.
    driver.then([path](QWidget* w) {
        if (auto* file = w->findChild<QLineEdit*>(QStringLiteral("filename")))
            file->setText(path);
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("reprintButton")), Qt::LeftButton);
    QVERIFY(driver.done());
    // Lets pending events run before the checks, so any late output would show up.
    QTest::qWait(50);
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("选择打印机"));
    QVERIFY(!QFile::exists(path));
}

void TestMainWindowPrint::printsThroughChosenPrinterWithStoredOffsets()
{
    InvoiceFixture d;
    saveCompany(d.db, QStringLiteral("公司"));
    // Template 0 leaves the built-in layout, whose 230 × 270 mm paper the size checks below
    // expect.
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000, 0, 16);
    MainWindow w(d.db);

    const QString plain = newPdfPath("plain");
    const QString shifted = newPdfPath("shifted");
    {
        ModalDriver driver;
        driver.then(printToFile(plain));
        w.printInvoiceById(id);
        QVERIFY(driver.done());
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().at(0).title, QStringLiteral("选择打印机"));
    }
    // The designer saves new offsets; the next print reads them.
    setOffsets(2.5, -1.5);
    {
        ModalDriver driver;
        driver.then(printToFile(shifted));
        w.printInvoiceById(id);
        QVERIFY(driver.done());
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
        QCOMPARE(driver.boxes().size(), 1);
    }

    for (const QString& path : {plain, shifted}) {
        const PdfInfo info = pdfInfo(path);
        QCOMPARE(info.pages, 2); // 15 rows a page on the built-in layout
        QVERIFY2(sameSize(info.pagePt, 230, 270), qPrintable(path));
    }
    // Text read back from the PDF: the buyer's name moved by the offsets.
    const QPointF a = PdfWords::position(plain, QStringLiteral("Buyer"));
    const QPointF b = PdfWords::position(shifted, QStringLiteral("Buyer"));
    // Both words must have been found before their differences count.
    QVERIFY(a.x() >= 0 && b.x() >= 0);
    // 2.5 mm is about 7.09 pt, so the buyer's name must move about 7.09 pt along x, within 0.3 pt.
    QVERIFY2(qAbs((b.x() - a.x()) - 2.5 * kPtPerMm) < 0.3, qPrintable(QString::number(b.x() - a.x())));
    // −1.5 mm is about −4.25 pt, so the y difference must come out near −4.25 pt.
    QVERIFY2(qAbs((b.y() - a.y()) + 1.5 * kPtPerMm) < 0.3, qPrintable(QString::number(b.y() - a.y())));
}

void TestMainWindowPrint::deletedTemplateAsksEveryTime()
{
    InvoiceFixture d;
    saveCompany(d.db, QStringLiteral("公司"));
    addTemplate(d.db, QStringLiteral("Beta"), 200, 280);
    addTemplate(d.db, QStringLiteral("Alpha"));
    // Zeta is the invoice's template and is removed next, leaving Alpha and Beta to choose from.
    const qint64 gone = addTemplate(d.db, QStringLiteral("Zeta"), 210, 297);
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000, gone);
    QVERIFY(TemplateRepo::remove(d.db, gone));
    const QString number = InvoiceRepo::load(d.db, id)->invoiceNo;
    MainWindow w(d.db);

    // What the template question showed; editable starts true so the later check for false proves
    // the dialog set it.
    struct Asked {
        QString label;
        QStringList items;
        QString preselected;
        bool editable = true;
    };
    // Builds a driver step that records the input dialog's label, choices, preselection and
    // editability, then picks `name` and accepts. Any other dialog reaching this step is rejected,
    // so a wrong window ends the print instead of waiting.
    const auto pick = [](Asked* asked, const QString& name) {
        return [asked, name](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            if (!input) {
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->reject();
                return;
            }
            asked->label = input->labelText();
            asked->items = input->comboBoxItems();
            asked->preselected = input->textValue();
            asked->editable = input->isComboBoxEditable();
            input->setTextValue(name);
            input->accept();
        };
    };

    const QString first = newPdfPath("first");
    const QString second = newPdfPath("second");
    Asked asked1;
    Asked asked2;
    {
        ModalDriver driver;
        // The printer is chosen first; the template question comes after it.
        driver.then(printToFile(first)).then(pick(&asked1, QStringLiteral("Beta")));
        w.printInvoiceById(id);
        QVERIFY(driver.done());
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
        QCOMPARE(driver.boxes().size(), 2);
        QCOMPARE(driver.boxes().at(1).title, QStringLiteral("模板已删除"));
    }
    QCOMPARE(asked1.label, QStringLiteral("发票 %1 使用的模板已删除，请重新选择打印模板：").arg(number));
    // Sorted by name, although Beta was added before Alpha.
    QCOMPARE(asked1.items, (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // The first entry is preselected.
    QCOMPARE(asked1.preselected, QStringLiteral("Alpha"));
    QVERIFY(!asked1.editable);
    // Beta's 200 × 280 mm paper shows the pick was used for this print.
    QVERIFY(sameSize(pdfInfo(first).pagePt, 200, 280));

    // The pick is not stored: the next print asks again.
    QCOMPARE(InvoiceRepo::load(d.db, id)->templateId, gone);
    {
        ModalDriver driver;
        driver.then(printToFile(second)).then(pick(&asked2, QStringLiteral("Alpha")));
        w.printInvoiceById(id);
        QVERIFY(driver.done());
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    }
    QCOMPARE(asked2.items, asked1.items);
    // Alpha was made with the default 230 × 270 mm paper.
    QVERIFY(sameSize(pdfInfo(second).pagePt, 230, 270));
}

void TestMainWindowPrint::deletedTemplateWithNoneLeft()
{
    InvoiceFixture d;
    saveCompany(d.db, QStringLiteral("公司"));
    const qint64 gone = addTemplate(d.db, QStringLiteral("Only"));
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000, gone);
    QVERIFY(TemplateRepo::remove(d.db, gone));
    const QString number = InvoiceRepo::load(d.db, id)->invoiceNo;
    MainWindow w(d.db);

    const QString path = newPdfPath("none");
    ModalDriver driver;
    // The printer dialog first, then Ok on the message that no template is left.
    driver.then(printToFile(path)).answer(QMessageBox::Ok);
    w.printInvoiceById(id);
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 2);
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("没有可用模板"));
    QCOMPARE(driver.boxes().at(1).text,
             QStringLiteral("发票 %1 使用的模板已删除，且没有其他模板。请先在“打印模板”里新建一个。").arg(number));
    // No pages: nothing was written after the message.
    QVERIFY(pdfInfo(path).pages == 0);
}

void TestMainWindowPrint::damagedLayout_data()
{
    QTest::addColumn<bool>("ownTemplate");
    // The invoice's own template must print as stored, or not at all.
    QTest::newRow("own template") << true;
    // Without a template of its own the built-in layout stands in.
    QTest::newRow("default template") << false;
}

void TestMainWindowPrint::damagedLayout()
{
    QFETCH(bool, ownTemplate);
    InvoiceFixture d;
    saveCompany(d.db, QStringLiteral("公司"));
    // Made the default as well, so both rows meet the damaged layout, once as the invoice's own
    // template and once as the default.
    const qint64 tpl = addTemplate(d.db, QStringLiteral("Damaged"), 200, 280);
    QVERIFY(TemplateRepo::setDefault(d.db, tpl));
    // 0 gives the invoice no template of its own.
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000, ownTemplate ? tpl : 0);
    damageLayout(d.db, tpl);
    MainWindow w(d.db);

    const QString path = newPdfPath("damaged");
    ModalDriver driver(1000);
    driver.then(printToFile(path));
    if (ownTemplate)
        driver.answer(QMessageBox::Ok);
    w.printInvoiceById(id);
    QVERIFY(driver.done());
    QTest::qWait(50);
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    if (ownTemplate) {
        QCOMPARE(driver.boxes().size(), 2);
        QCOMPARE(driver.boxes().at(1).title, QStringLiteral("打印失败"));
        QCOMPARE(driver.boxes().at(1).text, QStringLiteral("模板数据损坏，无法打印"));
        QCOMPARE(pdfInfo(path).pages, 0);
    } else {
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(pdfInfo(path).pages, 1);
        // The built-in layout's 230 × 270 mm prints, not the damaged template's 200 × 280.
        QVERIFY(sameSize(pdfInfo(path).pagePt, 230, 270));
    }
}

void TestMainWindowPrint::engineFailureIsShownAndLogged()
{
    InvoiceFixture d;
    saveCompany(d.db, QStringLiteral("公司"));
    const qint64 id = d.addInvoice(QDate::currentDate(), QStringLiteral("Buyer"), 1000);
    QSqlQuery q(d.db);
    // An invoice without line items passes the checks before the printer but fails inside the
    // print engine.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM invoice_items")));
    MainWindow w(d.db);

    ModalDriver driver;
    driver.then(printToFile(newPdfPath("empty"))).answer(QMessageBox::Ok);
    // The warning is required: QTest fails the test if this message is not emitted, and keeps it
    // out of the output when it is.
    QTest::ignoreMessage(QtWarningMsg, "打印失败: 没有商品明细，无法打印");
    w.printInvoiceById(id);
    QVERIFY(driver.done());
    QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('\n')));
    QCOMPARE(driver.boxes().size(), 2);
    QCOMPARE(driver.boxes().at(1).title, QStringLiteral("打印失败"));
    QCOMPARE(driver.boxes().at(1).text, QStringLiteral("没有商品明细，无法打印"));
}

QTEST_MAIN(TestMainWindowPrint)
#include "tst_mainwindowprint.moc"
