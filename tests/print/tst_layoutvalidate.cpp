/*
 * Tests PrintLayout::validate, rowsPerPage and pageCount, each row starting from the default
 * layout and changing it with a stored Change callable. A validate row expects either an empty
 * string, meaning the layout is accepted, or one exact message, and the test also compares the
 * layout's JSON before and after to show that validation leaves the layout untouched. The rows
 * show that paper size is judged even with no blocks, that column widths are judged before the
 * overlap of the items table with the totals block, and that only the first items block counts.
 */
#include "print/layout/printlayout.h"

#include "common/testenv.h"

#include <QtTest>

#include <functional>
#include <limits>

using Change = std::function<void(PrintLayout&)>;
// Registers the callable type so it can be a QTest data column.
Q_DECLARE_METATYPE(Change)

namespace {

LayoutBlock& items(PrintLayout& l)
{
    // Dereferences without a check, so it is only called on layouts that still have the block.
    return *l.block(BlockKind::Items);
}

LayoutBlock& totals(PrintLayout& l)
{
    return *l.block(BlockKind::Totals);
}

QString overlap(const char* bottom, const char* top)
{
    // Builds the expected overlap message from the bottom and top in millimetres, each as written
    // with one decimal.
    return QStringLiteral("商品区底部（%1mm）会压到金额区顶部（%2mm）").arg(QLatin1String(bottom), QLatin1String(top));
}

} // namespace

class TestLayoutValidate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void validate_data();
    void validate();
    void pageCount_data();
    void pageCount();
};

void TestLayoutValidate::validate_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("expected");

    const QString paper = QStringLiteral("纸张尺寸必须大于 0");
    const QString noTable = QStringLiteral("模板缺少商品表");
    const QString count = QStringLiteral("商品表必须有 6 个列宽");
    const QString width = QStringLiteral("商品表列宽必须大于 0");

    QTest::newRow("built-in") << Change([](PrintLayout&) {}) << QString();
    // The items bottom is y 105 + maxRows * rowHeight 6: 18 rows reach 213 > 208, while 17 reach
    // 207 and fit.
    QTest::newRow("maxRows 18") << Change([](PrintLayout& l) { items(l).maxRows = 18; }) << overlap("213.0", "208.0");
    QTest::newRow("maxRows 17") << Change([](PrintLayout& l) { items(l).maxRows = 17; }) << QString();
    // A stored maxRows below 1 prints 15 rows, and is judged so.
    QTest::newRow("maxRows 0 prints 15 rows") << Change([](PrintLayout& l) {
        items(l).maxRows = 0;
        items(l).rowHeight = 8;
    }) << overlap("225.0", "208.0");
    QTest::newRow("maxRows -4 prints 15 rows") << Change([](PrintLayout& l) {
        items(l).maxRows = -4;
        items(l).rowHeight = 8;
    }) << overlap("225.0", "208.0");
    QTest::newRow("maxRows 0 with room for 15") << Change([](PrintLayout& l) { items(l).maxRows = 0; }) << QString();
    // INT_MAX * 6.0 is computed in double, so the expected bottom does not overflow an int.
    QTest::newRow("huge maxRows") << Change([](PrintLayout& l) { items(l).maxRows = std::numeric_limits<int>::max(); })
                                  << QStringLiteral("商品区底部（%1mm）会压到金额区顶部（208.0mm）")
                                         .arg(QString::number(std::numeric_limits<int>::max() * 6.0 + 105, 'f', 1));
    // The default bottom is 105 + 15 * 6 = 195; touching the totals top is allowed, as is being up
    // to 1e-6 below it, but 194.999 fails and still prints as 195.0.
    QTest::newRow("bottom equals totals") << Change([](PrintLayout& l) { totals(l).y = 195; }) << QString();
    QTest::newRow("bottom within 1e-6") << Change([](PrintLayout& l) { totals(l).y = 195 - 5e-7; }) << QString();
    QTest::newRow("bottom beyond 1e-6") << Change([](PrintLayout& l) { totals(l).y = 194.999; })
                                        << overlap("195.0", "195.0");
    // The overlap is judged only when both blocks are present and enabled.
    QTest::newRow("totals disabled") << Change([](PrintLayout& l) {
        items(l).maxRows = 100;
        totals(l).enabled = false;
    }) << QString();
    QTest::newRow("items disabled") << Change([](PrintLayout& l) {
        items(l).maxRows = 100;
        items(l).enabled = false;
    }) << QString();
    QTest::newRow("no totals block") << Change([](PrintLayout& l) {
        items(l).maxRows = 100;
        l.blocks.removeAt(5);
    }) << QString();
    QTest::newRow("five widths") << Change([](PrintLayout& l) { items(l).columns = {10, 80, 25, 25, 15}; }) << count;
    QTest::newRow("seven widths") << Change([](PrintLayout& l) { items(l).columns << 5; }) << count;
    QTest::newRow("no widths") << Change([](PrintLayout& l) { items(l).columns.clear(); }) << count;
    QTest::newRow("a zero width") << Change([](PrintLayout& l) { items(l).columns[4] = 0; }) << width;
    QTest::newRow("a negative width") << Change([](PrintLayout& l) { items(l).columns[0] = -1; }) << width;
    QTest::newRow("a NaN width") << Change([](PrintLayout& l) {
        items(l).columns[2] = std::numeric_limits<double>::quiet_NaN();
    }) << width;
    QTest::newRow("widths before overlap") << Change([](PrintLayout& l) {
        items(l).columns[1] = 0;
        items(l).maxRows = 100;
    }) << width;
    QTest::newRow("no items block") << Change([](PrintLayout& l) { l.blocks.removeAt(3); }) << noTable;
    // Only the first items block is validated; the appended copy with a single column is ignored.
    QTest::newRow("first items block checked") << Change([](PrintLayout& l) {
        LayoutBlock extra = items(l);
        extra.columns = {1};
        l.blocks.append(extra);
    }) << QString();
    QTest::newRow("paper width 0 without blocks") << Change([](PrintLayout& l) {
        l.paperWidth = 0;
        l.blocks.clear();
    }) << paper;
    QTest::newRow("paper height negative") << Change([](PrintLayout& l) { l.paperHeight = -1; }) << paper;
    QTest::newRow("paper NaN") << Change([](PrintLayout& l) {
        l.paperWidth = std::numeric_limits<double>::quiet_NaN();
    }) << paper;
}

void TestLayoutValidate::validate()
{
    QFETCH(Change, change);
    QFETCH(QString, expected);

    PrintLayout layout = PrintLayout::defaultLayout();
    change(layout);
    const QJsonObject before = layout.toJson(); // NaN fixtures make == useless
    QCOMPARE(layout.validate(), expected);
    // Checks validate left the layout unchanged.
    QCOMPARE(layout.toJson(), before);
}

void TestLayoutValidate::pageCount_data()
{
    QTest::addColumn<int>("maxRows"); // INT_MIN: no items block
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");

    const int big = std::numeric_limits<int>::max();
    QTest::newRow("no lines") << 15 << 0 << 15 << 0;
    QTest::newRow("negative lines") << 15 << -3 << 15 << 0;
    QTest::newRow("15 lines") << 15 << 15 << 15 << 1;
    QTest::newRow("16 lines") << 15 << 16 << 15 << 2;
    QTest::newRow("31 lines") << 15 << 31 << 15 << 3;
    QTest::newRow("maxRows 0") << 0 << 16 << 15 << 2;
    QTest::newRow("maxRows -1") << -1 << 16 << 15 << 2;
    // Without an items block rowsPerPage falls back to 15.
    QTest::newRow("no items block") << std::numeric_limits<int>::min() << 16 << 15 << 2;
    QTest::newRow("maxRows 1") << 1 << 16 << 1 << 16;
    QTest::newRow("huge maxRows") << big << big << big << 1;
    // One row per page with INT_MAX lines gives INT_MAX pages without overflow.
    QTest::newRow("huge line count") << 1 << big << 1 << big;
}

void TestLayoutValidate::pageCount()
{
    QFETCH(int, maxRows);
    QFETCH(int, lines);
    QFETCH(int, rows);
    QFETCH(int, pages);

    PrintLayout layout = PrintLayout::defaultLayout();
    // Index 3 is the items block in the default layout.
    if (maxRows == std::numeric_limits<int>::min())
        layout.blocks.removeAt(3);
    else
        items(layout).maxRows = maxRows;
    QCOMPARE(layout.rowsPerPage(), rows);
    QCOMPARE(layout.pageCount(lines), pages);
}

// No painting happens here, so a GUI-less main is enough.
QTEST_GUILESS_MAIN(TestLayoutValidate)
#include "tst_layoutvalidate.moc"
