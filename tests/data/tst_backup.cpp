#include "common/testfiles.h"
#include "common/databasetest.h"
#include "data/backup.h"
#include "data/invoicerepo.h"

#include "common/lowspace.h"
#include "common/privatemount.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "common/testrecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

QStringList listing(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A database file built from raw statements on a connection of its own.
bool makeDatabase(const QString& path, const QStringList& statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& sql : statements)
            ok = ok && TestDb::exec(db, sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return ok;
}

// A database of ours holding one customer with the given name.
bool makeOurs(const QString& path, const QString& customer)
{
    {
        QString error;
        if (!Database::open(path, QStringLiteral("make"), &error)
            || !Database::ensureSchema(QSqlDatabase::database(QStringLiteral("make")), &error))
            return false;
        if (!TestDb::exec(QSqlDatabase::database(QStringLiteral("make")),
                          QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('%1', 'x')").arg(customer)))
            return false;
    }
    Database::close(QStringLiteral("make"));
    return true;
}

QString customerIn(const QString& path)
{
    QString name;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(path);
        if (db.open())
            name = TestDb::scalar(db, QStringLiteral("SELECT group_concat(name) FROM customers")).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return name;
}

QSet<QString> invoiceNumbersIn(const QString& path)
{
    QSet<QString> numbers;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT invoice_no FROM invoices"))) {
            while (q.next())
                numbers << q.value(0).toString();
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return numbers;
}

QString integrityOf(const QString& path)
{
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(path);
        result = db.open() ? TestDb::scalar(db, QStringLiteral("PRAGMA integrity_check")).toString() : QString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return result;
}

const char* const kWriterArgument = "--interrupted-writer";

// Run as a child process: a save in another running copy of the program that
// writes so much that SQLite spills its uncommitted pages into the file, and
// is then killed before its COMMIT.
int interruptedWriter(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    db.setDatabaseName(path);
    if (!db.open())
        return 2;
    for (const char* sql : {"PRAGMA cache_size = 10", "BEGIN IMMEDIATE", "UPDATE customers SET name = 'Uncommitted'",
                            "CREATE TABLE filler (b BLOB)",
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                            "INSERT INTO filler SELECT randomblob(4000) FROM n"}) {
        QSqlQuery q(db);
        if (!q.exec(QLatin1String(sql)))
            return 3;
    }
    std::fputs("spilled\n", stdout);
    std::fflush(stdout);
    QThread::sleep(600);
    return 0;
}

const char* const kSaverArgument = "--saver";

// Run as a child process: another running copy of the program saving one
// invoice after another. It prints the number of every save reported as
// done and stops at the first that fails. The short pause lets the other
// saver in: without it one could starve the other past its busy timeout.
int saver(const QString& path)
{
    QString error;
    if (!Database::open(path, QStringLiteral("saver"), &error))
        return 2;
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("saver"));
    for (;;) {
        Invoice invoice = TestRecords::invoiceWithLines(1);
        invoice.issueDate = QDate(2026, 1, 5);
        invoice.dueDate = invoice.issueDate.addDays(30);
        const SaveInvoiceResult saved = InvoiceRepo::create(db, invoice);
        if (!saved.ok)
            return 0;
        std::printf("%s\n", qPrintable(saved.invoiceNo));
        std::fflush(stdout);
        QThread::msleep(2);
    }
}

const char* const kStamperArgument = "--stamper";
const int kStampRows = 1000;

// Run as a child process: another program that keeps rewriting the backup
// file, some 3 MB a commit, every row of `stamp` set to the commit's number.
// A copy torn between two commits holds more than one number. A commit
// that finds the file busy is tried again.
int stamper(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stamper"));
    db.setDatabaseName(path);
    if (!db.open())
        return 2;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA synchronous = OFF")))
        return 3;
    for (qint64 n = 1;; ++n) {
        const bool committed = q.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && q.exec(QStringLiteral("UPDATE stamp SET v = %1, pad = randomblob(3000)").arg(n))
            && q.exec(QStringLiteral("COMMIT"));
        if (!committed) {
            q.exec(QStringLiteral("ROLLBACK"));
            continue;
        }
        if (n == 2) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
}

const char* const kRestorerArgument = "--restorer";

// Run as a child process: one restore, announced before it starts.
int restorer(const QString& current, const QString& backup)
{
    std::puts("restoring");
    std::fflush(stdout);
    QString copy;
    QString error;
    const bool ok = Backup::restoreDatabase(current, backup, &copy, &error);
    std::puts(ok ? "restored" : qPrintable(error));
    return ok ? 0 : 1;
}

// Swaps two leaf pages of `table`: every row is still there, in the wrong
// order, which only a full check of the file notices.
bool swapLeafPages(const QString& path, const QString& table)
{
    QList<int> leaves;
    int pageSize = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pages"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open()
            && q.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' "
                                     "ORDER BY pageno")
                          .arg(table))) {
            while (q.next())
                leaves << q.value(0).toInt();
        }
        pageSize = TestDb::scalar(db, QStringLiteral("PRAGMA page_size")).toInt();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pages"));
    if (leaves.size() < 4 || pageSize <= 0)
        return false;
    QByteArray data = TestFiles::bytes(path);
    const qint64 a = qint64(leaves.at(1) - 1) * pageSize;
    const qint64 b = qint64(leaves.at(leaves.size() - 2) - 1) * pageSize;
    const QByteArray first = data.mid(a, pageSize);
    data.replace(a, pageSize, data.mid(b, pageSize));
    data.replace(b, pageSize, first);
    return TestFiles::write(path, data);
}

} // namespace

class TestBackup : public DatabaseTest {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void backupWritesCompleteCopy_data();
    void backupWritesCompleteCopy();
    void backupRefusals_data();
    void backupRefusals();
    void failedBackupKeepsEarlierFile();

    void restoreRefusals_data();
    void restoreRefusals();
    void restoreReplacesDatabase_data();
    void restoreReplacesDatabase();
    void restoreWithoutCurrentFile();
    void failedPlacementKeepsCurrentDatabase_data();
    void failedPlacementKeepsCurrentDatabase();
    void interruptedWriterIsNotReplayed_data();
    void interruptedWriterIsNotReplayed();
    void savesBesideTheRestoreAreKept();
    void walDatabaseInUseIsRefused();
    void backupWithCompanionsIsRestoredWhole_data();
    void backupWithCompanionsIsRestoredWhole();
    void backupWrittenDuringRestoresIsNeverTorn();
    void killDuringCopyAsideLeavesNoHalfCopy();

    void staleTemporaryFilesGo_data();
    void staleTemporaryFilesGo();
    void fullDiskLeavesNothingBehind_data();
    void fullDiskLeavesNothingBehind();
    void lastWriteOfStagedCopyIsChecked();
    void walThatCannotBeFoldedIsRefused();

private:
    QString dir; // folder of the current database
};

void TestBackup::init()
{
    DatabaseTest::init();
    dir = QFileInfo(dbPath).absolutePath();
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Current', 'x')")));
}

void TestBackup::cleanup()
{
    DatabaseTest::cleanup();
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-check")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-lock")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-read")));
}

void TestBackup::backupWritesCompleteCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << "inv-backup-20260105.db" << false;
    QTest::newRow("single quote in the path") << "it's a 'copy'.db" << false;
    QTest::newRow("replaces an earlier file") << "old.db" << true;
    // A temporary name of the full name and a suffix would not fit.
    QTest::newRow("244-byte name") << QString(241, QLatin1Char('a')) + QStringLiteral(".db") << false;
    QTest::newRow("255-byte name over an earlier file")
        << QString(252, QLatin1Char('b')) + QStringLiteral(".db") << true;
}

void TestBackup::backupWritesCompleteCopy()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    const QString target = TestEnv::newTempDir();
    const QString dest = target + QLatin1Char('/') + name;
    if (existing)
        writeFile(dest, "an earlier, unrelated file");

    QString error;
    QVERIFY2(Backup::backupDatabase(db, dest, &error), qPrintable(error));
    QCOMPARE(listing(target), QStringList({name}));
    QCOMPARE(customerIn(dest), QStringLiteral("Current"));
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO units (name) VALUES ('kg')"))); // the live one still works
}

void TestBackup::backupRefusals_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank") << "   "
                           << "备份路径为空";
    QTest::newRow("the open database") << "%1/inv.db"
                                       << "备份文件不能是正在使用的数据库文件";
    QTest::newRow("the open database, other spelling") << "%1/./sub/../inv.db"
                                                       << "备份文件不能是正在使用的数据库文件";
    QTest::newRow("the open database through a link") << "%1/link.db"
                                                      << "备份文件不能是正在使用的数据库文件";
    QTest::newRow("missing folder") << "%1/nowhere/inv-backup.db"
                                    << "备份失败: ";
}

void TestBackup::backupRefusals()
{
    QFETCH(QString, spelling);
    QFETCH(QString, message);
    QVERIFY(QDir(dir).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(dbPath, dir + QStringLiteral("/link.db")));
    const QStringList before = listing(dir);
    const QByteArray data = TestFiles::bytes(dbPath);

    QString error;
    QVERIFY(!Backup::backupDatabase(db, spelling.contains(QLatin1String("%1")) ? spelling.arg(dir) : spelling, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(listing(dir), before);
    QCOMPARE(TestFiles::bytes(dbPath), data);
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO units (name) VALUES ('kg')")));
    QCOMPARE(customerIn(dbPath), QStringLiteral("Current"));
}

void TestBackup::failedBackupKeepsEarlierFile()
{
    const QString target = TestEnv::newTempDir();
    const QString dest = target + QStringLiteral("/inv-backup.db");
    writeFile(dest, "last week's backup");
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Second', 'x')")));

    // A statement still in progress makes the copy fail.
    QSqlQuery busy(db);
    QVERIFY(busy.exec(QStringLiteral("SELECT name FROM customers")) && busy.next());
    QString error;
    QVERIFY(!Backup::backupDatabase(db, dest, &error));
    QVERIFY2(error.startsWith(QStringLiteral("备份失败: ")), qPrintable(error));
    QCOMPARE(TestFiles::bytes(dest), QByteArray("last week's backup"));
    QCOMPARE(listing(target), QStringList({"inv-backup.db"}));
}

void TestBackup::restoreRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank path") << "blank"
                                << "备份文件不存在";
    QTest::newRow("missing file") << "missing"
                                  << "备份文件不存在";
    QTest::newRow("a folder") << "folder"
                              << "备份文件不存在";
    QTest::newRow("the database itself") << "self"
                                         << "备份文件和当前数据库是同一个文件";
    QTest::newRow("the database, other spelling") << "self-spelled"
                                                  << "备份文件和当前数据库是同一个文件";
    QTest::newRow("text file") << "text"
                               << "不是本软件的备份文件: ";
    QTest::newRow("SQLite without invoices") << "foreign"
                                             << "不是本软件的备份文件: ";
    // Passes the probe, then the schema step fails: every start would fail.
    QTest::newRow("invoices is a view") << "view"
                                        << "不是本软件的备份文件: 建表失败: ";
    // Reads well and copies well, as a copy rebuilds its indexes from the
    // rows; the first problem the full check finds is named.
    QTest::newRow("an index out of step with its rows") << "index"
                                                        << "不是本软件的备份文件: row 1 missing from index ix_cust";
    QTest::newRow("rows out of order") << "order"
                                       << "不是本软件的备份文件: On tree page ";
}

void TestBackup::restoreRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString other = TestEnv::newTempDir();
    QString source = other + QStringLiteral("/backup.db");
    if (kind == QLatin1String("blank"))
        source = QStringLiteral("  ");
    else if (kind == QLatin1String("folder"))
        source = other;
    else if (kind == QLatin1String("self"))
        source = dbPath;
    else if (kind == QLatin1String("self-spelled"))
        source = dir + QStringLiteral("/../") + QFileInfo(dir).fileName() + QStringLiteral("/./inv.db");
    else if (kind == QLatin1String("text"))
        writeFile(source, "just some notes, not a database\n");
    else if (kind == QLatin1String("foreign"))
        QVERIFY(makeDatabase(source, {QStringLiteral("CREATE TABLE notes (body TEXT)")}));
    else if (kind == QLatin1String("view"))
        QVERIFY(makeDatabase(source, {QStringLiteral("CREATE VIEW invoices AS SELECT 1 AS id")}));
    if (kind == QLatin1String("index")) {
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        QVERIFY(makeDatabase(source,
                             {QStringLiteral("CREATE INDEX ix_cust ON customers (name)"),
                              QStringLiteral("PRAGMA writable_schema = ON"),
                              QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_cust ON "
                                             "customers (code)' WHERE name = 'ix_cust'")}));
        QCOMPARE(integrityOf(source), QStringLiteral("row 1 missing from index ix_cust"));
    } else if (kind == QLatin1String("order")) {
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        QVERIFY(makeDatabase(source,
                             {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                              QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                             "WHERE i < 200) INSERT INTO filler SELECT randomblob(1000) FROM n")}));
        QVERIFY(swapLeafPages(source, QStringLiteral("filler")));
        QVERIFY2(integrityOf(source).contains(QStringLiteral("out of order")), qPrintable(integrityOf(source)));
    }

    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = TestFiles::bytes(dbPath);
    const QByteArray backup = TestFiles::bytes(source);
    const QStringList before = listing(dir);
    const QStringList otherBefore = listing(other);

    QString copy = QStringLiteral("stale");
    QString error;
    QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(copy.isEmpty());
    QCOMPARE(TestFiles::bytes(dbPath), current);
    QCOMPARE(TestFiles::bytes(source), backup);
    QCOMPARE(listing(dir), before); // no copy of the current file, no scratch file
    QCOMPARE(listing(other), otherBefore);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-check")));
}

void TestBackup::restoreReplacesDatabase_data()
{
    QTest::addColumn<bool>("oldSchema");
    QTest::newRow("backup of today's schema") << false;
    // Accepted: the schema step after the restore brings it up to date.
    QTest::newRow("backup of an older schema") << true;
}

void TestBackup::restoreReplacesDatabase()
{
    QFETCH(bool, oldSchema);
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    if (oldSchema) {
        QVERIFY(makeDatabase(source,
                             {QStringLiteral("CREATE TABLE invoices (id INTEGER PRIMARY KEY, invoice_no TEXT "
                                             "NOT NULL UNIQUE, buyer_name TEXT NOT NULL, issue_date TEXT NOT "
                                             "NULL, created_at TEXT NOT NULL)"),
                              QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"),
                              QStringLiteral("INSERT INTO customers (name) VALUES ('Restored')")}));
    } else {
        QVERIFY(makeOurs(dir + QStringLiteral("/elsewhere.db"), QStringLiteral("Restored")));
        QVERIFY(QFile::rename(dir + QStringLiteral("/elsewhere.db"), source));
    }
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray former = TestFiles::bytes(dbPath);
    const QByteArray backup = TestFiles::bytes(source);
    const QStringList before = listing(dir);

    QString copy;
    QString error;
    QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    const QRegularExpression name(QRegularExpression::escape(dbPath)
                                  + QStringLiteral("\\.before-restore-\\d{8}-\\d{6}-\\d{3}$"));
    QVERIFY2(name.match(copy).hasMatch(), qPrintable(copy));
    QCOMPARE(TestFiles::bytes(copy), former);
    QCOMPARE(TestFiles::bytes(dbPath), backup);
    QCOMPARE(TestFiles::bytes(source), backup);
    QCOMPARE(listing(dir), QStringList(before) << QFileInfo(copy).fileName());
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
}

void TestBackup::restoreWithoutCurrentFile()
{
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    const QString fresh = TestEnv::newTempDir();
    const QString target = fresh + QStringLiteral("/inv.db");

    QString copy = QStringLiteral("stale");
    QString error;
    QVERIFY2(Backup::restoreDatabase(target, source, &copy, &error), qPrintable(error));
    QVERIFY(copy.isEmpty());
    QCOMPARE(TestFiles::bytes(target), TestFiles::bytes(source));
    QCOMPARE(listing(fresh), QStringList({"inv.db"}));
}

void TestBackup::failedPlacementKeepsCurrentDatabase_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("copied");
    // A backup with much free space: the current file fits under the limit,
    // the copy of the backup beside it does not.
    QTest::newRow("no room for the backup") << "size limit"
                                            << "复制备份文件失败: " << false;
    // As on Windows while another program has the file open.
    QTest::newRow("current file cannot be replaced")
        << "mount"
        << "无法替换当前数据库文件，请先关闭正在使用它的程序\n恢复前的数据副本：" << true;
}

void TestBackup::failedPlacementKeepsCurrentDatabase()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, message);
    QFETCH(bool, copied);
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit or a mount");
#else
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    QVERIFY(makeDatabase(source,
                         {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                          QStringLiteral("INSERT INTO filler VALUES (zeroblob(3000000))"),
                          QStringLiteral("DROP TABLE filler")}));
    QVERIFY(QFileInfo(source).size() > 2000000);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = TestFiles::bytes(dbPath);
    QVERIFY(current.size() < 500000);
    const QStringList before = listing(dir);

    QString copy = QStringLiteral("stale");
    QString error;
    bool ok = true;
    if (obstacle == QLatin1String("size limit")) {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        limited.rlim_cur = 1000000;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        ok = Backup::restoreDatabase(dbPath, source, &copy, &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    } else {
        if (!PrivateMount::bind(dbPath, false))
            QSKIP("this process may not mount");
        ok = Backup::restoreDatabase(dbPath, source, &copy, &error);
        PrivateMount::unbind(dbPath);
    }

    QVERIFY(!ok);
    QVERIFY(copy.isEmpty());
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // The former data is where the program looks for it. Of the attempt only
    // the copy of the current file stays, once it was written, named in the
    // message so that the user can find it.
    QCOMPARE(TestFiles::bytes(dbPath), current);
    QStringList added = listing(dir);
    for (const QString& entry : before)
        added.removeOne(entry);
    if (!copied) {
        QCOMPARE(added, QStringList());
        return;
    }
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().startsWith(QStringLiteral("inv.db.before-restore-")), qPrintable(added.first()));
    QCOMPARE(error, message + dir + QLatin1Char('/') + added.first());
    QCOMPARE(TestFiles::bytes(dir + QLatin1Char('/') + added.first()), current);
#endif
}

void TestBackup::interruptedWriterIsNotReplayed_data()
{
    QTest::addColumn<bool>("killedFirst");
    // Its journal is hot: SQLite would play it onto whatever file is there.
    QTest::newRow("writer killed before the restore") << true;
    // Still holding its lock: the restore waits for it, gives up and changes
    // nothing; once the writer is gone it goes ahead.
    QTest::newRow("writer still running at the restore") << false;
}

void TestBackup::interruptedWriterIsNotReplayed()
{
    QFETCH(bool, killedFirst);
#ifndef Q_OS_UNIX
    QSKIP("needs SIGKILL");
#endif
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QLatin1String(kWriterArgument), dbPath});
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readAllStandardOutput(), QByteArray("spilled\n"));
    QVERIFY(QFileInfo(dbPath + QStringLiteral("-journal")).size() > 0);
    const auto kill = [&writer] {
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    };
    QString copy;
    QString error;
    if (!killedFirst) {
        const QStringList before = listing(dir);
        const QByteArray current = TestFiles::bytes(dbPath);
        QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
        QCOMPARE(error, QStringLiteral("无法替换当前数据库文件，请先关闭正在使用它的程序"));
        QVERIFY(copy.isEmpty());
        QCOMPARE(listing(dir), before);
        QCOMPARE(TestFiles::bytes(dbPath), current);
    }
    kill();

    QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));

    const QStringList left = listing(dir);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QVERIFY2(!left.contains(QStringLiteral("inv.db") + QLatin1String(suffix)), qPrintable(left.join(' ')));
    QCOMPARE(integrityOf(dbPath), QStringLiteral("ok"));
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
    // The copy holds what was committed before the crash, not the save.
    QCOMPARE(customerIn(copy), QStringLiteral("Current"));
    QCOMPARE(integrityOf(copy), QStringLiteral("ok"));
}

void TestBackup::savesBesideTheRestoreAreKept()
{
#ifndef Q_OS_UNIX
    QSKIP("there a file that other programs have open cannot be replaced");
#endif
    // On the small memory disk where there is one: no save waits for a disk
    // there, so the saves come thick and fast.
    const QString current = LowSpace::folder() + QStringLiteral("/inv.db");
    QVERIFY(makeOurs(current, QStringLiteral("Current")));
    // A megabyte, so that copying the files takes a while.
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    QVERIFY(makeDatabase(source,
                         {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                          QStringLiteral("INSERT INTO filler VALUES (randomblob(1000000))")}));

    for (int round = 1; round <= 5; ++round) {
        QProcess savers[2];
        QList<QByteArray> printed(2);
        for (QProcess& saver : savers)
            saver.start(QCoreApplication::applicationFilePath(), {QLatin1String(kSaverArgument), current});
        // Both are saving when the restore starts.
        for (int i = 0; i < 2; ++i) {
            while (printed[i].count('\n') < 3) {
                QVERIFY2(savers[i].waitForReadyRead(30000), qPrintable(savers[i].readAllStandardError()));
                printed[i] += savers[i].readAllStandardOutput();
            }
        }

        QString copy;
        QString error;
        QVERIFY2(Backup::restoreDatabase(current, source, &copy, &error), qPrintable(error));

        // Their next save fails: the file they have open was replaced.
        QSet<QString> claimed;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(savers[i].waitForFinished(30000));
            QCOMPARE(savers[i].exitCode(), 0);
            printed[i] += savers[i].readAllStandardOutput();
            for (const QByteArray& line : printed[i].split('\n')) {
                if (!line.isEmpty())
                    claimed << QString::fromLatin1(line);
            }
        }
        const QSet<QString> kept = invoiceNumbersIn(copy) + invoiceNumbersIn(current);
        const QStringList lost = QStringList((claimed - kept).values());
        QVERIFY2(
            lost.isEmpty(),
            qPrintable(
                QStringLiteral("round %1, saves lost: %2").arg(QString::number(round), lost.join(QLatin1Char(' ')))));
        QCOMPARE(integrityOf(copy), QStringLiteral("ok"));
        QCOMPARE(customerIn(current), QStringLiteral("Restored"));
        QVERIFY(QFile::remove(copy)); // room for the next round
    }
}

void TestBackup::walDatabaseInUseIsRefused()
{
    // Another program switched the file to WAL mode and still has it open:
    // it could write on into the WAL after the copy.
    QVERIFY(TestDb::exec(db, QStringLiteral("PRAGMA journal_mode = WAL")));
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Second', 'x')")));
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    const QStringList before = listing(dir);
    QVERIFY(before.contains(QStringLiteral("inv.db-wal")));

    QString copy;
    QString error;
    QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
    QCOMPARE(error, QStringLiteral("无法替换当前数据库文件，请先关闭正在使用它的程序"));
    QCOMPARE(listing(dir), before);
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT group_concat(name) FROM customers")).toString(),
             QStringLiteral("Current,Second"));

    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));
    QCOMPARE(listing(dir), QStringList({"inv.db", QFileInfo(copy).fileName()}));
    QCOMPARE(customerIn(copy), QStringLiteral("Current,Second"));
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
}

void TestBackup::backupWithCompanionsIsRestoredWhole_data()
{
    QTest::addColumn<QString>("kind");
    // Left by a crashed writer of a copy elsewhere.
    QTest::newRow("its last change in the WAL") << "wal";
    // Without its WAL the file is not even a backup.
    QTest::newRow("its tables in the WAL") << "wal tables";
    // SQLite reads it only after rolling the journal back, which a reader
    // may not do: the restore copies both and rolls back the copy.
    QTest::newRow("a hot journal of a killed writer") << "journal";
    // Its write lock outlasts the wait: refused, and nothing changes. Once
    // it was killed, as above.
    QTest::newRow("a writer in the middle of its commit") << "writing";
}

void TestBackup::backupWithCompanionsIsRestoredWhole()
{
    QFETCH(QString, kind);
    const QString folder = TestEnv::newTempDir();
    const QString source = folder + QStringLiteral("/inv-backup.db");
    const QString live = folder + QStringLiteral("/live.db");
    const bool journal = kind == QLatin1String("journal") || kind == QLatin1String("writing");
    const QString companion = source + (journal ? "-journal" : "-wal");
    if (journal) {
#ifndef Q_OS_UNIX
        QSKIP("needs SIGKILL");
#endif
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {QLatin1String(kWriterArgument), source});
        QVERIFY(writer.waitForReadyRead(30000));
        QCOMPARE(writer.readAllStandardOutput(), QByteArray("spilled\n"));
        if (kind == QLatin1String("writing")) {
            db = QSqlDatabase();
            Database::close(QStringLiteral("t"));
            const QByteArray current = TestFiles::bytes(dbPath);
            const QStringList before = listing(dir);
            const QStringList beside = listing(folder);
            QString copy;
            QString error;
            QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
            QCOMPARE(error, QStringLiteral("备份文件正被其他程序写入，请稍后再试"));
            QVERIFY(copy.isEmpty());
            QCOMPARE(TestFiles::bytes(dbPath), current);
            QCOMPARE(listing(dir), before);
            QCOMPARE(listing(folder), beside);
        }
        writer.kill();
        QVERIFY(writer.waitForFinished(30000));
    } else {
        const bool tablesInWal = kind == QLatin1String("wal tables");
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
        writer.setDatabaseName(live);
        QString error;
        QVERIFY(writer.open());
        const auto ours = [&](const QString& customer) {
            return Database::ensureSchema(writer, &error)
                && TestDb::exec(
                       writer,
                       QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('%1', 'x')").arg(customer));
        };
        if (!tablesInWal)
            QVERIFY(ours(QStringLiteral("Before")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        if (tablesInWal)
            QVERIFY(ours(QStringLiteral("Restored")));
        else
            QVERIFY(TestDb::exec(writer, QStringLiteral("UPDATE customers SET name = 'Restored'")));
        // The files as the crash left them.
        QVERIFY(QFile::copy(live, source));
        QVERIFY(QFile::copy(live + QStringLiteral("-wal"), companion));
        writer.close();
        writer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    }
    const QByteArray backup = TestFiles::bytes(source);
    const QByteArray companionBytes = TestFiles::bytes(companion);
    QVERIFY(!companionBytes.isEmpty());
    const QStringList beside = listing(folder);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    QString copy;
    QString error;
    QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));
    QCOMPARE(listing(dir), QStringList({"inv.db", QFileInfo(copy).fileName()}));
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
    QCOMPARE(integrityOf(dbPath), QStringLiteral("ok"));
    // The backup is only read: no -shm or -wal of a reader appears beside it.
    QCOMPARE(TestFiles::bytes(source), backup);
    QCOMPARE(TestFiles::bytes(companion), companionBytes);
    QCOMPARE(listing(folder), beside);
}

void TestBackup::backupWrittenDuringRestoresIsNeverTorn()
{
    // 3 MB rewritten by each commit and 24 MB that stay, so that the writer
    // commits several times while a restore copies the file.
    const QString folder = TestEnv::newTempDir();
    const QString source = folder + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    QVERIFY(makeDatabase(source,
                         {QStringLiteral("CREATE TABLE stamp (id INTEGER PRIMARY KEY, v INTEGER, pad BLOB)"),
                          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                         "WHERE i < %1) INSERT INTO stamp SELECT i, 0, randomblob(3000) FROM n")
                              .arg(kStampRows),
                          QStringLiteral("CREATE TABLE filler (b BLOB)"),
                          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                         "WHERE i < 24) INSERT INTO filler SELECT randomblob(1000000) FROM n")}));
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QLatin1String(kStamperArgument), source});
    QVERIFY2(writer.waitForReadyRead(30000), qPrintable(writer.readAllStandardError()));
    QCOMPARE(writer.readAllStandardOutput(), QByteArray("writing\n"));

    int restored = 0;
    int busy = 0;
    QStringList faults;
    for (int round = 1; round <= 30; ++round) {
        const QByteArray current = TestFiles::bytes(dbPath);
        QString copy;
        QString error;
        if (Backup::restoreDatabase(dbPath, source, &copy, &error)) {
            ++restored;
            QString state = integrityOf(dbPath);
            if (state == QLatin1String("ok")) {
                QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
                check.setDatabaseName(dbPath);
                state = check.open() ? TestDb::scalar(check,
                                                      QStringLiteral("SELECT COUNT(DISTINCT v) || ' values, ' "
                                                                     "|| COUNT(*) || ' rows' FROM stamp"))
                                           .toString()
                                     : check.lastError().text();
                check.close();
                check = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("read"));
            }
            if (state != QStringLiteral("1 values, %1 rows").arg(kStampRows))
                faults << QStringLiteral("round %1 put in place: %2").arg(round).arg(state);
            QFile::remove(copy);
        } else if (error == QStringLiteral("备份文件正被其他程序写入，请稍后再试")) {
            ++busy;
            if (TestFiles::bytes(dbPath) != current)
                faults << QStringLiteral("round %1 refused and changed the current file").arg(round);
        } else {
            faults << QStringLiteral("round %1 refused: %2").arg(round).arg(error);
        }
    }
    const QStringList beside = listing(folder);
    writer.kill();
    QVERIFY(writer.waitForFinished(30000));

    qInfo().noquote()
        << QStringLiteral("%1 restored, %2 refused as busy, %3 faults").arg(restored).arg(busy).arg(faults.size());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QVERIFY2(restored > 0, "every restore was refused: the test saw nothing");
    // The writer's journal comes and goes; a reader leaves nothing there.
    QVERIFY2(QSet<QString>(beside.cbegin(), beside.cend())
                 .subtract({QStringLiteral("inv-backup.db"), QStringLiteral("inv-backup.db-journal")})
                 .isEmpty(),
             qPrintable(beside.join(QLatin1Char(' '))));
}

void TestBackup::killDuringCopyAsideLeavesNoHalfCopy()
{
#ifndef Q_OS_UNIX
    QSKIP("needs SIGKILL");
#else
    // 48 MB, so that copying the current file aside takes a while.
    const QString folder = TestEnv::newTempDir();
    const QString current = folder + QStringLiteral("/inv.db");
    const QString pristine = TestEnv::newTempDir() + QStringLiteral("/former.db");
    QVERIFY(makeOurs(pristine, QStringLiteral("Current")));
    QVERIFY(makeDatabase(pristine,
                         {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                         "WHERE i < 48) INSERT INTO filler SELECT randomblob(1000000) FROM n")}));
    const QByteArray former = TestFiles::bytes(pristine);
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    const QByteArray backup = TestFiles::bytes(source);
    const auto copiesAside = [&] {
        return QDir(folder).entryList({QStringLiteral("inv.db.before-restore-*")}, QDir::Files | QDir::Hidden);
    };

    // A whole restore first: the kills fall anywhere within its length.
    QVERIFY(QFile::copy(pristine, current));
    qint64 length = 0;
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kRestorerArgument), current, source});
        QVERIFY(child.waitForReadyRead(30000));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(child.waitForFinished(60000));
        length = timer.elapsed();
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }

    int whole = 0;
    int half = 0;
    int duringCopy = 0; // kills that left the unfinished copy aside
    int leftovers = 0;
    for (int round = 1; round <= 12; ++round) {
        for (const QString& name : copiesAside())
            QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
        if (TestFiles::bytes(current) != former) {
            QVERIFY(QFile::remove(current));
            QVERIFY(QFile::copy(pristine, current));
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kRestorerArgument), current, source});
        QVERIFY(child.waitForReadyRead(30000));
        QThread::msleep(QRandomGenerator::global()->bounded(quint32(length + 1)));
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        const QByteArray now = TestFiles::bytes(current);
        QVERIFY2(now == former || now == backup, "the current file is neither the former one nor the backup");
        for (const QString& name : copiesAside()) {
            if (TestFiles::bytes(folder + QLatin1Char('/') + name) == former)
                ++whole;
            else
                ++half;
        }
        leftovers += int(listing(folder).size() - 1 - copiesAside().size());
        duringCopy += int(QDir(folder).entryList({QStringLiteral("inv.db.before-restore.*")}, QDir::Files).size());
    }
    qInfo().noquote() << QStringLiteral("restore of %1 ms killed 12 times: %2 whole copies aside, %3 half ones, "
                                        "%4 temporary files left (%5 of the copy aside)")
                             .arg(length)
                             .arg(whole)
                             .arg(half)
                             .arg(leftovers)
                             .arg(duringCopy);
    QCOMPARE(half, 0);

    // The next restore takes away what the killed ones left.
    for (const QString& name : copiesAside())
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
    if (TestFiles::bytes(current) != former) {
        QVERIFY(QFile::remove(current));
        QVERIFY(QFile::copy(pristine, current));
    }
    QString copy;
    QString error;
    QVERIFY2(Backup::restoreDatabase(current, source, &copy, &error), qPrintable(error));
    QCOMPARE(listing(folder), QStringList({"inv.db", QFileInfo(copy).fileName()}));
    QVERIFY(TestFiles::bytes(copy) == former);
#endif
}

void TestBackup::staleTemporaryFilesGo_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("target"); // of a backup
    QTest::addColumn<QStringList>("stale");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("backup to inv-backup.db")
        << false << "inv-backup.db"
        << QStringList(
               {"inv-backup.db.AbCdEf.tmp", "inv-backup.db.AbCdEf.tmp-journal", "inv-backup.db.QwErTy.tmp-journal"})
        << QStringList({"inv-backup.db.AbCdE.tmp", "inv-backup.db.AbCdEf.tmp.bak", "inv-backup.db.Ab1dEf.tmp",
                        "other.db.AbCdEf.tmp", "inv-backup.db.restore-check.AbCdEf.tmp"});
    // The temporary name is cut short to fit with its journal, and found
    // again as such.
    const QString longName = QString(252, QLatin1Char('c')) + QStringLiteral(".db");
    const QString cut = longName.left(236);
    QTest::newRow("backup to a 255-byte name")
        << false << longName << QStringList({cut + ".AbCdEf.tmp", cut + ".AbCdEf.tmp-journal"})
        << QStringList({cut + ".AbCdE.tmp", longName.left(235) + ".AbCdEf.tmp", longName.left(244) + ".AbCdEf.tmp",
                        cut + ".AbCdEf.tmp-wal"});
    // Copies aside of earlier restores are the user's, however they look.
    QTest::newRow("restore of inv.db")
        << true << ""
        << QStringList({"inv.db.restore-check.AbCdEf.tmp", "inv.db.restore-check.AbCdEf.tmp-journal",
                        "inv.db.restore.QwErTy.tmp", "inv.db.restore.QwErTy.tmp-wal", "inv.db.restore.QwErTy.tmp-shm",
                        "inv.db.restore.AsDfGh.tmp-journal", "inv.db.before-restore.ZxCvBn.tmp"})
        << QStringList({"inv.db.restore-check.AbCdEfG.tmp", "inv.db.restore-check.AbCdEf.tmp-wal",
                        "other.db.restore-check.AbCdEf.tmp", "inv.db.AbCdEf.tmp", "inv.db.restore.QwErTy.tmp.wal",
                        "other.db.restore.QwErTy.tmp", "inv.db.before-restore-20260105-101010-123",
                        "inv.db.before-restore.ZxCvBn.tmp-journal", "inv.db.before-restore-ZxCvBn.tmp"});
}

void TestBackup::staleTemporaryFilesGo()
{
    QFETCH(bool, restore);
    QFETCH(QString, target);
    QFETCH(QStringList, stale);
    QFETCH(QStringList, kept);
    const QString folder = restore ? dir : TestEnv::newTempDir();
    for (const QString& name : stale + kept)
        writeFile(folder + QLatin1Char('/') + name, "left by a run that was killed");

    QString error;
    if (restore) {
        const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        db = QSqlDatabase();
        Database::close(QStringLiteral("t"));
        QString copy;
        QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));
        kept << QStringLiteral("inv.db") << QFileInfo(copy).fileName();
    } else {
        QVERIFY2(Backup::backupDatabase(db, folder + QLatin1Char('/') + target, &error), qPrintable(error));
        kept << target;
    }
    kept.sort();
    QCOMPARE(listing(folder), kept);
}

void TestBackup::fullDiskLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");
    QTest::newRow("backup") << "backup"
                            << "备份失败: ";
    // The backup itself is fine: only its scratch copy finds no room.
    QTest::newRow("check copy of a restore") << "check"
                                             << "复制备份文件失败: ";
    QTest::newRow("copy of the current file") << "aside"
                                              << "无法备份当前数据库，已取消恢复: ";
}

void TestBackup::fullDiskLeavesNothingBehind()
{
    QFETCH(QString, step);
    QFETCH(QString, message);
    if (!LowSpace::available())
        QSKIP("cannot run out of room here");
    const QStringList filler = {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                                QStringLiteral("INSERT INTO filler VALUES (randomblob(400000))")};
    const QString disk = LowSpace::folder();
    const QString current = disk + QStringLiteral("/inv.db");
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QString error;
    bool ok = true;
    if (step == QLatin1String("backup")) {
        for (const QString& sql : filler)
            QVERIFY(TestDb::exec(db, sql));
        LowSpace::withRoom(100000, [&] { ok = Backup::backupDatabase(db, current, &error); });
    } else {
        // The big file does not fit in the room, the small one does.
        QVERIFY(makeOurs(current, QStringLiteral("Current")));
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        QVERIFY(makeDatabase(step == QLatin1String("check") ? source : current, filler));
        db = QSqlDatabase();
        Database::close(QStringLiteral("t"));
        const qint64 room = QFileInfo(step == QLatin1String("check") ? current : source).size() + 100000;
        const QByteArray before = TestFiles::bytes(current);
        const QStringList listed = listing(disk);
        QString copy;
        LowSpace::withRoom(room, [&] { ok = Backup::restoreDatabase(current, source, &copy, &error); });
        QVERIFY(copy.isEmpty());
        QCOMPARE(TestFiles::bytes(current), before);
        QCOMPARE(listing(disk), listed);
    }
    QVERIFY(!ok);
    qInfo().noquote() << (LowSpace::realDisk() ? "full disk:" : "file size limit:") << error;
    QVERIFY2(error.startsWith(message) && error.size() > message.size(), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("无法读取备份文件")), qPrintable(error));
    if (step == QLatin1String("backup"))
        QCOMPARE(listing(disk), QStringList());
}

// The copy of the backup is written in 1 MiB pieces; a last piece smaller
// than the file buffer is written only when the copy is committed.
void TestBackup::lastWriteOfStagedCopyIsChecked()
{
    if (!LowSpace::available())
        QSKIP("cannot run out of room here");
    const QString current = LowSpace::folder() + QStringLiteral("/inv.db");
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(current, QStringLiteral("Current")));
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    {
        // 1 MiB and two pages: the last 8 KiB sit in the buffer.
        QSqlDatabase big = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("big"));
        big.setDatabaseName(source);
        QVERIFY(big.open());
        QVERIFY(TestDb::exec(big, QStringLiteral("CREATE TABLE filler (b BLOB)")));
        QSqlQuery q(big);
        QVERIFY(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
        const qint64 pages = (1 << 20) / q.value(0).toLongLong() + 2;
        for (int i = 0; i < 2000; ++i) {
            QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
            if (q.value(0).toLongLong() >= pages)
                break;
            QVERIFY(TestDb::exec(big, QStringLiteral("INSERT INTO filler VALUES (randomblob(500))")));
        }
        QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
        QCOMPARE(q.value(0).toLongLong(), pages);
        q.finish();
        big.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("big"));
    const qint64 size = QFileInfo(source).size();
    QVERIFY(size % (1 << 20) < 16 * 1024);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    const QByteArray before = TestFiles::bytes(current);
    QString copy;
    QString error;
    bool ok = true;
    LowSpace::withRoom(size - 4096, [&] { ok = Backup::restoreDatabase(current, source, &copy, &error); });
    QVERIFY2(!ok, "a truncated copy of the backup was put in place");
    QVERIFY2(error.startsWith(QStringLiteral("复制备份文件失败: ")), qPrintable(error));
    QCOMPARE(TestFiles::bytes(current), before);
}

// A backup whose last commits are only in its WAL, and a disk with room for
// the copies of both files but not for folding the WAL into the copy: the
// file alone is an older state, which must not be restored as the backup.
void TestBackup::walThatCannotBeFoldedIsRefused()
{
    if (!LowSpace::available() || !LowSpace::realDisk())
        QSKIP("needs a small disk that really fills");
    const QString folder = TestEnv::newTempDir();
    const QString source = folder + QStringLiteral("/inv-backup.db");
    const QString live = folder + QStringLiteral("/live.db");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
        writer.setDatabaseName(live);
        QString error;
        QVERIFY(writer.open());
        QVERIFY(Database::ensureSchema(writer, &error));
        QVERIFY(TestDb::exec(writer, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Before', 'x')")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("UPDATE customers SET name = 'Restored'")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("CREATE TABLE filler (b BLOB)")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("INSERT INTO filler VALUES (randomblob(2000000))")));
        QVERIFY(QFile::copy(live, source));
        QVERIFY(QFile::copy(live + QStringLiteral("-wal"), source + QStringLiteral("-wal")));
        writer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    const qint64 main = QFileInfo(source).size();
    const qint64 wal = QFileInfo(source + QStringLiteral("-wal")).size();
    QVERIFY(wal > 2000000 && main < 500000);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    const QString disk = LowSpace::folder();
    const QString current = disk + QStringLiteral("/inv.db");
    QVERIFY(makeOurs(current, QStringLiteral("Current")));
    const QByteArray before = TestFiles::bytes(current);
    const QStringList listed = listing(disk);
    QString copy;
    QString error;
    bool ok = true;
    LowSpace::withRoom(main + wal + 200000,
                       [&] { ok = Backup::restoreDatabase(current, source, &copy, &error); });
    QVERIFY2(!ok, qPrintable(QStringLiteral("restored: ") + customerIn(current)));
    QVERIFY2(error.startsWith(QStringLiteral("复制备份文件失败")), qPrintable(error));
    QCOMPARE(TestFiles::bytes(current), before);
    QCOMPARE(listing(disk), listed);

    // With room, the same backup is restored with its WAL.
    QVERIFY2(Backup::restoreDatabase(current, source, &copy, &error), qPrintable(error));
    QCOMPARE(customerIn(current), QStringLiteral("Restored"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kWriterArgument) == 0)
        return interruptedWriter(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], kSaverArgument) == 0)
        return saver(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], kStamperArgument) == 0)
        return stamper(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && qstrcmp(argv[1], kRestorerArgument) == 0)
        return restorer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestBackup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backup.moc"
