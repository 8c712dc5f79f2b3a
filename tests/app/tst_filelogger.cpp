/*
 * A Qt Test suite for the file logger: line layout per message kind, fatal messages, a FIFO in
 * place of the log file, size-based rotation, a message raised inside the handler, and concurrent
 * writers. Cases that must end a process or might hang run this same binary as a child. For those,
 * main sees a child name and calls runChild instead of the tests. initTestCase records the handler
 * QtTest installed. Each test installs the file logger, and cleanup puts QtTest's handler back, so
 * a failing test does not leave output going to a file.
 */
#include "app/filelogger.h"

#include "common/childprocess.h"
#include "common/testenv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A four-digit year, then month, day, hours, minutes, seconds and three-digit milliseconds, as the
// logger writes at the start of each line.
const QString kStamp = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, so the checks fail rather than stop the run.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // A setup file that cannot be written aborts the run, since every later check would be
    // meaningless.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The files of a log folder as "name=content", sorted by name.
QStringList logFiles(const QString& dir)
{
    QStringList files;
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        files << name + QLatin1Char('=') + QString::fromUtf8(readAll(dir + QLatin1Char('/') + name));
    return files;
}

QByteArray bytes(char c, int n) { return QByteArray(n, c); }

} // namespace

class TestFileLogger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void fatalIsWrittenThenEnds();
    void fifoAtTheLogFileFreezesNothing();
    void rotation_data();
    void rotation();
    void handlerRotatesOnlyPastTheLimit();
    void messageFromInsideTheHandlerGoesToStderr();
    void threadsWriteWholeLines();

private:
    // QtTest's own handler, restored after each test so test output does not land in a log file.
    QtMessageHandler testHandler = nullptr;
};

void TestFileLogger::initTestCase()
{
    TestEnv::isolate();
    // qInstallMessageHandler returns the previous handler; installing null and then reinstalling
    // that handler reads it without changing it.
    testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testHandler);
}

void TestFileLogger::cleanup()
{
    qInstallMessageHandler(testHandler);
}

void TestFileLogger::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("level");
    QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("opened") << QStringLiteral("DEBUG");
    QTest::newRow("info") << int(QtInfoMsg) << QStringLiteral("备份完成") << QStringLiteral("INFO");
    QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("打印失败: no paper") << QStringLiteral("WARN");
    QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("disk full") << QStringLiteral("ERROR");
    // 42 is no message type the logger knows, so it falls back to the LOG level.
    QTest::newRow("unknown kind") << 42 << QStringLiteral("odd") << QStringLiteral("LOG");
    QTest::newRow("empty text") << int(QtWarningMsg) << QString() << QStringLiteral("WARN");
    // The expected text is the message as given, so line breaks must reach the file unchanged.
    QTest::newRow("line breaks") << int(QtWarningMsg) << QStringLiteral("first\nsecond\n  third")
                                 << QStringLiteral("WARN");
}

void TestFileLogger::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, level);
    const QString dir = TestEnv::newTempDir() + QStringLiteral("/logs/deeper");
    installFileLogger(dir, 1048576, 3);
    // Reinstalling fileMessageHandler returns the current handler, which proves installFileLogger
    // put it in place.
    QVERIFY(qInstallMessageHandler(fileMessageHandler) == &fileMessageHandler);

    const QDateTime before = QDateTime::currentDateTime();
    // Warnings go through qWarning to test the installed route, with noquote so the text is not
    // quoted. The other kinds call the handler directly, since type 42 cannot be raised through
    // the macros.
    if (type == int(QtWarningMsg))
        qWarning().noquote() << message;
    else
        fileMessageHandler(QtMsgType(type), QMessageLogContext(), message);
    const QDateTime after = QDateTime::currentDateTime();
    qInstallMessageHandler(testHandler);

    const QString text = QString::fromUtf8(readAll(dir + QStringLiteral("/app.log")));
    const QString expected = QStringLiteral(" [") + level + QStringLiteral("] ") + message + QLatin1Char('\n');
    QVERIFY2(text.endsWith(expected), qPrintable(text));
    // Whatever precedes " [LEVEL] message" must be exactly the timestamp.
    const QString stamp = text.left(text.size() - expected.size());
    QVERIFY2(QRegularExpression(QLatin1Char('^') + kStamp + QLatin1Char('$')).match(stamp).hasMatch(), qPrintable(stamp));
    const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The stamp has millisecond precision, so one millisecond of slack on each side covers its
    // truncation.
    QVERIFY(at >= before.addMSecs(-1) && at <= after.addMSecs(1));
}

void TestFileLogger::fatalIsWrittenThenEnds()
{
    const QString dir = TestEnv::newTempDir();
    // qFatal ends the process, so it runs in a child. A crash exit and no "returned" on stdout
    // show the call did not come back.
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("fatal"), {QStringLiteral("LOG_DIR=") + dir});
    QVERIFY(r.finished);
    QVERIFY2(r.status == QProcess::CrashExit, r.err.constData());
    QVERIFY(!r.out.contains("returned"));
    const QString text = QString::fromUtf8(readAll(dir + QStringLiteral("/app.log")));
    // The file must hold exactly one line: the fatal message was written before the process ended.
    QVERIFY2(QRegularExpression(QLatin1Char('^') + kStamp + QStringLiteral(" \\[FATAL\\] cannot go on\n$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
}

void TestFileLogger::fifoAtTheLogFileFreezesNothing()
{
#ifndef Q_OS_UNIX
    QSKIP("no FIFOs under file names there");
#else
    // Nobody reads it: an open() for writing would wait for ever.
    const QString dir = TestEnv::newTempDir();
    // Mode 0600: a FIFO only the owner may use, put where the log file would be.
    QCOMPARE(mkfifo(QFile::encodeName(dir + QStringLiteral("/app.log")).constData(), 0600), 0);
    // 30 seconds: a child still blocked on opening the FIFO would not finish in time.
    const ChildProcess::Result r =
        ChildProcess::run(QStringLiteral("warning"), {QStringLiteral("LOG_DIR=") + dir}, 30000);
    QVERIFY2(r.finished, "logging froze");
    // The warning call returned and nothing else reached stdout.
    QCOMPARE(r.out, QByteArray("returned\n"));
    // The FIFO was not replaced by a regular log file.
    QVERIFY(!QFileInfo(dir + QStringLiteral("/app.log")).isFile());
#endif
}

void TestFileLogger::rotation_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("after");
    // With the limit at 10 bytes, big is one byte over it.
    const QString big = QString(11, QLatin1Char('a'));
    const QString limit = QString(10, QLatin1Char('a'));
    // A file exactly at the limit is not rotated; only a larger one is. With keep 3 at most
    // app.log.1 and app.log.2 remain after rotation, and the oldest copy is dropped. The logger
    // creates the new app.log on its next write. Keep 1 deletes the file, and a missing app.log
    // leaves the copies alone.
    QTest::newRow("exactly the limit") << QStringList{"app.log=" + limit, "app.log.1=b"} << 3
                                       << QStringList{"app.log=" + limit, "app.log.1=b"};
    QTest::newRow("one byte over") << QStringList{"app.log=" + big, "app.log.1=b", "app.log.2=c"} << 3
                                   << QStringList{"app.log.1=" + big, "app.log.2=b"};
    QTest::newRow("first copy missing") << QStringList{"app.log=" + big, "app.log.2=c"} << 3
                                        << QStringList{"app.log.1=" + big};
    QTest::newRow("one file kept") << QStringList{"app.log=" + big} << 1 << QStringList{};
    QTest::newRow("four files kept") << QStringList{"app.log=" + big, "app.log.1=b", "app.log.2=c", "app.log.3=d"}
                                     << 4 << QStringList{"app.log.1=" + big, "app.log.2=b", "app.log.3=c"};
    QTest::newRow("no file") << QStringList{"app.log.1=b"} << 3 << QStringList{"app.log.1=b"};
}

void TestFileLogger::rotation()
{
    QFETCH(QStringList, before);
    QFETCH(int, keep);
    QFETCH(QStringList, after);
    const QString dir = TestEnv::newTempDir();
    for (const QString& file : before) {
        const qsizetype eq = file.indexOf(QLatin1Char('='));
        writeFile(dir + QLatin1Char('/') + file.left(eq), file.mid(eq + 1).toUtf8());
    }
    // The limit is 10 bytes, as the sizes of big and limit assume.
    rotateLogFile(dir + QStringLiteral("/app.log"), 10, keep);
    QCOMPARE(logFiles(dir), after);
}

void TestFileLogger::handlerRotatesOnlyPastTheLimit()
{
    const QString dir = TestEnv::newTempDir();
    const QString log = dir + QStringLiteral("/app.log");
    // The file starts exactly at the limit, so the first message is appended without rotating.
    // That message pushes the file past the limit, so the next one rotates first.
    writeFile(log, bytes('a', 1048576));
    installFileLogger(dir, 1048576, 3);
    qWarning("appended");
    QVERIFY(!QFile::exists(log + QStringLiteral(".1")));
    const QByteArray grown = readAll(log);
    QVERIFY(grown.size() > 1048576);
    QVERIFY(grown.endsWith("[WARN] appended\n"));

    qWarning("rotated");
    qInstallMessageHandler(testHandler);
    // The rotated copy is byte for byte the file as it stood before the second message.
    QCOMPARE(readAll(log + QStringLiteral(".1")), grown);
    QVERIFY(!QFile::exists(log + QStringLiteral(".2")));
    const QByteArray fresh = readAll(log);
    // The new file holds only the message that triggered rotation.
    QCOMPARE(fresh.count('\n'), 1);
    QVERIFY(fresh.endsWith("[WARN] rotated\n"));
}

void TestFileLogger::messageFromInsideTheHandlerGoesToStderr()
{
    // A folder name with a NUL makes the handler's own file calls warn while
    // it holds its lock.
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("reentry"), {}, 10000);
    QVERIFY2(r.finished, "the handler waited on its own lock");
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("returned"));
    // Only stderr after the child's marker counts, so earlier output cannot satisfy the check.
    const QByteArray afterMessage = r.err.mid(r.err.indexOf("-- message"));
    QVERIFY2(afterMessage.contains("Broken filename passed to function"), r.err.constData());
}

void TestFileLogger::threadsWriteWholeLines()
{
    const QString dir = TestEnv::newTempDir();
    // A limit of 100 MiB keeps rotation out of the test, so every line stays in app.log.
    installFileLogger(dir, 100 * 1048576, 3);
    const int threads = 8;
    const int perThread = 200;
    const QString payload(300, QLatin1Char('x'));
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // payload is captured by copy for each thread; perThread is a constant and needs no
        // capture.
        workers.emplace_back(QThread::create([t, payload] {
            for (int i = 0; i < perThread; ++i)
                qWarning().noquote() << QStringLiteral("t%1-%2 ").arg(t).arg(i) + payload;
        }));
    }
    for (auto& w : workers)
        w->start();
    for (auto& w : workers)
        QVERIFY(w->wait(60000));
    qInstallMessageHandler(testHandler);

    const QStringList lines = QString::fromUtf8(readAll(dir + QStringLiteral("/app.log"))).split(QLatin1Char('\n'));
    // The final newline makes split yield one empty string after the last line.
    QCOMPARE(lines.size(), threads * perThread + 1);
    QVERIFY(lines.last().isEmpty());
    // Each line must be complete: stamp, level, tag and the whole 300-character payload.
    // Interleaved writes would break the match.
    const QRegularExpression whole(QLatin1Char('^') + kStamp + QStringLiteral(" \\[WARN\\] (t\\d+-\\d+) ") + payload
                                   + QLatin1Char('$'));
    QSet<QString> seen;
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QRegularExpressionMatch m = whole.match(lines.at(i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
        seen.insert(m.captured(1));
    }
    // The line count is fixed, so as many distinct tags as messages means each message appears
    // exactly once.
    QCOMPARE(seen.size(), threads * perThread);
}

namespace {

int runChild(const QString& name)
{
    if (name == QLatin1String("fatal")) {
        installFileLogger(qEnvironmentVariable("LOG_DIR"), 1048576, 3);
        // qFatal does not return, so this branch never prints "returned".
        qFatal("cannot go on");
    } else if (name == QLatin1String("warning")) {
        installFileLogger(qEnvironmentVariable("LOG_DIR"), 1048576, 3);
        qWarning("nowhere to go");
    } else if (name == QLatin1String("reentry")) {
        // The NUL in the folder name makes the logger's own file calls raise a warning while the
        // logger is handling a message.
        const QString dir = TestEnv::newTempDir() + QChar(0) + QStringLiteral("x");
        installFileLogger(dir, 1048576, 3);
        // A marker on stderr, so the parent can look only at what the logger wrote after it.
        std::fprintf(stderr, "-- message\n");
        qWarning("hello");
    }
    // Printed only when logging returned, which the parent checks to show nothing blocked.
    std::printf("returned\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // A non-empty child name means this process was started by ChildProcess::run for one of the
    // cases in runChild.
    const QString child = ChildProcess::childName(argc, argv);
    if (!child.isEmpty())
        return runChild(child);
    TestFileLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filelogger.moc"
