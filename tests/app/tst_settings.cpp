/*
 * Tests AppSettings, the INI store of the printer offsets and UI language: its defaults, clamping
 * to the range -5 to 5, keeping the keys of other sections and other writers, and how saves behave
 * when the file is read-only, unreadable, on a full disk, locked by another copy or killed midway.
 * After every save, or attempt at one, the file must hold either its old bytes or one whole new
 * save, with only the .turn and .wait lock files beside it. Cases that need an ordinary user,
 * SIGKILL or two copies at once run this binary as a named child. main dispatches on that name
 * before QTest starts, and the children report on stdout, with "ok", "skip" or a reason.
 */
#include "app/appsettings.h"
#include "app/paths.h"

#include "common/testfiles.h"
#include "common/childprocess.h"
#include "common/lowspace.h"
#include "common/privatemount.h"
#include "common/testenv.h"

#include "common/warninglog.h"
#include "data/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A file as a user has it after a few saves, with a section of someone else.
const QByteArray kStored = "[other]\nkept=yes\n\n[printer]\noffset_x_mm=1.5\noffset_y_mm=-2\n\n[ui]\nlanguage=en\n";

// What a save of (3, 4, "th") over kStored must leave, read back through Qt.
bool holdsTheNewValues(const QString& path)
{
    // Reads through AppSettings and also through a raw QSettings, so a save that kept its own keys
    // but dropped the [other] section still fails.
    AppSettings s(path);
    s.load();
    const QSettings raw(path, QSettings::IniFormat);
    return s.printerOffsetXmm == 3 && s.printerOffsetYmm == 4 && s.uiLanguage == QLatin1String("th")
        && raw.value(QStringLiteral("other/kept")).toString() == QLatin1String("yes");
}

// What a folder holds besides the two lock files that stay beside a settings
// file once it has been loaded or saved.
QStringList besideTheLocks(const QString& folder, const QString& name = QStringLiteral("config.ini"))
{
    // The lock files are expected to stay after any load or save, so they are filtered out;
    // anything else, such as a scratch folder or a temporary file, counts as left behind.
    QStringList entries = TestFiles::entries(folder);
    entries.removeAll(name + QStringLiteral(".turn"));
    entries.removeAll(name + QStringLiteral(".wait"));
    return entries;
}

// A save of either pair of values that the savers below alternate.
bool onePairOfValues(const AppSettings& s)
{
    // The first pair is what kStored holds and the second is what the savers write on odd rounds;
    // a mix of the two would mean a torn save.
    return (s.printerOffsetXmm == 1.5 && s.printerOffsetYmm == -2 && s.uiLanguage == QLatin1String("en"))
        || (s.printerOffsetXmm == 3 && s.printerOffsetYmm == 4 && s.uiLanguage == QLatin1String("th"));
}

// Run as a child process as an ordinary user: a config.ini of that user that
// the user may write but not read. Prints what it found.
const char* writeOnlyFileOfAUser()
{
#ifdef Q_OS_UNIX
    // Returns "skip" when the process cannot drop to an ordinary user, and the parent turns that
    // into QSKIP.
    if (!ChildProcess::becomeOrdinaryUser())
        return "skip";
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/config.ini");
    // The file is writable but not readable by its owner, so the load must fall back to defaults
    // and log exactly one warning naming the path. The save after it must fail instead of
    // replacing a file it could not read with one lacking the [other] section.
    if (!dir.isValid() || !TestFiles::write(path, kStored) || !QFile::setPermissions(path, QFileDevice::WriteOwner))
        return "no write-only file";
    WarningLog log;
    AppSettings printing(path);
    printing.load();
    if (printing.printerOffsetXmm != 0 || printing.printerOffsetYmm != 0 || !printing.uiLanguage.isEmpty())
        return "not the defaults";
    if (log.warnings.size() != 1 || !log.warnings.first().contains(path))
        return "nothing logged";
    AppSettings language(path);
    language.load();
    language.uiLanguage = QStringLiteral("th");
    const bool saved = language.save();
    // Read permission is restored before the byte comparison so TestFiles::bytes can read the file
    // and the temporary folder can be removed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (saved)
        return "saved over it";
    if (TestFiles::bytes(path) != kStored)
        return "file changed";
    return besideTheLocks(dir.path()) == QStringList({"config.ini"}) ? "ok" : "left something behind";
#else
    return "skip";
#endif
}

// kSaverEnv carries the settings path to a child; kFailingEnv carries the expected "<lock>:
// <reason>" text for lockNameThatCannotBeHad.
const char kSaverEnv[] = "BRELVO_TEST_SETTINGS";
const char kFailingEnv[] = "BRELVO_TEST_FAILING";

// Run as a child process as an ordinary user: the settings file at
// kSaverEnv holds kStored, and beside it a lock name (kFailingEnv) stands
// that the user cannot lock. The load reads the file all the same, the save
// fails at once, and each says once which file failed and why ("<file>:
// <reason>" in kFailingEnv). Prints what it found.
const char* lockNameThatCannotBeHad()
{
    if (!ChildProcess::becomeOrdinaryUser())
        return "skip";
    const QString path = qEnvironmentVariable(kSaverEnv);
    const QString failing = qEnvironmentVariable(kFailingEnv);
    WarningLog log;
    AppSettings printing(path);
    printing.load();
    if (printing.printerOffsetXmm != 1.5 || printing.printerOffsetYmm != -2 || printing.uiLanguage != "en")
        return "not the stored values";
    // The load must warn exactly once, naming the lock it could not take, and still read the file
    // without it.
    if (log.warnings != QStringList({QStringLiteral("配置文件未加锁，直接读取: ") + failing}))
        return "the load did not say which file failed, once";
    log.warnings.clear();
    AppSettings language(path);
    language.load();
    language.uiLanguage = QStringLiteral("th");
    // Cleared again after the second load, which may warn the same way, so that only the save's
    // warnings are compared.
    log.warnings.clear();
    if (language.save())
        return "saved without the lock";
    if (log.warnings != QStringList({QStringLiteral("配置文件写入失败: ") + failing}))
        return "the save did not say which file failed, once";
    return TestFiles::bytes(path) == kStored ? "ok" : "file changed";
}

// Run as a child process: saves one setting after another until killed.
// Ends at the first save that fails, or that finds the file not as a whole
// save of this or another saver left it.
int saveForever()
{
    // Each round a fresh instance loads and checks that the file holds a whole save; even rounds
    // write 1.5, -2 and en, odd rounds 3, 4 and th. Exit 2 means a torn read, 1 a failed save and
    // 3 a lost [other] section; otherwise only a kill ends the loop.
    const QString path = qEnvironmentVariable(kSaverEnv);
    for (int i = 0;; ++i) {
        AppSettings s(path);
        s.load();
        if (!onePairOfValues(s))
            return 2;
        s.setPrinterOffsets(i % 2 ? 3 : 1.5, i % 2 ? 4 : -2);
        s.uiLanguage = QLatin1String(i % 2 ? "th" : "en");
        if (!s.save())
            return 1;
        if (!TestFiles::bytes(path).contains("kept=yes"))
            return 3;
        // "saving" goes out once the first save has succeeded, so when the parent kills after
        // reading it, the kill falls among saves and not in start-up.
        if (i == 0) {
            std::puts("saving");
            std::fflush(stdout);
        }
    }
}

const char kLanguageEnv[] = "BRELVO_TEST_LANGUAGE";
const int kRounds = 100;

// Run as a child process beside another: once a line arrives on stdin, loads,
// changes the language and saves, kRounds times. Prints how many saves
// failed, how many reported success but lost the other section, and how many
// loads found no language (the file has one from the start).
void loadAndSaveBesideAnother()
{
    const QString path = qEnvironmentVariable(kSaverEnv);
    const QString mine = qEnvironmentVariable(kLanguageEnv);
    // Blocks until the parent writes a line, so both copies begin their rounds together; the
    // buffer of 8 holds "go\n".
    char line[8];
    if (!std::fgets(line, sizeof line, stdin))
        return;
    int failed = 0;
    int lost = 0;
    int empty = 0;
    for (int i = 0; i < kRounds; ++i) {
        AppSettings s(path);
        s.load();
        if (s.uiLanguage.isEmpty())
            ++empty;
        // Even rounds write this copy's language and odd rounds en; with kRounds at 100 the last
        // save of each copy is en, which twoCopiesLoadAndSaveAtOnce checks when room is plentiful.
        s.uiLanguage = i % 2 ? QStringLiteral("en") : mine;
        if (!s.save())
            ++failed;
        else if (!TestFiles::bytes(path).contains("kept=yes"))
            ++lost;
    }
    std::printf("failed %d, lost %d, empty %d\n", failed, lost, empty);
}

// Run as a child process, as an ordinary user where it runs as root: root may
// write to any file, and a folder the user may write to would let a rename
// replace the user's read-only file all the same. Prints what it found.
const char* readOnlyFileOfAUser()
{
#ifdef Q_OS_UNIX
    // Root may write any file, so the read-only case is only meaningful as an ordinary user;
    // otherwise returns "skip".
    if (!ChildProcess::becomeOrdinaryUser())
        return "skip";
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/config.ini");
    AppSettings stored(path);
    stored.setPrinterOffsets(1.5, -2);
    if (!dir.isValid() || !stored.save() || !QFile::setPermissions(path, QFileDevice::ReadOwner))
        return "no read-only file";
    const QByteArray before = TestFiles::bytes(path);
    AppSettings calibration(path);
    calibration.setPrinterOffsets(3, 4);
    {
        // Kept in its own block so that warnings from the load below are not counted; the failed
        // save must log exactly one warning, ending in the Permission denied reason.
        WarningLog log;
        if (calibration.save())
            return "saved";
        if (log.warnings != QStringList({QStringLiteral("配置文件写入失败: ") + path + QStringLiteral(": Permission denied")}))
            return "the failed save did not say why, once";
    }
    // A fresh load must see the stored 1.5 and -2, not the 3 and 4 of the failed save.
    AppSettings printing(path);
    printing.load();
    if (printing.printerOffsetXmm != 1.5 || printing.printerOffsetYmm != -2)
        return "unsaved offsets read back";
    return TestFiles::bytes(path) == before ? "ok" : "file changed";
#else
    return "skip";
#endif
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void paths();
    void missingFileGivesDefaults();
    void storedOffsetIsBounded_data();
    void storedOffsetIsBounded();
    void clamp_data();
    void clamp();
    void setOffsets();
    void writersKeepEachOthersKeys();
    void languageIsReadUnchanged();
    void saveFailsWhenFileCannotBeWritten();
    void failedSaveIsNotReadBack_data();
    void failedSaveIsNotReadBack();
    void readOnlyFileOfAUserStaysAsItIs();
    void lockNameThatCannotBeHad_data();
    void lockNameThatCannotBeHad();
    void shortfallLeavesTheFileAsItWas_data();
    void shortfallLeavesTheFileAsItWas();
    void unreadableFileIsNeverReplaced();
    void killedSavesLeaveNothingBehind_data();
    void killedSavesLeaveNothingBehind();
    void twoCopiesLoadAndSaveAtOnce_data();
    void twoCopiesLoadAndSaveAtOnce();
    void cleanupTakesOnlyLeftovers_data();
    void cleanupTakesOnlyLeftovers();
    void anotherCopyAtWorkIsWaitedForAWhile();
    void relativeLinkInLinkedFolder();
};

void TestSettings::paths()
{
    const QString dir = appDataDir();
    // appDataDir follows XDG_DATA_HOME, and both it and the logs folder must already exist once
    // their paths are asked for.
    QCOMPARE(dir, QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Brelvo"));
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(configFilePath(), dir + QStringLiteral("/config.ini"));
    QCOMPARE(logsDir(), dir + QStringLiteral("/logs"));
    QVERIFY(QFileInfo(dir + QStringLiteral("/logs")).isDir());
}

void TestSettings::missingFileGivesDefaults()
{
    AppSettings s(TestEnv::newTempDir() + QStringLiteral("/config.ini"));
    // A missing file is not a failure: load returns true and leaves zero offsets and an empty
    // language.
    QVERIFY(s.load());
    QCOMPARE(s.printerOffsetXmm, 0.0);
    QCOMPARE(s.printerOffsetYmm, 0.0);
    QVERIFY(s.uiLanguage.isEmpty());
}

void TestSettings::storedOffsetIsBounded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("read");
    // Stored offsets are clamped into -5 to 5 on load; text that does not parse reads as 0, while
    // nan clamps to -5, as clampValue gives for NaN.
    QTest::newRow("7.5") << QStringLiteral("7.5") << 5.0;
    QTest::newRow("-12") << QStringLiteral("-12") << -5.0;
    QTest::newRow("abc") << QStringLiteral("abc") << 0.0;
    QTest::newRow("nan") << QStringLiteral("nan") << -5.0;
    QTest::newRow("inside") << QStringLiteral("-1.25") << -1.25;
}

void TestSettings::storedOffsetIsBounded()
{
    QFETCH(QString, stored);
    const QString path = TestEnv::newTempDir() + QStringLiteral("/config.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[printer]\noffset_x_mm=" + stored.toLatin1() + "\noffset_y_mm=" + stored.toLatin1() + "\n");
    f.close();
    AppSettings s(path);
    QVERIFY(s.load());
    QTEST(s.printerOffsetXmm, "read");
    QTEST(s.printerOffsetYmm, "read");
}

void TestSettings::clamp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("result");
    QTest::newRow("inside") << 1.5 << 1.5;
    QTest::newRow("high") << 6.0 << 5.0;
    QTest::newRow("low") << -6.0 << -5.0;
    // NaN goes to the lower bound, -5, and each infinity to its nearest bound.
    QTest::newRow("nan") << std::nan("") << -5.0;
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << 5.0;
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << -5.0;
}

void TestSettings::clamp()
{
    QFETCH(double, value);
    QTEST(clampValue(value, -5, 5), "result");
}

void TestSettings::setOffsets()
{
    // The path is never read or written; setPrinterOffsets clamps each value in memory, so 6 and
    // -6 become 5 and -5.
    AppSettings s(QStringLiteral("unused.ini"));
    s.setPrinterOffsets(-5, 5);
    QCOMPARE(s.printerOffsetXmm, -5.0);
    QCOMPARE(s.printerOffsetYmm, 5.0);
    s.setPrinterOffsets(6, -6);
    QCOMPARE(s.printerOffsetXmm, 5.0);
    QCOMPARE(s.printerOffsetYmm, -5.0);
}

void TestSettings::writersKeepEachOthersKeys()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/config.ini");
    {
        AppSettings calibration(path);
        calibration.load();
        calibration.setPrinterOffsets(1.5, -2.25);
        // The calibration save writes only the offsets; the language save then loads them and must
        // write them back along with its own key.
        QVERIFY(calibration.save());
    }
    {
        AppSettings language(path);
        language.load();
        language.uiLanguage = QStringLiteral("th");
        QVERIFY(language.save());
    }
    AppSettings s(path);
    s.load();
    QCOMPARE(s.printerOffsetXmm, 1.5);
    QCOMPARE(s.printerOffsetYmm, -2.25);
    QCOMPARE(s.uiLanguage, QStringLiteral("th"));
    QSettings raw(path, QSettings::IniFormat);
    // Three keys, the two offsets and the language, so neither save added a key of its own.
    QCOMPARE(raw.allKeys().size(), 3);
}

void TestSettings::languageIsReadUnchanged()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/config.ini");
    AppSettings w(path);
    w.uiLanguage = QStringLiteral("  ");
    // A blanks-only language must be stored and read back untrimmed; normalization happens only in
    // the language helpers.
    QVERIFY(w.save());
    AppSettings r(path);
    r.load();
    QCOMPARE(r.uiLanguage, QStringLiteral("  "));
}

void TestSettings::saveFailsWhenFileCannotBeWritten()
{
    // Tests run as root, so a directory stands where the file should be.
    const QString path = TestEnv::newTempDir() + QStringLiteral("/config.ini");
    // mkpath makes config.ini a folder, so the save has no file it can write.
    QVERIFY(QDir().mkpath(path));
    AppSettings s(path);
    s.setPrinterOffsets(1, 1);
    QVERIFY(!s.save());
}

void TestSettings::failedSaveIsNotReadBack_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only file") << true;
    QTest::newRow("full disk") << false;
}

void TestSettings::failedSaveIsNotReadBack()
{
    QFETCH(bool, readOnly);
    // The read-only case uses a fresh folder and a read-only bind mount over the file; the
    // full-disk case uses the small disk, written here first while it still has room.
    const QString path = (readOnly ? TestEnv::newTempDir() : LowSpace::folder()) + QStringLiteral("/config.ini");
    AppSettings stored(path);
    stored.setPrinterOffsets(1.5, -2);
    stored.uiLanguage = QStringLiteral("en");
    QVERIFY(stored.save());
    const QByteArray before = TestFiles::bytes(path);

    // The calibration save fails, and the same run prints afterwards.
    AppSettings calibration(path);
    calibration.load();
    calibration.setPrinterOffsets(3, 4);
    calibration.uiLanguage = QStringLiteral("th");
    bool saved = true;
    AppSettings printing(path);
    QStringList logged;
    // The save, then at once a load by another instance, as a print after a failed calibration
    // would load. The WarningLog lives only around the save, so logged holds just the save's
    // warnings.
    const auto attempt = [&] {
        {
            const WarningLog log;
            saved = calibration.save();
            logged = log.warnings;
        }
        printing.load();
    };
    if (readOnly) {
        if (!PrivateMount::bind(path, true))
            QSKIP("this process may not mount");
        attempt();
        PrivateMount::unbind(path);
    } else {
        if (!LowSpace::available())
            QSKIP("cannot run out of room here");
        LowSpace::withRoom(0, attempt);
    }
    QVERIFY(!saved);
    // Exactly one warning, made of the write-failure prefix, the path, ": " and a reason; the
    // read-only mount must give the reason Read-only file system.
    QVERIFY2(logged.size() == 1 && logged.first().startsWith(QStringLiteral("配置文件写入失败: ") + path + QStringLiteral(": ")),
             qPrintable(logged.join(QLatin1Char('\n'))));
    if (readOnly)
        QCOMPARE(logged.first(), QStringLiteral("配置文件写入失败: ") + path + QStringLiteral(": Read-only file system"));
    QCOMPARE(printing.printerOffsetXmm, 1.5);
    QCOMPARE(printing.printerOffsetYmm, -2.0);
    QCOMPARE(printing.uiLanguage, QStringLiteral("en"));
    QCOMPARE(TestFiles::bytes(path), before);

    // Once the file can be written again, the next save stores what it was
    // given, and nothing of the failed one.
    AppSettings language(path);
    // Once writing works again, a load and save must carry 1.5 and -2 forward with the new
    // language, so nothing of 3 and 4 survived the failure.
    language.load();
    language.uiLanguage = QStringLiteral("zh_CN");
    QVERIFY(language.save());
    AppSettings after(path);
    after.load();
    QCOMPARE(after.printerOffsetXmm, 1.5);
    QCOMPARE(after.printerOffsetYmm, -2.0);
    QCOMPARE(after.uiLanguage, QStringLiteral("zh_CN"));
}

void TestSettings::readOnlyFileOfAUserStaysAsItIs()
{
    // TMPDIR is emptied for the child, so its QTemporaryDir falls back to the system temporary
    // folder rather than the one inherited from this process.
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("read-only-file"), {QStringLiteral("TMPDIR=")});
    QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
    if (r.out == "skip\n")
        QSKIP("cannot run as an ordinary user here");
    QCOMPARE(r.out, QByteArray("ok\n"));
}

void TestSettings::lockNameThatCannotBeHad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("reason");
    // For each lock name, three entries that the ordinary user cannot lock: a 0644 FIFO owned by
    // another user, a 0444 FIFO of the user's own, and a folder. The reasons are the strerror
    // texts that the child must see in the warnings.
    for (const char* name : {".turn", ".wait"}) {
        QTest::addRow("config.ini%s is another user's 0644 FIFO", name)
            << name << "fifo 0644" << "Operation not supported";
        QTest::addRow("config.ini%s is the user's own 0444 FIFO", name)
            << name << "own fifo 0444" << "Operation not supported";
        QTest::addRow("config.ini%s is a folder", name) << name << "folder" << "Is a directory";
    }
}

void TestSettings::lockNameThatCannotBeHad()
{
#ifndef Q_OS_UNIX
    QSKIP("no FIFOs under file names there");
#else
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    const QString folder = TestEnv::newTempDir();
    const QString path = folder + QStringLiteral("/config.ini");
    const QString lock = path + name;
    QVERIFY(TestFiles::write(path, kStored));
    QVERIFY(ChildProcess::giveToOrdinaryUser(folder));
    QVERIFY(ChildProcess::giveToOrdinaryUser(path));
    const QByteArray lockName = QFile::encodeName(lock);
    if (entry == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(lock));
    } else {
        // mkfifo's mode is masked by the umask, so chmod sets it exactly afterwards.
        const mode_t mode = entry == QLatin1String("fifo 0644") ? 0644 : 0444;
        QCOMPARE(::mkfifo(lockName.constData(), mode), 0);
        QCOMPARE(::chmod(lockName.constData(), mode), 0);
        if (entry.startsWith(QLatin1String("own ")))
            QVERIFY(ChildProcess::giveToOrdinaryUser(lock));
    }
    // In a child: a load or save that blocks in an open() would hang the test.
    const ChildProcess::Result r = ChildProcess::run(
        QStringLiteral("lock-name"),
        {QString::fromLatin1(kSaverEnv) + QLatin1Char('=') + path,
         QString::fromLatin1(kFailingEnv) + QLatin1Char('=') + lock + QStringLiteral(": ") + reason},
        60000);
    QVERIFY2(r.finished, "the load or save froze");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    if (r.out == "skip\n")
        QSKIP("cannot run as an ordinary user here");
    QCOMPARE(r.out, QByteArray("ok\n"));
#endif
}

void TestSettings::shortfallLeavesTheFileAsItWas_data()
{
    QTest::addColumn<bool>("tempOnSmallDisk"); // else the settings file is
    QTest::addColumn<qint64>("room");
    for (const bool temp : {true, false}) {
        // Each room from 0 to 64 KiB is tried twice: once with config.ini on the small disk, once
        // with config.ini on an ordinary disk and only TMPDIR on the small one.
        for (const qint64 room : {0, 1024, 4096, 8192, 12288, 16384, 65536}) {
            QTest::addRow("%s, %lld bytes free", temp ? "TMPDIR" : "config.ini", room) << temp << room;
        }
    }
}

void TestSettings::shortfallLeavesTheFileAsItWas()
{
    QFETCH(bool, tempOnSmallDisk);
    QFETCH(qint64, room);
    if (!LowSpace::available())
        QSKIP("cannot run out of room here");
    const QString smallDisk = LowSpace::folder();
    const QString folder = tempOnSmallDisk ? TestEnv::newTempDir() : smallDisk;
    const QString path = folder + QStringLiteral("/config.ini");
    QVERIFY(TestFiles::write(path, kStored));

    // TMPDIR is restored afterwards, and isNull tells an unset variable from an empty one, so an
    // unset TMPDIR stays unset.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    if (tempOnSmallDisk)
        qputenv("TMPDIR", QFile::encodeName(smallDisk));
    bool saved = false;
    QStringList logged;
    LowSpace::withRoom(room, [&] {
        AppSettings s(path);
        s.load();
        s.setPrinterOffsets(3, 4);
        s.uiLanguage = QStringLiteral("th");
        const WarningLog log;
        saved = s.save();
        logged = log.warnings;
    });
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);

    // For middle amounts of room either outcome is allowed, but each must be whole: success holds
    // every new value and the [other] section, failure leaves the exact old bytes.
    if (saved)
        QVERIFY2(holdsTheNewValues(path), TestFiles::bytes(path).constData());
    else
        QCOMPARE(TestFiles::bytes(path), kStored);
    // A failed save says so once, with the file and the reason.
    if (saved)
        QCOMPARE(logged, QStringList());
    else
        QVERIFY2(logged.size() == 1 && logged.first().startsWith(QStringLiteral("配置文件写入失败: ") + path + QStringLiteral(": "))
                     && logged.first().size() > path.size() + 12,
                 qPrintable(logged.join(QLatin1Char('\n'))));
    // Nothing of the attempt stays, in the folder or in TMPDIR.
    QCOMPARE(besideTheLocks(folder), QStringList({"config.ini"}));
    // With config.ini on an ordinary disk, every save must succeed whatever room TMPDIR has and
    // leave nothing there. On the small disk, 0 bytes must fail and 64 KiB must succeed.
    if (tempOnSmallDisk) {
        // The temporary folder plays no part in a save.
        QVERIFY(saved);
        QCOMPARE(TestFiles::entries(smallDisk), QStringList());
    } else if (room == 0) {
        QVERIFY(!saved);
    } else if (room == 65536) {
        QVERIFY(saved);
    }
}

void TestSettings::unreadableFileIsNeverReplaced()
{
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("write-only-file"), {QStringLiteral("TMPDIR=")});
    QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
    if (r.out == "skip\n")
        QSKIP("cannot run as an ordinary user here");
    QCOMPARE(r.out, QByteArray("ok\n"));
}

void TestSettings::killedSavesLeaveNothingBehind_data()
{
    QTest::addColumn<bool>("besideAnother");
    QTest::newRow("alone") << false;
    QTest::newRow("beside another running copy") << true;
}

void TestSettings::killedSavesLeaveNothingBehind()
{
#ifndef Q_OS_UNIX
    QSKIP("needs SIGKILL");
#else
    QFETCH(bool, besideAnother);
    const QString folder = TestEnv::newTempDir();
    const QString path = folder + QStringLiteral("/config.ini");
    // Given to the savers as TMPDIR and checked empty after each kill, so no save leaves anything
    // in the temporary folder.
    const QString temp = TestEnv::newTempDir();
    const QStringList env = {QString::fromLatin1(kSaverEnv) + QLatin1Char('=') + path,
                             QStringLiteral("TMPDIR=") + temp};
    QVERIFY(TestFiles::write(path, kStored));
    // Saves all the time, and ends at its first failure.
    QProcess other;
    if (besideAnother) {
        QVERIFY(ChildProcess::start(other, QStringLiteral("saver"), env));
        QVERIFY(other.waitForReadyRead(10000));
    }
    int leftBehind = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess saver;
        QVERIFY(ChildProcess::start(saver, QStringLiteral("saver"), env));
        QVERIFY(saver.waitForReadyRead(10000));
        QCOMPARE(saver.readAllStandardOutput(), QByteArray("saving\n"));
        // A random pause of up to 3 ms before SIGKILL spreads the kills over the different steps
        // of a save.
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        saver.kill(); // SIGKILL
        QVERIFY(saver.waitForFinished(10000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

        // The file is always one whole save, with the other section kept.
        if (besideTheLocks(folder) != QStringList({"config.ini"}))
            ++leftBehind;
        AppSettings read(path);
        read.load(); // as the next start does
        QVERIFY2(onePairOfValues(read), TestFiles::bytes(path).constData());
        QVERIFY(TestFiles::bytes(path).contains("kept=yes"));
        if (besideAnother)
            QVERIFY2(other.state() == QProcess::Running, qPrintable(QString::number(other.exitCode())));
        else
            QCOMPARE(besideTheLocks(folder), QStringList({"config.ini"}));
        QCOMPARE(TestFiles::entries(temp), QStringList());
    }
    if (besideAnother) {
        other.kill();
        QVERIFY(other.waitForFinished(10000));
        AppSettings read(path);
        read.load();
        // Only once the other copy is gone is the folder expected to hold nothing besides
        // config.ini and its locks after a load.
        QCOMPARE(besideTheLocks(folder), QStringList({"config.ini"}));
    } else {
        qInfo("%d of 40 kills left a scratch folder, removed at the next load", leftBehind);
    }
#endif
}

void TestSettings::twoCopiesLoadAndSaveAtOnce_data()
{
    QTest::addColumn<qint64>("room"); // -1: as much as the disk has
    QTest::newRow("plenty of room") << qint64(-1);
    QTest::newRow("a nearly full disk") << qint64(8192);
}

void TestSettings::twoCopiesLoadAndSaveAtOnce()
{
    QFETCH(qint64, room);
    if (room >= 0 && !LowSpace::available())
        QSKIP("cannot run out of room here");
    // A room of -1 uses an ordinary temporary folder; otherwise the file goes on the small disk.
    const QString path = (room < 0 ? TestEnv::newTempDir() : LowSpace::folder()) + QStringLiteral("/config.ini");
    QVERIFY(TestFiles::write(path, kStored));
    QByteArray reports[2];
    const auto run = [&] {
        QProcess copies[2];
        const char* languages[2] = {"th", "zh_CN"};
        for (int i = 0; i < 2; ++i) {
            if (!ChildProcess::start(copies[i], QStringLiteral("beside-another"),
                                     {QString::fromLatin1(kSaverEnv) + QLatin1Char('=') + path,
                                      QString::fromLatin1(kLanguageEnv) + QLatin1Char('=') + languages[i]}))
                return;
        }
        for (QProcess& copy : copies) {
            // The go line is written only after both copies have started, so their rounds run side
            // by side.
            copy.write("go\n");
            copy.waitForBytesWritten(10000);
        }
        for (int i = 0; i < 2; ++i) {
            // A copy that does not finish within two minutes, or exits non-zero, leaves its report
            // empty, which fails the checks below.
            if (copies[i].waitForFinished(120000) && copies[i].exitCode() == 0)
                reports[i] = copies[i].readAllStandardOutput();
        }
    };
    if (room < 0)
        run();
    else
        LowSpace::withRoom(room, run);

    for (const QByteArray& report : reports) {
        if (room < 0) {
            // With plenty of room, no save may fail, none may lose the [other] section, and no
            // load may find the language missing, which would mean it read a file partway through
            // a save.
            QCOMPARE(report, QByteArray("failed 0, lost 0, empty 0\n"));
        } else {
            // Saves may fail for want of room, visibly; none loses a key.
            QVERIFY2(report.startsWith("failed ") && report.endsWith(", lost 0, empty 0\n"), report.constData());
            qInfo("%s", report.trimmed().constData());
        }
    }
    AppSettings after(path);
    after.load();
    // Neither copy changes the offsets, so they must still be kStored's; the raw count of 4 keys
    // is those two, the language and other/kept.
    QCOMPARE(after.printerOffsetXmm, 1.5);
    QCOMPARE(after.printerOffsetYmm, -2.0);
    QVERIFY(QStringList({"en", "th", "zh_CN"}).contains(after.uiLanguage));
    if (room < 0)
        QCOMPARE(after.uiLanguage, QStringLiteral("en"));
    const QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.allKeys().size(), 4);
    QCOMPARE(raw.value(QStringLiteral("other/kept")).toString(), QStringLiteral("yes"));
    QCOMPARE(besideTheLocks(QFileInfo(path).path()), QStringList({"config.ini"}));
}

void TestSettings::cleanupTakesOnlyLeftovers_data()
{
    QTest::addColumn<bool>("bySave"); // else by a load, as at every start
    QTest::newRow("load") << false;
    QTest::newRow("save") << true;
}

void TestSettings::cleanupTakesOnlyLeftovers()
{
    QFETCH(bool, bySave);
    const QString folder = TestEnv::newTempDir();
    const QString path = folder + QStringLiteral("/config.ini");
    QVERIFY(TestFiles::write(path, kStored));
    // Makes any parent folders of the name first, then writes the file.
    const auto put = [&](const QString& name, const QByteArray& text) {
        return QDir(folder).mkpath(QFileInfo(name).path()) && TestFiles::write(folder + QLatin1Char('/') + name, text);
    };
    // The user's own, though the names look like ours.
    QVERIFY(put(QStringLiteral(".config.ini-backup"), "the user's backup"));
    QVERIFY(put(QStringLiteral(".config.ini-before/note.txt"), "the user's note"));
    // A folder of our name that someone put a note in.
    const QString noted = QStringLiteral(".config.ini-~brelvo~ZyXwVu987654");
    QVERIFY(put(noted + QStringLiteral("/config.ini"), kStored));
    QVERIFY(put(noted + QStringLiteral("/note.txt"), "a note"));
    // What killed saves leave: a scratch folder with all Qt's writer leaves
    // in it, and a name taken just before its folder was made.
    const QString killed = QStringLiteral(".config.ini-~brelvo~AbCdEf123456");
    for (const char* name : {"config.ini", "config.ini.lock", "config.ini.QwErTy", "written.ini"})
        QVERIFY(put(killed + QLatin1Char('/') + QLatin1String(name), "x"));
    QVERIFY(put(QStringLiteral(".config.ini-~brelvo~Mnopqr012345"), QByteArray()));

    AppSettings s(path);
    s.load();
    QCOMPARE(s.uiLanguage, QStringLiteral("en"));
    if (bySave) {
        s.uiLanguage = QStringLiteral("th");
        QVERIFY(s.save());
    }
    // Only the scratch folder of the killed save and the empty file taken under a scratch name go.
    // The user's backup and the other folder, whose names only look like ours, stay, and so does
    // the scratch-named folder holding a note, whole.
    QCOMPARE(besideTheLocks(folder), QStringList({".config.ini-backup", ".config.ini-before", noted, "config.ini"}));
    QCOMPARE(TestFiles::bytes(folder + QStringLiteral("/.config.ini-backup")), QByteArray("the user's backup"));
    QCOMPARE(TestFiles::bytes(folder + QStringLiteral("/.config.ini-before/note.txt")), QByteArray("the user's note"));
    QCOMPARE(TestFiles::entries(folder + QLatin1Char('/') + noted), QStringList({"config.ini", "note.txt"}));
}

void TestSettings::anotherCopyAtWorkIsWaitedForAWhile()
{
    const QString folder = TestEnv::newTempDir();
    const QString path = folder + QStringLiteral("/config.ini");
    QVERIFY(TestFiles::write(path, kStored));
    const QString scratch = folder + QStringLiteral("/.config.ini-~brelvo~AbCdEf123456");
    QVERIFY(QDir().mkpath(scratch));
    QVERIFY(TestFiles::write(scratch + QStringLiteral("/config.ini"), kStored));

    // Another copy of the program is at work on the file, and stays so.
    FileLock other;
    bool busy = false;
    QString why;
    // Holding the .turn lock exclusively stands for another copy in the middle of a save, and it
    // is held until the unlock below.
    QVERIFY2(other.tryLock(path + QStringLiteral(".turn"), FileLock::Exclusive, &busy, &why), qPrintable(why));
    AppSettings printing(path);
    // The load still succeeds and reads the stored values while the lock is held, but the save
    // must fail and leave the bytes as they were.
    QVERIFY(printing.load());
    QVERIFY(onePairOfValues(printing));
    printing.uiLanguage = QStringLiteral("th");
    QVERIFY(!printing.save());
    QCOMPARE(TestFiles::bytes(path), kStored);
    // Its scratch folder may be in use: it stays.
    QVERIFY(QFileInfo::exists(scratch + QStringLiteral("/config.ini")));

    other.unlock();
    // With the lock free the save succeeds, and the scratch folder that was kept while it might be
    // in use is now removed.
    QVERIFY(printing.save());
    QVERIFY(!QFileInfo::exists(scratch));
    AppSettings after(path);
    after.load();
    QCOMPARE(after.uiLanguage, QStringLiteral("th"));
}

void TestSettings::relativeLinkInLinkedFolder()
{
#ifndef Q_OS_UNIX
    QSKIP("needs symbolic links");
#else
    // app -> real/cfgdir, and there config.ini -> ../shared.ini: the system
    // goes up from real/cfgdir, to real/shared.ini.
    const QString base = QFileInfo(TestEnv::newTempDir()).canonicalFilePath();
    QVERIFY(QDir(base).mkpath(QStringLiteral("real/cfgdir")));
    const QString shared = base + QStringLiteral("/real/shared.ini");
    QVERIFY(TestFiles::write(shared, kStored));
    QVERIFY(QFile::link(QStringLiteral("real/cfgdir"), base + QStringLiteral("/app")));
    QVERIFY(QFile::link(QStringLiteral("../shared.ini"), base + QStringLiteral("/real/cfgdir/config.ini")));

    AppSettings s(base + QStringLiteral("/app/config.ini"));
    s.load();
    QCOMPARE(s.printerOffsetXmm, 1.5);
    QCOMPARE(s.printerOffsetYmm, -2.0);
    QCOMPARE(s.uiLanguage, QStringLiteral("en"));
    s.setPrinterOffsets(3, 4);
    s.uiLanguage = QStringLiteral("th");
    QVERIFY(s.save());

    // The save must land in real/shared.ini, reached by resolving ../shared.ini from real/cfgdir,
    // with the [other] section kept.
    QVERIFY2(holdsTheNewValues(shared), TestFiles::bytes(shared).constData());
    // Both links stay links, with the very text they had.
    const auto linkText = [](const QString& link) {
        std::error_code error;
        return QString::fromStdString(std::filesystem::read_symlink(QFile::encodeName(link).toStdString(), error));
    };
    QCOMPARE(linkText(base + QStringLiteral("/app")), QStringLiteral("real/cfgdir"));
    QCOMPARE(linkText(base + QStringLiteral("/real/cfgdir/config.ini")), QStringLiteral("../shared.ini"));
    // Nothing stray, and the locks beside the real file, under names that
    // Qt's own settings writer never takes (it waits on "<file>.lock").
    QCOMPARE(TestFiles::entries(base), QStringList({"app", "real"}));
    QCOMPARE(TestFiles::entries(base + QStringLiteral("/real")),
             QStringList({"cfgdir", "shared.ini", "shared.ini.turn", "shared.ini.wait"}));
    QCOMPARE(TestFiles::entries(base + QStringLiteral("/real/cfgdir")), QStringList({"config.ini"}));
#endif
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Each child name runs its routine and prints or returns its result before QTest parses the
    // arguments; without a child name the tests run.
    if (ChildProcess::childName(argc, argv) == QLatin1String("read-only-file")) {
        std::printf("%s\n", readOnlyFileOfAUser());
        return 0;
    }
    if (ChildProcess::childName(argc, argv) == QLatin1String("write-only-file")) {
        std::printf("%s\n", writeOnlyFileOfAUser());
        return 0;
    }
    if (ChildProcess::childName(argc, argv) == QLatin1String("lock-name")) {
        std::printf("%s\n", lockNameThatCannotBeHad());
        return 0;
    }
    if (ChildProcess::childName(argc, argv) == QLatin1String("saver"))
        return saveForever();
    if (ChildProcess::childName(argc, argv) == QLatin1String("beside-another")) {
        loadAndSaveBesideAnother();
        return 0;
    }
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
