/*
 * Tests the company, customer and unit repositories against a test database. Each slot calls the
 * repo functions, then checks the rows directly with TestDb::scalar or reads them back through the
 * repo. The helpers in the anonymous namespace build a bare Customer and flatten a customer list
 * into "code/name" strings, so a whole result order compares in one QCOMPARE. The last data-driven
 * pair drops a table first, so every call must fail and report the driver's message: with a module
 * prefix for writes and with none for reads.
 */
#include "data/companyrepo.h"
#include "data/customerrepo.h"
#include "data/invoicerepo.h"
#include "data/unitrepo.h"

#include "common/testdb.h"
#include "common/databasetest.h"
#include "common/testenv.h"

#include <QtTest>

namespace {

// Only code and name are set and every other field keeps its default; CustomerRepo::insert later
// writes the new id back into the object.
Customer customer(const QString& code, const QString& name)
{
    Customer c;
    c.code = code;
    c.name = name;
    return c;
}

// A customer with an empty code shows as "/Zeta", so a null code still gives a comparable entry.
QStringList names(const QList<Customer>& customers)
{
    QStringList out;
    for (const Customer& c : customers)
        out << c.code + QLatin1Char('/') + c.name;
    return out;
}

} // namespace

class TestMasterData : public DatabaseTest {
    Q_OBJECT
private slots:
    void companyIsOneRow();
    void customerListOrderAndKeyword_data();
    void customerListOrderAndKeyword();
    void customerWrites();
    void deletedCustomerKeepsInvoiceSnapshot();
    void units();
    void failedStatementsReportTheirModule_data();
    void failedStatementsReportTheirModule();
};

// The company is a single row: loading an empty table yields nothing and writes no error, and a
// second save changes row 1 instead of adding a row.
void TestMasterData::companyIsOneRow()
{
    // This is a sentinel, because an empty table is not an error and load must leave this text as
    // it was.
    QString error = QStringLiteral("untouched");
    QVERIFY(!CompanyRepo::load(db, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    Company c;
    c.nameZh = QStringLiteral("示例有限公司");
    c.taxId = QStringLiteral(" 0105 "); // stored as given; trimming is the dialog's business
    QVERIFY(CompanyRepo::save(db, c, &error));
    // Unset Company fields are stored as empty strings, not NULL, and the WHERE clause checks
    // name_th, phone and address at once.
    QCOMPARE(TestDb::scalar(db,
                            QStringLiteral("SELECT COUNT(*) FROM companies WHERE id = 1 AND name_th = '' "
                                           "AND phone = '' AND address = ''"))
                 .toInt(),
             1);
    std::optional<Company> loaded = CompanyRepo::load(db);
    QVERIFY(loaded);
    QCOMPARE(loaded->nameZh, c.nameZh);
    QCOMPARE(loaded->taxId, c.taxId);
    // An unset text field reads back empty but not null, so callers can compare it with ""
    // directly.
    QVERIFY(!loaded->nameThai.isNull() && loaded->nameThai.isEmpty());

    c.nameThai = QStringLiteral("บริษัท");
    c.nameEn = QStringLiteral("Sample Co");
    c.address = QStringLiteral("1 Road");
    c.phone = QStringLiteral("02");
    QVERIFY(CompanyRepo::save(db, c));
    // After a second save with more fields there is still exactly one row, so save overwrites the
    // single company row.
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT COUNT(*) FROM companies")).toInt(), 1);
    loaded = CompanyRepo::load(db);
    QVERIFY(loaded);
    QCOMPARE(loaded->nameThai, c.nameThai);
    QCOMPARE(loaded->nameEn, c.nameEn);
    QCOMPARE(loaded->address, c.address);
    QCOMPARE(loaded->phone, c.phone);
}

void TestMasterData::customerListOrderAndKeyword_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected");
    // Character-code order: digits, upper case, lower case; then by name.
    QTest::newRow("no keyword") << ""
                                << QStringList({"/Zeta", "5X0/Five", "B1/Abel", "B1/Zed Ab", "a1/xab", "c/Cabin"});
    // The blanks are trimmed away, so this keyword gives the same full list as no keyword.
    QTest::newRow("blanks only") << "   "
                                 << QStringList({"/Zeta", "5X0/Five", "B1/Abel", "B1/Zed Ab", "a1/xab", "c/Cabin"});
    // " ab" trims to "ab" and matches by name: Abel, Zed Ab, xab and Cabin. The result keeps the
    // same code-then-name order.
    QTest::newRow("ASCII case folded, name or code, trimmed")
        << " ab " << QStringList({"B1/Abel", "B1/Zed Ab", "a1/xab", "c/Cabin"});
    // "b1" matches the code "B1" only after ASCII case folding, and the two rows tie on code, so
    // they are ordered by name.
    QTest::newRow("code") << "b1" << QStringList({"B1/Abel", "B1/Zed Ab"});
    // The underscore matches any single character, as in SQL LIKE, so "5_0" finds code "5X0".
    QTest::newRow("wildcard") << "5_0" << QStringList({"5X0/Five"});
    QTest::newRow("none") << "nobody" << QStringList();
}

void TestMasterData::customerListOrderAndKeyword()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    // Six customers are inserted in an order unlike the expected one, so the result order comes
    // from the query. Two share code "B1" to test the name tie-break, and one has a null code.
    for (const Customer& c : {customer("c", "Cabin"), customer("B1", "Zed Ab"), customer("a1", "xab"),
                              customer("5X0", "Five"), customer(QString(), "Zeta"), customer("B1", "Abel")}) {
        // insert writes the id back through its argument, so the const loop element is copied
        // first.
        Customer copy = c;
        QVERIFY(CustomerRepo::insert(db, copy));
    }
    QString error;
    QCOMPARE(names(CustomerRepo::list(db, keyword, &error)), expected);
    QVERIFY(error.isEmpty());
}

void TestMasterData::customerWrites()
{
    Customer c = customer("C1", "Acme");
    c.taxId = QStringLiteral("0105");
    c.phone = QStringLiteral("02");
    QString error;
    QVERIFY(CustomerRepo::insert(db, c, &error));
    QVERIFY(c.id > 0);
    Customer second = customer("C2", "Beta");
    QVERIFY(CustomerRepo::insert(db, second));
    // Ids are handed out consecutively: the second insert gets the first id plus one.
    QCOMPARE(second.id, c.id + 1);
    // created_at is stored as text ending in 'Z', a UTC timestamp.
    QVERIFY(TestDb::scalar(db, QStringLiteral("SELECT created_at FROM customers WHERE id = %1").arg(c.id))
                .toString()
                .endsWith(QLatin1Char('Z')));
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT address FROM customers WHERE id = %1").arg(c.id)).toString(),
             QString(""));

    std::optional<Customer> found = CustomerRepo::findById(db, c.id, &error);
    QVERIFY(found);
    QCOMPARE(found->id, c.id);
    QCOMPARE(found->code, QStringLiteral("C1"));
    QCOMPARE(found->name, QStringLiteral("Acme"));
    QCOMPARE(found->taxId, QStringLiteral("0105"));
    QCOMPARE(found->phone, QStringLiteral("02"));

    c.name = QStringLiteral("Acme Ltd");
    c.address = QStringLiteral("1 Road");
    QVERIFY(CustomerRepo::update(db, c, &error));
    found = CustomerRepo::findById(db, c.id);
    QVERIFY(found);
    QCOMPARE(found->name, QStringLiteral("Acme Ltd"));
    QCOMPARE(found->address, QStringLiteral("1 Road"));

    // Writes that match no row still count as done; a missing row is no error.
    Customer ghost = customer("X", "Ghost");
    // No row has id 999, so both writes below touch nothing and still return true.
    ghost.id = 999;
    QVERIFY(CustomerRepo::update(db, ghost, &error));
    QVERIFY(CustomerRepo::remove(db, 999, &error));
    error = QStringLiteral("untouched");
    QVERIFY(!CustomerRepo::findById(db, 999, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    QVERIFY(CustomerRepo::remove(db, c.id));
    QVERIFY(!CustomerRepo::findById(db, c.id));
    // Only C2 remains, and an empty keyword lists every customer.
    QCOMPARE(CustomerRepo::list(db, QString()).size(), 1);
}

// When a customer an invoice points to is removed, the invoice survives. Its customerId reads back
// as 0, and the buyer code and name copied into it stay.
void TestMasterData::deletedCustomerKeepsInvoiceSnapshot()
{
    Customer c = customer("C1", "Acme");
    QVERIFY(CustomerRepo::insert(db, c));
    Invoice inv;
    inv.customerId = c.id;
    inv.buyerCode = c.code;
    inv.buyerName = c.name;
    inv.issueDate = QDate(2026, 11, 26);
    inv.dueDate = inv.issueDate;
    InvoiceItem item;
    item.name = QStringLiteral("Bolt");
    item.quantity = 1;
    item.unitPriceCents = 100;
    inv.items << item;
    // create reports through an ok flag and fills inv.id, which load uses below.
    QVERIFY(InvoiceRepo::create(db, inv).ok);

    QVERIFY(CustomerRepo::remove(db, c.id));
    const std::optional<Invoice> loaded = InvoiceRepo::load(db, inv.id);
    QVERIFY(loaded);
    QCOMPARE(loaded->customerId, qint64(0));
    QCOMPARE(loaded->buyerName, QStringLiteral("Acme"));
    QCOMPARE(loaded->buyerCode, QStringLiteral("C1"));
}

// Unit names are trimmed, and blank names return true but store nothing. Duplicates after trimming
// are dropped, and case counts: "  kg " and "kg" give one row, "KG" another.
void TestMasterData::units()
{
    QString error;
    QVERIFY(UnitRepo::add(db, QStringLiteral("  kg "), &error));
    QVERIFY(UnitRepo::add(db, QStringLiteral("kg"), &error));
    QVERIFY(UnitRepo::add(db, QStringLiteral("KG"), &error));
    QVERIFY(UnitRepo::add(db, QStringLiteral("个"), &error));
    QVERIFY(UnitRepo::add(db, QString(), &error));
    QVERIFY(UnitRepo::add(db, QStringLiteral("   "), &error));
    // The list is in character-code order: upper case, then lower case, then the Han character.
    QCOMPARE(UnitRepo::list(db, &error), QStringList({"KG", "kg", "个"}));
    QVERIFY(error.isEmpty());
}

// operation picks the call in the switch below, and prefix is the module text a write must put
// before the driver message.
void TestMasterData::failedStatementsReportTheirModule_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("company save") << "companies" << 0 << "保存企业信息失败: ";
    QTest::newRow("customer insert") << "customers" << 1 << "新增客户失败: ";
    QTest::newRow("customer update") << "customers" << 2 << "更新客户失败: ";
    QTest::newRow("customer delete") << "customers" << 3 << "删除客户失败: ";
    QTest::newRow("unit add") << "units" << 4 << "保存单位失败: ";
    // Read failures report the driver text alone, with no module prefix.
    QTest::newRow("company load: driver text alone") << "companies" << 5 << "";
    QTest::newRow("customer lookup: driver text alone") << "customers" << 6 << "";
    QTest::newRow("customer list: driver text alone") << "customers" << 7 << "";
    QTest::newRow("unit list: driver text alone") << "units" << 8 << "";
}

void TestMasterData::failedStatementsReportTheirModule()
{
    QFETCH(QString, table);
    QFETCH(int, operation);
    QFETCH(QString, prefix);
    // Foreign keys are switched off first, so referenced tables can be dropped.
    QVERIFY(TestDb::exec(db, QStringLiteral("PRAGMA foreign_keys = OFF")));
    QVERIFY(TestDb::exec(db, QStringLiteral("DROP TABLE %1").arg(table)));

    QString error;
    Customer c = customer("C", "Name");
    c.id = 1;
    bool failed = false;
    switch (operation) {
    case 0:
        failed = !CompanyRepo::save(db, Company(), &error);
        break;
    case 1:
        // A failed insert must also leave the customer's id unchanged.
        failed = !CustomerRepo::insert(db, c, &error) && c.id == 1;
        break;
    case 2:
        failed = !CustomerRepo::update(db, c, &error);
        break;
    case 3:
        failed = !CustomerRepo::remove(db, 1, &error);
        break;
    case 4:
        failed = !UnitRepo::add(db, QStringLiteral("kg"), &error);
        break;
    case 5:
        failed = !CompanyRepo::load(db, &error);
        break;
    case 6:
        failed = !CustomerRepo::findById(db, 1, &error);
        break;
    case 7:
        // For list reads an empty result is the only failure signal, so the error check below
        // carries the test.
        failed = CustomerRepo::list(db, QStringLiteral("x"), &error).isEmpty();
        break;
    case 8:
        failed = UnitRepo::list(db, &error).isEmpty();
        break;
    }
    QVERIFY(failed);
    // The driver's own text, not a binding complaint.
    const QString driverText = QStringLiteral("no such table: ") + table;
    // With an empty prefix this requires the message to begin with the driver text itself, e.g.
    // "no such table: units" for the unit rows.
    QVERIFY2(error.startsWith(prefix + driverText), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestMasterData)
#include "tst_masterdata.moc"
