#include "common/databasetest.h"
#include "data/backup.h"

#include "common/lowspace.h"
#include "common/testdb.h"
#include "common/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    void failedPlacementKeepsCurrentDatabase();
    void interruptedWriterIsNotReplayed_data();
    void interruptedWriterIsNotReplayed();

    void staleTemporaryFilesGo_data();
    void staleTemporaryFilesGo();
    void fullDiskLeavesNothingBehind_data();
    void fullDiskLeavesNothingBehind();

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
}

void TestBackup::backupWritesCompleteCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << "inv-backup-20260105.db" << false;
    QTest::newRow("single quote in the path") << "it's a 'copy'.db" << false;
    QTest::newRow("replaces an earlier file") << "old.db" << true;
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
    const QByteArray data = bytes(dbPath);

    QString error;
    QVERIFY(!Backup::backupDatabase(db, spelling.contains(QLatin1String("%1")) ? spelling.arg(dir) : spelling, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(listing(dir), before);
    QCOMPARE(bytes(dbPath), data);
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
    QCOMPARE(bytes(dest), QByteArray("last week's backup"));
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

    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = bytes(dbPath);
    const QByteArray backup = bytes(source);
    const QStringList before = listing(dir);
    const QStringList otherBefore = listing(other);

    QString copy = QStringLiteral("stale");
    QString error;
    QVERIFY(!Backup::restoreDatabase(dbPath, source, &copy, &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(copy.isEmpty());
    QCOMPARE(bytes(dbPath), current);
    QCOMPARE(bytes(source), backup);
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
    const QByteArray former = bytes(dbPath);
    const QByteArray backup = bytes(source);
    const QStringList before = listing(dir);

    QString copy;
    QString error;
    QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    const QRegularExpression name(QRegularExpression::escape(dbPath)
                                  + QStringLiteral("\\.before-restore-\\d{8}-\\d{6}-\\d{3}$"));
    QVERIFY2(name.match(copy).hasMatch(), qPrintable(copy));
    QCOMPARE(bytes(copy), former);
    QCOMPARE(bytes(dbPath), backup);
    QCOMPARE(bytes(source), backup);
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
    QCOMPARE(bytes(target), bytes(source));
    QCOMPARE(listing(fresh), QStringList({"inv.db"}));
}

void TestBackup::failedPlacementKeepsCurrentDatabase()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit");
#else
    // A backup with much free space: its compacted check copy and the
    // current file fit under the limit, the backup itself does not.
    const QString source = TestEnv::newTempDir() + QStringLiteral("/inv-backup.db");
    QVERIFY(makeOurs(source, QStringLiteral("Restored")));
    QVERIFY(makeDatabase(source,
                         {QStringLiteral("CREATE TABLE filler (b BLOB)"),
                          QStringLiteral("INSERT INTO filler VALUES (zeroblob(3000000))"),
                          QStringLiteral("DROP TABLE filler")}));
    QVERIFY(QFileInfo(source).size() > 2000000);
    db = QSqlDatabase();
    Database::close(QStringLiteral("t"));
    const QByteArray current = bytes(dbPath);
    QVERIFY(current.size() < 500000);
    const QStringList before = listing(dir);

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000000;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString copy = QStringLiteral("stale");
    QString error;
    const bool ok = Backup::restoreDatabase(dbPath, source, &copy, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!ok);
    QVERIFY(copy.isEmpty());
    QVERIFY2(error.startsWith(QStringLiteral("复制备份文件失败")), qPrintable(error));
    // The former data is where the program looks for it, and the copy made
    // before the attempt is named so the user can find it.
    QCOMPARE(bytes(dbPath), current);
    const QStringList after = listing(dir);
    QCOMPARE(after.size(), before.size() + 1);
    QString copyName;
    for (const QString& entry : after) {
        if (!before.contains(entry))
            copyName = entry;
    }
    QVERIFY2(copyName.startsWith(QStringLiteral("inv.db.before-restore-")), qPrintable(copyName));
    QVERIFY2(error.contains(dir + QLatin1Char('/') + copyName), qPrintable(error));
    QCOMPARE(bytes(dir + QLatin1Char('/') + copyName), current);
#endif
}

void TestBackup::interruptedWriterIsNotReplayed_data()
{
    QTest::addColumn<bool>("killedFirst");
    // Its journal is hot: SQLite would play it onto whatever file is there.
    QTest::newRow("writer killed before the restore") << true;
    // Still holding its lock (the restore waits for it in vain), and killed
    // once the restored file is in place.
    QTest::newRow("writer killed after the restore") << false;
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
    if (killedFirst)
        kill();

    QString copy;
    QString error;
    QVERIFY2(Backup::restoreDatabase(dbPath, source, &copy, &error), qPrintable(error));
    if (!killedFirst)
        kill();

    const QStringList left = listing(dir);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QVERIFY2(!left.contains(QStringLiteral("inv.db") + QLatin1String(suffix)), qPrintable(left.join(' ')));
    QCOMPARE(integrityOf(dbPath), QStringLiteral("ok"));
    QCOMPARE(customerIn(dbPath), QStringLiteral("Restored"));
    // The copy holds what was committed before the crash, not the save.
    QCOMPARE(customerIn(copy), QStringLiteral("Current"));
    QCOMPARE(integrityOf(copy), QStringLiteral("ok"));
}

void TestBackup::staleTemporaryFilesGo_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("stale");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("backup to inv-backup.db")
        << false
        << QStringList(
               {"inv-backup.db.AbCdEf.tmp", "inv-backup.db.AbCdEf.tmp-journal", "inv-backup.db.QwErTy.tmp-journal"})
        << QStringList({"inv-backup.db.AbCdE.tmp", "inv-backup.db.AbCdEf.tmp.bak", "inv-backup.db.Ab1dEf.tmp",
                        "other.db.AbCdEf.tmp", "inv-backup.db.restore-check.AbCdEf.tmp"});
    QTest::newRow("restore of inv.db")
        << true << QStringList({"inv.db.restore-check.AbCdEf.tmp", "inv.db.restore-check.AbCdEf.tmp-journal"})
        << QStringList({"inv.db.restore-check.AbCdEfG.tmp", "inv.db.restore-check.AbCdEf.tmp-wal",
                        "other.db.restore-check.AbCdEf.tmp", "inv.db.AbCdEf.tmp"});
}

void TestBackup::staleTemporaryFilesGo()
{
    QFETCH(bool, restore);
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
        QVERIFY2(Backup::backupDatabase(db, folder + QStringLiteral("/inv-backup.db"), &error), qPrintable(error));
        kept << QStringLiteral("inv-backup.db");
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
        const QByteArray before = bytes(current);
        const QStringList listed = listing(disk);
        QString copy;
        LowSpace::withRoom(room, [&] { ok = Backup::restoreDatabase(current, source, &copy, &error); });
        QVERIFY(copy.isEmpty());
        QCOMPARE(bytes(current), before);
        QCOMPARE(listing(disk), listed);
    }
    QVERIFY(!ok);
    qInfo().noquote() << (LowSpace::realDisk() ? "full disk:" : "file size limit:") << error;
    QVERIFY2(error.startsWith(message) && error.size() > message.size(), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("无法读取备份文件")), qPrintable(error));
    if (step == QLatin1String("backup"))
        QCOMPARE(listing(disk), QStringList());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kWriterArgument) == 0)
        return interruptedWriter(QString::fromLocal8Bit(argv[2]));
    TestBackup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backup.moc"
