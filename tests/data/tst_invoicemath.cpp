/*
 * Checks the pure money and validation rules for invoices: rounding doubles to whole cents,
 * computing lines and totals, formatting and parsing amounts and dates, company name presence, the
 * order of validation messages, and amounts in Chinese words. Amounts are integer cents and rates
 * are basis points, so 700 is 7%. Lines are built with TestRecords::line from name, quantity, unit
 * price and an optional discount, and the expected values in the data tables are worked by hand
 * from those inputs.
 */
#include "common/testrecords.h"
#include "data/invoicemath.h"

#include <QtTest>

using TestRecords::line;

#include <cmath>
#include <limits>

namespace {

// Any non-blank name serves for lines whose name is not under test.
const QString kGoods = QStringLiteral("货");

// Smallest invoice that passes validate: a date, a buyer and one priced line; rows change single
// fields of it.
Invoice validInvoice()
{
    Invoice inv;
    inv.issueDate = QDate(2025, 3, 1);
    inv.buyerName = QStringLiteral("客户");
    inv.items = {line(kGoods, 1, 100)};
    return inv;
}

// The value that out-of-range rounding yields and that saturated sums settle on.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

} // namespace

// Lets Invoice be a QTest data column in validate_data.
Q_DECLARE_METATYPE(Invoice)

class TestInvoiceMath : public QObject {
    Q_OBJECT
private slots:
    void records();
    void roundCents_data();
    void roundCents();
    void computeLine_data();
    void computeLine();
    void perLineTaxIsSummed();
    void hugeLinesDoNotOverflow();
    void totalsForRange_data();
    void totalsForRange();
    void formatting();
    void parseMoney_data();
    void parseMoney();
    void companyName();
    void validate_data();
    void validate();
    void words_data();
    void words();
};

void TestInvoiceMath::records()
{
    Invoice inv;
    // Defaults: 7% tax, normal status, id 0 for not yet stored, null dates and no lines.
    QCOMPARE(inv.taxRateBp, 700);
    QCOMPARE(inv.status, QStringLiteral("normal"));
    QCOMPARE(inv.id, 0);
    QVERIFY(inv.issueDate.isNull() && inv.dueDate.isNull());
    QVERIFY(inv.items.isEmpty());
    InvoiceListRow row;
    QCOMPARE(row.status, QStringLiteral("normal"));
    QVERIFY(row.createdAt.isNull() && row.voidedAt.isNull());

    inv.items = {line(QStringLiteral("a"), 1, 1)};
    // The copy's line is changed and the original's must not follow, so Invoice behaves as a
    // value.
    Invoice copy = inv;
    copy.items[0].name = QStringLiteral("b");
    QCOMPARE(inv.items.at(0).name, QStringLiteral("a"));
}

void TestInvoiceMath::roundCents_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("cents");
    // Halves round away from zero on both sides.
    QTest::newRow("half up") << 2.5 << qint64(3);
    QTest::newRow("negative half") << -2.5 << qint64(-3);
    QTest::newRow("below half") << 0.49999 << qint64(0);
    // The largest double below 0.5; adding 0.5 to it gives exactly 1.0 in double arithmetic, so
    // rounding by floor(x + 0.5) would yield 1 here.
    QTest::newRow("largest below half") << 0.49999999999999994 << qint64(0);
    QTest::newRow("166.5") << 166.5 << qint64(167);
    QTest::newRow("-166.5") << -166.5 << qint64(-167);
    // NaN, both infinities and magnitudes from 2^63 up have no qint64 value, and all map to the
    // minimum.
    QTest::newRow("nan") << std::nan("") << kMin;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << kMin;
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << kMin;
    QTest::newRow("2^63") << 9223372036854775808.0 << kMin;
    QTest::newRow("-2^63") << -9223372036854775808.0 << kMin;
    QTest::newRow("1e300") << 1e300 << kMin;
}

void TestInvoiceMath::roundCents()
{
    QFETCH(double, value);
    QFETCH(qint64, cents);
    QCOMPARE(InvoiceMath::roundCents(value), cents);
}

void TestInvoiceMath::computeLine_data()
{
    QTest::addColumn<qint64>("price");
    QTest::addColumn<double>("qty");
    QTest::addColumn<qint64>("discount");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("tax");
    QTest::addColumn<qint64>("total");
    // 5997 cents at 7% is 419.79, rounded to 420; 5997 + 420 = 6417.
    QTest::newRow("19.99 x 3 at 7%") << qint64(1999) << 3.0 << qint64(0) << 700 << qint64(5997) << qint64(420)
                                     << qint64(6417);
    // 1020 x 2.5% = 25.5 rounds up to 26, while the next row's 1018 x 2.5% = 25.45 rounds down to
    // 25.
    QTest::newRow("tax half rounds up") << qint64(1020) << 1.0 << qint64(0) << 250 << qint64(1020) << qint64(26)
                                        << qint64(1046);
    QTest::newRow("tax below half") << qint64(1018) << 1.0 << qint64(0) << 250 << qint64(1018) << qint64(25)
                                    << qint64(1043);
    // 333 x 0.5 = 166.5 rounds to 167; a rate of 0 gives no tax.
    QTest::newRow("half quantity") << qint64(333) << 0.5 << qint64(0) << 0 << qint64(167) << qint64(0) << qint64(167);
    // The discount comes off before tax: 2000 - 500 = 1500, taxed at 7% to 105.
    QTest::newRow("discount") << qint64(1000) << 2.0 << qint64(500) << 700 << qint64(1500) << qint64(105)
                              << qint64(1605);
    // A rate with a fractional percent: 699 basis points of 10000 cents is 699.
    QTest::newRow("6.99%") << qint64(10000) << 1.0 << qint64(0) << 699 << qint64(10000) << qint64(699) << qint64(10699);
}

void TestInvoiceMath::computeLine()
{
    QFETCH(qint64, price);
    QFETCH(double, qty);
    QFETCH(qint64, discount);
    QFETCH(int, rate);
    InvoiceItem in = line(kGoods, qty, price, discount);
    in.amountCents = 999999; // stored amounts are ignored
    in.taxCents = 999999;
    // computeLine returns a copy with amount, tax and total filled from price, quantity, discount
    // and rate; name and discount pass through unchanged.
    const InvoiceItem out = InvoiceMath::computeLine(in, rate);
    QTEST(out.amountCents, "amount");
    QTEST(out.taxCents, "tax");
    QTEST(out.totalCents, "total");
    QCOMPARE(out.name, in.name);
    QCOMPARE(out.discountCents, discount);
}

void TestInvoiceMath::perLineTaxIsSummed()
{
    // Tax is rounded per line and then added: 50 cents at 7% is 3.5, rounded to 4 twice, giving 8
    // where 7% of the 100-cent sum would give 7.
    const InvoiceTotals t = InvoiceMath::computeTotals({line(kGoods, 1, 50), line(kGoods, 1, 50)}, 700);
    QCOMPARE(t.taxCents, qint64(8));
    QCOMPARE(t.grossCents, qint64(100));
    QCOMPARE(t.subtotalCents, qint64(100));
    QCOMPARE(t.totalCents, qint64(108));

    // Line one: 2000 - 300 = 1700, taxed 119; line two: 3 x 1999 = 5997, taxed 420. Gross adds the
    // undiscounted amounts and subtotal takes the discount off.
    const InvoiceTotals d = InvoiceMath::computeTotals({line(kGoods, 2, 1000, 300), line(kGoods, 3, 1999)}, 700);
    QCOMPARE(d.grossCents, qint64(7997));
    QCOMPARE(d.discountCents, qint64(300));
    QCOMPARE(d.subtotalCents, qint64(7697));
    QCOMPARE(d.taxCents, qint64(119 + 420));
    QCOMPARE(d.totalCents, qint64(7697 + 539));

    // No lines give zero totals.
    const InvoiceTotals zero = InvoiceMath::computeTotals({}, 700);
    QCOMPARE(zero.totalCents, qint64(0));
}

void TestInvoiceMath::hugeLinesDoNotOverflow()
{
    // Out-of-range products round to the smallest value; what follows must
    // stay defined (this test is meant to be run under UBSan too).
    const InvoiceItem nanQty = line(kGoods, std::nan(""), 100, 5);
    // 1e10 times the largest price lies far outside qint64, so this line saturates too.
    const InvoiceItem big = line(kGoods, 1e10, std::numeric_limits<qint64>::max());
    // A NaN quantity makes the amount the minimum; taking the discount of 5 off it must not wrap
    // round to a large positive total.
    const InvoiceItem out = InvoiceMath::computeLine(nanQty, 700);
    QCOMPARE(out.amountCents, kMin); // saturated, not wrapped to a positive value
    QVERIFY(out.totalCents <= 0);
    // Adding minima to each other must stay at the minimum.
    const InvoiceTotals t = InvoiceMath::computeTotals({nanQty, big, big}, 700);
    QCOMPARE(t.grossCents, kMin);

    // validate reads a saturated amount as a discount above the amount, since even a discount of 0
    // exceeds the minimum.
    Invoice inv = validInvoice();
    inv.items = {nanQty};
    QCOMPARE(InvoiceMath::validate(inv), QStringLiteral("第 1 行折扣不能大于金额"));
    // The message names the first failing line, here the second.
    inv.items = {line(kGoods, 1, 100), big};
    QCOMPARE(InvoiceMath::validate(inv), QStringLiteral("第 2 行折扣不能大于金额"));
}

void TestInvoiceMath::totalsForRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("gross");
    // Line n costs n cents, so a slice's gross is the sum of its line numbers.
    QTest::newRow("last page") << 15 << 15 << qint64(16 + 17 + 18 + 19 + 20);
    // Slices past the end, or with a zero or negative count, add nothing.
    QTest::newRow("past the end") << 20 << 15 << qint64(0);
    QTest::newRow("negative start") << -3 << 15 << qint64(120);
    QTest::newRow("zero count") << 0 << 0 << qint64(0);
    QTest::newRow("negative count") << 0 << -1 << qint64(0);
    QTest::newRow("first page") << 0 << 15 << qint64(120);
}

void TestInvoiceMath::totalsForRange()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QList<InvoiceItem> items;
    // Line i has quantity 1 and unit price i cents, so its gross is i.
    for (int i = 1; i <= 20; ++i)
        items.append(line(kGoods, 1, i));
    QTEST(InvoiceMath::computeTotalsForRange(items, 0, start, count).grossCents, "gross");
}

void TestInvoiceMath::formatting()
{
    // Cents become two decimals after a point, with no thousands separators.
    QCOMPARE(InvoiceMath::formatMoney(123456), QStringLiteral("1234.56"));
    QCOMPARE(InvoiceMath::formatMoney(5), QStringLiteral("0.05"));
    QCOMPARE(InvoiceMath::formatMoney(0), QStringLiteral("0.00"));
    // The sign goes before the whole number, also for amounts under one unit.
    QCOMPARE(InvoiceMath::formatMoney(-150), QStringLiteral("-1.50"));
    QCOMPARE(InvoiceMath::formatMoney(-5), QStringLiteral("-0.05"));
    QCOMPARE(InvoiceMath::formatMoney(123456789), QStringLiteral("1234567.89"));
    // Beyond 2^53 cents every digit still shows as stored.
    QCOMPARE(InvoiceMath::formatMoney(9223371990776628001), QStringLiteral("92233719907766280.01"));
    // The extreme qint64 values print in full; the minimum's magnitude has no positive qint64
    // value of its own.
    QCOMPARE(InvoiceMath::formatMoney(std::numeric_limits<qint64>::max()), QStringLiteral("92233720368547758.07"));
    QCOMPARE(InvoiceMath::formatMoney(std::numeric_limits<qint64>::min()), QStringLiteral("-92233720368547758.08"));
    // Dates print as day/month/year, zero-padded; a null date prints as zeros and years below 1000
    // still get four digits.
    QCOMPARE(InvoiceMath::formatDate(QDate(2024, 5, 1)), QStringLiteral("01/05/2024"));
    QCOMPARE(InvoiceMath::formatDate(QDate()), QStringLiteral("00/00/0000"));
    QCOMPARE(InvoiceMath::formatDate(QDate(999, 12, 31)), QStringLiteral("31/12/0999"));
    // The default due date is one month on, kept within the month: 31 January goes to 28 February,
    // or 29 in a leap year; an invalid date gives an invalid result.
    QCOMPARE(InvoiceMath::defaultDueDate(QDate(2025, 1, 31)), QDate(2025, 2, 28));
    QCOMPARE(InvoiceMath::defaultDueDate(QDate(2024, 1, 31)), QDate(2024, 2, 29));
    QVERIFY(!InvoiceMath::defaultDueDate(QDate()).isValid());
}

void TestInvoiceMath::parseMoney_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("blanks around") << QStringLiteral("  12.5 ") << true << qint64(1250);
    // 12.34 times 100 is 1233.9999999999998 in double arithmetic, yet the result is 1234 cents: it
    // is rounded, not truncated.
    QTest::newRow("binary 12.34") << QStringLiteral("12.34") << true << qint64(1234);
    // The double nearest 1.005 lies slightly below it, so the result is 100 cents, not 101.
    QTest::newRow("binary 1.005") << QStringLiteral("1.005") << true << qint64(100);
    QTest::newRow("negative") << QStringLiteral("-3") << true << qint64(-300);
    // Only a point is accepted as the decimal separator.
    QTest::newRow("comma") << QStringLiteral("12,50") << false << qint64(0);
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("blank") << QStringLiteral("   ") << false << qint64(0);
    QTest::newRow("letters") << QStringLiteral("abc") << false << qint64(0);
    QTest::newRow("nan") << QStringLiteral("nan") << false << qint64(0);
    QTest::newRow("inf") << QStringLiteral("inf") << false << qint64(0);
    QTest::newRow("-inf") << QStringLiteral("-inf") << false << qint64(0);
    QTest::newRow("1e400") << QStringLiteral("1e400") << false << qint64(0);
    // Finite but too large for qint64 cents, so rejected like nan and inf.
    QTest::newRow("1e300 out of range") << QStringLiteral("1e300") << false << qint64(0);
}

void TestInvoiceMath::parseMoney()
{
    QFETCH(QString, text);
    QFETCH(bool, hasValue);
    // nullopt marks input that cannot be parsed or represented; cents are compared only when a
    // value is expected.
    const std::optional<qint64> v = InvoiceMath::parseMoney(text);
    QCOMPARE(v.has_value(), hasValue);
    if (hasValue)
        QTEST(*v, "cents");
}

void TestInvoiceMath::companyName()
{
    Company c;
    QVERIFY(!InvoiceMath::hasCompanyName(c));
    // Names of only whitespace count as absent.
    c.nameThai = QStringLiteral("  ");
    c.nameZh = QStringLiteral("\t");
    c.nameEn = QStringLiteral(" ");
    QVERIFY(!InvoiceMath::hasCompanyName(c));
    // One non-blank name among the three is enough.
    c.nameEn = QStringLiteral(" ACME ");
    QVERIFY(InvoiceMath::hasCompanyName(c));
}

void TestInvoiceMath::validate_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QString>("message");

    QTest::newRow("valid") << validInvoice() << QString();
    Invoice inv = validInvoice();
    // Several faults at once: the first rule checked decides the message, so these rows fix the
    // order date, buyer, items, then each line in turn.
    inv.issueDate = QDate();
    inv.buyerName.clear();
    QTest::newRow("date first") << inv << QStringLiteral("开票日期无效");
    inv = validInvoice();
    inv.buyerName = QStringLiteral("  ");
    inv.items.clear();
    QTest::newRow("buyer before items") << inv << QStringLiteral("请选择客户");
    inv = validInvoice();
    inv.items.clear();
    QTest::newRow("no items") << inv << QStringLiteral("请至少添加一行商品");
    inv = validInvoice();
    // The first line's zero quantity is reported before the second line's blank name.
    inv.items = {line(kGoods, 0, 100), line(QStringLiteral(" "), 1, 100)};
    QTest::newRow("line by line") << inv << QStringLiteral("第 1 行数量必须大于 0");
    inv.items = {line(kGoods, 1, 100), line(QStringLiteral(" "), 1, 100)};
    QTest::newRow("blank name") << inv << QStringLiteral("第 2 行商品名称不能为空");
    inv.items = {line(kGoods, 1, -1)};
    QTest::newRow("negative price") << inv << QStringLiteral("第 1 行单价不能为负数");
    inv.items = {line(kGoods, 1, 100, -1)};
    QTest::newRow("negative discount") << inv << QStringLiteral("第 1 行折扣不能为负数");
    // 0.5 x 333 = 166.5, rounded to 167, so a discount of 167 equals the amount and passes while
    // 168 exceeds it.
    inv.items = {line(kGoods, 0.5, 333, 167)};
    QTest::newRow("discount equals gross") << inv << QString();
    inv.items = {line(kGoods, 0.5, 333, 168)};
    QTest::newRow("discount above gross") << inv << QStringLiteral("第 1 行折扣不能大于金额");
    // Customer id, tax rate and due date are not checked by validate.
    inv = validInvoice();
    inv.customerId = 0;
    inv.taxRateBp = -5;
    inv.dueDate = QDate();
    QTest::newRow("rate and due date unchecked") << inv << QString();
}

void TestInvoiceMath::validate()
{
    QFETCH(Invoice, invoice);
    QTEST(InvoiceMath::validate(invoice), "message");
}

void TestInvoiceMath::words_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    // Zero and negative amounts give an empty string; zeros inside a number are read as one 零, so
    // 1000500 cents (10005 yuan) reads 壹万零伍元整, and 整 ends amounts with no cent digit.
    const struct {
        qint64 cents;
        const char* text;
    } rows[] = {
        {0, ""},
        {-500, ""},
        {1, "零元壹分"},
        {5, "零元伍分"},
        {10, "零元壹角整"},
        {55, "零元伍角伍分"},
        {100, "壹元整"},
        {105, "壹元零伍分"},
        {110, "壹元壹角整"},
        {1000, "壹拾元整"},
        {1005, "壹拾元零伍分"},
        {10050, "壹佰元伍角整"},
        {30405, "叁佰零肆元零伍分"},
        {1000500, "壹万零伍元整"},
        {1010500, "壹万零壹佰零伍元整"},
        {10000000, "壹拾万元整"},
        {1000000100, "壹仟万零壹元整"},
        {1000050000, "壹仟万零伍佰元整"},
        {10001000000, "壹亿零壹万元整"},
        {11000000000, "壹亿壹仟万元整"},
        {20000000005, "贰亿元零伍分"},
        {1234567890123, "壹佰贰拾叁亿肆仟伍佰陆拾柒万捌仟玖佰零壹元贰角叁分"},
        {100000000000000, "壹兆元整"},
        {1000000000000000000, "壹兆元整"},
    };
    // Each row is named by its cents value.
    for (const auto& r : rows)
        QTest::addRow("%lld", static_cast<long long>(r.cents)) << r.cents << QString::fromUtf8(r.text);
}

void TestInvoiceMath::words()
{
    QFETCH(qint64, cents);
    QTEST(InvoiceMath::amountInChineseWords(cents), "text");
}

QTEST_GUILESS_MAIN(TestInvoiceMath)
#include "tst_invoicemath.moc"
