#include "app/appsettings.h"
#include "app/paths.h"

#include "common/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <limits>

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

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
