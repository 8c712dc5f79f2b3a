#include "data/diskfile.h"

#include "common/testenv.h"
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TestDiskFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }
    void tempNameFitsWhateverTheTarget_data();
    void tempNameFitsWhateverTheTarget();
    void newTempFollowsTheUmask_data();
    void newTempFollowsTheUmask();
    void removesOnlyItsOwnLeftovers();
    void finalTargetFollowsEveryLink_data();
    void finalTargetFollowsEveryLink();
};

void TestDiskFile::tempNameFitsWhateverTheTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("reserve");
    QTest::newRow("short") << QStringLiteral("report.pdf") << 0;
    QTest::newRow("244 bytes") << QString(240, QLatin1Char('a')) + QStringLiteral(".pdf") << 0;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('b')) + QStringLiteral(".pdf") << 0;
    // Room left for SQLite's "-journal" beside a database.
    QTest::newRow("255 bytes, room for a journal") << QString(252, QLatin1Char('b')) + QStringLiteral(".db") << 8;
    QTest::newRow("81 Han characters") << QString(81, QChar(0x5BF9)) + QStringLiteral(".pdf") << 0;
    // Four bytes each, in two UTF-16 units: a cut must not split one.
    QString emoji;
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

    const QString templ =
        DiskFile::tempTemplate(folder, QLatin1Char('.') + target, QStringLiteral("-XXXXXX.tmp"), reserve);
    QFile temp;
    QString why;
    QVERIFY2(DiskFile::createTemp(&temp, templ, &why), qPrintable(why));
    QCOMPARE(QFileInfo(temp.fileName()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    const QString name = QFileInfo(temp.fileName()).fileName();
    QVERIFY(QFile::encodeName(name).size() + reserve <= DiskFile::kMaxNameLength);
    if (reserve > 0) // and not shortened further than that
        QCOMPARE(QFile::encodeName(name).size() + reserve, DiskFile::kMaxNameLength);
    QVERIFY(name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".tmp")));
    QVERIFY(!name.back().isHighSurrogate() && QString::fromUtf8(name.toUtf8()) == name);
    QCOMPARE(temp.write("x"), 1);
    temp.close();

    // What a killed run leaves under that name is found again; the target is not.
    DiskFile::removeTemps(templ);
    QCOMPARE(TestFiles::entries(folder), QStringList({target}));
}

void TestDiskFile::newTempFollowsTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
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
    const mode_t saved = umask(mode_t(mask));
    QFile temp;
    QString why;
    const bool created = DiskFile::createTemp(&temp, folder + QStringLiteral("/a.XXXXXX.tmp"), &why);
    umask(saved);
    QVERIFY2(created, qPrintable(why));
    struct stat st;
    QCOMPARE(stat(QFile::encodeName(temp.fileName()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), mode);
#endif
}

void TestDiskFile::removesOnlyItsOwnLeftovers()
{
    const QString folder = TestEnv::newTempDir();
    const QString elsewhere = TestEnv::newTempDir();
    QVERIFY(TestFiles::write(elsewhere + QStringLiteral("/precious"), "not ours"));
    const QStringList stale = {"inv.db.AbCdEf.tmp", "inv.db.QwErTy.tmp-journal", "inv.db.ZzZzZz.tmp"};
    const QStringList kept = {"inv.db",           "inv.db.AbCdE.tmp",       "inv.db.Ab1dEf.tmp",
                              "inv.db.AbCdEf.tmp.bak", "inv.db.AbCdEf.tmp-wal", "xinv.db.AbCdEf.tmp"};
    for (const QString& name : stale + kept)
        QVERIFY(TestFiles::write(folder + QLatin1Char('/') + name, "left behind"));
    // A folder of that name goes with its contents; a link of that name goes,
    // what it points to stays.
    QVERIFY(QDir(folder).mkpath(QStringLiteral("inv.db.FoLdEr.tmp/inner")));
    QVERIFY(TestFiles::write(folder + QStringLiteral("/inv.db.FoLdEr.tmp/inner/file"), "x"));
    QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/inv.db.LiNkEd.tmp")));

    DiskFile::removeTemps(folder + QStringLiteral("/inv.db.XXXXXX.tmp"), {QStringLiteral("-journal")});
    QStringList expected = kept;
    expected.sort();
    QStringList left = TestFiles::entries(folder);
    left.sort();
    QCOMPARE(left, expected);
    QCOMPARE(TestFiles::bytes(elsewhere + QStringLiteral("/precious")), QByteArray("not ours"));
}

void TestDiskFile::finalTargetFollowsEveryLink_data()
{
    QTest::addColumn<QStringList>("links"); // "name>target" pairs, made in order
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("no link") << QStringList() << "real/final.pdf"
                             << "real/final.pdf";
    QTest::newRow("one link") << QStringList({"one.pdf>real/final.pdf"}) << "one.pdf"
                              << "real/final.pdf";
    QTest::newRow("a chain") << QStringList({"l2.pdf>real/final.pdf", "chain.pdf>l2.pdf"}) << "chain.pdf"
                             << "real/final.pdf";
    QTest::newRow("a chain to nothing yet") << QStringList({"l2.pdf>real/new.pdf", "chain.pdf>l2.pdf"})
                                            << "chain.pdf"
                                            << "real/new.pdf";
    QTest::newRow("a circle") << QStringList({"a.pdf>b.pdf", "b.pdf>a.pdf"}) << "a.pdf" << "";
}

void TestDiskFile::finalTargetFollowsEveryLink()
{
    QFETCH(QStringList, links);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    const QString folder = QFileInfo(TestEnv::newTempDir()).canonicalFilePath();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("real")));
    QVERIFY(TestFiles::write(folder + QStringLiteral("/real/final.pdf"), "final"));
    for (const QString& link : links) {
        const QStringList parts = link.split(QLatin1Char('>'));
        QVERIFY(QFile::link(parts.at(1), folder + QLatin1Char('/') + parts.at(0)));
    }
    QString why;
    const QString found = DiskFile::finalTarget(folder + QLatin1Char('/') + asked, &why);
    if (expected.isEmpty()) {
        QVERIFY(found.isEmpty());
        QVERIFY(!why.isEmpty());
    } else {
        QCOMPARE(found, folder + QLatin1Char('/') + expected);
    }
}

QTEST_GUILESS_MAIN(TestDiskFile)
#include "tst_diskfile.moc"
