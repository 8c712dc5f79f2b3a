/*
 * Runs the benchmark program as a separate process with the smallest workload (one invoice, one
 * run, the storage section) and a --dir three levels below a new temporary folder. It checks that
 * the program exits normally with code 0, creates the whole path, and leaves the folder empty.
 */
#include "common/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class TestBenchOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::isolate(); }

    void dirIsCreatedWithItsParents()
    {
        const QString dir = TestEnv::newTempDir() + QStringLiteral("/not/there/yet");
        QProcess bench;
        bench.start(QStringLiteral(BRELVO_BENCH),
                    {QStringLiteral("--invoices"), QStringLiteral("1"), QStringLiteral("--runs"), QStringLiteral("1"),
                     QStringLiteral("--section"), QStringLiteral("storage"), QStringLiteral("--dir"), dir});
        // 300000 ms is five minutes. A timeout fails the test instead of hanging it.
        QVERIFY(bench.waitForFinished(300000));
        // On failure, the child's stderr becomes the message.
        QVERIFY2(bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0,
                 bench.readAllStandardError().constData());
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(QDir(dir).isEmpty()); // its own database went with it
    }
};

QTEST_GUILESS_MAIN(TestBenchOptions)
#include "tst_benchoptions.moc"
