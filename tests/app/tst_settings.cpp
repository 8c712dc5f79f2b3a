#include "app/appsettings.h"
#include "app/paths.h"

#include "common/testfiles.h"
#include "common/childprocess.h"
#include "common/lowspace.h"
#include "common/privatemount.h"
#include "common/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Run as a child process, as an ordinary user where it runs as root: root may
// write to any file, and a folder the user may write to would let a rename
// replace the user's read-only file all the same. Prints what it found.
const char* readOnlyFileOfAUser()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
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
    if (calibration.save())
        return "saved";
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
};

void TestSettings::paths()
{
    const QString dir = appDataDir();
    QCOMPARE(dir, QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Brelvo"));
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(configFilePath(), dir + QStringLiteral("/config.ini"));
    QCOMPARE(logsDir(), dir + QStringLiteral("/logs"));
    QVERIFY(QFileInfo(dir + QStringLiteral("/logs")).isDir());
}

void TestSettings::missingFileGivesDefaults()
{
    AppSettings s(TestEnv::newTempDir() + QStringLiteral("/config.ini"));
    QVERIFY(s.load());
    QCOMPARE(s.printerOffsetXmm, 0.0);
    QCOMPARE(s.printerOffsetYmm, 0.0);
    QVERIFY(s.uiLanguage.isEmpty());
}

void TestSettings::storedOffsetIsBounded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("read");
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
    QCOMPARE(raw.allKeys().size(), 3);
}

void TestSettings::languageIsReadUnchanged()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/config.ini");
    AppSettings w(path);
    w.uiLanguage = QStringLiteral("  ");
    QVERIFY(w.save());
    AppSettings r(path);
    r.load();
    QCOMPARE(r.uiLanguage, QStringLiteral("  "));
}

void TestSettings::saveFailsWhenFileCannotBeWritten()
{
    // Tests run as root, so a directory stands where the file should be.
    const QString path = TestEnv::newTempDir() + QStringLiteral("/config.ini");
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
    const auto attempt = [&] {
        saved = calibration.save();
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
    QCOMPARE(printing.printerOffsetXmm, 1.5);
    QCOMPARE(printing.printerOffsetYmm, -2.0);
    QCOMPARE(printing.uiLanguage, QStringLiteral("en"));
    QCOMPARE(TestFiles::bytes(path), before);

    // Once the file can be written again, the next save stores what it was
    // given, and nothing of the failed one.
    AppSettings language(path);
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
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("read-only-file"), {QStringLiteral("TMPDIR=")});
    QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
    if (r.out == "skip\n")
        QSKIP("cannot run as an ordinary user here");
    QCOMPARE(r.out, QByteArray("ok\n"));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (ChildProcess::childName(argc, argv) == QLatin1String("read-only-file")) {
        std::printf("%s\n", readOnlyFileOfAUser());
        return 0;
    }
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
