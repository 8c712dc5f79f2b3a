/*
 * Tests the invoice page renderer by painting onto a RecordingDevice and checking the merged texts
 * it records. render and renderSample paint one page with a QPainter that is closed before the
 * texts are read; baselinePx turns a layout position in millimetres into the expected baseline in
 * pixels, and textAt finds the text drawn within 0.02 px of that point. Cases cover the sample
 * page's positions and font sizes, splitting item rows over pages with per-page totals, item cell
 * formatting, column widths, per-element overrides, disabled blocks, unusable paper sizes, the VAT
 * rate text and scaling to other page sizes.
 */
#include "common/testenv.h"
#include "common/testrecords.h"
#include "data/invoicemath.h"
#include "print/invoicerenderer.h"
#include "print/printtext.h"
#include "recordingdevice.h"

#include <QPainter>
#include <QtTest>

#include <limits>

using TestRecords::company;
using TestRecords::invoiceWithLines;
using TestRecords::line;

// Lets InvoiceItem serve as a data column in itemRowCells_data.
Q_DECLARE_METATYPE(InvoiceItem)

namespace {

// 2300 x 2700 px for the 230 x 270 mm paper: 10 px per mm both ways.
const QSizeF kPage(2300, 2700);

struct Expected {
    QString text;
    QPointF layoutMm; // the layout's position; the text's baseline is 10 mm left and below
};

// The device is always 2300 x 2700 px at 254 dpi; `size` is only the page size passed to the
// renderer, so a different size tests how the renderer scales, not the device.
QList<RecordedText> render(const PrintLayout& layout, const Invoice& invoice, const Company& company, int page,
                           double offsetX = 0, double offsetY = 0, const QSizeF& size = kPage)
{
    RecordingDevice device;
    {
        // The painter lives in an inner scope so its destructor ends painting before the recorded
        // texts are read.
        QPainter painter(&device);
        renderInvoicePage(painter, size, layout, invoice, company, offsetX, offsetY, page);
    }
    return device.recorder().texts();
}

QList<RecordedText> renderSample(const PrintLayout& layout, double offsetX = 0, double offsetY = 0)
{
    RecordingDevice device;
    {
        QPainter painter(&device);
        renderSamplePage(painter, kPage, layout, offsetX, offsetY);
    }
    return device.recorder().texts();
}

QPointF baselinePx(const QPointF& layoutMm, double offsetX = 0, double offsetY = 0, double scale = 10)
{
    // Offsets are millimetres added before scaling. Example: layout (15, 10) with offsets +2 and
    // -1 gives ((15 - 10 + 2) * 10, (10 + 10 - 1) * 10) = (70, 190).
    return QPointF((layoutMm.x() - 10 + offsetX) * scale, (layoutMm.y() + 10 + offsetY) * scale);
}

bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) < 0.02 && std::abs(a.y() - b.y()) < 0.02;
}

// The text drawn with its baseline at `pos`, or a null string.
QString textAt(const QList<RecordedText>& texts, const QPointF& pos)
{
    // The first match wins; when nothing is there the null QString compares equal to the QString()
    // that tests expect for blank fields.
    for (const RecordedText& t : texts)
        if (near(t.pos, pos))
            return t.text;
    return QString();
}

QStringList allTexts(const QList<RecordedText>& texts)
{
    QStringList out;
    for (const RecordedText& t : texts)
        out << t.text;
    return out;
}

// The default layout's totals block, for page sums: (text, layout position).
QList<Expected> totalsTexts(const InvoiceTotals& t)
{
    // The discount line at y 215 is not listed, so callers of this helper do not check a page's
    // discount; the rate is fixed at 7% for the 700 bp test invoices.
    return {{InvoiceMath::formatMoney(t.grossCents), {150, 208}},
            {InvoiceMath::formatMoney(t.subtotalCents), {150, 222}},
            {QStringLiteral("7%"), {150, 229}},
            {InvoiceMath::formatMoney(t.taxCents), {190, 229}},
            {InvoiceMath::formatMoney(t.totalCents), {150, 236}},
            {InvoiceMath::amountInChineseWords(t.totalCents), {15, 208}}};
}

} // namespace

class TestInvoiceRenderer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before all test functions, so every render below sees the same environment and
        // font substitutes.
        TestEnv::isolate();
        PrintText::registerFontSubstitutes();
    }

    void samplePageBaselines_data()
    {
        QTest::addColumn<double>("offsetX");
        QTest::addColumn<double>("offsetY");
        // Offsets are in millimetres and shift every text by the same amount.
        QTest::newRow("no offsets") << 0.0 << 0.0;
        QTest::newRow("offsets +2 -1") << 2.0 << -1.0;
        QTest::newRow("offsets -5 +5") << -5.0 << 5.0;
    }

    // Every text of the built-in sample page at the baseline its layout position implies.
    void samplePageBaselines()
    {
        QFETCH(double, offsetX);
        QFETCH(double, offsetY);
        const QList<Expected> expected = {
            // seller: x 15, y 10, line gap 5
            {QStringLiteral("บริษัท ทดสอบ จำกัด"), {15, 10}},
            {QStringLiteral("测试企业有限公司"), {15, 15}},
            {QStringLiteral("TEST ENTERPRISE CO., LTD."), {15, 20}},
            {QStringLiteral("上海市测试路 1 号"), {15, 25}},
            {QStringLiteral("91310000SELL0001XX"), {15, 30}},
            {QStringLiteral("021-00000000"), {15, 35}},
            // buyer: x 15, y 50, line gap 8.5; the tax id 40 mm right of the code
            {QStringLiteral("C-1001"), {15, 50}},
            {QStringLiteral("91310000TEST0001XX"), {55, 50}},
            {QStringLiteral("测试客户有限公司"), {15, 58.5}},
            {QStringLiteral("上海市测试路 2 号"), {15, 67}},
            {QStringLiteral("021-11111111"), {15, 75.5}},
            // invoice: x 120, y 50, line gap 8.5
            {QStringLiteral("INV-20261126-0001"), {120, 50}},
            {QStringLiteral("26/11/2026"), {120, 58.5}},
            {QStringLiteral("月结 30 天"), {120, 67}},
            {QStringLiteral("26/12/2026"), {120, 75.5}},
            // items: x 15, y 105, rows 6 mm, columns 10 80 25 25 15 35
            {QStringLiteral("1"), {15, 105}},
            {QStringLiteral("测试商品A / 规格A"), {25, 105}},
            {QStringLiteral("2 件"), {105, 105}},
            {QStringLiteral("100.00"), {130, 105}},
            {QStringLiteral("200.00"), {170, 105}},
            {QStringLiteral("2"), {15, 111}},
            {QStringLiteral("测试商品B / 规格B"), {25, 111}},
            {QStringLiteral("1 箱"), {105, 111}},
            {QStringLiteral("50.00"), {130, 111}},
            {QStringLiteral("5.00"), {155, 111}},
            {QStringLiteral("45.00"), {170, 111}},
            {QStringLiteral("3"), {15, 117}},
            {QStringLiteral("测试商品C / 规格C"), {25, 117}},
            {QStringLiteral("10 个"), {105, 117}},
            {QStringLiteral("3.00"), {130, 117}},
            {QStringLiteral("30.00"), {170, 117}},
            // words: x 15, y 208
            {InvoiceMath::amountInChineseWords(29425), {15, 208}},
            // totals: x 150, y 208, line gap 7; the VAT amount 40 mm right of the rate
            {QStringLiteral("280.00"), {150, 208}},
            {QStringLiteral("5.00"), {150, 215}},
            {QStringLiteral("275.00"), {150, 222}},
            {QStringLiteral("7%"), {150, 229}},
            {QStringLiteral("19.25"), {190, 229}},
            {QStringLiteral("294.25"), {150, 236}},
        };
        const QList<RecordedText> texts = renderSample(PrintLayout::defaultLayout(), offsetX, offsetY);
        // Each expected text must sit at exactly the baseline its layout position and the offsets
        // imply.
        for (const Expected& e : expected) {
            const QPointF at = baselinePx(e.layoutMm, offsetX, offsetY);
            QCOMPARE(textAt(texts, at), e.text);
        }
        QCOMPARE(texts.size(), expected.size()); // nothing else on the page
    }

    void samplePageSizes()
    {
        const QList<RecordedText> texts = renderSample(PrintLayout::defaultLayout());
        for (const RecordedText& t : texts) {
            // At 254 dpi a point is 254 / 72 px, so 6 pt is 21.2 px, 9 pt 31.75 px rounded to 32,
            // and 10 pt 35.3 px rounded to 35.
            QCOMPARE(t.family, QStringLiteral("SimSun"));
            QVERIFY2(t.pixelSize >= 21, qPrintable(t.text)); // never below the 6 pt floor
        }
        // Short texts keep their block's size: 9 pt for the seller, 10 pt elsewhere.
        QCOMPARE(textAt(texts, baselinePx({15, 15})), QStringLiteral("测试企业有限公司"));
        for (const RecordedText& t : texts) {
            if (t.text == QStringLiteral("测试企业有限公司"))
                QCOMPARE(t.pixelSize, 32);
            if (t.text == QStringLiteral("280.00") || t.text == QStringLiteral("测试客户有限公司"))
                QCOMPARE(t.pixelSize, 35);
        }
    }

    void sampleWithTwoRowsPerPage()
    {
        PrintLayout layout = PrintLayout::defaultLayout();
        // With two rows per page, page 0 of the sample shows only lines A and B and its totals
        // cover only those lines.
        layout.block(BlockKind::Items)->maxRows = 2;
        const QList<RecordedText> texts = renderSample(layout);
        const QStringList all = allTexts(texts);
        QVERIFY(all.contains(QStringLiteral("测试商品B / 规格B")));
        QVERIFY(!all.contains(QStringLiteral("测试商品C / 规格C")));
        // Totals of the first two lines: 250.00 gross, 245.00 net, 14.00 + 3.15 tax.
        QCOMPARE(textAt(texts, baselinePx({150, 208})), QStringLiteral("250.00"));
        QCOMPARE(textAt(texts, baselinePx({150, 222})), QStringLiteral("245.00"));
        QCOMPARE(textAt(texts, baselinePx({190, 229})), QStringLiteral("17.15"));
        QCOMPARE(textAt(texts, baselinePx({150, 236})), QStringLiteral("262.15"));
    }

    void sixteenLinesTwoPages()
    {
        const PrintLayout layout = PrintLayout::defaultLayout();
        const Invoice invoice = invoiceWithLines(16);
        // The default items block prints 15 rows per page, so 16 lines need two pages.
        QCOMPARE(layout.pageCount(16), 2);

        const QList<RecordedText> first = render(layout, invoice, company(), 0);
        for (int row = 1; row <= 15; ++row) {
            // Row r sits 6 mm below row r - 1, starting at 105 mm: row 15 is at 189 mm.
            const double y = 105 + (row - 1) * 6;
            QCOMPARE(textAt(first, baselinePx({15, y})), QString::number(row));
            QCOMPARE(textAt(first, baselinePx({25, y})), QStringLiteral("商品%1").arg(row));
        }
        QVERIFY(!allTexts(first).contains(QStringLiteral("商品16")));
        // Page 0's totals are those of the first 15 lines at 700 bp.
        for (const Expected& e : totalsTexts(InvoiceMath::computeTotalsForRange(invoice.items, 700, 0, 15)))
            QCOMPARE(textAt(first, baselinePx(e.layoutMm)), e.text);
        QCOMPARE(textAt(first, baselinePx({150, 208})), QStringLiteral("120.00")); // 1 + ... + 15

        const QList<RecordedText> second = render(layout, invoice, company(), 1);
        QCOMPARE(textAt(second, baselinePx({15, 105})), QStringLiteral("16")); // numbering runs on
        QCOMPARE(textAt(second, baselinePx({25, 105})), QStringLiteral("商品16"));
        QCOMPARE(textAt(second, baselinePx({15, 111})), QString());
        for (const Expected& e : totalsTexts(InvoiceMath::computeTotalsForRange(invoice.items, 700, 15, 1)))
            QCOMPARE(textAt(second, baselinePx(e.layoutMm)), e.text);
        QCOMPARE(textAt(second, baselinePx({150, 236})), QStringLiteral("17.12"));
        QCOMPARE(textAt(second, baselinePx({15, 208})), QStringLiteral("壹拾柒元壹角贰分"));
        // Header blocks repeat on every page.
        QCOMPARE(textAt(second, baselinePx({15, 15})), QStringLiteral("卖方企业"));
        QCOMPARE(textAt(second, baselinePx({120, 50})), QStringLiteral("INV-20260105-0007"));
    }

    void rowsAreRecomputedNotTakenFromStore()
    {
        Invoice invoice = invoiceWithLines(1);
        invoice.items[0].amountCents = 999999; // stale stored amounts must not show
        invoice.items[0].totalCents = 999999;
        const QList<RecordedText> texts = render(PrintLayout::defaultLayout(), invoice, company(), 0);
        // One unit at 1.00 recomputes to an amount of 1.00 and a grand total of 1.07, not the
        // stored 999999.
        QCOMPARE(textAt(texts, baselinePx({170, 105})), QStringLiteral("1.00"));
        QCOMPARE(textAt(texts, baselinePx({150, 236})), QStringLiteral("1.07"));
    }

    void pagesWithoutRows_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("past the last page") << 2;
        QTest::newRow("far past") << std::numeric_limits<int>::max();
        QTest::newRow("negative") << -1;
        QTest::newRow("most negative") << std::numeric_limits<int>::min();
    }

    void pagesWithoutRows()
    {
        QFETCH(int, page);
        PrintLayout layout = PrintLayout::defaultLayout();
        // With an unlimited row count all 16 lines fit on page 0, so pages 2, INT_MAX, -1 and
        // INT_MIN all lie outside the invoice.
        layout.block(BlockKind::Items)->maxRows = std::numeric_limits<int>::max();
        const QList<RecordedText> texts = render(layout, invoiceWithLines(16), company(), page);
        // Header, buyer name and the rate only: no rows, no money, no words.
        QCOMPARE(allTexts(texts),
                 QStringList({QStringLiteral("卖方企业"), QStringLiteral("买方"), QStringLiteral("INV-20260105-0007"),
                              QStringLiteral("00/00/0000"), QStringLiteral("00/00/0000"), QStringLiteral("7%")}));
    }

    void pageCount_data()
    {
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pages");
        // Lines at or below zero give no pages; otherwise pages are lines divided by rows rounded
        // up, e.g. 31 lines at 15 rows give 3. The INT_MAX rows check that rounding up does not
        // overflow.
        QTest::newRow("no lines") << 15 << 0 << 0;
        QTest::newRow("negative lines") << 15 << -3 << 0;
        QTest::newRow("one line") << 15 << 1 << 1;
        QTest::newRow("15 lines") << 15 << 15 << 1;
        QTest::newRow("16 lines") << 15 << 16 << 2;
        QTest::newRow("31 lines") << 15 << 31 << 3;
        QTest::newRow("maxRows 0 means 15") << 0 << 16 << 2;
        QTest::newRow("maxRows negative means 15") << -4 << 30 << 2;
        QTest::newRow("huge maxRows") << std::numeric_limits<int>::max() << std::numeric_limits<int>::max() << 1;
        QTest::newRow("most lines one per page")
            << 1 << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
    }

    void pageCount()
    {
        QFETCH(int, maxRows);
        QFETCH(int, lines);
        QFETCH(int, pages);
        PrintLayout layout = PrintLayout::defaultLayout();
        layout.block(BlockKind::Items)->maxRows = maxRows;
        QCOMPARE(layout.pageCount(lines), pages);
    }

    void pageCountWithoutItemsBlock()
    {
        PrintLayout layout = PrintLayout::defaultLayout();
        // Index 3 is the items block in the default layout, as the next check confirms; without it
        // the page count falls back to 15 rows, so 16 lines still need 2 pages.
        layout.blocks.removeAt(3);
        QVERIFY(!layout.block(BlockKind::Items));
        QCOMPARE(layout.pageCount(16), 2);
    }

    void itemRowCells_data()
    {
        QTest::addColumn<InvoiceItem>("item");
        QTest::addColumn<QStringList>("cells");
        // The fourth argument, 100, shows as 1.00 in the fifth cell; the row number 7 comes from
        // the caller, not the item.
        InvoiceItem full = line(QStringLiteral("螺丝"), 2.5, 1234, 100);
        full.spec = QStringLiteral("M4");
        full.unit = QStringLiteral("kg");
        full.amountCents = 2985;
        QTest::newRow("all cells") << full << QStringList({"7", "螺丝 / M4", "2.5 kg", "12.34", "1.00", "29.85"});
        InvoiceItem bare = line(QStringLiteral("服务"), 2, 0);
        // Zero price, discount and amount leave their cells empty instead of printing 0.00.
        QTest::newRow("no spec, no unit, zeros empty") << bare << QStringList({"7", "服务", "2", "", "", ""});
        InvoiceItem noQuantity = line(QStringLiteral("运费"), 0, 500);
        noQuantity.unit = QStringLiteral("次");
        QTest::newRow("zero quantity hides its unit") << noQuantity << QStringList({"7", "运费", "", "5.00", "", ""});
        InvoiceItem negative = line(QStringLiteral("退货"), -1, 1250);
        negative.amountCents = -1250;
        QTest::newRow("negative amount keeps its sign")
            << negative << QStringList({"7", "退货", "-1", "12.50", "", "-12.50"});
        InvoiceItem third = line(QStringLiteral("x"), 1.0 / 3, 0);
        // Quantities print with up to ten significant digits and no trailing zeros.
        QTest::newRow("ten significant digits") << third << QStringList({"7", "x", "0.3333333333", "", "", ""});
        InvoiceItem big = line(QStringLiteral("x"), 1234567.0, 0);
        QTest::newRow("no trailing zeros") << big << QStringList({"7", "x", "1234567", "", "", ""});
    }

    void itemRowCells()
    {
        QFETCH(InvoiceItem, item);
        QFETCH(QStringList, cells);
        // The leading :: selects the free function rather than this slot of the same name.
        QCOMPARE(::itemRowCells(7, item), cells);
    }

    void columnCount_data()
    {
        QTest::addColumn<QList<double>>("columns");
        QTest::addColumn<QStringList>("drawn");
        // A cell is drawn only if its column exists and it has text: the sample's first line has
        // no discount, so eight columns still yield five texts, and a column of 1 mm or less
        // leaves no room after the 1 mm margin.
        QTest::newRow("four columns draw four cells")
            << QList<double>({10, 80, 25, 25}) << QStringList({"1", "测试商品A / 规格A", "2 件", "100.00"});
        QTest::newRow("eight columns draw six cells")
            << QList<double>({10, 80, 25, 25, 15, 35, 20, 20})
            << QStringList({"1", "测试商品A / 规格A", "2 件", "100.00", "200.00"});
        QTest::newRow("a 1 mm column draws nothing")
            << QList<double>({10, 1, 25, 25, 15, 35}) << QStringList({"1", "2 件", "100.00", "200.00"});
        QTest::newRow("a 0.5 mm column draws nothing")
            << QList<double>({0.5, 80, 25, 25, 15, 35})
            << QStringList({"测试商品A / 规格A", "2 件", "100.00", "200.00"});
    }

    void columnCount()
    {
        QFETCH(QList<double>, columns);
        QFETCH(QStringList, drawn);
        // A bare layout holding only the items block, so every recorded text is an item cell.
        PrintLayout layout;
        LayoutBlock items;
        items.kind = BlockKind::Items;
        items.x = 15;
        items.y = 105;
        items.columns = columns;
        layout.blocks = {items};
        Invoice sample = sampleInvoice();
        // Keeps just the first sample line so one row is drawn.
        sample.items = {sample.items.first()};
        QCOMPARE(allTexts(render(layout, sample, Company(), 0)), drawn);
    }

    void itemCellsFitTheirColumnLessOneMillimetre()
    {
        PrintLayout layout = PrintLayout::defaultLayout();
        // A 12 mm name column leaves 11 mm, 110 px, for the text, so the long sample name is cut
        // and ends with an ellipsis (U+2026).
        layout.block(BlockKind::Items)->columns = {10, 12, 25, 25, 15, 35};
        const QList<RecordedText> texts = render(layout, sampleInvoice(), Company(), 0);
        const RecordedText* name = nullptr;
        for (const RecordedText& t : texts)
            if (near(t.pos, baselinePx({25, 105})))
                name = &t;
        QVERIFY(name);
        QVERIFY(name->width <= 110.0); // (12 - 1) mm at 10 px per mm
        QVERIFY(name->text.endsWith(QChar(0x2026)));
    }

    void elements_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("fontPt");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        // A font size of 0 or below falls back to the block's 10 pt (35 px); 12 pt gives 42 px.
        // "words" is not an element of the invoice block, and keys match only with exact case.
        QTest::newRow("block size for 0") << "no" << 0.0 << true << "INV-20261126-0001" << 35;
        QTest::newRow("block size for negative") << "no" << -3.0 << true << "INV-20261126-0001" << 35;
        QTest::newRow("own size 12") << "terms" << 12.0 << true << "月结 30 天" << 42;
        QTest::newRow("disabled") << "no" << 12.0 << false << QString() << 0;
        QTest::newRow("unknown key") << "words" << 0.0 << true << QString() << 0;
        QTest::newRow("keys are case-sensitive") << "No" << 0.0 << true << QString() << 0;
    }

    void elements()
    {
        QFETCH(QString, key);
        QFETCH(double, fontPt);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        PrintLayout layout;
        LayoutBlock block;
        block.kind = BlockKind::Invoice;
        block.x = 120;
        block.y = 50;
        block.lineGap = 8.5;
        LayoutElement element;
        element.key = key;
        element.row = 2;
        element.dx = 3;
        element.dy = -1.5;
        element.fontPt = fontPt;
        element.enabled = enabled;
        block.elements = {element};
        layout.blocks = {block};
        // x is 120 + dx 3 = 123; y is 50 + row 2 * 8.5 mm + dy -1.5 = 65.5.
        QCOMPARE(elementPosition(block, element), QPointF(123, 65.5));

        const QList<RecordedText> texts = render(layout, sampleInvoice(), sampleCompany(), 0);
        if (text.isEmpty()) {
            QVERIFY(texts.isEmpty());
            return;
        }
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0].text, text);
        QCOMPARE(texts[0].pos, baselinePx({123, 65.5}));
        QCOMPARE(texts[0].pixelSize, pixelSize);
    }

    void disabledBlocksDrawNothing()
    {
        PrintLayout layout = PrintLayout::defaultLayout();
        for (LayoutBlock& b : layout.blocks)
            b.enabled = false;
        QVERIFY(renderSample(layout).isEmpty());
    }

    void degeneratePaperDrawsNothing()
    {
        PrintLayout layout = PrintLayout::defaultLayout();
        // A zero width or negative height stops the whole page from drawing.
        layout.paperWidth = 0;
        QVERIFY(renderSample(layout).isEmpty());
        layout.paperWidth = 230;
        layout.paperHeight = -1;
        QVERIFY(renderSample(layout).isEmpty());
    }

    void vatRate_data()
    {
        QTest::addColumn<int>("bp");
        QTest::addColumn<QString>("text");
        // The rate is in basis points, printed as a percentage without trailing zeros: 650 gives
        // 6.5%, 5 gives 0.05%, and 0 prints nothing.
        QTest::newRow("700") << 700 << "7%";
        QTest::newRow("650") << 650 << "6.5%";
        QTest::newRow("1234") << 1234 << "12.34%";
        QTest::newRow("5") << 5 << "0.05%";
        QTest::newRow("0 is empty") << 0 << QString();
    }

    void vatRate()
    {
        QFETCH(int, bp);
        QFETCH(QString, text);
        Invoice invoice = invoiceWithLines(1);
        invoice.taxRateBp = bp;
        const QList<RecordedText> texts = render(PrintLayout::defaultLayout(), invoice, company(), 0);
        QCOMPARE(textAt(texts, baselinePx({150, 229})), text);
    }

    void zeroTotalLeavesWordsAndGrandTotalEmpty()
    {
        Invoice invoice = invoiceWithLines(1);
        invoice.items[0].discountCents = 100; // 1.00 less 1.00
        const QList<RecordedText> texts = render(PrintLayout::defaultLayout(), invoice, company(), 0);
        // Gross and discount still print 1.00, while the zero subtotal, grand total and words stay
        // blank.
        QCOMPARE(textAt(texts, baselinePx({150, 208})), QStringLiteral("1.00"));
        QCOMPARE(textAt(texts, baselinePx({150, 215})), QStringLiteral("1.00"));
        QCOMPARE(textAt(texts, baselinePx({150, 222})), QString());
        QCOMPARE(textAt(texts, baselinePx({150, 236})), QString());
        QCOMPARE(textAt(texts, baselinePx({15, 208})), QString());
    }

    void scalesFollowThePage()
    {
        // 2716 x 3189 px on 230 x 270 mm: about 11.81 px per mm each way.
        const QSizeF page(2716, 3189);
        const QList<RecordedText> texts =
            render(PrintLayout::defaultLayout(), sampleInvoice(), sampleCompany(), 0, 0, 0, page);
        // About 11.81 px per mm in x and 11.81 in y: (5 * 2716 / 230, 25 * 3189 / 270) = (59.04,
        // 295.28).
        const QPointF expected((15 - 10) * 2716 / 230.0, (15 + 10) * 3189 / 270.0);
        QCOMPARE(textAt(texts, expected), QStringLiteral("测试企业有限公司"));
        // Stretched page: the axes scale apart.
        const QList<RecordedText> wide =
            render(PrintLayout::defaultLayout(), sampleInvoice(), sampleCompany(), 0, 0, 0, QSizeF(4600, 2700));
        // A page twice as wide gives 20 px per mm in x but still 10 in y: ((15 - 10) * 20, (15 +
        // 10) * 10) = (100, 250).
        QCOMPARE(textAt(wide, QPointF(100, 250)), QStringLiteral("测试企业有限公司"));
    }
};

// A full application object is created here, unlike the GUI-less main of the layout test, because
// this test paints text with fonts.
QTEST_MAIN(TestInvoiceRenderer)
#include "tst_invoicerenderer.moc"
