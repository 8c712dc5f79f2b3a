/*
 * Tests the database layer: opening a file under a named connection ("t"), creating or upgrading
 * its schema, its constraints, and how opening interacts with a lock file shared with other
 * running copies. The test binary doubles as those other copies: main() starts a child role when
 * given kRestoringArgument or kListingArgument, and the tests relaunch the same executable with
 * QProcess. One role holds the lock exclusively for a while, as a restore would. The other lists
 * invoices as an ordinary user. cleanup() closes "t" after every test, so each test opens its own
 * fresh file in a new temporary folder.
 */
#include "data/database.h"

#include "data/filelock.h"
#include "data/invoicerepo.h"

#include "common/childprocess.h"
#include "common/testdb.h"
#include "common/testrecords.h"
#include "common/testenv.h"

#include <QDateTime>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// First argument that makes main() run restoring() instead of the tests; it is followed by the
// lock path and the milliseconds to hold it.
const char* const kRestoringArgument = "--restoring";

// Run as a child process: another running copy restoring the database,
// which holds its lock alone for `ms`. It prints the time it let go.
int restoring(const QString& lockPath, int ms)
{
    FileLock lock;
    bool busy = false;
    QString why;
    // Exit code 2 tells the parent that the exclusive lock could not be taken at all, as opposed
    // to 0 for a completed hold.
    if (!lock.tryLock(lockPath, FileLock::Exclusive, &busy, &why))
        return 2;
    // The parent blocks on this line, so it only goes on once the lock is surely held; the flush
    // is needed because stdout to a pipe is buffered.
    std::puts("restoring");
    std::fflush(stdout);
    QThread::msleep(ms);
    lock.unlock();
    // Printed only after unlock(), so any moment the parent observes after reading this number
    // comes no earlier than the release.
    std::printf("%lld\n", QDateTime::currentMSecsSinceEpoch());
    return 0;
}

// First argument that makes main() run listing(); it is followed by the database path.
const char* const kListingArgument = "--listing";

// Run as a child process as an ordinary user: a copy of the program that
// opens the database at `path` and lists its invoices. Prints how many.
int listing(const QString& path)
{
    // Exit code 4 marks a failure to drop privileges, distinct from the 0 returned whether the
    // listing worked or not.
    if (!ChildProcess::becomeOrdinaryUser())
        return 4;
    QString error;
    if (!Database::open(path, QStringLiteral("t"), &error)) {
        std::printf("%s\n", qUtf8Printable(error));
        // An open failure still exits 0; the error text on stdout is what the parent compares.
        return 0;
    }
    const QList<InvoiceListRow> rows = InvoiceRepo::list(QSqlDatabase::database(QStringLiteral("t")), {}, &error);
    // Output is either the row count, e.g. "1", or the listing's error text, each ending in a
    // newline.
    std::printf("%s\n", error.isEmpty() ? qPrintable(QString::number(rows.size())) : qUtf8Printable(error));
    return 0;
}

// What another running copy, an ordinary user, prints on listing the
// database at `path` (see listing()); "froze" when it does not end.
QByteArray listedByAnotherCopy(const QString& path)
{
    QProcess copy;
    copy.start(QCoreApplication::applicationFilePath(), {QLatin1String(kListingArgument), path});
    // A child still running after 60 s is reported as "froze" rather than blocking the test, which
    // is how a hang on open would show up.
    if (!ChildProcess::endsWithin(copy, 60000))
        return "froze";
    // A nonzero exit, such as 4 from listing(), comes back as "ended with 4" so the comparison
    // message shows it.
    return copy.exitCode() == 0 ? copy.readAllStandardOutput() : QByteArray("ended with ") + QByteArray::number(copy.exitCode());
}

// Names of user objects of the given sqlite_master type, e.g. "table" or "index", sorted by name;
// SQLite's internal sqlite_ entries are left out so the lists compare exactly.
QStringList objects(QSqlDatabase db, const char* type)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = '%1' AND name NOT LIKE 'sqlite_%' ORDER BY name")
               .arg(QLatin1String(type)));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QStringList columns(QSqlDatabase db, const QString& table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList names;
    while (q.next())
        names << q.value(1).toString();
    return names;
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // Isolates the environment once, before any test opens a database.
    void initTestCase() { TestEnv::isolate(); }
    // Runs after every test, so a test that fails midway does not leave "t" open for the next one.
    void cleanup() { Database::close(QStringLiteral("t")); }
    void newFileGetsWholeSchema();
    void openWaitsForARestore();
    void oldDatabaseIsUpgraded();
    void columnExistsIsCaseSensitive();
    void constraints();
    void openReplacesConnection();
    void openFailure();
    void readOnlyFolderOpensAndLists();
    void fifoAtTheDatabaseIsRefused();
    void schemaFailure();
};

void TestDatabase::newFileGetsWholeSchema()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/inv.db");
    QString error;
    QVERIFY(Database::open(path, QStringLiteral("t"), &error));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
    QVERIFY2(Database::ensureSchema(db, &error), qPrintable(error));
    const QStringList tables = {"companies", "customers", "document_sequences", "invoice_items",
                                "invoices", "print_templates", "units"};
    QCOMPARE(objects(db, "table"), tables);
    QCOMPARE(objects(db, "index"), QStringList({"idx_invoice_items_invoice_id", "idx_invoices_issue_date"}));
    // 22 columns with created_at last is the layout of a freshly created file; the upgrade test
    // checks how an old file differs.
    QCOMPARE(columns(db, "invoices").size(), 22);
    QCOMPARE(columns(db, "invoices").last(), QStringLiteral("created_at"));
    QCOMPARE(columns(db, "print_templates").at(4), QStringLiteral("deleted"));

    // A second run changes nothing.
    QVERIFY(Database::ensureSchema(db, &error));
    QCOMPARE(objects(db, "table"), tables);
    QCOMPARE(columns(db, "invoices").size(), 22);

    QSqlQuery fk(db);
    // foreign_keys is a per-connection setting, so this checks the connection opened here enforces
    // references, which constraints() relies on.
    QVERIFY(fk.exec(QStringLiteral("PRAGMA foreign_keys")) && fk.next());
    QCOMPARE(fk.value(0).toInt(), 1);
}

void TestDatabase::oldDatabaseIsUpgraded()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/old.db");
    QVERIFY(Database::open(path, QStringLiteral("t")));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
    // The tables as the first releases created them.
    QVERIFY(TestDb::exec(db, QStringLiteral(
        "CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_no TEXT NOT NULL UNIQUE,"
        " customer_id INTEGER, buyer_code TEXT NOT NULL DEFAULT '', buyer_name TEXT NOT NULL,"
        " buyer_tax_id TEXT NOT NULL DEFAULT '', buyer_address TEXT NOT NULL DEFAULT '',"
        " buyer_phone TEXT NOT NULL DEFAULT '', issue_date TEXT NOT NULL, payment_terms TEXT NOT NULL DEFAULT '',"
        " due_date TEXT NOT NULL DEFAULT '', tax_rate_bp INTEGER NOT NULL DEFAULT 700,"
        " gross_cents INTEGER NOT NULL, discount_cents INTEGER NOT NULL, subtotal_cents INTEGER NOT NULL,"
        " tax_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'normal',"
        " created_at TEXT NOT NULL)")));
    // print_templates without its deleted column.
    QVERIFY(TestDb::exec(db, QStringLiteral(
        "CREATE TABLE print_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
        " layout_json TEXT NOT NULL, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,"
        " updated_at TEXT NOT NULL)")));
    // One existing row in each table shows what values the added columns give to old data.
    QVERIFY(TestDb::exec(db, QStringLiteral(
        "INSERT INTO invoices (invoice_no, buyer_name, issue_date, gross_cents, discount_cents, subtotal_cents,"
        " tax_cents, total_cents, created_at) VALUES ('INV-20200101-0001', 'B', '2020-01-01', 1, 0, 1, 0, 1, 'x')")));
    QVERIFY(TestDb::exec(db, QStringLiteral(
        "INSERT INTO print_templates (name, layout_json, created_at, updated_at) VALUES ('T', '{}', 'x', 'x')")));

    QString error;
    QVERIFY2(Database::ensureSchema(db, &error), qPrintable(error));
    const QStringList inv = columns(db, QStringLiteral("invoices"));
    // Added columns are appended after created_at: 19 old ones plus these 3 make the same 22 a new
    // file has, in a different order.
    QCOMPARE(inv.mid(inv.size() - 3), QStringList({"template_id", "remark", "voided_at"}));
    QCOMPARE(columns(db, QStringLiteral("print_templates")).last(), QStringLiteral("deleted"));
    QVERIFY(objects(db, "index").contains(QStringLiteral("idx_invoice_items_invoice_id")));

    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT remark, voided_at, template_id IS NULL FROM invoices")) && q.next());
    // toString() gives an empty string for NULL as well as for '', so this accepts either for the
    // old row.
    QCOMPARE(q.value(0).toString(), QString());
    QCOMPARE(q.value(1).toString(), QString());
    QCOMPARE(q.value(2).toInt(), 1);
    QVERIFY(q.exec(QStringLiteral("SELECT deleted FROM print_templates")) && q.next());
    // The existing template reads as not deleted, so upgraded templates stay visible.
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestDatabase::columnExistsIsCaseSensitive()
{
    QVERIFY(Database::open(TestEnv::newTempDir() + QStringLiteral("/c.db"), QStringLiteral("t")));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
    QVERIFY(Database::ensureSchema(db));
    bool exists = false;
    // The return value reports whether the check ran; the answer itself comes back through
    // `exists`.
    QVERIFY(Database::columnExists(db, QStringLiteral("invoices"), QStringLiteral("remark"), &exists));
    QVERIFY(exists);
    QVERIFY(Database::columnExists(db, QStringLiteral("invoices"), QStringLiteral("Remark"), &exists));
    QVERIFY(!exists);
}

void TestDatabase::constraints()
{
    QVERIFY(Database::open(TestEnv::newTempDir() + QStringLiteral("/k.db"), QStringLiteral("t")));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
    QVERIFY(Database::ensureSchema(db));
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO companies (id, name_zh) VALUES (1, 'A')")));
    // The schema admits only one company: the second row, with id 2, is refused.
    QVERIFY(!TestDb::exec(db, QStringLiteral("INSERT INTO companies (id, name_zh) VALUES (2, 'B')")));

    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO customers (id, name, created_at) VALUES (5, 'C', 'x')")));
    QVERIFY(TestDb::exec(db, QStringLiteral(
        "INSERT INTO invoices (invoice_no, customer_id, buyer_name, issue_date, gross_cents, discount_cents,"
        " subtotal_cents, tax_cents, total_cents, created_at)"
        " VALUES ('N1', 5, 'C', '2024-01-01', 0, 0, 0, 0, 0, 'x')")));
    // Deleting a customer an invoice refers to is allowed; the next checks show the invoice
    // survives with customer_id set to NULL and its own copy of the buyer's name intact.
    QVERIFY(TestDb::exec(db, QStringLiteral("DELETE FROM customers WHERE id = 5")));
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT customer_id IS NULL, buyer_name FROM invoices")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("C"));
    // An id that names no row is refused.
    QVERIFY(!TestDb::exec(db, QStringLiteral(
        "INSERT INTO invoices (invoice_no, customer_id, buyer_name, issue_date, gross_cents, discount_cents,"
        " subtotal_cents, tax_cents, total_cents, created_at)"
        " VALUES ('N2', 99, 'C', '2024-01-01', 0, 0, 0, 0, 0, 'x')")));
}

void TestDatabase::openReplacesConnection()
{
    const QString dir = TestEnv::newTempDir();
    QVERIFY(Database::open(dir + QStringLiteral("/a.db"), QStringLiteral("t")));
    // Opening again under the same name replaces the first connection instead of failing.
    QVERIFY(Database::open(dir + QStringLiteral("/b.db"), QStringLiteral("t")));
    QCOMPARE(QSqlDatabase::database(QStringLiteral("t")).databaseName(), dir + QStringLiteral("/b.db"));
    Database::close(QStringLiteral("t"));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("t")));
    // Closing a name that was never opened must neither fail nor warn.
    Database::close(QStringLiteral("never-opened")); // harmless
}

void TestDatabase::openFailure()
{
    const QString dir = TestEnv::newTempDir();
    QString error;
    // The folder "missing/dir" does not exist, so the file cannot be created.
    QVERIFY(!Database::open(dir + QStringLiteral("/missing/dir/x.db"), QStringLiteral("t"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法打开数据库: ")), qPrintable(error));
    // The message must carry a reason after the fixed prefix, not the prefix alone.
    QVERIFY(error.size() > QStringLiteral("无法打开数据库: ").size());
}

void TestDatabase::readOnlyFolderOpensAndLists()
{
#ifndef Q_OS_UNIX
    QSKIP("needs Unix modes");
#else
    // A data folder the user may read but not write, with no lock file in
    // it: none can be made, and the database opens and lists without one.
    const QString folder = TestEnv::newTempDir();
    const QString path = folder + QStringLiteral("/inv.db");
    {
        QString error;
        QVERIFY2(Database::open(path, QStringLiteral("t"), &error), qPrintable(error));
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
        QVERIFY2(Database::ensureSchema(db, &error), qPrintable(error));
        Invoice invoice = TestRecords::invoiceWithLines(2);
        invoice.issueDate = QDate(2026, 1, 5);
        invoice.dueDate = invoice.issueDate.addDays(30);
        const SaveInvoiceResult saved = InvoiceRepo::create(db, invoice);
        QVERIFY2(saved.ok, qPrintable(saved.error));
    }
    // Closed first so the lock file can be removed and the permissions changed under no open
    // connection.
    Database::close(QStringLiteral("t"));
    // Opening made this lock file; removing it sets up a folder that holds none.
    QVERIFY(QFile::remove(Database::lockPath(path)));
    // Database file read-only for everyone.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Folder readable and enterable but not writable by anyone, so no lock file can be created
    // beside the database.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther));
    const QByteArray listed = listedByAnotherCopy(path);
    // Owner write access is restored before the comparison, so the folder can still be cleaned up
    // if it fails.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // One invoice was saved, so a working listing prints "1".
    QCOMPARE(listed, QByteArray("1\n"));
    // The listing must not have managed to leave a lock file behind.
    QVERIFY(!QFileInfo::exists(Database::lockPath(path)));
#endif
}

void TestDatabase::fifoAtTheDatabaseIsRefused()
{
#ifndef Q_OS_UNIX
    QSKIP("no FIFOs under file names there");
#else
    // Another user's, which the user may only read: SQLite's open() of it
    // would wait for a writer for ever.
    const QString folder = TestEnv::newTempDir();
    const QString path = folder + QStringLiteral("/inv.db");
    // The ordinary user owns the folder, while the FIFO made below belongs to the user running the
    // test and is mode 0644, so the child may only read it.
    QVERIFY(ChildProcess::giveToOrdinaryUser(folder));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    // The child must report the refusal promptly; a hang would come back as "froze" after 60 s.
    QCOMPARE(QString::fromUtf8(listedByAnotherCopy(path)), QStringLiteral("无法打开数据库: Operation not supported\n"));
#endif
}

void TestDatabase::schemaFailure()
{
    // A table of ours that is a view cannot take its index.
    QVERIFY(Database::open(TestEnv::newTempDir() + QStringLiteral("/v.db"), QStringLiteral("t")));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("t"));
    // A view named invoices makes ensureSchema fail partway, showing that failure is reported with
    // its prefix.
    QVERIFY(TestDb::exec(db, QStringLiteral("CREATE VIEW invoices AS SELECT 1 AS id")));
    QString error;
    QVERIFY(!Database::ensureSchema(db, &error));
    QVERIFY2(error.startsWith(QStringLiteral("建表失败: ")), qPrintable(error));
}

void TestDatabase::openWaitsForARestore()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/inv.db");
    QProcess other;
    // The child holds the exclusive lock for 500 ms.
    other.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kRestoringArgument), Database::lockPath(path), QStringLiteral("500")});
    // Reading "restoring" guarantees the lock is held before open() is called, so open() has to
    // wait for it.
    QVERIFY(other.waitForReadyRead(30000));
    QCOMPARE(other.readLine(), QByteArray("restoring\n"));
    QString error;
    QVERIFY2(Database::open(path, QStringLiteral("t"), &error), qPrintable(error));
    const qint64 opened = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(other.waitForFinished(30000));
    // open() returned no earlier than the moment the child printed after unlocking, so it waited
    // for the release.
    QVERIFY(opened >= other.readLine().trimmed().toLongLong());
    // Open, it keeps the next restore out.
    FileLock restore;
    bool busy = false;
    // While "t" is open, its hold on the lock file makes an exclusive lock fail with busy set,
    // which is what keeps a restore out.
    QVERIFY(!restore.tryLock(Database::lockPath(path), FileLock::Exclusive, &busy, &error));
    QVERIFY(busy);
    Database::close(QStringLiteral("t"));
    // After close() the exclusive lock can be taken, so closing releases the hold.
    QVERIFY2(restore.tryLock(Database::lockPath(path), FileLock::Exclusive, &busy, &error), qPrintable(error));
    restore.unlock();

    // A restore that outlasts the wait: the start says why it cannot open.
    other.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kRestoringArgument), Database::lockPath(path), QStringLiteral("30000")});
    QVERIFY(other.waitForReadyRead(30000));
    Database::setRestoreWait(200);
    const bool opensAnyway = Database::open(path, QStringLiteral("t"), &error);
    // Set back to 30000 and the child killed before any assertion, so a failure here leaves
    // neither a short wait for later tests nor a running child.
    Database::setRestoreWait(30000);
    other.kill();
    other.waitForFinished();
    QVERIFY(!opensAnyway);
    // A timed-out wait gives the open prefix followed by a fixed message about the restore in
    // progress.
    QCOMPARE(error, QStringLiteral("无法打开数据库: 数据库正在恢复中，请稍后再试"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exactly one extra argument, the path, selects the listing role.
    if (argc == 3 && qstrcmp(argv[1], kListingArgument) == 0)
        return listing(QString::fromLocal8Bit(argv[2]));
    // The lock path and a millisecond count select the restoring role; a count that does not parse
    // becomes 0.
    if (argc == 4 && qstrcmp(argv[1], kRestoringArgument) == 0)
        return restoring(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]).toInt());
    // Without a role argument the binary runs the tests, passing argc and argv on to QTest.
    TestDatabase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_database.moc"
