/*
 * Drives the print engine against two kinds of printer and checks what comes out. FakePrinter
 * records what the engine asks of it: the drawn texts with their positions and pages, page-size
 * requests, and begin, new-page and end calls, and it can be set to fail at each step. Qt's PDF
 * printer writes real files, which are read back for page count, MediaBox sizes and, through
 * pdftotext, their text. The low-space cases wrap a print in LowSpace::withRoom. They expect the
 * earlier file to stay as it was, no stray file to remain, and the error to carry the system's
 * reason. initTestCase must run before any text is drawn.
 */
#include "common/testfiles.h"
#include "common/lowspace.h"
#include "common/testenv.h"
#include "common/testrecords.h"
#include "fakeprinter.h"
#include "print/printengine.h"
#include "print/printtext.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <limits>

using TestRecords::company;
using TestRecords::invoiceWithLines;

namespace {

// Starts from the default layout so that blocks, rows per page and offsets stay as they are. Only
// the paper size changes, so a case tests size handling and nothing else.
PrintLayout paper(double w, double h)
{
    PrintLayout layout = PrintLayout::defaultLayout();
    layout.paperWidth = w;
    layout.paperHeight = h;
    return layout;
}

// Keeps only the strings, in recorded order, so checks can use contains() without caring about
// position.
QStringList textsOf(const QList<RecordedText>& texts)
{
    QStringList out;
    for (const RecordedText& t : texts)
        out << t.text;
    return out;
}

// More than any of the invoices printed here needs.
const qint64 kRoomToSpare = 2 * 1024 * 1024;

// What readPdf finds in a file. When the file cannot be opened it stays default: 0 pages and no
// sizes, which fails every page-count check.
struct PdfInfo {
    int pages = 0;
    QList<QSizeF> mediaPt;
};

// Absolute tolerance of 0.05 device units on each axis. For example, (100.00, 200.03) is near
// (100.02, 200.00).
bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) < 0.05 && std::abs(a.y() - b.y()) < 0.05;
}

// Page sizes reach the printer in whole points, so the fake's 10 px per mm
// holds only roughly: map with the page it really has.
QPointF devicePoint(QPrinter& printer, const PrintLayout& layout, double xMm, double yMm)
{
    // This is the page the printer really has, in device pixels. Dividing by the layout's
    // millimetres gives the scale in use. If 230 mm became 2302 px, then 17 mm maps to 17 × 2302 /
    // 230 ≈ 170.15 px, not 170.
    const QSizeF px = printer.pageLayout().fullRectPixels(printer.resolution()).size();
    return QPointF(xMm * px.width() / layout.paperWidth, yMm * px.height() / layout.paperHeight);
}

// An invoice of `lines` lines, or the test page (0 lines), printed to the
// PDF file `path` as the print dialog's "Print to File" sets up the printer.
PrintResult printToPdf(int lines, const QString& path)
{
    // Zero selects the test page instead of an invoice with no lines, which printInvoice refuses
    // before touching the printer.
    const bool testPage = lines == 0;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    const PrintLayout layout = PrintLayout::defaultLayout();
    // Both offsets are 0, so the output depends only on the default layout.
    const PrintResult r = testPage ? PrintEngine::printTestPage(layout, &printer, 0, 0)
                                   : PrintEngine::printInvoice(layout, &printer, invoiceWithLines(lines), company(), 0, 0);
    // The caller's printer still names the file it chose.
    if (printer.outputFileName() != path)
        return PrintResult {false, QStringLiteral("printer left on ") + printer.outputFileName()};
    return r;
}

// Reads the raw bytes, without a PDF parser. A file that cannot be opened yields an empty PdfInfo.
PdfInfo readPdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    PdfInfo info;
    // The trailing newline keeps "/Type /Pages", the page tree node, from being counted as a page.
    info.pages = int(data.count("/Type /Page\n"));
    // Only boxes that start at 0 0 match. Latin-1 decoding maps each byte to one character, so
    // binary streams in the file cannot break the search.
    static const QRegularExpression media(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    auto it = media.globalMatch(QString::fromLatin1(data));
    while (it.hasNext()) {
        const auto m = it.next();
        info.mediaPt.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return info;
}

// An invoice as a user stores it, with Han characters that some CJK fonts
// draw with the glyph of a Kangxi radical (谷 贝 长 龙 大 月 角 黑 色), digits
// inside runs with Latin letters, and a character (䶮) the Song face lacks.
// No Thai: Qt's PDF writer can lose or move its tone marks.
Invoice issuedInvoice(Company* seller)
{
    // The seller is filled in through the pointer so that the caller's Company holds the same
    // values the test later looks for among the drawn texts.
    seller->nameZh = QStringLiteral("曼谷贝尔沃贸易有限公司");
    seller->nameEn = QStringLiteral("Bangkok Brelvo Trading Co., Ltd.");
    seller->address = QStringLiteral("上海市浦东新区张江路 88 号 3 楼");
    seller->taxId = QStringLiteral("91310115MA1K4ABC9X");
    seller->phone = QStringLiteral("021-58881234");
    Invoice inv;
    inv.invoiceNo = QStringLiteral("INV-20261216-0089");
    inv.buyerCode = QStringLiteral("C-0001");
    inv.buyerName = QStringLiteral("上海浦东长龙贸易（集团）有限公司");
    inv.buyerTaxId = QStringLiteral("91310000MA1FL5XK2Q");
    inv.buyerAddress = QStringLiteral("上海市浦东新区世纪大道 100 号 A座 8 楼");
    inv.buyerPhone = QStringLiteral("138-0013-8000");
    inv.issueDate = QDate(2026, 12, 16);
    inv.paymentTerms = QStringLiteral("月结 30 天");
    inv.dueDate = QDate(2027, 1, 15);
    inv.taxRateBp = 700;
    // Builds a line with TestRecords::line and then adds spec and unit, which that helper does not
    // take.
    const auto item = [](const QString& name, const QString& spec, const QString& unit, double quantity,
                         qint64 priceCents, qint64 discountCents) {
        InvoiceItem it = TestRecords::line(name, quantity, priceCents, discountCents);
        it.spec = spec;
        it.unit = unit;
        return it;
    };
    // One quantity is fractional (2.5) and one line carries a discount, so the amounts drawn are
    // not all whole multiples of the price.
    inv.items << item(QStringLiteral("A4复印纸"), QStringLiteral("70g 500张/包"), QStringLiteral("箱"), 12, 12500, 0)
              << item(QStringLiteral("HP 803XL 黑色墨盒"), QString(), QStringLiteral("个"), 3, 18900, 1500)
              << item(QStringLiteral("订书钉"), QStringLiteral("24/6"), QStringLiteral("盒"), 40, 350, 0)
              << item(QStringLiteral("谷物早餐"), QStringLiteral("贝尔沃 X9"), QStringLiteral("袋"), 2.5, 4280, 0)
              << item(QStringLiteral("䶮记月饼"), QStringLiteral("K-7"), QStringLiteral("盒"), 1, 100, 0);
    return inv;
}

// Splitting on any run of whitespace and sorting turns text into a multiset of words. Extracted
// text then compares equal to drawn text whatever its line breaks, spacing or reading order.
QStringList words(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList out = text.split(blanks, Qt::SkipEmptyParts);
    out.sort();
    return out;
}

} // namespace

class TestPrintEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Isolates the environment before anything reads settings or writes files.
        TestEnv::isolate();
        // Registered once, before any test draws text, so the fake and the PDF printer see the
        // same font substitutes.
        PrintText::registerFontSubstitutes();
    }

    void checkPaperSize_data()
    {
        QTest::addColumn<QSizeF>("layoutMm");
        QTest::addColumn<QSizeF>("reportedMm");
        QTest::addColumn<QString>("error");
        const QSizeF standard(230, 270);
        // A size is accepted when each side differs from the layout by at most 1 mm, with 1 mm
        // itself included. Rejections quote both sizes rounded to whole millimetres.
        QTest::newRow("same") << standard << QSizeF(230, 270) << QString();
        QTest::newRow("within a millimetre") << standard << QSizeF(229.4, 270.9) << QString();
        QTest::newRow("exactly 1 mm wider") << standard << QSizeF(231, 270) << QString();
        QTest::newRow("exactly 1 mm narrower and taller") << standard << QSizeF(229, 271) << QString();
        // Both sides are off by exactly 1 mm here, but from non-whole sizes. Their subtraction in
        // doubles need not come to exactly 1, and the case expects acceptance all the same.
        QTest::newRow("exactly 1 mm after rounding") << QSizeF(230.3, 270.1) << QSizeF(231.3, 269.1) << QString();
        QTest::newRow("2 mm narrower") << standard << QSizeF(228, 270)
                                       << QStringLiteral("打印机驱动不支持该纸型（要求 230×270mm，实际 228×270mm）");
        // 271.01 is 0.01 mm over the limit and is refused. The message still shows 271, because
        // the sizes are rounded for display.
        QTest::newRow("just over 1 mm taller")
            << standard << QSizeF(230, 271.01)
            << QStringLiteral("打印机驱动不支持该纸型（要求 230×270mm，实际 230×271mm）");
        QTest::newRow("A4 for letter") << QSizeF(215.9, 279.4) << QSizeF(210, 297)
                                       << QStringLiteral("打印机驱动不支持该纸型（要求 216×279mm，实际 210×297mm）");
        // A NaN side fails every comparison, so it can never pass as within 1 mm. The message
        // shows it as "nan".
        QTest::newRow("nothing reported") << standard << QSizeF(std::numeric_limits<double>::quiet_NaN(), 270)
                                          << QStringLiteral("打印机驱动不支持该纸型（要求 230×270mm，实际 nan×270mm）");
    }

    void checkPaperSize()
    {
        QFETCH(QSizeF, layoutMm);
        QFETCH(QSizeF, reportedMm);
        QFETCH(QString, error);
        QCOMPARE(PrintEngine::checkPaperSize(reportedMm, paper(layoutMm.width(), layoutMm.height())), error);
    }

    void setupPrinterKeepsTheExactSize_data()
    {
        QTest::addColumn<QSizeF>("sizeMm");
        QTest::addColumn<bool>("landscapeBefore");
        QTest::newRow("built-in") << QSizeF(230, 270) << false;
        QTest::newRow("near letter") << QSizeF(217, 279) << false; // a fuzzy match would make it 216 x 279
        QTest::newRow("A4") << QSizeF(210, 297) << false;
        // A printer left in landscape by the print dialog: the page must not turn.
        QTest::newRow("built-in, printer in landscape") << QSizeF(230, 270) << true;
        QTest::newRow("wide paper, printer in landscape") << QSizeF(297, 210) << true;
    }

    // After setupPrinter the printer must print full-page with zero margins. The page must be
    // exactly the layout's size to 0.01 mm, in the layout's orientation, and checkPaperSize must
    // accept what the printer then reports.
    void setupPrinterKeepsTheExactSize()
    {
        QFETCH(QSizeF, sizeMm);
        QFETCH(bool, landscapeBefore);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        if (landscapeBefore)
            printer.setPageOrientation(QPageLayout::Landscape);
        const PrintLayout layout = paper(sizeMm.width(), sizeMm.height());
        PrintEngine::setupPrinter(&printer, layout);
        QVERIFY(printer.fullPage());
        // This is the page size as defined, without orientation. The fullRect check below is the
        // one that catches a page that was turned.
        const QSizeF got = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
        QVERIFY2(std::abs(got.width() - sizeMm.width()) < 0.01 && std::abs(got.height() - sizeMm.height()) < 0.01,
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
        // The page the renderer draws on runs the layout's width across.
        const QSizeF full = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
        QVERIFY2(std::abs(full.width() - sizeMm.width()) < 0.01 && std::abs(full.height() - sizeMm.height()) < 0.01,
                 qPrintable(QStringLiteral("%1 x %2").arg(full.width()).arg(full.height())));
        QCOMPARE(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(0, 0, 0, 0));
        QCOMPARE(PrintEngine::checkPaperSize(got, layout), QString());
    }

    // An empty invoice is refused before any printer call. No page-size request, no begin, and the
    // printer's page size stays as it was.
    void invoiceWithoutLinesTouchesNoPrinter()
    {
        FakePrinter printer;
        const QSizeF before = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
        const PrintResult r =
            PrintEngine::printInvoice(PrintLayout::defaultLayout(), &printer, Invoice(), company(), 0, 0);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("没有商品明细，无法打印"));
        QCOMPARE(printer.fake().pageSizeRequests, 0);
        QCOMPARE(printer.fake().beginCalls, 0);
        QCOMPARE(printer.pageLayout().pageSize().size(QPageSize::Millimeter), before);
    }

    // Zero, negative and NaN sides are all refused by both entry points with the same message,
    // before the printer is touched.
    void unusablePaperStartsNothing_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("width 0") << 0.0 << 270.0;
        QTest::newRow("height 0") << 230.0 << 0.0;
        QTest::newRow("negative width") << -230.0 << 270.0;
        QTest::newRow("width not a number") << nan << 270.0;
        QTest::newRow("height not a number") << 230.0 << nan;
    }

    void unusablePaperStartsNothing()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        const PrintLayout layout = paper(width, height);
        FakePrinter invoicePrinter;
        FakePrinter testPagePrinter;
        // Both calls run, each on its own fake, so the checks below cover the invoice path and the
        // test-page path separately.
        const PrintResult results[] = {
            PrintEngine::printInvoice(layout, &invoicePrinter, invoiceWithLines(3), company(), 0, 0),
            PrintEngine::printTestPage(layout, &testPagePrinter, 0, 0),
        };
        for (const PrintResult& r : results) {
            QVERIFY(!r.ok);
            QCOMPARE(r.error, QStringLiteral("纸张尺寸必须大于 0"));
        }
        for (FakePrinter* printer : {&invoicePrinter, &testPagePrinter}) {
            QCOMPARE(printer->fake().pageSizeRequests, 0);
            QCOMPARE(printer->fake().beginCalls, 0);
            QVERIFY(printer->fake().items.isEmpty());
        }
    }

    // 228 mm is 2 mm narrower than the default 230, beyond the 1 mm tolerance, so printing must
    // stop before begin.
    void driverWithOtherPaperPrintsNothing()
    {
        FakePrinter printer;
        printer.fake().reportedPaperMm = QSizeF(228, 270);
        const PrintResult r =
            PrintEngine::printInvoice(PrintLayout::defaultLayout(), &printer, invoiceWithLines(3), company(), 0, 0);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("打印机驱动不支持该纸型（要求 230×270mm，实际 228×270mm）"));
        QCOMPARE(printer.fake().beginCalls, 0);
        QVERIFY(printer.fake().items.isEmpty());
    }

    // Both sides are within 1 mm of 230×270, so the driver's size is accepted and printing goes
    // through without a warning.
    void driverWithNearPaperPrints()
    {
        FakePrinter printer;
        printer.fake().reportedPaperMm = QSizeF(229.4, 270.9);
        const PrintResult r =
            PrintEngine::printInvoice(PrintLayout::defaultLayout(), &printer, invoiceWithLines(3), company(), 0, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.error, QString());
    }

    void failures_data()
    {
        QTest::addColumn<bool>("failBegin");
        QTest::addColumn<bool>("refuseNewPage");
        QTest::addColumn<bool>("failEnd");
        QTest::addColumn<bool>("errorAtEnd");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("printed");
        // Rows 1 and 15 are the first and last of page one at 15 rows per page. Row 16 is the
        // first row of page two.
        const QStringList pageOne = {QStringLiteral("商品1"), QStringLiteral("商品15")};
        QTest::newRow("cannot start") << true << false << false << false << QStringLiteral("打印设备不可用")
                                      << QStringList();
        QTest::newRow("refused page break")
            << false << true << false << false << QStringLiteral("打印机不支持自动分页") << pageOne;
        QTest::newRow("cannot end cleanly") << false << false << true << false << QStringLiteral("打印设备不可用")
                                            << QStringList({QStringLiteral("商品1"), QStringLiteral("商品16")});
        QTest::newRow("error state at the end") << false << false << false << true << QStringLiteral("打印设备不可用")
                                                << QStringList({QStringLiteral("商品1"), QStringLiteral("商品16")});
    }

    void failures()
    {
        QFETCH(bool, failBegin);
        QFETCH(bool, refuseNewPage);
        QFETCH(bool, failEnd);
        QFETCH(bool, errorAtEnd);
        QFETCH(QString, error);
        QFETCH(QStringList, printed);
        FakePrinter printer;
        FakePrintEngine& fake = printer.fake();
        // Each flag makes the fake fail at one step: at begin, at the first page break, at end, or
        // by reporting an error state when printing ends.
        fake.failBegin = failBegin;
        fake.refuseNewPage = refuseNewPage;
        fake.failEnd = failEnd;
        fake.errorAtEnd = errorAtEnd;
        const PrintResult r =
            PrintEngine::printInvoice(PrintLayout::defaultLayout(), &printer, invoiceWithLines(16), company(), 0, 0);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QCOMPARE(fake.pageSizeRequests, 1); // the paper was set before anything failed
        const QStringList texts = textsOf(fake.texts());
        for (const QString& t : printed)
            QVERIFY2(texts.contains(t), qPrintable(t));
        if (printed.isEmpty())
            QVERIFY(texts.isEmpty());
        // The engine asks for a page break exactly once, without retrying, and draws nothing meant
        // for page two.
        if (refuseNewPage) {
            QCOMPARE(fake.newPageCalls, 1);
            QVERIFY(!texts.contains(QStringLiteral("商品16")));
        }
        if (!failBegin)
            QVERIFY(fake.ended); // ended, not aborted, on every path
    }

    void pagesAndBreaks_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pageBreaks");
        QTest::newRow("one line") << 1 << 0;
        QTest::newRow("15 lines") << 15 << 0;
        QTest::newRow("16 lines") << 16 << 1;
        // At 15 rows per page there are (lines − 1) / 15 breaks. For 31 lines that gives 2 breaks
        // and 3 pages.
        QTest::newRow("31 lines") << 31 << 2;
    }

    void pagesAndBreaks()
    {
        QFETCH(int, lines);
        QFETCH(int, pageBreaks);
        FakePrinter printer;
        const PrintLayout layout = PrintLayout::defaultLayout();
        // Offsets 2 and −1 are passed, so the expected positions below shift by 2 mm on x and −1
        // mm on y.
        const PrintResult r = PrintEngine::printInvoice(layout, &printer, invoiceWithLines(lines), company(), 2, -1);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(printer.fake().newPageCalls, pageBreaks);
        // Each page carries its own rows, at 10 px per mm with the offsets applied.
        for (int i = 1; i <= lines; ++i) {
            const int page = (i - 1) / 15;
            // Row i is on page (i − 1) / 15 at 105 + ((i − 1) % 15) × 6 mm. For example, row 17 is
            // on page 1 at y 111, expected at (17, 120) mm after the shifts below.
            const double y = 105 + ((i - 1) % 15) * 6;
            bool found = false;
            for (const RecordedText& t : printer.fake().textsOnPage(page))
                found |= t.text == QStringLiteral("商品%1").arg(i)
                    && near(t.pos, devicePoint(printer, layout, 25 - 10 + 2, y + 10 - 1));
            QVERIFY2(found, qPrintable(QString::number(i)));
        }
    }

    void testPage_data()
    {
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("absent");
        // The test page has three rows, A, B and C. With room for 15 rows all of them print.
        QTest::newRow("all three rows") << 15 << QStringList({"测试商品A / 规格A", "测试商品C / 规格C"})
                                        << QStringList();
        // With two rows per page, row C is dropped rather than carried to a new page, so the test
        // page stays one page.
        QTest::newRow("two rows per page")
            << 2 << QStringList({"测试商品A / 规格A", "测试商品B / 规格B"}) << QStringList({"测试商品C / 规格C"});
    }

    void testPage()
    {
        QFETCH(int, maxRows);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, absent);
        FakePrinter printer;
        PrintLayout layout = PrintLayout::defaultLayout();
        layout.block(BlockKind::Items)->maxRows = maxRows;
        // Offsets 1 and 1. The company name is then expected at (6, 26) mm, computed below.
        const PrintResult r = PrintEngine::printTestPage(layout, &printer, 1, 1);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(printer.fake().newPageCalls, 0);
        const QList<RecordedText> texts = printer.fake().texts();
        const QStringList all = textsOf(texts);
        for (const QString& t : rows)
            QVERIFY2(all.contains(t), qPrintable(t));
        for (const QString& t : absent)
            QVERIFY2(!all.contains(t), qPrintable(t));
        QVERIFY(all.contains(QStringLiteral("测试企业有限公司")));
        for (const RecordedText& t : texts)
            if (t.text == QStringLiteral("测试企业有限公司"))
                QVERIFY(near(t.pos, devicePoint(printer, layout, 15 - 10 + 1, 15 + 10 + 1)));
    }

    // The test page goes through the same paper check and the same begin failure as an invoice,
    // with the same messages.
    void testPageFailures()
    {
        FakePrinter refused;
        refused.fake().reportedPaperMm = QSizeF(210, 297);
        PrintResult r = PrintEngine::printTestPage(PrintLayout::defaultLayout(), &refused, 0, 0);
        QCOMPARE(r.error, QStringLiteral("打印机驱动不支持该纸型（要求 230×270mm，实际 210×297mm）"));
        QVERIFY(!r.ok);

        FakePrinter dead;
        dead.fake().failBegin = true;
        r = PrintEngine::printTestPage(PrintLayout::defaultLayout(), &dead, 0, 0);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("打印设备不可用"));
    }

    void pdfPageCounts_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QSizeF>("paperMm");
        QTest::addColumn<int>("pages");
        // Pages are lines / 15 rounded up: 15 lines give 1 page, 16 give 2, 31 give 3.
        QTest::newRow("15 lines") << 15 << QSizeF(230, 270) << 1;
        QTest::newRow("16 lines") << 16 << QSizeF(230, 270) << 2;
        QTest::newRow("31 lines") << 31 << QSizeF(230, 270) << 3;
        QTest::newRow("near letter paper") << 3 << QSizeF(217, 279) << 1;
    }

    void pdfPageCounts()
    {
        QFETCH(int, lines);
        QFETCH(QSizeF, paperMm);
        QFETCH(int, pages);
        const QString path = TestEnv::newTempDir() + QStringLiteral("/invoice.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        const PrintResult r = PrintEngine::printInvoice(paper(paperMm.width(), paperMm.height()), &printer,
                                                        invoiceWithLines(lines), company(), 0, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        const PdfInfo pdf = readPdf(path);
        QCOMPARE(pdf.pages, pages);
        QCOMPARE(pdf.mediaPt.size(), pages);
        // MediaBox is in points, mm × 72 / 25.4. A width of 230 mm is about 651.97 pt, and within
        // 1 pt passes.
        for (const QSizeF& media : pdf.mediaPt) {
            QVERIFY(std::abs(media.width() - paperMm.width() * 72 / 25.4) < 1);
            QVERIFY(std::abs(media.height() - paperMm.height() * 72 / 25.4) < 1);
        }
    }

    // People copy names, numbers and tax ids out of an invoice printed to a
    // PDF file: every word drawn on the page must come back out as drawn.
    void pdfTextCopiesBackOut()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "poppler-utils (tools/setup.sh) is needed to read the PDF back");
        Company seller;
        const Invoice invoice = issuedInvoice(&seller);
        const PrintLayout layout = PrintLayout::defaultLayout();

        // Printing to the fake first gives the exact strings the engine draws. The listed fields
        // must each appear as one whole drawn string.
        FakePrinter recorded;
        QVERIFY(PrintEngine::printInvoice(layout, &recorded, invoice, seller, 0, 0).ok);
        QStringList drawn;
        for (const RecordedText& t : recorded.fake().texts())
            drawn << t.text;
        for (const QString& field : {seller.nameZh, seller.taxId, invoice.invoiceNo, invoice.buyerCode,
                                     invoice.buyerName, invoice.buyerTaxId, invoice.buyerPhone})
            QVERIFY2(drawn.contains(field), qPrintable(field));

        const QString path = TestEnv::newTempDir() + QStringLiteral("/invoice.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        const PrintResult r = PrintEngine::printInvoice(layout, &printer, invoice, seller, 0, 0);
        QVERIFY2(r.ok, qPrintable(r.error));
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"),
                        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        QCOMPARE(pdftotext.exitCode(), 0);
        // Both sides become sorted word lists, so a word that is lost, split, merged or added
        // shows up as a difference.
        const QStringList copied = words(QString::fromUtf8(pdftotext.readAllStandardOutput()));
        const QStringList expected = words(drawn.join(QLatin1Char(' ')));

        QStringList missing = expected;
        QStringList extra;
        // removeOne takes away one occurrence per copied word, so a repeated word must come out as
        // often as it was drawn. Whatever remains in missing was not copied, and whatever lands in
        // extra was not drawn.
        for (const QString& w : copied) {
            if (!missing.removeOne(w))
                extra << w;
        }
        QVERIFY2(missing.isEmpty() && extra.isEmpty(),
                 qPrintable(QStringLiteral("drawn but not copied: %1\ncopied but not drawn: %2")
                                .arg(missing.join(QLatin1Char(' ')), extra.join(QLatin1Char(' ')))));
    }

    void pdfThatCannotBeWritten()
    {
        // A directory where the file should be.
        const QString dir = TestEnv::newTempDir();
        const QString path = dir + QStringLiteral("/invoice.pdf");
        // A directory takes the file's name. The error must name the path with the system's EISDIR
        // reason, and the directory must be left as the only entry.
        QVERIFY(QDir(dir).mkdir(QStringLiteral("invoice.pdf")));
        const PrintResult r = printToPdf(31, path);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("无法写入 PDF: %1: %2").arg(path, qt_error_string(EISDIR)));
        QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("invoice.pdf")});
    }

    void pdfOnNearlyFullDisk_data()
    {
        QTest::addColumn<int>("lines"); // 0: the test page
        // Free bytes on the disk; a negative value: that many bytes less than
        // the file needs.
        QTest::addColumn<qint64>("room");
        QTest::newRow("invoice, one byte short") << 31 << qint64(-1);
        QTest::newRow("invoice, the last buffered write") << 31 << qint64(-4096);
        QTest::newRow("invoice, 12 KiB short") << 31 << qint64(-12 * 1024);
        QTest::newRow("invoice, its start only") << 31 << qint64(4096);
        QTest::newRow("invoice, not one free byte") << 31 << qint64(0);
        QTest::newRow("invoice, room to spare") << 31 << kRoomToSpare;
        // The page break is where the writer first fails on these.
        QTest::newRow("200 lines, not one free byte") << 200 << qint64(0);
        QTest::newRow("200 lines, 4 KiB free") << 200 << qint64(4096);
        QTest::newRow("240 lines, 8 KiB free") << 240 << qint64(8192);
        QTest::newRow("200 lines, room to spare") << 200 << kRoomToSpare;
        QTest::newRow("test page, the last buffered write") << 0 << qint64(-4096);
        QTest::newRow("test page, room to spare") << 0 << kRoomToSpare;
    }

    // Qt's PDF output checks none of its writes: an invoice or a test page
    // printed to a file on a nearly full disk counted as printed, without
    // the end of its file, over the earlier file.
    void pdfOnNearlyFullDisk()
    {
        QFETCH(int, lines);
        QFETCH(qint64, room);
        if (!LowSpace::available())
            QSKIP("cannot run out of room here");
        const QString sized = TestEnv::newTempDir() + QStringLiteral("/sized.pdf");
        // The same print to a roomy folder measures the file size. Negative room values are
        // counted against this size.
        QVERIFY(printToPdf(lines, sized).ok);
        const qint64 size = QFileInfo(sized).size();
        // Over 14 KiB, so even the −12 KiB case still leaves a positive number of free bytes.
        QVERIFY2(size > 14 * 1024, qPrintable(QString::number(size)));
        // For example, a 30000-byte file with room −4096 gets 25904 free bytes.
        if (room < 0)
            room += size;

        const QString dir = LowSpace::folder();
        const QString path = dir + QStringLiteral("/invoice.pdf");
        // About 20 KB of earlier content. It must survive byte for byte whenever the print fails.
        const QByteArray earlier = "%PDF-1.4 the copy printed last week " + QByteArray(20000, 'x');
        QVERIFY(TestFiles::write(path, earlier));
        PrintResult r;
        LowSpace::withRoom(room, [&] { r = printToPdf(lines, path); });
        // Checked on both outcomes: neither success nor failure may leave a second file in the
        // folder.
        QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("invoice.pdf")});
        if (room > size) {
            QVERIFY2(r.ok, qPrintable(r.error));
            // A complete file has 1 page for the test page, and otherwise as many pages as the
            // default layout needs for that many lines.
            QCOMPARE(readPdf(path).pages, lines == 0 ? 1 : PrintLayout::defaultLayout().pageCount(lines));
            return;
        }
        QVERIFY(!r.ok);
        // ENOSPC on a real small disk, EFBIG otherwise. The error quotes the path followed by that
        // reason.
        const QString reason = qt_error_string(LowSpace::realDisk() ? ENOSPC : EFBIG);
        QCOMPARE(r.error, QStringLiteral("无法写入 PDF: %1: %2").arg(path, reason));
        QCOMPARE(TestFiles::bytes(path), earlier);
    }
};

QTEST_MAIN(TestPrintEngine)
#include "tst_printengine.moc"
