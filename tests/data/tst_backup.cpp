/*
 * Tests Backup::backupDatabase, which copies the open database to a chosen path, and
 * Backup::restoreDatabase, which puts a backup in place of the current database file and sets the
 * former file aside. Each slot starts from the fixture's open database holding one customer,
 * Current. It builds backup files with raw SQL or the program's own schema, then checks the
 * returned error text, the bytes of each file and what every folder holds afterwards. For
 * concurrency cases the test binary restarts itself with a mode argument that main dispatches on,
 * so savers, crashed writers, in-place rewriters and competing restores run as separate processes
 * on the same files. The helpers reuse fixed connection names ("make", "read", "pages") and remove
 * them before returning, so they must not be nested.
 */
#include "common/testfiles.h"
#include "common/childprocess.h"
#include "common/databasetest.h"
#include "data/backup.h"
#include "data/invoicerepo.h"

#include "common/lowspace.h"
#include "common/privatemount.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "common/testrecords.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Writes the bytes in one call and records a test failure if the file will not open or fewer bytes
// land. QVERIFY and QCOMPARE return only from this void helper, so the caller carries on after a
// failure.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// What a step left in the folder. The lock file that every open connection
// of the program shares stays beside a database and is not counted.
QStringList listing(const QString& dir)
{
    // Hidden is included so that dot-named temporary or journal files are counted too. Sorting by
    // name lets two listings taken before and after a step be compared as plain lists.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    names.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".db.lock")); });
    return names;
}

// A database file built from raw statements on a connection of its own.
bool makeDatabase(const QString& path, const QStringList& statements)
{
    bool ok = true;
    {
        // The connection is named "make", the same name makeOurs gives Database::open, so the two
        // must never be open at once. The handle lives only inside this scope, because Qt removes
        // a connection only once no QSqlDatabase copy of it is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& sql : statements)
            ok = ok && TestDb::exec(db, sql);
        db.close();
    }
    // Called after the inner scope has ended, so that no handle to "make" is still alive when it
    // is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return ok;
}

// A database of ours holding one customer with the given name.
bool makeOurs(const QString& path, const QString& customer)
{
    {
        QString error;
        // The program's own open and schema step, so the file has the tables the program makes and
        // is accepted by a restore as one of its backups.
        if (!Database::open(path, QStringLiteral("make"), &error)
            || !Database::ensureSchema(QSqlDatabase::database(QStringLiteral("make")), &error))
            return false;
        // The name is pasted into the SQL between single quotes without escaping, so callers pass
        // plain words.
        if (!TestDb::exec(QSqlDatabase::database(QStringLiteral("make")),
                          QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('%1', 'x')").arg(customer)))
            return false;
    }
    // Reached only on success, after the scope has dropped the handle that Database::database
    // returned.
    Database::close(QStringLiteral("make"));
    return true;
}

// Returns every customer name joined by commas in the order SQLite yields them, for example
// "Current,Second" after a second insert. The result is empty when the file does not open, and
// also when there are no customers, because group_concat then gives NULL.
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

// Collects every invoice number into a set. A file that does not open, or that has no invoices
// table, gives an empty set because the exec fails.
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
        // The query is released before close, so that no active statement holds the connection
        // when it is closed and then removed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return numbers;
}

// Runs SQLite's integrity check and returns its text: "ok" for a sound file, otherwise the problem
// it reports, such as a row missing from an index. It returns an empty string when the file does
// not open.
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

// The invoice numbers that savers printed, one a line.
QSet<QString> numbersPrinted(const QByteArray& printed)
{
    // Splitting on newline leaves an empty last piece. Other output, such as the error text of a
    // refresher, does not start with INV- and is skipped.
    QSet<QString> numbers;
    for (const QByteArray& line : printed.split('\n')) {
        if (line.startsWith("INV-"))
            numbers << QString::fromLatin1(line);
    }
    return numbers;
}

// What a refused restore leaves beside copies that saved on: every save
// they reported in the current file, which is whole and still the one it
// was, and no copy aside. Empty, or what is wrong.
QString faultAfterRefusal(const QSet<QString>& claimed, const QString& current)
{
    // Set difference: the numbers some process printed as saved but the file does not hold. An
    // empty claim set passes this check trivially.
    const QSet<QString> lost = claimed - invoiceNumbersIn(current);
    if (!lost.isEmpty())
        return QStringLiteral("saves lost: ") + QStringList(lost.values()).join(QLatin1Char(' '));
    // The integrity check must pass, so that a rollback or a replay onto the wrong file shows up
    // even when every number is present.
    if (integrityOf(current) != QLatin1String("ok"))
        return QStringLiteral("the file is damaged");
    // A prefix test: group_concat lists Current first in these files and may list further
    // customers after it.
    if (!customerIn(current).startsWith(QStringLiteral("Current")))
        return QStringLiteral("the file was replaced");
    // Any file matching *before-restore* in the current file's folder counts. Callers therefore
    // use this only in a folder where no earlier restore ran.
    if (!QFileInfo(current).dir().entryList({QStringLiteral("*before-restore*")}, QDir::Files | QDir::Hidden).isEmpty())
        return QStringLiteral("a copy aside was made");
    return QString();
}

// Restores `source` over `current` round after round while another program
// writes the backup. Each round either puts in place a file that `judge`
// finds right (it returns the fault, or nothing), or is refused as busy and
// leaves the current file as it was.
struct Rounds {
    // Restored: the restore returned true. Busy: it was refused with the message that the backup
    // is being written by another program. Failed: any other refusal, which is also recorded as a
    // fault.
    enum Outcome { Restored, Busy, Failed };

    // Tallies over all rounds. faults gathers one line per round that broke a rule, and stays
    // empty on a clean run.
    int restored = 0;
    int busy = 0;
    QStringList faults;

    // Snapshots the current file first, so that a busy refusal can be checked to leave it byte for
    // byte. judge runs only after a successful restore and returns a fault text, or an empty
    // string for a good file.
    Outcome round(int n, const QString& current, const QString& source, const std::function<QString()>& judge)
    {
        const QByteArray before = TestFiles::bytes(current);
        QString copy;
        QString error;
        if (Backup::restoreDatabase(current, source, &copy, &error)) {
            ++restored;
            const QString fault = judge();
            if (!fault.isEmpty())
                faults << QStringLiteral("round %1 put in place: %2").arg(n).arg(fault);
            // Removing the copy aside each round keeps the folder from filling up. For a restore
            // that set nothing aside, copy is empty and the remove simply fails.
            QFile::remove(copy);
            return Restored;
        }
        // Matches the exact busy message only. Any other refusal text, including the one for a
        // database in use, falls through to Failed.
        if (error == QStringLiteral("备份文件正被其他程序写入，请稍后再试")) {
            ++busy;
            // A busy refusal must leave the current file as it was. A change, even with the
            // restore returning false, becomes a fault.
            if (TestFiles::bytes(current) != before)
                faults << QStringLiteral("round %1 refused and changed the current file").arg(n);
            return Busy;
        }
        faults << QStringLiteral("round %1 refused: %2").arg(n).arg(error);
        return Failed;
    }

    // Plays rounds 1 to `rounds` in order. When pauseMs is positive it sleeps a random 0 to
    // pauseMs - 1 ms between rounds, then logs the tally. Callers check faults and restored
    // themselves.
    void run(const QString& current, const QString& source, int rounds, int pauseMs,
             const std::function<QString()>& judge)
    {
        for (int n = 1; n <= rounds; ++n) {
            round(n, current, source, judge);
            if (pauseMs > 0)
                QThread::msleep(QRandomGenerator::global()->bounded(quint32(pauseMs)));
        }
        report();
    }

    // Logs a line such as "28 restored, 2 refused as busy, 0 faults" to the test output. It
    // asserts nothing.
    void report() const
    {
        qInfo().noquote()
            << QStringLiteral("%1 restored, %2 refused as busy, %3 faults").arg(restored).arg(busy).arg(faults.size());
    }
};

// Mode switches that main matches against argv[1]. A slot starts this same binary with one of them
// to play another program against the same files.
const char* const kWriterArgument = "--interrupted-writer";

// Run as a child process: a save in another running copy of the program that
// writes so much that SQLite spills its uncommitted pages into the file, and
// is then killed before its COMMIT.
int interruptedWriter(const QString& path)
{
    // Exit code 2 means the file did not open and 3 that a statement failed. In both cases
    // "spilled" is never printed, and the parent's wait for it times out.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    db.setDatabaseName(path);
    if (!db.open())
        return 2;
    // cache_size = 10 pages is tiny, so inserting 200 blobs of 4000 bytes, about 800 KB, inside
    // one open transaction forces SQLite to write changed pages into the database file before any
    // COMMIT, with their originals kept in the rollback journal. BEGIN IMMEDIATE takes the write
    // lock at once.
    for (const char* sql : {"PRAGMA cache_size = 10", "BEGIN IMMEDIATE", "UPDATE customers SET name = 'Uncommitted'",
                            "CREATE TABLE filler (b BLOB)",
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                            "INSERT INTO filler SELECT randomblob(4000) FROM n"}) {
        QSqlQuery q(db);
        if (!q.exec(QLatin1String(sql)))
            return 3;
    }
    // Printed only after every statement succeeded. The parent waits for this line before it
    // inspects the journal, restores or kills the process.
    std::fputs("spilled\n", stdout);
    std::fflush(stdout);
    // Ten minutes holding the lock and the open transaction. The parent kills it long before, so
    // the return is reached only if nobody does.
    QThread::sleep(600);
    return 0;
}

// Starts saver when main sees it with one path.
const char* const kSaverArgument = "--saver";

// Run as a child process: another running copy of the program saving one
// invoice after another. It prints the number of every save reported as
// done and stops at the first that fails. The short pause lets the other
// saver in: without it one could starve the other past its busy timeout.
int saver(const QString& path)
{
    // Opens through the program's own Database::open, unlike the raw connections of
    // interruptedWriter and stamper, so these saves go through the same path as the program's.
    QString error;
    if (!Database::open(path, QStringLiteral("saver"), &error))
        return 2;
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("saver"));
    for (;;) {
        // A new one-line invoice each time. InvoiceRepo::create assigns the number that is
        // printed.
        Invoice invoice = TestRecords::invoiceWithLines(1);
        invoice.issueDate = QDate(2026, 1, 5);
        invoice.dueDate = invoice.issueDate.addDays(30);
        const SaveInvoiceResult saved = InvoiceRepo::create(db, invoice);
        // A failed save ends the child with exit code 0. The parent notices only because the lines
        // stop, and its wait for more output then times out.
        if (!saved.ok)
            return 0;
        // Printed and flushed right after a save reports success, so every number on the output is
        // one the program called saved. faultAfterRefusal then expects each of them in the file.
        std::printf("%s\n", qPrintable(saved.invoiceNo));
        std::fflush(stdout);
        QThread::msleep(2);
    }
}

// Starts refresher when main sees it with one path.
const char* const kRefresherArgument = "--refresher";

// Run as a child process: another running copy of the program that only
// refreshes its list now and then. It prints a line at every refresh.
int refresher(const QString& path)
{
    QString error;
    if (!Database::open(path, QStringLiteral("refresher"), &error))
        return 2;
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("refresher"));
    for (;;) {
        // The list itself is discarded: each refresh prints "listed" or the error text, one line
        // per refresh, so the parent can count that refreshes keep happening.
        InvoiceRepo::list(db, InvoiceFilter(), &error);
        std::printf("%s\n", error.isEmpty() ? "listed" : qPrintable(error));
        std::fflush(stdout);
        QThread::msleep(5);
    }
}

// Starts stamper when main sees it with one path.
const char* const kStamperArgument = "--stamper";
// Rows of the stamp table, shared by the slot that builds it and the judge that counts the rows of
// a restored file.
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
    // With synchronous off SQLite skips fsync, so commits follow each other fast enough to overlap
    // the copies made by restores.
    if (!q.exec(QStringLiteral("PRAGMA synchronous = OFF")))
        return 3;
    for (qint64 n = 1;; ++n) {
        // Each commit rewrites all kStampRows rows with the number n and a fresh 3000-byte blob,
        // about 3 MB. A file copied partly before and partly after a commit therefore holds two
        // values of v.
        const bool committed = q.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && q.exec(QStringLiteral("UPDATE stamp SET v = %1, pad = randomblob(3000)").arg(n))
            && q.exec(QStringLiteral("COMMIT"));
        // On a failed step the transaction is rolled back, and continue still advances n, so the
        // next try uses the next number. A ROLLBACK with no open transaction just fails and is
        // ignored.
        if (!committed) {
            q.exec(QStringLiteral("ROLLBACK"));
            continue;
        }
        // Announced once, after the second commit, so the file has already been rewritten before
        // the parent starts its first restore.
        if (n == 2) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
}

// Starts rewriter when main sees it with four paths.
const char* const kRewriterArgument = "--rewriter";

// Run as a child process: a sync tool that rewrites the backup in place,
// blind to SQLite's locks, with one version and then the other (files of
// the same size), 64 KiB a write. After each whole version it keeps quiet
// for the milliseconds written in `pauseFile`, read again while it waits so
// that a shorter spell takes effect at once.
int rewriter(const QString& path, const QString& first, const QString& second, const QString& pauseFile)
{
    // Both versions are read once up front. They must be non-empty and of equal size, so that
    // writing one over the other leaves no tail of the other; otherwise the exit code is 2.
    const QByteArray versions[] = {TestFiles::bytes(first), TestFiles::bytes(second)};
    QFile file(path);
    if (versions[0].isEmpty() || versions[0].size() != versions[1].size() || !file.open(QIODevice::ReadWrite))
        return 2;
    // Used until the pause file first reads as a number.
    int pauseMs = 40;
    for (int n = 0;; ++n) {
        const QByteArray& version = versions[n % 2];
        file.seek(0);
        // 64 KiB per write, with a flush after each. A reader can thus catch the file holding new
        // chunks at its start and the old version's chunks after them.
        for (qsizetype at = 0; at < version.size(); at += 65536) {
            file.write(version.constData() + at, qMin<qsizetype>(65536, version.size() - at));
            file.flush();
        }
        // n counts whole versions written, so the announcement comes after the second one, once
        // the file has been rewritten in place.
        if (n == 1) {
            std::puts("rewriting");
            std::fflush(stdout);
        }
        QElapsedTimer quiet;
        quiet.start();
        for (;;) {
            bool ok = false;
            // The pause file is reread every few milliseconds, so a new value from the parent
            // takes effect within the current spell. A file that does not read as a number keeps
            // the last value.
            const int asked = TestFiles::bytes(pauseFile).trimmed().toInt(&ok);
            if (ok)
                pauseMs = asked;
            if (quiet.elapsed() >= pauseMs)
                break;
            // Sleeps at most 5 ms at a time, so a change to the pause is seen within about that
            // long.
            QThread::msleep(qMin<qint64>(5, pauseMs - quiet.elapsed()));
        }
    }
}

// Starts repeater when main sees it with a kind and two paths.
const char* const kRepeaterArgument = "--repeater";

// Run as a child process: another running copy that backs up `from` to
// `to` (or restores `to` from `from`) 20 times, a line for each outcome.
int repeater(const QString& kind, const QString& from, const QString& to)
{
    QString error;
    // For backups, `from` is opened as the program's database under the name "repeater". A restore
    // needs no connection, because restoreDatabase takes paths.
    const bool backups = kind == QLatin1String("backup");
    if (backups && !Database::open(from, QStringLiteral("repeater"), &error))
        return 2;
    // Twenty attempts back to back, one output line each, so that the parent can check its own
    // twenty outcomes and these together.
    for (int n = 0; n < 20; ++n) {
        QString copy;
        error.clear();
        const bool ok = backups ? Backup::backupDatabase(QSqlDatabase::database(QStringLiteral("repeater")), to, &error)
                                : Backup::restoreDatabase(to, from, &copy, &error);
        std::printf("%s\n", ok ? "ok" : qPrintable(error));
        std::fflush(stdout);
        // A restore's copy aside is removed at once, so that the shared folder keeps only the
        // files the parent checks.
        if (ok && !copy.isEmpty())
            QFile::remove(copy);
    }
    return 0;
}

// Set for a child that is to run as an ordinary user, for whom permissions
// count, where the test runs as root.
const char kOrdinaryUserEnv[] = "BRELVO_TEST_ORDINARY_USER";

// Starts restorer when main sees it with the current and the backup path.
const char* const kRestorerArgument = "--restorer";

// Run as a child process: one restore, announced before it starts.
int restorer(const QString& current, const QString& backup)
{
    // Announced before the call, so the parent knows the child is inside the restore and can time
    // a kill or a freeze from that point.
    std::puts("restoring");
    std::fflush(stdout);
    QString copy;
    QString error;
    const bool ok = Backup::restoreDatabase(current, backup, &copy, &error);
    // Prints "restored" or the error text, and exits 0 or 1 to match. The parent compares both.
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
        // dbstat is SQLite's virtual table of page use. The query lists the leaf pages of `table`
        // by number; a build without it fails the query, finds no leaves and returns false.
        if (db.open()
            && q.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' "
                                     "ORDER BY pageno")
                          .arg(table))) {
            while (q.next())
                leaves << q.value(0).toInt();
        }
        // Asked even when the page query failed. A page size of zero or less also makes the swap
        // give up.
        pageSize = TestDb::scalar(db, QStringLiteral("PRAGMA page_size")).toInt();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pages"));
    // At least four leaves, so the second and the second-to-last are distinct pages, neither of
    // them the first or the last.
    if (leaves.size() < 4 || pageSize <= 0)
        return false;
    QByteArray data = TestFiles::bytes(path);
    // Page numbers start at 1, so page p begins at byte (p - 1) * pageSize; with 4096-byte pages,
    // page 3 begins at byte 8192.
    const qint64 a = qint64(leaves.at(1) - 1) * pageSize;
    const qint64 b = qint64(leaves.at(leaves.size() - 2) - 1) * pageSize;
    const QByteArray first = data.mid(a, pageSize);
    // The first page's bytes were saved before being overwritten, so the two pages trade places
    // and every row is kept.
    data.replace(a, pageSize, data.mid(b, pageSize));
    data.replace(b, pageSize, first);
    // Writes the whole file back. TestFiles::write's result becomes this function's.
    return TestFiles::write(path, data);
}

} // namespace

// Backup and restore slots on the DatabaseTest fixture, which provides dbPath and the open
// connection db; the slots close it by the name "t" before restoring. Each _data slot supplies
// rows to the slot of the same name, and init and cleanup wrap every row.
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
    void refusedWhileOtherCopiesHaveItOpen_data();
    void refusedWhileOtherCopiesHaveItOpen();
    void refusedWithoutTheLock_data();
    void refusedWithoutTheLock();
    void walDatabaseInUseIsRefused();
    void backupWithCompanionsIsRestoredWhole_data();
    void backupWithCompanionsIsRestoredWhole();
    void backupWrittenDuringRestoresIsNeverTorn();
    void linksStay_data();
    void linksStay();
    void backupToWhatIsNoFileIsRefused_data();
    void backupToWhatIsNoFileIsRefused();
    void restoreKeepsModes_data();
    void restoreKeepsModes();
    void fifoBesideTheBackupIsRefused_data();
    void fifoBesideTheBackupIsRefused();
    void backupRewrittenInPlaceIsNeverMixed();
    void twoCopiesAtOnce_data();
    void twoCopiesAtOnce();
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
    // The fixture's set-up runs first. The customer Current added afterwards is what later checks
    // look for in an untouched or set-aside current file.
    DatabaseTest::init();
    dir = QFileInfo(dbPath).absolutePath();
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Current', 'x')")));
}

void TestBackup::cleanup()
{
    DatabaseTest::cleanup();
    // After teardown no connection named inv-restore-check, inv-restore-lock or inv-restore-read
    // may remain registered, whether the restore in the slot succeeded or was refused.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-check")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-lock")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("inv-restore-read")));
}

void TestBackup::backupWritesCompleteCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    // name is the file name in a fresh folder. existing says whether an unrelated file already
    // stands there and must be replaced.
    QTest::newRow("new file") << "inv-backup-20260105.db" << false;
    QTest::newRow("single quote in the path") << "it's a 'copy'.db" << false;
    QTest::newRow("replaces an earlier file") << "old.db" << true;
    // A temporary name of the full name and a suffix would not fit.
    QTest::newRow("244-byte name") << QString(241, QLatin1Char('a')) + QStringLiteral(".db") << false;
    // 252 'b' plus ".db" is 255 bytes, the usual longest file name, with an earlier file at that
    // name. The backup must replace it without having room for a longer temporary name.
    QTest::newRow("255-byte name over an earlier file")
        << QString(252, QLatin1Char('b')) + QStringLiteral(".db") << true;
}

void TestBackup::backupWritesCompleteCopy()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    // A fresh folder, so that listing it afterwards shows no temporary or journal file left by the
    // backup.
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
    // spelling holds %1 where the database folder goes. message is a prefix, because the
    // missing-folder case is followed by the system's reason.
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
    // The sub folder and link.db exist so that "%1/./sub/../inv.db" and "%1/link.db" both resolve
    // to the open database file.
    QVERIFY(QDir(dir).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(dbPath, dir + QStringLiteral("/link.db")));
    const QStringList before = listing(dir);
    const QByteArray data = TestFiles::bytes(dbPath);

    QString error;
    // The blank spelling has no %1 and is passed as it is.
    QVERIFY(!Backup::backupDatabase(db, spelling.contains(QLatin1String("%1")) ? spelling.arg(dir) : spelling, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // The folder and the database bytes are unchanged, so no backup, temporary or journal file was
    // made beside the database.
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
    // A second customer, so the live database differs from anything an earlier file could hold.
    QVERIFY(TestDb::exec(db, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Second', 'x')")));

    // A statement still in progress makes the copy fail.
    QSqlQuery busy(db);
    QVERIFY(busy.exec(QStringLiteral("SELECT name FROM customers")) && busy.next());
    QString error;
    QVERIFY(!Backup::backupDatabase(db, dest, &error));
    QVERIFY2(error.startsWith(QStringLiteral("备份失败: ")), qPrintable(error));
    // The earlier file survives byte for byte, and nothing else sits beside it after the failed
    // copy.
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
    // The program makes no views: one would fail every start's schema step.
    QTest::newRow("invoices is a view") << "view"
                                        << "不是本软件的备份文件: view invoices";
    // Nor triggers: this one would delete every invoice at the first void.
    QTest::newRow("a trigger") << "trigger"
                               << "不是本软件的备份文件: trigger wipe";
    // Reads well and copies well, as a copy rebuilds its indexes from the
    // rows; the first problem the full check finds is named.
    QTest::newRow("an index out of step with its rows") << "index"
                                                        << "不是本软件的备份文件: row 1 missing from index ix_cust";
    // The page swap leaves every row readable. Only the full integrity check reports it, and its
    // text begins with the tree page it names.
    QTest::newRow("rows out of order") << "order"
                                       << "不是本软件的备份文件: On tree page ";
}

void TestBackup::restoreRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // other is a fresh folder holding the backup, so its listing shows whether the restore left
    // anything beside the backup.
    const QString other = TestEnv::newTempDir();
    QString source = other + QStringLiteral("/backup.db");
    // Each kind either points source elsewhere or writes a file at it. "missing" does neither, so
    // source names a file that does not exist.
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
    // A proper file of ours first, then a trigger added through a raw connection, so only the
    // trigger tells it from a backup of the program.
    if (kind == QLatin1String("trigger")) {
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        QVERIFY(makeDatabase(source,
                             {QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON invoices "
                                             "BEGIN DELETE FROM invoices; END")}));
    }
    if (kind == QLatin1String("index")) {
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        // writable_schema lets the UPDATE rewrite the index's stored definition to another column.
        // The index b-tree still holds the entries built for name, so index and rows disagree
        // while every query still runs.
        QVERIFY(makeDatabase(source,
                             {QStringLiteral("CREATE INDEX ix_cust ON customers (name)"),
                              QStringLiteral("PRAGMA writable_schema = ON"),
                              QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_cust ON "
                                             "customers (code)' WHERE name = 'ix_cust'")}));
        // The precondition is checked here, so that the restore is the one seeing this exact
        // problem.
        QCOMPARE(integrityOf(source), QStringLiteral("row 1 missing from index ix_cust"));
    } else if (kind == QLatin1String("order")) {
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        // 200 rows of 1000 bytes need more leaf pages of filler than the four that swapLeafPages
        // requires.
        QVERIFY(makeDatabase(source,
                             {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                              QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                             "WHERE i < 200) INSERT INTO filler SELECT randomblob(1000) FROM n")}));
        QVERIFY(swapLeafPages(source, QStringLiteral("filler")));
        // The check must report the swap, otherwise the restore would not be tested on a file that
        // only a full check can reject.
        QVERIFY2(integrityOf(source).contains(QStringLiteral("out of order")), qPrintable(integrityOf(source)));
    }

    // The fixture's handle is dropped and its connection closed, so this process no longer holds
    // the current file open during the restore.
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = TestFiles::bytes(dbPath);
    const QByteArray backup = TestFiles::bytes(source);
    const QStringList before = listing(dir);
    const QStringList otherBefore = listing(other);

    // Starts non-empty, so that the check below proves a refusal clears it.
    QString copy = QStringLiteral("stale");
    QString error;
    QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(copy.isEmpty());
    QCOMPARE(TestFiles::bytes(dbPath), current);
    QCOMPARE(TestFiles::bytes(source), backup);
    QCOMPARE(listing(dir), before); // no copy of the current file, no scratch file
    QCOMPARE(listing(other), otherBefore);
    // The scratch connection a restore uses to examine a backup must be gone on this refusal path
    // too.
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
        // An older layout written by hand: fewer invoice columns and a customers table without
        // created_at. It is accepted, and the program's schema step brings it up to date later.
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
    // The copy aside is named after the current file's full path plus ".before-restore-" and a
    // stamp of 8, 6 and 3 digits.
    const QRegularExpression name(QRegularExpression::escape(dbPath)
                                  + QStringLiteral("\\.before-restore-\\d{8}-\\d{6}-\\d{3}$"));
    QVERIFY2(name.match(copy).hasMatch(), qPrintable(copy));
    // The copy holds the former bytes, the current file holds the backup's exact bytes, the backup
    // is untouched, and the folder gained only the copy aside.
    QCOMPARE(TestFiles::bytes(copy), former);
    QCOMPARE(TestFiles::bytes(dbPath), backup);
    QCOMPARE(TestFiles::bytes(source), backup);
    QCOMPARE(listing(dir), QStringList(before) << QFileInfo(copy).fileName());
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
}

void TestBackup::restoreWithoutCurrentFile()
{
    // Restoring into a folder that holds no database sets nothing aside: copy comes back empty,
    // and the folder ends up with just the restored file.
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
    // copied says whether the copy aside had been written by the time the step failed, and so must
    // stay and be named in the message.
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
    // A 3 MB blob inserted and then dropped leaves its pages as free space inside the file, so the
    // backup is over 2 MB while holding only one customer.
    QVERIFY(makeDatabase(source,
                         {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                          QStringLiteral("INSERT INTO filler VALUES (zeroblob(3000000))"),
                          QStringLiteral("DROP TABLE filler")}));
    QVERIFY(QFileInfo(source).size() > 2000000);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = TestFiles::bytes(dbPath);
    // The current file stays under 500 KB, well below the limit set next.
    QVERIFY(current.size() < 500000);
    const QStringList before = listing(dir);

    QString copy = QStringLiteral("stale");
    QString error;
    bool ok = true;
    if (obstacle == QLatin1String("size limit")) {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        // A 1 MB limit on file size: copying the small current file aside fits, but writing the
        // copy of the 2 MB backup does not.
        limited.rlim_cur = 1000000;
        // Past the limit the kernel sends SIGXFSZ, which ends a process by default. Ignored, the
        // write just fails and the restore can report it.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        ok = Backup::restoreDatabase(dbPath, source, &copy, &error);
        // The limit and the handler are put back right after the call, so that later steps can
        // write large files again.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    } else {
        // A mount over dbPath keeps the file from being replaced. The slot is skipped where this
        // process may not mount.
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
    // added is what appeared in the folder during the attempt.
    QStringList added = listing(dir);
    for (const QString& entry : before)
        added.removeOne(entry);
    if (!copied) {
        QCOMPARE(added, QStringList());
        return;
    }
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().startsWith(QStringLiteral("inv.db.before-restore-")), qPrintable(added.first()));
    // The message ends with the full path of the copy aside, so the user can find the former data.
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
    // QSKIP returns from the slot, so nothing below runs on other platforms.
    QSKIP("needs SIGKILL");
#endif
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    QProcess writer;
    // The test binary restarts itself in writer mode on the current database. It returns once
    // pages have spilled into the file.
    writer.start(QCoreApplication::applicationFilePath(), {QLatin1String(kWriterArgument), dbPath});
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readAllStandardOutput(), QByteArray("spilled\n"));
    // A non-empty journal shows the writer spilled pages: the file now holds uncommitted data that
    // only this journal can undo.
    QVERIFY(QFileInfo(dbPath + QStringLiteral("-journal")).size() > 0);
    // SIGKILL gives SQLite no chance to roll back, so the journal is left hot beside the file.
    const auto kill = [&writer] {
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    };
    QString copy;
    QString error;
    // While the writer still holds its lock, the restore must give up without touching the folder
    // or the file.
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

    // After the kill the journal is hot. The restore must not let SQLite play it onto the backup's
    // copy, and no journal, WAL or shared-memory file may stay beside the result.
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

void TestBackup::refusedWhileOtherCopiesHaveItOpen_data()
{
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("wal");
    // Only refreshing its list, it would take this copy's journal for a
    // crashed writer's and roll it back into the former file.
    QTest::newRow("a copy refreshing its list") << QStringList({"refresher"}) << false;
    QTest::newRow("two copies saving") << QStringList({"saver", "saver"}) << false;
    // A backup in WAL mode: their saves would land in the new file's WAL,
    // built on the old file's pages.
    QTest::newRow("a WAL backup, one saving, one refreshing") << QStringList({"saver", "refresher"}) << true;
}

void TestBackup::refusedWhileOtherCopiesHaveItOpen()
{
    QFETCH(QStringList, others);
    QFETCH(bool, wal);
    const QString folder = TestEnv::newTempDir();
    const QString current = folder + QStringLiteral("/inv.db");
    QVERIFY(makeOurs(current, QStringLiteral("Current")));
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    if (wal)
        QVERIFY(makeDatabase(source, {QStringLiteral("PRAGMA journal_mode = WAL")}));

    // One child per entry of others, each in saver or refresher mode on the current file. printed
    // collects each child's output by index.
    std::vector<std::unique_ptr<QProcess>> copies;
    QList<QByteArray> printed;
    for (const QString& kind : others) {
        copies.push_back(std::make_unique<QProcess>());
        printed << QByteArray();
        const char* argument = kind == QLatin1String("saver") ? kSaverArgument : kRefresherArgument;
        copies.back()->start(QCoreApplication::applicationFilePath(), {QLatin1String(argument), current});
    }
    // All of them are at work when the restore starts, and after it.
    const auto waitForWork = [&] {
        for (size_t i = 0; i < copies.size(); ++i) {
            // Waits for three more lines from each child than it had so far, so each has worked
            // since the previous wait. A child that prints nothing for 30 s fails the slot and
            // shows its stderr.
            const qsizetype lines = printed[int(i)].count('\n') + 3;
            while (printed[int(i)].count('\n') < lines) {
                QVERIFY2(copies[i]->waitForReadyRead(30000), qPrintable(copies[i]->readAllStandardError()));
                printed[int(i)] += copies[i]->readAllStandardOutput();
            }
        }
    };
    waitForWork();

    QString copy = QStringLiteral("stale");
    QString error;
    QVERIFY(!Backup::restoreDatabase(current, source, &copy, &error));
    QCOMPARE(error, QStringLiteral("无法替换当前数据库文件，请先关闭正在使用它的程序"));
    QVERIFY(copy.isEmpty());
    // This copy saves beside them, as after any failed restore.
    {
        // This process also opens and saves, as the program goes on after a refused restore. The
        // save must succeed beside the children.
        QVERIFY(Database::open(current, QStringLiteral("mine"), &error));
        Invoice invoice = TestRecords::invoiceWithLines(2);
        invoice.issueDate = QDate(2026, 1, 6);
        invoice.dueDate = invoice.issueDate.addDays(30);
        const SaveInvoiceResult saved = InvoiceRepo::create(QSqlDatabase::database(QStringLiteral("mine")), invoice);
        QVERIFY2(saved.ok, qPrintable(saved.error));
    }
    Database::close(QStringLiteral("mine"));
    waitForWork();

    QSet<QString> claimed;
    // Each child is killed and its last output read. claimed gathers every number any child
    // printed as saved.
    for (size_t i = 0; i < copies.size(); ++i) {
        copies[i]->kill();
        QVERIFY(copies[i]->waitForFinished(30000));
        printed[int(i)] += copies[i]->readAllStandardOutput();
        claimed += numbersPrinted(printed[int(i)]);
    }
    const QString fault = faultAfterRefusal(claimed, current);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // What the file holds now. The copy aside of the next, successful restore must hold exactly
    // this.
    const QSet<QString> stored = invoiceNumbersIn(current);

    // Once they are gone, however they ended, the restore goes through.
    QVERIFY2(Backup::restoreDatabase(current, source, &copy, &error), qPrintable(error));
    QCOMPARE(customerIn(current), QStringLiteral("Restored"));
    QCOMPARE(invoiceNumbersIn(copy), stored);
}

void TestBackup::refusedWithoutTheLock_data()
{
    // What stands at "inv.db.lock", as the test makes it; whether it needs a
    // user other than the one the copies run as; the system's reason.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("anotherUser");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder" << false << "Is a directory";
    QTest::newRow("a link into a missing folder") << "link to missing" << false << "No such file or directory";
    QTest::newRow("a link into a folder the user may not write") << "link to closed" << true << "Permission denied";
    QTest::newRow("another user's 0400 file") << "file 0400" << true << "Permission denied";
    QTest::newRow("another user's 0644 FIFO") << "fifo 0644" << true << "Operation not supported";
    QTest::newRow("the user's own 0444 FIFO") << "own fifo 0444" << false << "Operation not supported";
}

void TestBackup::refusedWithoutTheLock()
{
#ifndef Q_OS_UNIX
    QSKIP("no FIFOs, modes or other users' files of this kind there");
#else
    QFETCH(QString, entry);
    QFETCH(bool, anotherUser);
    QFETCH(QString, reason);
    // Rows needing a second user are skipped unless the test runs as root and such a user exists.
    if (anotherUser && !ChildProcess::anotherUserExists())
        QSKIP("needs files of another user: run as root");
    const QString folder = TestEnv::newTempDir();
    const QString current = folder + QStringLiteral("/inv.db");
    const QString source = folder + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(current, QStringLiteral("Current")));
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    // The lock file beside current exists after makeOurs. It is removed so that each case can put
    // something else at its path.
    const QString lock = Database::lockPath(current);
    QVERIFY(QFile::remove(lock));
    // The folder and both databases go to the ordinary user, so that the children, switched to
    // that user, can open them. The entry at the lock path stays root's unless the case gives it
    // away.
    for (const QString& path : {folder, current, source})
        QVERIFY(ChildProcess::giveToOrdinaryUser(path));
    const QByteArray name = QFile::encodeName(lock);
    if (entry == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(lock));
    } else if (entry == QLatin1String("link to missing")) {
        QVERIFY(QFile::link(folder + QStringLiteral("/missing/inv.db.lock"), lock));
    } else if (entry == QLatin1String("link to closed")) {
        QVERIFY(QDir().mkdir(folder + QStringLiteral("/closed")));
        QVERIFY(QFile::link(folder + QStringLiteral("/closed/inv.db.lock"), lock));
    } else if (entry == QLatin1String("file 0400")) {
        QVERIFY(TestFiles::write(lock, QByteArray()));
        QCOMPARE(::chmod(name.constData(), 0400), 0);
    } else if (entry == QLatin1String("fifo 0644")) {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else {
        // mkfifo's mode is reduced by the umask, so chmod sets 0444 exactly before the FIFO is
        // handed to the user.
        QCOMPARE(::mkfifo(name.constData(), 0444), 0);
        QCOMPARE(::chmod(name.constData(), 0444), 0);
        QVERIFY(ChildProcess::giveToOrdinaryUser(lock));
    }

    // Another running copy opens the database without a lock and saves, on
    // and on; the restore beside it must not go ahead.
    QProcessEnvironment asUser = QProcessEnvironment::systemEnvironment();
    // Set in the children's environment, so that main switches each child to the ordinary user
    // before its mode runs.
    asUser.insert(QLatin1String(kOrdinaryUserEnv), QStringLiteral("1"));
    QProcess saving;
    saving.setProcessEnvironment(asUser);
    saving.start(QCoreApplication::applicationFilePath(), {QLatin1String(kSaverArgument), current});
    QByteArray printed;
    const auto waitForSaves = [&] {
        const qsizetype lines = printed.count('\n') + 3;
        while (printed.count('\n') < lines) {
            QVERIFY2(saving.waitForReadyRead(30000), qPrintable(saving.readAllStandardError()));
            printed += saving.readAllStandardOutput();
        }
    };
    waitForSaves();

    QProcess restoring;
    restoring.setProcessEnvironment(asUser);
    restoring.start(QCoreApplication::applicationFilePath(), {QLatin1String(kRestorerArgument), current, source});
    // The bounded wait makes a restore that blocks on the entry at the lock path fail the slot
    // instead of hanging it.
    QVERIFY2(ChildProcess::endsWithin(restoring, 60000), "the restore froze");
    // Expected: the announcement, then the message that the database could not be locked and the
    // restore was cancelled, naming the lock path and the system's reason from the row.
    QCOMPARE(QString::fromUtf8(restoring.readAllStandardOutput()),
             QStringLiteral("restoring\n无法锁定数据库，已取消恢复: %1: %2\n").arg(lock, reason));
    QCOMPARE(restoring.exitCode(), 1);
    // The saver must still be saving after the refusal before it is killed and its output checked.
    waitForSaves();
    saving.kill();
    QVERIFY(saving.waitForFinished(30000));
    printed += saving.readAllStandardOutput();

    const QString fault = faultAfterRefusal(numbersPrinted(printed), current);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
#endif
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
    // The -wal file beside inv.db shows that the switch took, and that the fixture's connection
    // still has the WAL open.
    QVERIFY(before.contains(QStringLiteral("inv.db-wal")));

    QString copy;
    QString error;
    QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
    QCOMPARE(error, QStringLiteral("无法替换当前数据库文件，请先关闭正在使用它的程序"));
    QCOMPARE(listing(dir), before);
    // The fixture's connection still reads both rows, so the refused restore left the file and its
    // WAL as they were.
    QCOMPARE(TestDb::scalar(db, QStringLiteral("SELECT group_concat(name) FROM customers")).toString(),
             QStringLiteral("Current,Second"));

    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    // With the only connection closed, SQLite folds the WAL into the file and deletes it. The
    // restore then goes ahead, and the copy aside holds both customers.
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
    // The journal and writing kinds start from a writer holding an open transaction on the backup;
    // the two wal kinds build the backup from a live WAL database.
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
        // In the writing case the restore is tried while the writer still holds its lock. It must
        // be refused as busy, with the current file and both folders unchanged.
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
        // Killed in both journal kinds, which leaves a hot journal beside the backup for the
        // restore below.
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
        // Automatic checkpoints are off, so every change after the switch stays in the WAL and
        // never reaches the main file.
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        // wal tables: schema and row go into the WAL, so the main file alone holds no tables. wal:
        // the main file holds Before, and only the WAL holds the rename to Restored.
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
    // Snapshots of the backup, its companion and its folder, so the checks below prove the restore
    // only read them.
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
    // 1000 stamp rows of 3000 bytes with v = 0, then 24 filler blobs of 1 MB, about 27 MB in all.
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

    Rounds rounds;
    // 30 rounds with no pause. Each restored file must pass the integrity check and hold a single
    // value of v across all rows.
    rounds.run(dbPath, source, 30, 0, [&] {
        QString state = integrityOf(dbPath);
        if (state == QLatin1String("ok")) {
            QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
            check.setDatabaseName(dbPath);
            state = check.open() ? TestDb::scalar(check, QStringLiteral("SELECT COUNT(DISTINCT v) || ' values, ' "
                                                                        "|| COUNT(*) || ' rows' FROM stamp"))
                                       .toString()
                                 : check.lastError().text();
            check.close();
            check = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("read"));
        }
        // The expected text is "1 values, 1000 rows". Anything else, such as an integrity message,
        // an open error or two values, becomes the round's fault.
        return state == QStringLiteral("1 values, %1 rows").arg(kStampRows) ? QString() : state;
    });
    // Listed while the writer still runs, so its journal may be there but nothing a reader would
    // leave.
    const QStringList beside = listing(folder);
    writer.kill();
    QVERIFY(writer.waitForFinished(30000));

    QVERIFY2(rounds.faults.isEmpty(), qPrintable(rounds.faults.join(QLatin1Char('\n'))));
    QVERIFY2(rounds.restored > 0, "every restore was refused: the test saw nothing");
    // The writer's journal comes and goes; a reader leaves nothing there.
    QVERIFY2(QSet<QString>(beside.cbegin(), beside.cend())
                 .subtract({QStringLiteral("inv-backup.db"), QStringLiteral("inv-backup.db-journal")})
                 .isEmpty(),
             qPrintable(beside.join(QLatin1Char(' '))));
}

void TestBackup::linksStay_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("links"); // "name>target", made in order
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("real"); // the file written
    // Each link case runs twice, once as a backup and once as a restore.
    for (const bool restore : {false, true}) {
        const char* what = restore ? "restore over " : "backup to ";
        QTest::addRow("%sa link", what) << restore << QStringList({"inv.db>real/inv.db"}) << "inv.db"
                                        << "real/inv.db";
        QTest::addRow("%sa chain of links", what)
            << restore << QStringList({"l2.db>real/inv.db", "inv.db>l2.db"}) << "inv.db"
            << "real/inv.db";
        // ".." goes up from the real folder the link sits in.
        QTest::addRow("%sa link upwards in a linked folder", what)
            << restore << QStringList({"app>real/cfgdir", "real/cfgdir/inv.db>../inv.db"}) << "app/inv.db"
            << "real/inv.db";
    }
    // A stick not yet written: the link's target is made.
    QTest::newRow("backup to a link to nothing yet") << false << QStringList({"inv.db>real/new.db"}) << "inv.db"
                                                     << "real/new.db";
}

void TestBackup::linksStay()
{
    QFETCH(bool, restore);
    QFETCH(QStringList, links);
    QFETCH(QString, asked);
    QFETCH(QString, real);
    // Canonical, so that the relative names in the tree stay the same whatever links lead to the
    // temporary folder.
    const QString folder = QFileInfo(TestEnv::newTempDir()).canonicalFilePath();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("real/cfgdir")));
    const QString realPath = folder + QLatin1Char('/') + real;
    // Only the new.db case has no file at the real path before the backup.
    const bool existed = !real.endsWith(QLatin1String("new.db"));
    if (existed)
        QVERIFY(makeOurs(realPath, QStringLiteral("Former")));
    const QByteArray former = TestFiles::bytes(realPath);
    for (const QString& link : links) {
        const QStringList parts = link.split(QLatin1Char('>'));
        // QFile::link stores the target string as given, so a relative target is read from the
        // link's own folder.
        QVERIFY(QFile::link(parts.at(1), folder + QLatin1Char('/') + parts.at(0)));
    }
    const QString path = folder + QLatin1Char('/') + asked;
    // Every entry under the folder, relative to it, with links marked and lock files and copies
    // aside left out. The tree afterwards must equal the one before.
    const auto tree = [&] {
        QStringList all;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next().mid(folder.size() + 1);
            if (!name.endsWith(QLatin1String(".lock")) && !name.contains(QLatin1String("before-restore")))
                all << name + (QFileInfo(it.filePath()).isSymLink() ? QStringLiteral(" (link)") : QString());
        }
        all.sort();
        return all;
    };
    QStringList before = tree();
    if (!existed)
        before << real, before.sort();

    QString error;
    if (restore) {
        const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        QString copy;
        QVERIFY2(Backup::restoreDatabase(path, source, &copy, &error), qPrintable(error));
        QCOMPARE(TestFiles::bytes(realPath), TestFiles::bytes(source));
        QCOMPARE(TestFiles::bytes(copy), former);
    } else {
        QVERIFY2(Backup::backupDatabase(db, path, &error), qPrintable(error));
        QCOMPARE(customerIn(realPath), QStringLiteral("Current"));
    }
    // Every link is still one, and nothing was written anywhere else.
    QCOMPARE(tree(), before);
}

void TestBackup::backupToWhatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder") << "folder"
                              << "备份失败: Is a directory";
#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO") << "fifo"
                            << "备份失败: Operation not supported";
    QTest::newRow("a link to a FIFO") << "fifo link"
                                      << "备份失败: Operation not supported";
    QTest::newRow("a device") << "device"
                              << "备份失败: Operation not supported";
#endif
}

void TestBackup::backupToWhatIsNoFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString folder = TestEnv::newTempDir();
    const QString node = folder + QStringLiteral("/node");
    QString dest = node;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("node")));
    } else {
#ifdef Q_OS_UNIX
        if (kind == QLatin1String("device")) {
            // The device of /dev/null, made here: only root may.
            if (mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("may not make a device node here");
        } else {
            // A FIFO for the fifo kind and, as the target of the link, for the fifo link kind.
            QCOMPARE(mkfifo(QFile::encodeName(node).constData(), 0600), 0);
        }
        if (kind == QLatin1String("fifo link")) {
            dest = folder + QStringLiteral("/link.db");
            QVERIFY(QFile::link(node, dest));
        }
#endif
    }
    const QStringList before = listing(folder);
    QString error;
    QVERIFY(!Backup::backupDatabase(db, dest, &error));
    QCOMPARE(error, message);
    QCOMPARE(listing(folder), before);
    const QFileInfo after(node);
    // The node is still there and is neither a regular file nor a link, so the backup did not put
    // a file in its place.
    QVERIFY(after.exists() && !after.isFile() && !after.isSymLink());
}

void TestBackup::restoreKeepsModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0664") << 0664;
}

void TestBackup::restoreKeepsModes()
{
#ifndef Q_OS_UNIX
    QSKIP("permissions are access lists there");
#else
    QFETCH(int, mode);
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    // The backup is 0644, unlike any row's mode, so the result shows whose mode was carried over.
    QCOMPARE(chmod(QFile::encodeName(source).constData(), 0644), 0);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    QCOMPARE(chmod(QFile::encodeName(dbPath).constData(), mode_t(mode)), 0);
    // Under umask 022 a newly created file asked for 0664 comes out 0644, so finding 0664 shows
    // that the mode is set explicitly rather than left to creation.
    const mode_t saved = umask(022);
    QString copy;
    QString error;
    const bool restored = Backup::restoreDatabase(dbPath, source, &copy, &error);
    umask(saved);
    QVERIFY2(restored, qPrintable(error));
    // The permission bits together with setuid, setgid and sticky, or -1 when stat fails.
    const auto modeOf = [](const QString& path) {
        struct stat st = {};
        return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(modeOf(dbPath), mode);
    QCOMPARE(modeOf(copy), mode);
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
#endif
}

void TestBackup::fifoBesideTheBackupIsRefused_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("-wal") << "-wal";
    QTest::newRow("-journal") << "-journal";
}

void TestBackup::fifoBesideTheBackupIsRefused()
{
#ifndef Q_OS_UNIX
    QSKIP("no FIFOs under file names there");
#else
    QFETCH(QString, suffix);
    const QString source = TestEnv::newTempDir() + QStringLiteral("/bak.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    // A FIFO at the -wal or -journal name beside the backup. Opening it for reading would block
    // until some writer opens it.
    QCOMPARE(mkfifo(QFile::encodeName(source + suffix).constData(), 0600), 0);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = TestFiles::bytes(dbPath);
    const QStringList before = listing(dir);

    // In a child: a restore that blocks in an open() would hang the test.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kRestorerArgument), dbPath, source});
    QVERIFY2(ChildProcess::endsWithin(child, 20000), "the restore froze");
    QCOMPARE(child.exitCode(), 1);
    // The restore must report that the backup cannot be read, naming the FIFO's path and the
    // system's reason.
    QCOMPARE(child.readAllStandardOutput(),
             QByteArray("restoring\n")
                 + QStringLiteral("无法读取备份文件: %1: Operation not supported\n").arg(source + suffix).toUtf8());
    QCOMPARE(TestFiles::bytes(dbPath), current);
    QCOMPARE(listing(dir), before);
#endif
}

void TestBackup::backupRewrittenInPlaceIsNeverMixed()
{
    // Two versions of one backup, of the same size and layout: a sync tool
    // rewrites the file with one, then the other.
    const QString folder = TestEnv::newTempDir();
    const QString first = folder + QStringLiteral("/first.db");
    const QString second = folder + QStringLiteral("/second.db");
    const QString source = folder + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(first, QStringLiteral("Restored")));
    // 2000 rows of 3000 bytes with v = 5 in the first version. The second is a copy updated to v =
    // 7 in place, so its pages keep their places and the sizes match.
    QVERIFY(makeDatabase(first,
                         {QStringLiteral("CREATE TABLE stamp (id INTEGER PRIMARY KEY, v INTEGER, pad BLOB)"),
                          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                         "WHERE i < 2000) INSERT INTO stamp SELECT i, 5, randomblob(3000) FROM n")}));
    QVERIFY(QFile::copy(first, second));
    QVERIFY(makeDatabase(second, {QStringLiteral("UPDATE stamp SET v = 7")}));
    const QByteArray versions[] = {TestFiles::bytes(first), TestFiles::bytes(second)};
    QCOMPARE(versions[0].size(), versions[1].size());
    QVERIFY(versions[0] != versions[1]);
    QVERIFY(QFile::copy(first, source));
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    // The rewriter's quiet spell, rewritten whole by a rename so that it
    // never reads half a number.
    const QString pauseFile = folder + QStringLiteral("/pause");
    const auto setPause = [&](int ms) {
        QSaveFile f(pauseFile);
        // QSaveFile writes to a temporary file and renames it over pauseFile on commit.
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(ms)) > 0 && f.commit();
    };
    int pauseMs = 40;
    QVERIFY(setPause(pauseMs));

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 {QLatin1String(kRewriterArgument), source, first, second, pauseFile});
    QVERIFY2(writer.waitForReadyRead(30000), qPrintable(writer.readAllStandardError()));
    QCOMPARE(writer.readAllStandardOutput(), QByteArray("rewriting\n"));

    // Only a copy that falls in a quiet spell can be restored, and only one
    // that a write overlaps shows that a mix is refused. How long a copy
    // takes depends on the machine, so the spell doubles after a refusal and
    // halves after a restore until the rounds have seen both.
    const auto judge = [&] {
        const QByteArray now = TestFiles::bytes(dbPath);
        return now == versions[0] || now == versions[1] ? QString() : QStringLiteral("a mix of the two");
    };
    Rounds rounds;
    int played = 0;
    int longest = pauseMs;
    // Stops at 200 rounds or at the first fault. Before that it plays at least 20 rounds and goes
    // on until there has been at least one restore and one busy refusal.
    while (played < 200 && rounds.faults.isEmpty()
           && (played < 20 || rounds.restored == 0 || rounds.busy == 0)) {
        const Rounds::Outcome outcome = rounds.round(++played, dbPath, source, judge);
        // For example 40 ms doubles to 80 after a refusal and halves back to 40 after a restore,
        // kept between 2 and 5000 ms.
        if (outcome == Rounds::Busy)
            pauseMs = qMin(pauseMs * 2, 5000);
        else if (outcome == Rounds::Restored)
            pauseMs = qMax(pauseMs / 2, 2);
        longest = qMax(longest, pauseMs);
        // One that misses leaves the last spell; the next round tries again.
        setPause(pauseMs);
        // A random 0 to 29 ms, so that rounds start at varied points of the rewriter's cycle.
        QThread::msleep(QRandomGenerator::global()->bounded(30u));
    }
    rounds.report();
    qInfo().noquote() << QStringLiteral("%1 rounds, the rewriter's quiet spell up to %2 ms").arg(played).arg(longest);
    writer.kill();
    QVERIFY(writer.waitForFinished(30000));
    QVERIFY2(rounds.faults.isEmpty(), qPrintable(rounds.faults.join(QLatin1Char('\n'))));
    QVERIFY2(rounds.restored > 0, "every restore was refused: the test saw nothing");
    QVERIFY2(rounds.busy > 0, "no restore was refused: no write ever fell in a copy");
}

void TestBackup::twoCopiesAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    // Both go through, and the file is one of them, whole.
    QTest::newRow("two backups to one file") << "backup";
    // One at a time: the other is refused, as while any copy has it open.
    QTest::newRow("two restores of one database") << "restore";
}

void TestBackup::twoCopiesAtOnce()
{
    QFETCH(QString, kind);
    const bool backups = kind == QLatin1String("backup");
    const QString folder = TestEnv::newTempDir();
    // A few megabytes, so that each takes a while.
    const QString mine = folder + QStringLiteral("/mine.db");
    const QString theirs = folder + QStringLiteral("/theirs.db");
    // Each holds one customer and 4 MB of filler.
    for (const QString& path : {mine, theirs}) {
        QVERIFY(makeOurs(path, path == mine ? QStringLiteral("Mine") : QStringLiteral("Theirs")));
        QVERIFY(makeDatabase(path,
                             {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                              QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                             "WHERE i < 4) INSERT INTO filler SELECT randomblob(1000000) FROM n")}));
    }
    const QString shared = folder + QStringLiteral("/shared.db");
    // For restores, shared starts as a copy of mine and is the current database that both
    // processes restore over.
    if (!backups)
        QVERIFY(QFile::copy(mine, shared));
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    QString error;
    if (backups)
        QVERIFY(Database::open(mine, QStringLiteral("mine"), &error));

    QProcess other;
    // The child backs up theirs to shared, or restores shared from mine, twenty times, while this
    // process backs up mine, or restores shared from theirs, twenty times.
    other.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kRepeaterArgument), kind, backups ? theirs : mine, shared});
    QVERIFY(other.waitForStarted());
    QStringList outcomes;
    for (int n = 0; n < 20; ++n) {
        QString copy;
        error.clear();
        const bool ok = backups ? Backup::backupDatabase(QSqlDatabase::database(QStringLiteral("mine")), shared, &error)
                                : Backup::restoreDatabase(shared, theirs, &copy, &error);
        outcomes << (ok ? QStringLiteral("ok") : error);
        if (ok && !copy.isEmpty())
            QFile::remove(copy);
    }
    QVERIFY(other.waitForFinished(120000));
    Database::close(QStringLiteral("mine"));
    for (const QByteArray& line : other.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            outcomes << QString::fromUtf8(line);
    }
    // Twenty outcomes from each process.
    QCOMPARE(outcomes.size(), 40);
    const QString inUse = QStringLiteral("无法替换当前数据库文件，请先关闭正在使用它的程序");
    const qsizetype done = outcomes.count(QStringLiteral("ok"));
    qInfo().noquote() << QStringLiteral("%1 of 40 done, %2 refused as in use").arg(done).arg(outcomes.count(inUse));
    // Backups must all succeed. Restores may also be refused as in use, and any other outcome
    // remains in the list and fails the slot.
    outcomes.removeAll(QStringLiteral("ok"));
    if (!backups)
        outcomes.removeAll(inUse);
    QVERIFY2(outcomes.isEmpty(), qPrintable(outcomes.join(QLatin1Char('\n'))));
    QCOMPARE(integrityOf(shared), QStringLiteral("ok"));
    const QString holds = customerIn(shared);
    // Whatever order they ran in, shared is whole and holds one side's data.
    QVERIFY2(holds == QLatin1String("Mine") || holds == QLatin1String("Theirs"), qPrintable(holds));
    QStringList left = listing(folder);
    // Copies aside of the restores are set aside before comparing, leaving just the three
    // databases.
    left.removeIf([](const QString& name) { return name.contains(QLatin1String(".before-restore-")); });
    QCOMPARE(left, QStringList({"mine.db", "shared.db", "theirs.db"}));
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
        // Each round starts from the pristine current file with no copy aside, then kills a new
        // restore after a random 0 to `length` ms.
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
        // Whenever the kill comes, the current file is wholly the former one or wholly the backup.
        QVERIFY2(now == former || now == backup, "the current file is neither the former one nor the backup");
        // A copy under its final name must equal the former file. Any other content counts as half
        // and fails the slot.
        for (const QString& name : copiesAside()) {
            if (TestFiles::bytes(folder + QLatin1Char('/') + name) == former)
                ++whole;
            else
                ++half;
        }
        // Entries beyond inv.db and the copies aside are temporary files a kill left. They are
        // counted and logged, not failed.
        leftovers += int(listing(folder).size() - 1 - copiesAside().size());
        // Of those, names with ".before-restore." are the unfinished copy aside under its
        // temporary name.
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
    // Only inv.db and this restore's copy aside remain, so every temporary file of the killed runs
    // was removed.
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
    // m is the marker carried by every temporary name. A name without it, with 11 random
    // characters instead of 12, with another base, an extra suffix or another step's prefix must
    // stay.
    const QString m = QStringLiteral("~brelvo~");
    // Names without the marker are a user's, or an earlier version's: they
    // may be anybody's, so they stay.
    QTest::newRow("backup to inv-backup.db")
        << false << "inv-backup.db"
        << QStringList({"inv-backup.db." + m + "AbCdEf123456.tmp", "inv-backup.db." + m + "AbCdEf123456.tmp-journal",
                        "inv-backup.db." + m + "QwErTy123456.tmp-journal"})
        << QStringList({"inv-backup.db.AbCdEf.tmp", "inv-backup.db.backup.tmp", "inv-backup.db.AbCdEf.tmp-journal",
                        "inv-backup.db." + m + "AbCdEf12345.tmp", "inv-backup.db." + m + "AbCdEf123456.tmp.bak",
                        "other.db." + m + "AbCdEf123456.tmp", "inv-backup.db.restore-check." + m + "AbCdEf123456.tmp"});
    // The temporary name is cut short to fit with its journal, and found
    // again as such.
    const QString longName = QString(252, QLatin1Char('c')) + QStringLiteral(".db");
    // The 255-byte name cut to 222 characters: 222 + 1 dot + 8 marker + 12 random + ".tmp" makes
    // 247, and "-journal" adds 8 to reach exactly 255.
    const QString cut = longName.left(222);
    QTest::newRow("backup to a 255-byte name")
        << false << longName
        << QStringList({cut + "." + m + "AbCdEf123456.tmp", cut + "." + m + "AbCdEf123456.tmp-journal"})
        << QStringList({longName.left(221) + "." + m + "AbCdEf123456.tmp", cut + "." + m + "AbCdEf123456.tmp-wal",
                        cut + ".AbCdEf.tmp"});
    // Copies aside of earlier restores are the user's, however they look.
    QTest::newRow("restore of inv.db")
        << true << ""
        << QStringList(
               {"inv.db.restore-check." + m + "AbCdEf123456.tmp",
                "inv.db.restore-check." + m + "AbCdEf123456.tmp-journal", "inv.db.restore." + m + "QwErTy123456.tmp",
                "inv.db.restore." + m + "QwErTy123456.tmp-wal", "inv.db.restore." + m + "QwErTy123456.tmp-shm",
                "inv.db.restore." + m + "AsDfGh123456.tmp-journal", "inv.db.before-restore." + m + "ZxCvBn123456.tmp"})
        << QStringList({"inv.db.restore-check.AbCdEf.tmp", "inv.db.restore.QwErTy.tmp",
                        "inv.db.before-restore.ZxCvBn.tmp", "inv.db.restore-check." + m + "AbCdEf123456.tmp-wal",
                        "other.db.restore-check." + m + "AbCdEf123456.tmp", "inv.db." + m + "AbCdEf123456.tmp",
                        "inv.db.restore." + m + "QwErTy123456.tmp.wal", "inv.db.before-restore-20260105-101010-123",
                        "inv.db.before-restore." + m + "ZxCvBn123456.tmp-journal"});
}

void TestBackup::staleTemporaryFilesGo()
{
    QFETCH(bool, restore);
    QFETCH(QString, target);
    QFETCH(QStringList, stale);
    QFETCH(QStringList, kept);
    // Restore rows work in the database folder, backup rows in a fresh one.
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
    // After one backup or restore, the folder holds exactly the kept names plus what the step
    // itself made.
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
        // Room of 100000 bytes against a database holding a 400000-byte blob, so writing the
        // backup runs out.
        LowSpace::withRoom(100000, [&] { ok = Backup::backupDatabase(db, current, &error); });
    } else {
        // The big file does not fit in the room, the small one does.
        QVERIFY(makeOurs(current, QStringLiteral("Current")));
        QVERIFY(makeOurs(source, QStringLiteral("Restored")));
        // check: the backup gets the blob, so its scratch copy does not fit. aside: the current
        // file gets it, so copying it aside fails.
        QVERIFY(makeDatabase(step == QLatin1String("check") ? source : current, filler));
        db = QSqlDatabase();
        Database::close(QStringLiteral("t"));
        // The room is the small file's size plus 100000 bytes: a copy of the small file fits, and
        // a copy of the big one does not.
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
    // The system's reason must follow the prefix, and the message must not be the one for an
    // unreadable backup, since the disk is at fault, not the backup.
    QVERIFY2(error.startsWith(message) && error.size() > message.size(), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("无法读取备份文件")), qPrintable(error));
    // A failed backup leaves the low-space folder empty: no target, temporary or journal file.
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
        // With 4096-byte pages: 1 MiB / 4096 = 256 pages, plus 2 makes 258, 8 KiB past the 1 MiB
        // mark.
        const qint64 pages = (1 << 20) / q.value(0).toLongLong() + 2;
        // Adds 500-byte rows until the page count reaches the target. The cap of 2000 only bounds
        // the loop.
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
    // The size is just past a multiple of 1 MiB, so the last piece of the copy is small.
    QVERIFY(size % (1 << 20) < 16 * 1024);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));

    const QByteArray before = TestFiles::bytes(current);
    QString copy;
    QString error;
    bool ok = true;
    // Room for all but 4096 bytes, so the write that fails is that last small piece, written at
    // commit.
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
        QVERIFY(
            TestDb::exec(writer, QStringLiteral("INSERT INTO customers (name, created_at) VALUES ('Before', 'x')")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("UPDATE customers SET name = 'Restored'")));
        QVERIFY(TestDb::exec(writer, QStringLiteral("CREATE TABLE filler (b BLOB)")));
        // The 2 MB blob lands only in the WAL, because checkpoints are off.
        QVERIFY(TestDb::exec(writer, QStringLiteral("INSERT INTO filler VALUES (randomblob(2000000))")));
        QVERIFY(QFile::copy(live, source));
        QVERIFY(QFile::copy(live + QStringLiteral("-wal"), source + QStringLiteral("-wal")));
        writer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    const qint64 main = QFileInfo(source).size();
    const qint64 wal = QFileInfo(source + QStringLiteral("-wal")).size();
    // The main file stays small and the WAL large, so copying both fits the room while folding the
    // WAL into the main copy does not.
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
    // The room is main + wal + 200000 bytes: enough for the copies of both files, not for folding.
    LowSpace::withRoom(main + wal + 200000, [&] { ok = Backup::restoreDatabase(current, source, &copy, &error); });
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
    // The user switch comes before any mode runs. Exit code 4 reports that it failed.
    if (qEnvironmentVariableIsSet(kOrdinaryUserEnv) && !ChildProcess::becomeOrdinaryUser())
        return 4;
    // Each mode needs its exact argument count. Anything else falls through to the test run, so
    // QTest receives its usual options.
    if (argc == 3 && qstrcmp(argv[1], kWriterArgument) == 0)
        return interruptedWriter(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], kSaverArgument) == 0)
        return saver(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], kRefresherArgument) == 0)
        return refresher(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], kStamperArgument) == 0)
        return stamper(QString::fromLocal8Bit(argv[2]));
    if (argc == 6 && qstrcmp(argv[1], kRewriterArgument) == 0)
        return rewriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    if (argc == 5 && qstrcmp(argv[1], kRepeaterArgument) == 0)
        return repeater(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && qstrcmp(argv[1], kRestorerArgument) == 0)
        return restorer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    // Reached only when no mode matched: the test object runs its slots.
    TestBackup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backup.moc"
