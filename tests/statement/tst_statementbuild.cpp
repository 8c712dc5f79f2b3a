/*
 * Checks Statement::build, which turns a list of invoices into per-buyer groups of rows for a
 * period. Invoices are grouped by the exact pair of buyer code and name. Groups are ordered by
 * code and then name, compared as UTF-16 code units. Rows are ordered by date and then invoice
 * number as text. The tests check that the first invoice met gives the buyer fields, that tax
 * rates are listed once in the order met, and that sums come from the stored line amounts and
 * saturate at the qint64 limits. Only invoices with the fixture's default status are counted.
 */
#include "statementfixture.h"
#include "statement/statement.h"

#include <QtTest>

#include <limits>

using StatementFixture::invoice;
using StatementFixture::item;

namespace {

// Both dates are used as period bounds and as issue dates. The period does not filter invoices, so
// their values only matter for row order.
const QDate day1(2025, 3, 1);
const QDate day2(2025, 3, 2);

// The '|' separator makes two different code/name splits give different keys, so a wrong grouping
// shows up in the comparison.
QStringList groupKeys(const StatementData& data)
{
    QStringList keys;
    for (const StatementGroup& g : data.groups)
        keys << g.code + QLatin1Char('|') + g.name;
    return keys;
}

// "number/line name" of each row, in row order.
QStringList rowKeys(const StatementGroup& group)
{
    QStringList keys;
    for (const StatementRow& r : group.rows)
        keys << r.invoiceNo + QLatin1Char('/') + r.name;
    return keys;
}

} // namespace

class TestStatementBuild : public QObject {
    Q_OBJECT

private slots:
    void groupsByCodeAndNameAsStored_data();
    void groupsByCodeAndNameAsStored();
    void groupLessThan_data();
    void groupLessThan();
    void rowOrder();
    void firstInvoiceGivesBuyerFieldsAndRatesInOrderMet();
    void sumsAreTheStoredAmounts();
    void sumsStopAtTheLimits_data();
    void sumsStopAtTheLimits();
    void onlyNormalInvoicesCount();
};

// Each input entry becomes one invoice with its own number. The expected list is the distinct
// pairs after sorting.
void TestStatementBuild::groupsByCodeAndNameAsStored_data()
{
    QTest::addColumn<QStringList>("buyers"); // "code|name" per invoice, in input order
    QTest::addColumn<QStringList>("groups"); // "code|name" per group, in group order

    QTest::newRow("same buyer twice") << QStringList {"C1|Acme", "C1|Acme"} << QStringList {"C1|Acme"};
    QTest::newRow("same code, two names, ordered by name")
        << QStringList {"C1|Zeta", "C2|Beta", "C1|Alpha"} << QStringList {"C1|Alpha", "C1|Zeta", "C2|Beta"};
    // "C1" sorts before "C1 " as its prefix, and "Acme" before "Acme ", so the three spellings
    // stay three groups in this order.
    QTest::newRow("surrounding spaces count")
        << QStringList {"C1|Acme", "C1 |Acme", "C1|Acme "} << QStringList {"C1|Acme", "C1|Acme ", "C1 |Acme"};
    // Upper case comes first because 'C' (0x43) is below 'c' (0x63) and 'A' below 'a'.
    QTest::newRow("letter case counts") << QStringList {"c1|acme", "C1|Acme", "C1|acme"}
                                        << QStringList {"C1|Acme", "C1|acme", "c1|acme"};
    // The separator keeps "AB"+"C" apart from "A"+"BC".
    QTest::newRow("code and name do not run together") << QStringList {"AB|C", "A|BC"} << QStringList {"A|BC", "AB|C"};
    // The empty code is a prefix of every code, so it comes first. 'B' (0x42) is below 'a' (0x61),
    // so B1 comes before a1.
    QTest::newRow("empty code first, upper case before lower")
        << QStringList {"a1|x", "B1|x", "|x", "A1|x"} << QStringList {"|x", "A1|x", "B1|x", "a1|x"};
}

// Only code and name vary here, with the day fixed, so any change in group order comes from the
// grouping key alone.
void TestStatementBuild::groupsByCodeAndNameAsStored()
{
    QFETCH(QStringList, buyers);
    QFETCH(QStringList, groups);
    QList<Invoice> invoices;
    int n = 0;
    for (const QString& buyer : buyers) {
        const QStringList parts = buyer.split(QLatin1Char('|'));
        // Numbers are numbered so each invoice is distinct. Grouping must not merge or drop
        // invoices that share a buyer.
        invoices << invoice(parts.at(0), parts.at(1), day1, QStringLiteral("INV-%1").arg(++n));
    }
    const StatementData data = Statement::build(Company(), day1, day2, invoices);
    QCOMPARE(groupKeys(data), groups);
}

// The comparator must be a strict weak order: an equal pair is not less, so sorting and grouping
// stay consistent.
void TestStatementBuild::groupLessThan_data()
{
    QTest::addColumn<QString>("codeA");
    QTest::addColumn<QString>("nameA");
    QTest::addColumn<QString>("codeB");
    QTest::addColumn<QString>("nameB");
    QTest::addColumn<bool>("aFirst");

    QTest::newRow("code decides") << "A"
                                  << "z"
                                  << "B"
                                  << "a" << true;
    QTest::newRow("code decides, reversed") << "B"
                                            << "a"
                                            << "A"
                                            << "z" << false;
    QTest::newRow("equal code, name decides") << "A"
                                              << "a"
                                              << "A"
                                              << "b" << true;
    QTest::newRow("equal pair is not less") << "A"
                                            << "a"
                                            << "A"
                                            << "a" << false;
    QTest::newRow("prefix first") << "A"
                                  << "x"
                                  << "A1"
                                  << "x" << true;
    // 'Z' is 0x5A and 'a' is 0x61, so Z comes first, although a locale-aware comparison would put
    // a first.
    QTest::newRow("code units, not locale") << "Z"
                                            << "x"
                                            << "a"
                                            << "x" << true;
}

// Calls the comparator directly on bare groups. Only code and name are set, so no other field can
// affect the result.
void TestStatementBuild::groupLessThan()
{
    QFETCH(QString, codeA);
    QFETCH(QString, nameA);
    QFETCH(QString, codeB);
    QFETCH(QString, nameB);
    QFETCH(bool, aFirst);
    StatementGroup a;
    a.code = codeA;
    a.name = nameA;
    StatementGroup b;
    b.code = codeB;
    b.name = nameB;
    QCOMPARE(Statement::groupLessThan(a, b), aFirst);
}

void TestStatementBuild::rowOrder()
{
    // Input newest first, as the invoice list gives them.
    const QList<Invoice> invoices = {
        invoice("C1", "Acme", day2, "INV-20250302-0001", {"d2-a", "d2-b"}),
        invoice("C1", "Acme", day1, "INV-20250301-9999", {"9999-z", "9999-a"}),
        invoice("C1", "Acme", day1, "INV-20250301-10000", {"10000-a"}),
        invoice("C1", "Acme", QDate(), "INV-X", {"undated"}),
        invoice("C1", "Acme", day1, "INV-20250301-0002", {"0002-c", "0002-b", "0002-a"}),
    };
    // All five invoices share one buyer, so they must form a single group. The null date sorts
    // before any real date.
    const StatementData data = Statement::build(Company(), day1, day2, invoices);
    QCOMPARE(data.groups.size(), 1);
    // Null date first; on one day by number as text (10000 before 9999);
    // the lines of one invoice stay together in their own order.
    QCOMPARE(rowKeys(data.groups.at(0)),
             (QStringList {
                 "INV-X/undated",
                 "INV-20250301-0002/0002-c",
                 "INV-20250301-0002/0002-b",
                 "INV-20250301-0002/0002-a",
                 "INV-20250301-10000/10000-a",
                 "INV-20250301-9999/9999-z",
                 "INV-20250301-9999/9999-a",
                 "INV-20250302-0001/d2-a",
                 "INV-20250302-0001/d2-b",
             }));
}

// Input order, not date, decides which invoice is first: the day1 invoice comes before the later
// day2 one and still supplies the buyer fields.
void TestStatementBuild::firstInvoiceGivesBuyerFieldsAndRatesInOrderMet()
{
    Invoice newest = invoice("C1", "Acme", day1, "INV-3");
    newest.buyerAddress = QStringLiteral("New address");
    newest.buyerTaxId = QStringLiteral("111");
    newest.buyerPhone = QStringLiteral("02-111");
    newest.taxRateBp = 700;
    newest.remark = QStringLiteral("first remark");
    // This invoice has no lines, so it adds no row, but its rate of 1000 still joins the list.
    Invoice middle = invoice("C1", "Acme", day2, "INV-2", {});
    middle.buyerAddress = QStringLiteral("Old address");
    middle.buyerTaxId = QStringLiteral("222");
    middle.taxRateBp = 1000;
    // Its rate of 700 is already listed, so it is not repeated, giving {700, 1000}.
    Invoice oldest = invoice("C1", "Acme", QDate(2025, 1, 1), "INV-1");
    oldest.taxRateBp = 700;
    Invoice other = invoice("C2", "Other", day1, "INV-4", {});
    other.taxRateBp = 0;

    // Dates outside the period are the caller's business: still included.
    const StatementData data = Statement::build(Company(), day1, day2, {newest, middle, oldest, other});
    QCOMPARE(data.groups.size(), 2);
    const StatementGroup& acme = data.groups.at(0);
    QCOMPARE(acme.address, QStringLiteral("New address"));
    QCOMPARE(acme.taxId, QStringLiteral("111"));
    QCOMPARE(acme.phone, QStringLiteral("02-111"));
    // Rates follow the order the invoices were met, not numeric order and not the row order.
    QCOMPARE(acme.taxRatesBp, (QList<int> {700, 1000}));
    QCOMPARE(acme.rows.size(), 2);
    // Rows are sorted by date, so the 2025-01-01 line is row 0 and the first invoice's line is row
    // 1, with its own remark.
    QCOMPARE(acme.rows.at(1).remark, QStringLiteral("first remark"));

    // An invoice without lines still makes its group and lists its rate.
    const StatementGroup& empty = data.groups.at(1);
    QCOMPARE(empty.name, QStringLiteral("Other"));
    QVERIFY(empty.rows.isEmpty());
    QCOMPARE(empty.taxRatesBp, QList<int> {0});
    // Every sum is zero when there are no lines, since sums come only from lines.
    QCOMPARE(empty.subtotalCents + empty.discountCents + empty.taxCents + empty.totalCents, qint64(0));
}

// Each sum adds one stored field of each line: discounts 7 + 10 = 17, subtotal 1 + 9000000000000,
// tax 2 + 20 = 22, total 5 + 50 = 55.
void TestStatementBuild::sumsAreTheStoredAmounts()
{
    Invoice inv = invoice("C1", "Acme", day1, "INV-1", {});
    // Stored values that quantity, price and rate would not give.
    InvoiceItem a;
    a.name = QStringLiteral("a");
    a.quantity = 3;
    a.unitPriceCents = 1000;
    a.discountCents = 7;
    a.amountCents = 1;
    a.taxCents = 2;
    a.totalCents = 5;
    InvoiceItem b = a;
    b.name = QStringLiteral("b");
    b.discountCents = 10;
    b.amountCents = 9000000000000LL;
    b.taxCents = 20;
    b.totalCents = 50;
    inv.items = {a, b};
    inv.grossCents = inv.subtotalCents = inv.totalCents = 123; // never used

    const StatementData data = Statement::build(Company(), day1, day1, {inv});
    const StatementGroup& g = data.groups.at(0);
    // The subtotal is the sum of the stored amounts, not 3 × 1000 per line, and the invoice-level
    // 123 is ignored.
    QCOMPARE(g.discountCents, qint64(17));
    QCOMPARE(g.subtotalCents, qint64(9000000000001LL));
    QCOMPARE(g.taxCents, qint64(22));
    QCOMPARE(g.totalCents, qint64(55));
    const StatementRow& row = g.rows.at(0);
    // Rows copy the line's stored fields as they are. Quantity becomes a double.
    QCOMPARE(row.quantity, 3.0);
    QCOMPARE(row.unitPriceCents, qint64(1000));
    QCOMPARE(row.amountCents, qint64(1));
    QCOMPARE(row.taxCents, qint64(2));
    QCOMPARE(row.totalCents, qint64(5));
}

// Each list becomes one line per value, with that value in all four amount fields. Sums are added
// in line order, so each step is clamped.
void TestStatementBuild::sumsStopAtTheLimits_data()
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    QTest::addColumn<QList<qint64>>("amounts"); // of the lines, in every amount field
    QTest::addColumn<qint64>("sum");

    // max/2 + max/2 is max − 1, and adding another max/2 would overflow, so the sum stays at max.
    QTest::newRow("three halves of the maximum") << QList<qint64> {max / 2, max / 2, max / 2} << max;
    QTest::newRow("one past the maximum") << QList<qint64> {max, 1} << max;
    QTest::newRow("up to the maximum exactly") << QList<qint64> {max - 1, 1} << max;
    QTest::newRow("one below the minimum") << QList<qint64> {min, -1} << min;
    // min/2 twice is exactly min, and the −1 would go below it, so the sum stays at min.
    QTest::newRow("two halves of the minimum and one") << QList<qint64> {min / 2, min / 2, -1} << min;
    // max + min is −1 without leaving the range, so no clamping happens and the value is exact.
    QTest::newRow("maximum and minimum") << QList<qint64> {max, min} << qint64(-1);
}

// Stored amounts are not bounded by anything; their sums must not wrap
// round into a negative subtotal.
void TestStatementBuild::sumsStopAtTheLimits()
{
    QFETCH(QList<qint64>, amounts);
    QFETCH(qint64, sum);
    Invoice inv = invoice("C1", "Acme", day1, "INV-1", {});
    for (qint64 amount : amounts) {
        InvoiceItem line = item(QStringLiteral("line"));
        // Setting all four fields to one value lets a single expected sum check each of the
        // group's totals.
        line.discountCents = line.amountCents = line.taxCents = line.totalCents = amount;
        inv.items << line;
    }
    const StatementGroup g = Statement::build(Company(), day1, day1, {inv}).groups.at(0);
    QCOMPARE(g.discountCents, sum);
    QCOMPARE(g.subtotalCents, sum);
    QCOMPARE(g.taxCents, sum);
    QCOMPARE(g.totalCents, sum);
}

// "voided" and "Normal" are both left out, so the status match is exact and case-sensitive. Only
// the fixture's default status is kept.
void TestStatementBuild::onlyNormalInvoicesCount()
{
    Invoice voided = invoice("C1", "Acme", day1, "INV-1");
    voided.status = QStringLiteral("voided");
    voided.taxRateBp = 1000;
    Invoice capital = invoice("C2", "Other", day1, "INV-2");
    capital.status = QStringLiteral("Normal");
    const Invoice kept = invoice("C1", "Acme", day1, "INV-3");

    // The seller and the period are copied into the result even when no invoice is kept.
    const Company seller = StatementFixture::company();
    const StatementData none = Statement::build(seller, day1, day2, {voided, capital});
    QVERIFY(none.groups.isEmpty());
    QCOMPARE(none.company.nameZh, seller.nameZh);
    QCOMPARE(none.company.nameEn, seller.nameEn);
    QCOMPARE(none.from, day1);
    QCOMPARE(none.to, day2);

    const StatementData one = Statement::build(seller, day1, day2, {voided, capital, kept});
    QCOMPARE(groupKeys(one), QStringList {"C1|Acme"});
    // The voided invoice's rate of 1000 is not listed, so dropped invoices add nothing to the
    // rates.
    QCOMPARE(one.groups.at(0).taxRatesBp, QList<int> {700});
    QCOMPARE(rowKeys(one.groups.at(0)), QStringList {"INV-3/line"});
}

// The app-less main is enough here: building a statement needs no application object.
QTEST_APPLESS_MAIN(TestStatementBuild)
#include "tst_statementbuild.moc"
