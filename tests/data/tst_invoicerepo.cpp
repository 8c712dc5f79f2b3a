#include "data/invoicerepo.h"

#include "common/lowspace.h"
#include "common/testdb.h"
#include "common/testrecords.h"
#include "common/databasetest.h"
#include "common/testenv.h"
#include "common/warninglog.h"

#include <QtTest>

using TestRecords::line;

namespace {

// Two lines: 2 x 1050 = 2100 cents and 3 x 333 = 999 less a 99 discount = 900; the due date is 30
// days after issue.
Invoice invoice(const QDate& day, const QString& buyer = QStringLiteral("Acme"), const QString& code = QString())
{
    Invoice inv;
    inv.issueDate = day;
    inv.dueDate = day.addDays(30);
    inv.buyerName = buyer;
    inv.buyerCode = code;
    inv.items << line(QStringLiteral("Bolt"), 2, 1050) << line(QStringLiteral("Nut"), 3, 333, 99);
    return inv;
}

// The table name is spliced into the SQL, so only fixed names are passed.
qint64 count(QSqlDatabase db, const char* table)
{
    return TestDb::scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toLongLong();
}

// Logs the failure reason and returns an empty number, so callers can compare the result straight
// with the expected number.
QString save(QSqlDatabase db, Invoice inv)
{
    const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
    if (!r.ok)
        qWarning().noquote() << "save failed:" << r.error;
    return r.invoiceNo;
}

const QDate kDay(2026, 11, 26);
const QDate kDayBefore(2026, 11, 25);

} // namespace

class TestInvoiceRepo : public DatabaseTest {
    Q_OBJECT
private slots:
    void formatsNumber_data();
    void formatsNumber();
    void numbersPerIssueDay();
    void storesRecomputedInvoice();
    void refusesInvalidInvoiceWithoutWriting_data();
    void refusesInvalidInvoiceWithoutWriting();
    void failedSaveRollsBackEverything_data();
    void failedSaveRollsBackEverything();
    void fullDiskAtCommit();
    void lockedDatabaseCannotBegin();
    void loadsStoredInvoice();
    void loadFailures();
    void damagedLinesAreNotLoadedAsFewer();
    void listFilters_data();
    void listFilters();
    void listRowFields();
    void voidsOnce();
    void updatesRemark();
};

void TestInvoiceRepo::formatsNumber_data()
{
    QTest::addColumn<qint64>("counter");
    QTest::addColumn<QString>("number");
    // INV-, the issue day as yyyyMMdd, and the counter zero-padded to at least four digits; 12345
    // is kept whole rather than cut to four.
    QTest::newRow("first") << qint64(1) << "INV-20261126-0001";
    QTest::newRow("four digits") << qint64(9999) << "INV-20261126-9999";
    QTest::newRow("wider, no wrap") << qint64(12345) << "INV-20261126-12345";
}

void TestInvoiceRepo::formatsNumber()
{
    QFETCH(qint64, counter);
    QFETCH(QString, number);
    QCOMPARE(InvoiceRepo::formatInvoiceNo(kDay, counter), number);
}

void TestInvoiceRepo::numbersPerIssueDay()
{
    // Two days interleaved, the earlier day entered after the later one.
    const QList<QDate> days = {kDay, kDay, kDayBefore, kDay, kDayBefore};
    QStringList numbers;
    for (const QDate& d : days)
        numbers << save(db, invoice(d));
    QCOMPARE(numbers,
             QStringList({"INV-20261126-0001", "INV-20261126-0002", "INV-20261125-0001", "INV-20261126-0003",
                          "INV-20261125-0002"}));

    // document_sequences keeps one row per issue day with the last counter given out, so each day
    // counts on its own, whatever the order of saving.
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT seq_date, last_value FROM document_sequences ORDER BY seq_date")));
    QStringList counters;
    while (q.next())
        counters << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    QCOMPARE(counters, QStringList({"20261125=2", "20261126=3"}));
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT COUNT(DISTINCT invoice_no) FROM invoices")).toInt(), 5);
}

void TestInvoiceRepo::storesRecomputedInvoice()
{
    Invoice inv = invoice(kDay);
    inv.taxRateBp = 699;
    inv.paymentTerms = QString();
    inv.remark = QString();
    inv.items[0].amountCents = 0; // wrong amounts given by the caller are never stored
    inv.items[1].totalCents = 123456;
    // given keeps the wrong amounts passed in, showing below that create fills the header totals
    // but leaves the caller's lines as they were.
    const QList<InvoiceItem> given = inv.items;

    // A successful save logs no warning.
    WarningLog log;
    const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());
    QVERIFY(log.warnings.isEmpty());
    QCOMPARE(r.invoiceNo, QStringLiteral("INV-20261126-0001"));
    // create writes the new id and number back into the caller's invoice.
    QCOMPARE(inv.id, r.id);
    QCOMPARE(inv.invoiceNo, r.invoiceNo);

    // 2 x 10.50 = 21.00, 3 x 3.33 - 0.99 = 9.00; tax at 6.99 % per line.
    QCOMPARE(inv.grossCents, qint64(2100 + 999));
    QCOMPARE(inv.discountCents, qint64(99));
    QCOMPARE(inv.subtotalCents, qint64(3000));
    // Tax per line: 2100 x 6.99% = 146.79, rounded to 147, and 900 x 6.99% = 62.91, rounded to 63.
    QCOMPARE(inv.taxCents, qint64(147 + 63));
    QCOMPARE(inv.totalCents, qint64(3210));
    QCOMPARE(inv.items.at(0).amountCents, given.at(0).amountCents);
    QCOMPARE(inv.items.at(1).totalCents, given.at(1).totalCents);

    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT customer_id IS NULL, template_id IS NULL, payment_terms, remark, status, "
                                  "tax_rate_bp, subtotal_cents, total_cents, created_at FROM invoices")));
    QVERIFY(q.next());
    // With no customer or template set, both columns hold NULL.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toInt(), 1);
    // Null payment terms and remark are stored as empty strings, not NULL.
    QVERIFY(!q.value(2).isNull() && q.value(2).toString().isEmpty());
    QVERIFY(!q.value(3).isNull() && q.value(3).toString().isEmpty());
    QCOMPARE(q.value(4).toString(), QStringLiteral("normal"));
    QCOMPARE(q.value(5).toInt(), 699);
    QCOMPARE(q.value(6).toLongLong(), qint64(3000));
    QCOMPARE(q.value(7).toLongLong(), qint64(3210));
    // created_at is written in UTC, marked by the trailing Z.
    QVERIFY(q.value(8).toString().endsWith(QLatin1Char('Z')));

    // The stored lines add up to the stored totals.
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT SUM(amount_cents) FROM invoice_items")).toLongLong(),
             qint64(3000));
    // The stored lines sum to the header, 3000 and 3210, whatever the caller passed.
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT SUM(total_cents) FROM invoice_items")).toLongLong(),
             qint64(3210));
    QCOMPARE(TestDb::scalar(db,
                            QStringLiteral("SELECT group_concat(line_no || name, ',') FROM "
                                           "(SELECT * FROM invoice_items ORDER BY line_no)"))
                 .toString(),
             QStringLiteral("1Bolt,2Nut"));
}

void TestInvoiceRepo::refusesInvalidInvoiceWithoutWriting_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    // Each row breaks one rule and expects the message validate gives for it.
    QTest::newRow("no lines") << 0 << "请至少添加一行商品";
    QTest::newRow("invalid issue date") << 1 << "开票日期无效";
    QTest::newRow("blank buyer") << 2 << "请选择客户";
}

void TestInvoiceRepo::refusesInvalidInvoiceWithoutWriting()
{
    QFETCH(int, fault);
    QFETCH(QString, message);
    Invoice inv = invoice(kDay);
    if (fault == 0)
        inv.items.clear();
    else if (fault == 1)
        inv.issueDate = QDate();
    else
        inv.buyerName = QStringLiteral("  ");

    // A refused invoice logs nothing, gets no id or number and writes nothing; not even a sequence
    // row appears, so the check comes before a number is taken.
    WarningLog log;
    const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, message);
    QCOMPARE(r.id, qint64(0));
    QVERIFY(r.invoiceNo.isEmpty());
    QVERIFY(log.warnings.isEmpty());
    QCOMPARE(count(db, "invoices"), qint64(0));
    QCOMPARE(count(db, "document_sequences"), qint64(0));
    QCOMPARE(inv.id, qint64(0));
}

void TestInvoiceRepo::failedSaveRollsBackEverything_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("repair");
    QTest::addColumn<bool>("badDueDate");
    QTest::addColumn<qint64>("customerId");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("detail");

    // The trigger aborts only the second line's insert, after the invoice row and the first line
    // went in, so the rollback has to undo both.
    QTest::newRow("second line insert fails") << "CREATE TRIGGER t BEFORE INSERT ON invoice_items WHEN NEW.name = "
                                                 "'Nut' BEGIN SELECT RAISE(ABORT, 'boom'); END"
                                              << "DROP TRIGGER t" << false << qint64(0) << "保存商品明细失败: "
                                              << "boom";
    // Failing the sequence update: the first save made the day's row, so taking the next number
    // updates it.
    QTest::newRow("counter fails")
        << "CREATE TRIGGER t BEFORE UPDATE ON document_sequences BEGIN SELECT RAISE(ABORT, 'boom'); END"
        << "DROP TRIGGER t" << false << qint64(0) << "取号失败: "
        << "boom";
    // Nothing is injected: an invalid due date reaches the insert as NULL and a NOT NULL column
    // refuses it.
    QTest::newRow("invoice insert fails on invalid due date") << ""
                                                              << "" << true << qint64(0) << "保存发票失败: "
                                                              << "NOT NULL";
    // A customer id that names no row, checked only at COMMIT: the pragma
    // holds until the next COMMIT or ROLLBACK, so it covers the save.
    QTest::newRow("commit fails") << "PRAGMA defer_foreign_keys = ON"
                                  << "" << false << qint64(999) << "提交事务失败: "
                                  << "FOREIGN KEY";
}

void TestInvoiceRepo::failedSaveRollsBackEverything()
{
    QFETCH(QString, fault);
    QFETCH(QString, repair);
    QFETCH(bool, badDueDate);
    QFETCH(qint64, customerId);
    QFETCH(QString, prefix);
    QFETCH(QString, detail);

    // A first good save creates the day's sequence row and sets the baseline counts.
    QCOMPARE(save(db, invoice(kDay)), QStringLiteral("INV-20261126-0001"));
    const qint64 itemsBefore = count(db, "invoice_items");

    Invoice bad = invoice(kDay);
    if (badDueDate)
        bad.dueDate = QDate();
    bad.customerId = customerId;
    // The fault goes in after the baseline save, so that save is unaffected.
    if (!fault.isEmpty())
        QVERIFY(TestDb::exec(db, fault));

    WarningLog log;
    const SaveInvoiceResult r = InvoiceRepo::create(db, bad);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(prefix), qPrintable(r.error));
    QVERIFY2(r.error.contains(detail), qPrintable(r.error));
    QVERIFY2(!r.error.contains(QStringLiteral("回滚失败")), qPrintable(r.error));
    // Exactly one warning is logged, and it is the returned error.
    QCOMPARE(log.warnings, QStringList({r.error}));
    QCOMPARE(r.id, qint64(0));
    QVERIFY(r.invoiceNo.isEmpty());
    QCOMPARE(bad.id, qint64(0));
    QVERIFY(bad.invoiceNo.isEmpty());

    // Nothing of the failed save remains: one invoice, the same line count, and the day's counter
    // still at 1.
    QCOMPARE(count(db, "invoices"), qint64(1));
    QCOMPARE(count(db, "invoice_items"), itemsBefore);
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT last_value FROM document_sequences WHERE seq_date = '20261126'"))
                 .toLongLong(),
             qint64(1));

    // No number was used up: the next good save gets the one the failed save would have had.
    if (!repair.isEmpty())
        QVERIFY(TestDb::exec(db, repair));
    QCOMPARE(save(db, invoice(kDay)), QStringLiteral("INV-20261126-0002"));
}

void TestInvoiceRepo::fullDiskAtCommit()
{
    if (!LowSpace::available())
        QSKIP("cannot run out of room here");
    // The fixture's handle is dropped first, so connection t is no longer in use when it is closed
    // and reopened in the low-space folder.
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    QString path;
    db = TestDb::create(QStringLiteral("t"), &path, LowSpace::folder());
    QVERIFY(db.isOpen());
    QCOMPARE(save(db, invoice(kDay)), QStringLiteral("INV-20261126-0001"));

    // Its pages stay in the cache and its journal finds room; the file cannot
    // grow at COMMIT, and SQLite rolls the save back by itself.
    Invoice big = invoice(kDay);
    // A 300000-character remark makes the file need far more pages than the room left.
    big.remark = QString(300000, QLatin1Char('r'));
    WarningLog log;
    SaveInvoiceResult r;
    // While create runs, the room is only the current file size plus 64 KiB.
    LowSpace::withRoom(QFileInfo(path).size() + 64 * 1024, [&] { r = InvoiceRepo::create(db, big); });
    QVERIFY(!r.ok);
    // LowSpace may limit room by a real full disk or by a file size limit; the log says which
    // applied.
    qInfo().noquote() << (LowSpace::realDisk() ? "full disk:" : "file size limit:") << r.error;
    QVERIFY2(r.error.startsWith(QStringLiteral("提交事务失败: ")), qPrintable(r.error));
    QVERIFY2(!r.error.contains(QStringLiteral("回滚失败")), qPrintable(r.error));
    QCOMPARE(log.warnings, QStringList({r.error}));
    // The earlier invoice survives and the next number, 0002, is still free.
    QCOMPARE(count(db, "invoices"), qint64(1));
    QCOMPARE(save(db, invoice(kDay)), QStringLiteral("INV-20261126-0002"));
}

void TestInvoiceRepo::lockedDatabaseCannotBegin()
{
    // Another program holds the write lock; keep the wait short.
    const QString path = db.databaseName();
    // Reopened with a 50 ms busy timeout, so starting a transaction gives up quickly instead of
    // waiting on the other connection.
    db.close();
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    QVERIFY(db.open());
    {
        // other lives only in this block, so no handle to it remains when removeDatabase runs
        // below, as Qt requires.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        // BEGIN IMMEDIATE takes the write lock at once, so the repository cannot begin its own
        // transaction.
        QVERIFY(TestDb::exec(other, QStringLiteral("BEGIN IMMEDIATE")));

        WarningLog log;
        Invoice inv = invoice(kDay);
        const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("无法开始事务: ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("locked")), qPrintable(r.error));
        QCOMPARE(log.warnings, QStringList({r.error}));
        // Releasing the lock lets the first save afterwards get 0001, proving no number was used.
        QVERIFY(TestDb::exec(other, QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QCOMPARE(count(db, "invoices"), qint64(0));
    QCOMPARE(save(db, invoice(kDay)), QStringLiteral("INV-20261126-0001"));
}

void TestInvoiceRepo::loadsStoredInvoice()
{
    // A customer and a print template with id 1 exist, so the invoice's references to them are
    // valid.
    QVERIFY(
        TestDb::exec(db, QStringLiteral("INSERT INTO customers (code, name, created_at) VALUES ('C1', 'Acme', 'x')")));
    QVERIFY(TestDb::exec(db,
                         QStringLiteral("INSERT INTO print_templates (name, layout_json, created_at, updated_at) "
                                        "VALUES ('T', '{}', 'x', 'x')")));
    Invoice inv = invoice(kDay, QStringLiteral("Acme"), QStringLiteral("C1"));
    inv.customerId = 1;
    inv.templateId = 1;
    inv.buyerTaxId = QStringLiteral("0105");
    inv.buyerAddress = QStringLiteral("1 Road");
    inv.buyerPhone = QStringLiteral("02");
    inv.paymentTerms = QStringLiteral("30 days");
    inv.remark = QStringLiteral("note");
    inv.items[1].spec = QStringLiteral("M8");
    inv.items[1].unit = QStringLiteral("pcs");
    inv.items[1].quantity = 2.5;
    QVERIFY(InvoiceRepo::create(db, inv).ok);

    QString error = QStringLiteral("untouched");
    // error keeps its sentinel on success: load writes it only on failure.
    std::optional<Invoice> loaded = InvoiceRepo::load(db, inv.id, &error);
    QVERIFY(loaded);
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(loaded->id, inv.id);
    QCOMPARE(loaded->invoiceNo, inv.invoiceNo);
    QCOMPARE(loaded->customerId, qint64(1));
    QCOMPARE(loaded->templateId, qint64(1));
    QCOMPARE(loaded->buyerCode, inv.buyerCode);
    QCOMPARE(loaded->buyerName, inv.buyerName);
    QCOMPARE(loaded->buyerTaxId, inv.buyerTaxId);
    QCOMPARE(loaded->buyerAddress, inv.buyerAddress);
    QCOMPARE(loaded->buyerPhone, inv.buyerPhone);
    QCOMPARE(loaded->issueDate, inv.issueDate);
    QCOMPARE(loaded->dueDate, inv.dueDate);
    QCOMPARE(loaded->paymentTerms, inv.paymentTerms);
    QCOMPARE(loaded->remark, inv.remark);
    QCOMPARE(loaded->taxRateBp, 700);
    QCOMPARE(loaded->status, QStringLiteral("normal"));
    QCOMPARE(loaded->grossCents, inv.grossCents);
    QCOMPARE(loaded->discountCents, inv.discountCents);
    QCOMPARE(loaded->subtotalCents, inv.subtotalCents);
    QCOMPARE(loaded->taxCents, inv.taxCents);
    QCOMPARE(loaded->totalCents, inv.totalCents);
    QCOMPARE(loaded->items.size(), 2);
    QCOMPARE(loaded->items.at(1).name, QStringLiteral("Nut"));
    QCOMPARE(loaded->items.at(1).spec, QStringLiteral("M8"));
    QCOMPARE(loaded->items.at(1).unit, QStringLiteral("pcs"));
    QCOMPARE(loaded->items.at(1).quantity, 2.5);
    QCOMPARE(loaded->items.at(1).unitPriceCents, qint64(333));
    QCOMPARE(loaded->items.at(1).discountCents, qint64(99));
    QCOMPARE(loaded->items.at(1).amountCents, qint64(734)); // 832.5 -> 833 - 99
    // 734 at 7% is 51.38, rounded to 51; 734 + 51 = 785.
    QCOMPARE(loaded->items.at(1).taxCents, qint64(51));
    QCOMPARE(loaded->items.at(1).totalCents, qint64(785));

    // Lines come back in line order, not in row order; a deleted customer reads as 0.
    QVERIFY(TestDb::exec(db, QStringLiteral("UPDATE invoice_items SET line_no = 3 - line_no")));
    QVERIFY(TestDb::exec(db, QStringLiteral("DELETE FROM customers")));
    loaded = InvoiceRepo::load(db, inv.id);
    QVERIFY(loaded);
    QCOMPARE(loaded->items.at(0).name, QStringLiteral("Nut"));
    QCOMPARE(loaded->customerId, qint64(0));
    QCOMPARE(loaded->buyerName, QStringLiteral("Acme"));

    // Stored by another tool: no lines, empty dates.
    QVERIFY(TestDb::exec(
        db,
        QStringLiteral(
            "INSERT INTO invoices (id, invoice_no, buyer_name, issue_date, gross_cents, discount_cents, "
            "subtotal_cents, "
            "tax_cents, total_cents, created_at) VALUES (50, 'X-1', 'Bare', '2026-11-27', 0, 0, 0, 0, 0, '')")));
    // Unset columns load as empty or invalid values instead of failing the load.
    loaded = InvoiceRepo::load(db, 50);
    QVERIFY(loaded);
    QVERIFY(loaded->items.isEmpty());
    QVERIFY(!loaded->dueDate.isValid());
    QVERIFY(loaded->remark.isEmpty());
    // The bare invoice is listed first because its issue day, 27 November, is later; its empty
    // created_at gives an invalid timestamp.
    const QList<InvoiceListRow> rows = InvoiceRepo::list(db, {});
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).id, qint64(50));
    QCOMPARE(rows.at(0).itemCount, 0);
    QVERIFY(!rows.at(0).createdAt.isValid());

    // A missing id is no error: nullopt with error untouched.
    QVERIFY(!InvoiceRepo::load(db, 999, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
}

void TestInvoiceRepo::loadFailures()
{
    Invoice inv = invoice(kDay);
    QVERIFY(InvoiceRepo::create(db, inv).ok);
    // Without its lines an invoice is not loaded at all.
    QVERIFY(TestDb::exec(db, QStringLiteral("ALTER TABLE invoice_items RENAME TO lines_elsewhere")));
    QString error;
    // The reason names the table SQLite could not find.
    QVERIFY(!InvoiceRepo::load(db, inv.id, &error));
    QVERIFY2(error.contains(QStringLiteral("invoice_items")), qPrintable(error));

    // With the invoices table gone as well, load and list both fail and report it; list returns an
    // empty list.
    QVERIFY(TestDb::exec(db, QStringLiteral("ALTER TABLE invoices RENAME TO elsewhere")));
    error.clear();
    QVERIFY(!InvoiceRepo::load(db, inv.id, &error));
    QVERIFY(error.contains(QStringLiteral("invoices")));
    error.clear();
    QVERIFY(InvoiceRepo::list(db, {}, &error).isEmpty());
    QVERIFY(error.contains(QStringLiteral("invoices")));
}

void TestInvoiceRepo::damagedLinesAreNotLoadedAsFewer()
{
    // Enough long lines to fill many pages; one page in the middle is then
    // overwritten, so reading the lines fails after some rows came back.
    Invoice inv = invoice(kDay);
    // Each of the 400 lines carries over 200 characters, so the lines span many database pages.
    inv.items.clear();
    for (int i = 0; i < 400; ++i)
        inv.items << line(QStringLiteral("line %1 ").arg(i) + QString(200, QLatin1Char('x')), 1, 100);
    QVERIFY(InvoiceRepo::create(db, inv).ok);

    QString why;
    // Skipped, with the reason given, where the page cannot be damaged.
    if (!TestDb::damageMiddleLeafPage(db, QStringLiteral("invoice_items"), &why))
        QSKIP(qPrintable(why));

    QString error;
    const std::optional<Invoice> loaded = InvoiceRepo::load(db, inv.id, &error);
    // If load returns a value, the message shows how many lines it holds.
    QVERIFY2(!loaded, loaded ? qPrintable(QString::number(loaded->items.size())) : "");
    QVERIFY(!error.isEmpty());
}

void TestInvoiceRepo::listFilters_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("buyer");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("expected");

    // Keys are MMdd-n for 2026 invoices and 2025-n for the 2025 one; in listed order the newest
    // issue day comes first and, within a day, the higher number first.
    const QString all = QStringLiteral("1201-1 1126-2 1126-1 1125-1 2025-1");
    auto e = [](const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    // A buyer keyword of only blanks filters nothing, and the voided invoice is listed like the
    // rest.
    QTest::newRow("empty filter: all, voided too, newest first") << QDate() << QDate() << "  "
                                                                 << "" << e(all);
    QTest::newRow("one day, both bounds inclusive") << kDay << kDay << ""
                                                    << "" << e("1126-2 1126-1");
    QTest::newRow("from after to") << kDay << kDayBefore << ""
                                   << "" << QStringList();
    QTest::newRow("from only") << kDay << QDate() << ""
                               << "" << e("1201-1 1126-2 1126-1");
    QTest::newRow("to only") << QDate() << kDayBefore << ""
                             << "" << e("1125-1 2025-1");
    // After trimming, ac matches Acme Trading by name and gAC by code, ignoring ASCII case.
    QTest::newRow("buyer keyword trimmed, ASCII case folded") << QDate() << QDate() << "  ac "
                                                              << "" << e("1126-2 1125-1");
    QTest::newRow("buyer keyword matches the code") << QDate() << QDate() << "d-9"
                                                    << "" << e("1201-1");
    // The underscore is a LIKE wildcard for one character, so 5_0 matches the code 5X0.
    QTest::newRow("buyer keyword is a LIKE pattern") << QDate() << QDate() << "5_0"
                                                     << "" << e("1126-1");
    // The trimmed 1126 also occurs in the 2025 number, INV-20251126-0001.
    QTest::newRow("number keyword") << QDate() << QDate() << ""
                                    << " 1126 " << e("1126-2 1126-1 2025-1");
    // Date range, buyer and number must all hold, which only Beta's invoice of 26 November 2026
    // does.
    QTest::newRow("all conditions together") << QDate(2026, 1, 1) << QDate(2026, 12, 31) << "beta"
                                             << "1126" << e("1126-1");
    QTest::newRow("no match") << QDate() << QDate() << "nobody"
                              << "" << QStringList();
}

void TestInvoiceRepo::listFilters()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, buyer);
    QFETCH(QString, number);
    QFETCH(QStringList, expected);

    // Saved out of date order, so that id order and date order differ.
    QVERIFY(!save(db, invoice(kDay, QStringLiteral("Beta"), QStringLiteral("5X0"))).isEmpty());
    // Delta's invoice is voided after saving, showing that filters keep voided rows.
    Invoice voided = invoice(QDate(2026, 12, 1), QStringLiteral("Delta"), QStringLiteral("D-9"));
    QVERIFY(InvoiceRepo::create(db, voided).ok);
    QVERIFY(InvoiceRepo::voidInvoice(db, voided.id));
    QVERIFY(!save(db, invoice(QDate(2025, 11, 26), QStringLiteral("Old"), QStringLiteral("O"))).isEmpty());
    QVERIFY(!save(db, invoice(kDayBefore, QStringLiteral("Acme Trading"), QStringLiteral("X1"))).isEmpty());
    QVERIFY(!save(db, invoice(kDay, QStringLiteral("Gamma"), QStringLiteral("gAC"))).isEmpty());

    InvoiceFilter filter;
    filter.from = from;
    filter.to = to;
    filter.buyerKeyword = buyer;
    filter.invoiceNoKeyword = number;
    QString error;
    const QList<InvoiceListRow> rows = InvoiceRepo::list(db, filter, &error);
    QVERIFY(error.isEmpty());
    QStringList got;
    for (const InvoiceListRow& row : rows) {
        // "INV-20261126-0002" -> "1126-2"; 2025 invoices -> "2025-n"
        const QString day = row.invoiceNo.mid(4, 8);
        // day is yyyyMMdd; mid(4) keeps MMdd, and mid(13).toInt() drops the counter's leading
        // zeros, so INV-20261201-0001 gives 1201-1.
        const QString key = day.startsWith(QStringLiteral("2025")) ? QStringLiteral("2025") : day.mid(4);
        got << key + QLatin1Char('-') + QString::number(row.invoiceNo.mid(13).toInt());
    }
    QCOMPARE(got, expected);
}

void TestInvoiceRepo::listRowFields()
{
    Invoice kept = invoice(kDay, QStringLiteral("Kept"));
    Invoice voided = invoice(kDay, QStringLiteral("Voided"));
    QVERIFY(InvoiceRepo::create(db, kept).ok);
    QVERIFY(InvoiceRepo::create(db, voided).ok);
    // A fixed UTC created_at lets the converted local value be compared exactly.
    QVERIFY(TestDb::exec(db, QStringLiteral("UPDATE invoices SET created_at = '2026-11-26T08:15:00Z'")));
    QVERIFY(InvoiceRepo::voidInvoice(db, voided.id));

    // Both share one issue day; the voided invoice, saved second as 0002, is listed first.
    const QList<InvoiceListRow> rows = InvoiceRepo::list(db, {});
    QCOMPARE(rows.size(), 2);
    const InvoiceListRow& v = rows.at(0);
    const InvoiceListRow& k = rows.at(1);
    QCOMPARE(v.id, voided.id);
    QCOMPARE(v.status, QStringLiteral("voided"));
    QVERIFY(v.voidedAt.isValid());
    // voidedAt comes back in local time and was stamped within the last minute.
    QCOMPARE(v.voidedAt.timeSpec(), Qt::LocalTime);
    QVERIFY(qAbs(v.voidedAt.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(k.id, kept.id);
    QCOMPARE(k.invoiceNo, kept.invoiceNo);
    QCOMPARE(k.issueDate, kDay);
    QCOMPARE(k.buyerName, QStringLiteral("Kept"));
    QCOMPARE(k.totalCents, kept.totalCents);
    QCOMPARE(k.status, QStringLiteral("normal"));
    QCOMPARE(k.itemCount, 2);
    QVERIFY(k.voidedAt.isNull());
    // The stored UTC time is read back converted to local time.
    QCOMPARE(k.createdAt, QDateTime(kDay, QTime(8, 15), Qt::UTC).toLocalTime());
}

void TestInvoiceRepo::voidsOnce()
{
    Invoice inv = invoice(kDay);
    QVERIFY(InvoiceRepo::create(db, inv).ok);
    QString error;
    QVERIFY2(InvoiceRepo::voidInvoice(db, inv.id, &error), qPrintable(error));
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT status FROM invoices")).toString(), QStringLiteral("voided"));
    QVERIFY(TestDb::scalar(db, QStringLiteral("SELECT voided_at FROM invoices")).toString().endsWith(QLatin1Char('Z')));

    // A known voided_at shows that the refused second void does not restamp it.
    QVERIFY(TestDb::exec(db, QStringLiteral("UPDATE invoices SET voided_at = '2026-01-01T00:00:00Z'")));
    QVERIFY(!InvoiceRepo::voidInvoice(db, inv.id, &error));
    QCOMPARE(error, QStringLiteral("发票不存在或已作废"));
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT voided_at FROM invoices")).toString(),
             QStringLiteral("2026-01-01T00:00:00Z"));
    error.clear();
    // An unknown id gets the same message as an invoice already voided.
    QVERIFY(!InvoiceRepo::voidInvoice(db, 999, &error));
    QCOMPARE(error, QStringLiteral("发票不存在或已作废"));

    // Number, amounts and lines stay.
    const std::optional<Invoice> loaded = InvoiceRepo::load(db, inv.id);
    // Voiding changes only status and time; number, total and lines still load.
    QVERIFY(loaded);
    QCOMPARE(loaded->invoiceNo, inv.invoiceNo);
    QCOMPARE(loaded->totalCents, inv.totalCents);
    QCOMPARE(loaded->items.size(), 2);

    // Renaming the table forces an SQL error, which gets its own prefix, unlike the not-found
    // case.
    QVERIFY(TestDb::exec(db, QStringLiteral("ALTER TABLE invoices RENAME TO elsewhere")));
    QVERIFY(!InvoiceRepo::voidInvoice(db, inv.id, &error));
    QVERIFY2(error.startsWith(QStringLiteral("作废发票失败: ")), qPrintable(error));
}

void TestInvoiceRepo::updatesRemark()
{
    Invoice inv = invoice(kDay);
    QVERIFY(InvoiceRepo::create(db, inv).ok);
    QString error;
    // The remark is stored exactly as given, blanks included.
    QVERIFY(InvoiceRepo::updateRemark(db, inv.id, QStringLiteral("  call first "), &error));
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT remark FROM invoices")).toString(),
             QStringLiteral("  call first "));
    QVERIFY(InvoiceRepo::updateRemark(db, inv.id, QStringLiteral("  call first "), &error)); // unchanged still counts
    QVERIFY(InvoiceRepo::voidInvoice(db, inv.id));
    QVERIFY(InvoiceRepo::updateRemark(db, inv.id, QString(), &error)); // voided too; null stored as ''
    QVERIFY(TestDb::scalar(db, QStringLiteral("SELECT remark = '' FROM invoices")).toBool());

    // An unknown id is reported as not found rather than counted as success.
    QVERIFY(!InvoiceRepo::updateRemark(db, 999, QStringLiteral("x"), &error));
    QCOMPARE(error, QStringLiteral("发票不存在"));

    // With the table renamed, the SQL failure carries the save-remark prefix.
    QVERIFY(TestDb::exec(db, QStringLiteral("ALTER TABLE invoices RENAME TO elsewhere")));
    QVERIFY(!InvoiceRepo::updateRemark(db, inv.id, QStringLiteral("x"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("保存备注失败: ")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestInvoiceRepo)
#include "tst_invoicerepo.moc"
