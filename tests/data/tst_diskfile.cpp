/*
 * Exercises the temp-file, cleanup, locking and link-resolving helpers against real scratch
 * folders. Temp names come from a template, are created through DiskFile::TempFile and later swept
 * by DiskFile::removeTemps, so several tests check that the sweep finds what create made and
 * nothing else. Locking is checked within this process and against a second copy of this same
 * executable, which main starts in holder mode when given the holder argument. TestEnv::isolate
 * runs once before any slot, and each test makes its own folder with TestEnv::newTempDir.
 */
#include "data/diskfile.h"
#include "data/filelock.h"
#include "data/tempfile.h"

#include "common/testenv.h"
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Flag that makes main run holder() instead of the test suite; lockIsSharedOrHeldAlone passes it,
// with the lock path, when it starts this executable again.
const char* const kHolderArgument = "--holder";

// Run as a child process: another running copy holding a shared lock.
int holder(const QString& path)
{
    FileLock lock;
    bool busy = false;
    QString why;
    // Exit code 2 means the shared lock could not be taken; nothing is printed then, so the
    // parent's wait for output fails its check.
    if (!lock.tryLock(path, FileLock::Shared, &busy, &why))
        return 2;
    // Flushed at once so the parent, which waits for readable output, knows the lock is already
    // held before it tests against it.
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    // Sleeps far longer than the test needs; the parent kills the process instead, which is the
    // case under test.
    QThread::sleep(600);
    return 0;
}

} // namespace

class TestDiskFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void tempNameFitsWhateverTheTarget_data();
    void tempNameFitsWhateverTheTarget();
    void newTempFollowsTheUmask_data();
    void newTempFollowsTheUmask();
    void removesOnlyItsOwnLeftovers();
    void folderGoesOnlyWithKnownContents_data();
    void folderGoesOnlyWithKnownContents();
    void lockIsSharedOrHeldAlone();
    void finalTargetFollowsEveryLink_data();
    void finalTargetFollowsEveryLink();
};

void TestDiskFile::tempNameFitsWhateverTheTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("reserve");
    QTest::newRow("short") << QStringLiteral("report.pdf") << 0;
    // With a dot in front and the -XXXXXX.tmp suffix after it, a target this long leaves no room
    // for the whole name, so the template must cut the target part.
    QTest::newRow("244 bytes") << QString(240, QLatin1Char('a')) + QStringLiteral(".pdf") << 0;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('b')) + QStringLiteral(".pdf") << 0;
    // Room left for SQLite's "-journal" beside a database.
    QTest::newRow("255 bytes, room for a journal") << QString(252, QLatin1Char('b')) + QStringLiteral(".db") << 8;
    // Each Han character takes three bytes in UTF-8, so 81 of them plus .pdf is 247 bytes from
    // only 85 characters; the limit is counted in encoded bytes.
    QTest::newRow("81 Han characters") << QString(81, QChar(0x5BF9)) + QStringLiteral(".pdf") << 0;
    // Four bytes each, in two UTF-16 units: a cut must not split one.
    QString emoji;
    // 63 emoji of four bytes each make 252 bytes; a cut counted in UTF-16 units could land between
    // the two halves of one.
    for (int i = 0; i < 63; ++i)
        emoji += QString::fromUcs4(U"\U0001F9FE", 1);
    QTest::newRow("63 emoji") << emoji << 0;
}

void TestDiskFile::tempNameFitsWhateverTheTarget()
{
    QFETCH(QString, target);
    QFETCH(int, reserve);
    const QString folder = TestEnv::newTempDir();
    QVERIFY(TestFiles::write(folder + QLatin1Char('/') + target, "the target itself"));

    // The dot-prefixed target is the part the template may shorten; reserve bytes stay free for a
    // suffix added later to the created name.
    const QString templ =
        DiskFile::tempTemplate(folder, QLatin1Char('.') + target, QStringLiteral("-XXXXXX.tmp"), reserve);
    DiskFile::TempFile held;
    QFile& temp = held.file;
    QString why;
    QVERIFY2(held.create(templ, &why), qPrintable(why));
    QCOMPARE(QFileInfo(temp.fileName()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    const QString name = QFileInfo(temp.fileName()).fileName();
    // Length is measured as QFile::encodeName bytes, the form the file system receives.
    QVERIFY(QFile::encodeName(name).size() + reserve <= DiskFile::kMaxNameLength);
    if (reserve > 0) // and not shortened further than that
        QCOMPARE(QFile::encodeName(name).size() + reserve, DiskFile::kMaxNameLength);
    QVERIFY(name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".tmp")));
    // A trailing high surrogate, or a UTF-8 round trip that changes the name, would each mean a
    // cut split a surrogate pair.
    QVERIFY(!name.back().isHighSurrogate() && QString::fromUtf8(name.toUtf8()) == name);
    QCOMPARE(temp.write("x"), 1);
    temp.close();
    held.release();

    // What a killed run leaves under that name is found again; the target is not.
    DiskFile::removeTemps(templ);
    // The test expects removeTemps to recognise the released temp from the same template and
    // delete it, while the target itself is left.
    QCOMPARE(TestFiles::entries(folder), QStringList({target}));
}

void TestDiskFile::newTempFollowsTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    // Each row pairs a umask with the mode a file opened as 0666 gets under it: 0666 & ~077 =
    // 0600, & ~022 = 0644, & ~002 = 0664.
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("002") << 002 << 0664;
}

void TestDiskFile::newTempFollowsTheUmask()
{
#ifndef Q_OS_UNIX
    QSKIP("permissions are access lists there");
#else
    QFETCH(int, mask);
    QFETCH(int, mode);
    const QString folder = TestEnv::newTempDir();
    // umask is process-wide, so it is restored right after create and before any QVERIFY can
    // return early, which would leave the mask changed for later tests.
    const mode_t saved = umask(mode_t(mask));
    DiskFile::TempFile held;
    QFile& temp = held.file;
    QString why;
    const bool created = held.create(folder + QStringLiteral("/a.XXXXXX.tmp"), &why);
    umask(saved);
    QVERIFY2(created, qPrintable(why));
    struct stat st;
    QCOMPARE(stat(QFile::encodeName(temp.fileName()).constData(), &st), 0);
    // Only the permission bits are compared; st_mode also carries the file type.
    QCOMPARE(int(st.st_mode & 0777), mode);
#endif
}

void TestDiskFile::removesOnlyItsOwnLeftovers()
{
    const QString folder = TestEnv::newTempDir();
    const QString elsewhere = TestEnv::newTempDir();
    QVERIFY(TestFiles::write(elsewhere + QStringLiteral("/precious"), "not ours"));
    // Stale names put the mark and a 12-character alphanumeric run between the template's prefix
    // and suffix; each kept name breaks that pattern in one way: a shorter run, a non-alphanumeric
    // character, an extra extension, an unlisted companion suffix, an extra leading character, or
    // no mark.
    const QString mark = QStringLiteral("~brelvo~");
    const QStringList stale = {"inv.db." + mark + "AbCdEf123456.tmp", "inv.db." + mark + "AbCdEf123456.tmp-journal",
                               // its file is gone
                               "inv.db." + mark + "QwErTy098765.tmp-journal"};
    // Names a user may give, or that an earlier version used, and
    // companions of a file that is not ours.
    const QStringList kept = {"inv.db",
                              "inv.db.AbCdEf.tmp",
                              "inv.db.backup.tmp",
                              "inv.db." + mark + "AbCdE.tmp",
                              "inv.db." + mark + "AbCdEf12345-.tmp",
                              "inv.db." + mark + "AbCdEf123456.tmp.bak",
                              "inv.db." + mark + "AbCdEf123456.tmp-wal",
                              "xinv.db." + mark + "AbCdEf123456.tmp",
                              "inv.db.AbCdEf.tmp-journal"};
    // Stale and kept names all get a plain file with the same content, so only the name decides
    // which go.
    for (const QString& name : stale + kept)
        QVERIFY(TestFiles::write(folder + QLatin1Char('/') + name, "left behind"));
    // A folder of such a name is not a file this cleanup makes; a link of
    // such a name is nobody's leftover, and what it points to stays too.
    const QString folderName = "inv.db." + mark + "FoLdEr123456.tmp";
    QVERIFY(QDir(folder).mkpath(folderName + QStringLiteral("/inner")));
    const QString linkName = "inv.db." + mark + "LiNkEd123456.tmp";
    // The link's target lives in another folder; its unchanged content at the end shows the
    // cleanup did not follow the link.
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/precious"), folder + QLatin1Char('/') + linkName));
#ifdef Q_OS_UNIX
    // Opening a FIFO would block: it stays, and the cleanup goes on.
    const QString fifoName = "inv.db." + mark + "FiFoFo123456.tmp";
    QCOMPARE(mkfifo(QFile::encodeName(folder + QLatin1Char('/') + fifoName).constData(), 0600), 0);
#endif
    // One that a running write holds.
    const QString templ = folder + QStringLiteral("/inv.db.XXXXXX.tmp");
    DiskFile::TempFile inUse;
    QString why;
    QVERIFY2(inUse.create(templ, &why), qPrintable(why));
    // Closing the QFile does not let the temp go; the test expects it to survive the sweep until
    // release() is called.
    inUse.file.close();

    // -journal is passed as a companion suffix, so the journal whose main temp is gone is swept
    // too, while -wal, not listed, stays.
    DiskFile::removeTemps(templ, {QStringLiteral("-journal")});
    QStringList expected = kept;
    // Survivors: every kept name plus the marked folder, the link and the temp still held.
    expected << folderName << linkName << QFileInfo(inUse.fileName()).fileName();
#ifdef Q_OS_UNIX
    expected << fifoName;
#endif
    expected.sort();
    QStringList left = TestFiles::entries(folder);
    left.sort();
    QCOMPARE(left, expected);
    QCOMPARE(TestFiles::bytes(elsewhere + QStringLiteral("/precious")), QByteArray("not ours"));

    // Let go, it is a leftover like any other.
    inUse.release();
    // The same sweep, run again, now removes the released temp.
    DiskFile::removeTemps(templ, {QStringLiteral("-journal")});
    QVERIFY(!QFileInfo::exists(inUse.fileName()));
}

void TestDiskFile::folderGoesOnlyWithKnownContents_data()
{
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<bool>("removed");
    QTest::newRow("empty") << QStringList() << true;
    // Entry names are matched against the patterns passed to removeTemps; all three match here,
    // the lock file included.
    QTest::newRow("our files") << QStringList({"config.ini", "written.ini", "config.ini.lock"}) << true;
    QTest::newRow("a note of the user") << QStringList({"config.ini", "note.txt"}) << false;
    // A trailing slash makes the entry a subfolder rather than a file.
    QTest::newRow("a folder inside") << QStringList({"config.ini", "inner/"}) << false;
}

void TestDiskFile::folderGoesOnlyWithKnownContents()
{
    QFETCH(QStringList, contents);
    QFETCH(bool, removed);
    const QString folder = TestEnv::newTempDir();
    // This folder name carries the mark and a 12-character run after the template's prefix, so it
    // is the only candidate for removal.
    const QString name = QStringLiteral(".config.ini-~brelvo~AbCdEf123456");
    // Same prefix without the mark: these stand for folders a user made, and every row checks that
    // both, and the file inside one, survive.
    for (const QString& user : {QStringLiteral(".config.ini-backup"), QStringLiteral(".config.ini-before")})
        QVERIFY(QDir(folder).mkpath(user));
    QVERIFY(TestFiles::write(folder + QStringLiteral("/.config.ini-before/config.ini"), "the user's"));
    QVERIFY(QDir(folder).mkpath(name));
    for (const QString& entry : contents) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(folder).mkpath(name + QLatin1Char('/') + entry));
        else
            QVERIFY(TestFiles::write(folder + QLatin1Char('/') + name + QLatin1Char('/') + entry, "x"));
    }
    // No companion suffixes; the third argument lists regular expressions, dots escaped, for the
    // only entry names that let a marked folder go.
    DiskFile::removeTemps(
        folder + QStringLiteral("/.config.ini-XXXXXX"), {},
        {QStringLiteral("config\\.ini"), QStringLiteral("written\\.ini"), QStringLiteral("config\\.ini\\.lock")});
    QCOMPARE(QFileInfo::exists(folder + QLatin1Char('/') + name), !removed);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/.config.ini-backup")));
    QCOMPARE(TestFiles::bytes(folder + QStringLiteral("/.config.ini-before/config.ini")), QByteArray("the user's"));
}

void TestDiskFile::lockIsSharedOrHeldAlone()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/inv.db.lock");
    FileLock first;
    FileLock second;
    FileLock alone;
    bool busy = false;
    QString why;
    // Two shared holders coexist on one lock file.
    QVERIFY2(first.tryLock(path, FileLock::Shared, &busy, &why), qPrintable(why));
    QVERIFY2(second.tryLock(path, FileLock::Shared, &busy, &why), qPrintable(why));
    // An exclusive request fails while any shared holder remains, and busy tells that apart from
    // an error.
    QVERIFY(!alone.tryLock(path, FileLock::Exclusive, &busy, &why));
    QVERIFY(busy);
    first.unlock();
    // One shared holder left is still enough to refuse the exclusive lock.
    QVERIFY(!alone.tryLock(path, FileLock::Exclusive, &busy, &why));
    second.unlock();
    QVERIFY2(alone.tryLock(path, FileLock::Exclusive, &busy, &why), qPrintable(why));
    // The waiting form of the call also gives up, with busy set, while the exclusive holder stays.
    QVERIFY(!first.lock(path, FileLock::Shared, 100, &busy, &why));
    QVERIFY(busy);

    // A holder in another process, killed: its lock goes with it.
    alone.unlock();
    // This executable is started again in holder mode so the shared lock belongs to a separate
    // process.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QLatin1String(kHolderArgument), path});
    // Waiting for the holder's output makes sure its lock is in place before the checks below.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
    QVERIFY(!alone.tryLock(path, FileLock::Exclusive, &busy, &why));
    QVERIFY(busy);
    // The holder's lock is shared, so another shared lock still succeeds.
    QVERIFY(first.tryLock(path, FileLock::Shared, &busy, &why));
    first.unlock();
    // Killing gives the holder no chance to unlock; the exclusive lock after it succeeds only
    // because the lock ends with the process.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY2(alone.tryLock(path, FileLock::Exclusive, &busy, &why), qPrintable(why));
}

void TestDiskFile::finalTargetFollowsEveryLink_data()
{
    QTest::addColumn<QStringList>("links"); // "name>target" pairs, made in order
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected"); // empty: refused
    // Paths in each row are relative to the test folder; each link's target is taken relative to
    // the link's own folder, as the system reads it.
    QTest::newRow("no link") << QStringList() << "real/final.pdf"
                             << "real/final.pdf";
    QTest::newRow("one link") << QStringList({"one.pdf>real/final.pdf"}) << "one.pdf"
                              << "real/final.pdf";
    QTest::newRow("a chain") << QStringList({"l2.pdf>real/final.pdf", "chain.pdf>l2.pdf"}) << "chain.pdf"
                             << "real/final.pdf";
    // A chain ending at a file that does not exist yet still yields the path it ends at rather
    // than a refusal.
    QTest::newRow("a chain to nothing yet") << QStringList({"l2.pdf>real/new.pdf", "chain.pdf>l2.pdf"}) << "chain.pdf"
                                            << "real/new.pdf";
    // A loop has no end, so the expected result is a refusal.
    QTest::newRow("a circle") << QStringList({"a.pdf>b.pdf", "b.pdf>a.pdf"}) << "a.pdf"
                              << "";
    // ".." goes up from the real folder the link sits in, as the system
    // reads it, not from the folder named in the path.
    QTest::newRow("upwards through a linked folder")
        << QStringList({"app>real/cfgdir", "real/cfgdir/config.ini>../final.pdf"}) << "app/config.ini"
        << "real/final.pdf";
    // app/new.ini resolves to real/cfgdir/new.ini, whose ../fresh.ini counts from real/cfgdir and
    // gives real/fresh.ini; reading .. from app would give the test folder's fresh.ini instead.
    QTest::newRow("upwards through a linked folder, to nothing yet")
        << QStringList({"app>real/cfgdir", "real/cfgdir/new.ini>../fresh.ini"}) << "app/new.ini"
        << "real/fresh.ini";
    // The file is no link, but its folder is, so the result names the real folder.
    QTest::newRow("in a linked folder") << QStringList({"app>real/cfgdir"}) << "app/none.ini"
                                        << "real/cfgdir/none.ini";
}

void TestDiskFile::finalTargetFollowsEveryLink()
{
    QFETCH(QStringList, links);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    // The test folder is canonicalised first so the expected paths built from it hold no links
    // either.
    const QString folder = QFileInfo(TestEnv::newTempDir()).canonicalFilePath();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("real/cfgdir")));
    QVERIFY(TestFiles::write(folder + QStringLiteral("/real/final.pdf"), "final"));
    for (const QString& link : links) {
        const QStringList parts = link.split(QLatin1Char('>'));
        // parts.at(1) is passed as written, so relative targets stay relative in the created link.
        QVERIFY(QFile::link(parts.at(1), folder + QLatin1Char('/') + parts.at(0)));
    }
    QString why;
    const QString found = DiskFile::finalTarget(folder + QLatin1Char('/') + asked, &why);
    // An empty expectation means refusal: no path and a non-empty reason.
    if (expected.isEmpty()) {
        QVERIFY(found.isEmpty());
        QVERIFY(!why.isEmpty());
    } else {
        QCOMPARE(found, folder + QLatin1Char('/') + expected);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The holder argument followed by a lock path selects holder mode; any other command line runs
    // the tests.
    if (argc == 3 && qstrcmp(argv[1], kHolderArgument) == 0)
        return holder(QString::fromLocal8Bit(argv[2]));
    TestDiskFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_diskfile.moc"
