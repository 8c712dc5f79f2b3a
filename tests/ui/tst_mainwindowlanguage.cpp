/*
 * Checks what the main window does when the user picks another language: it asks whether to
 * restart, saves the choice, and then either keeps running, reports a failed save, restarts the
 * program and quits, or reports a failed restart and keeps running. The restart tests need a
 * program to restart, so main gives this executable three roles. With the marker variable set, it
 * only writes a note and exits. Started as the "restart-fails" child, it runs that case and prints
 * what happened. Otherwise it runs the Qt test class.
 */
#include "app/appsettings.h"
#include "app/paths.h"
#include "ui/mainwindow.h"

#include "common/warninglog.h"
#include "common/childprocess.h"
#include "common/modaldriver.h"
#include "common/testenv.h"
#include "invoicefixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// Set for the restart test: the restarted program is this executable, which
// then only records that it started.
const char kRestartedMarker[] = "BRELVO_TEST_RESTARTED_MARKER";

// Found by object name; null when no child has that name.
QComboBox* languageBox(MainWindow& w) { return w.findChild<QComboBox*>(QStringLiteral("languageBox")); }

// Reads a fresh AppSettings from the config file, so the result is what reached the disk, not what
// the window holds.
QString storedLanguage()
{
    AppSettings settings(configFilePath());
    settings.load();
    return settings.uiLanguage;
}

// Loads first so the other settings in the file survive the write; a failed save aborts the whole
// run, since every test relies on this starting language.
void storeLanguage(const QString& code)
{
    AppSettings settings(configFilePath());
    settings.load();
    settings.uiLanguage = code;
    if (!settings.save())
        qFatal("cannot store the language");
}

// Chooses the entry below the current one, as the arrow key does.
void chooseNext(QComboBox* box)
{
    box->setFocus();
    // Down on a closed combo box selects the next entry and emits its change signals, which is
    // what makes the window ask the restart question.
    QTest::keyClick(box, Qt::Key_Down);
}

// Runs the event loop of the application, as the program does, until it
// quits or `ms` have passed; returns exec's result (7 when it did not quit).
int runEventLoop(int ms)
{
    QTimer::singleShot(ms, qApp, [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

} // namespace

class TestMainWindowLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Each test starts with Chinese stored, so the window opens on 中文 and chooseNext moves to
    // English.
    void init() { storeLanguage(QStringLiteral("zh_CN")); }
    void noStoresTheChoiceOnly();
    void unwritableSettingsAreSaidSo();
    void yesRestartsAndQuits();
    void failedRestartKeepsRunning();
};

void TestMainWindowLanguage::initTestCase()
{
    TestEnv::isolate();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.10"));
}

void TestMainWindowLanguage::noStoresTheChoiceOnly()
{
    InvoiceFixture d;
    MainWindow w(d.db);
    QComboBox* box = languageBox(w);
    QCOMPARE(box->currentText(), QStringLiteral("中文"));

    ModalDriver driver;
    driver.answer(QMessageBox::No);
    chooseNext(box);
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("语言"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("语言将在重启后生效，是否立即重启？"));
    // No still saves the new choice.
    QCOMPARE(storedLanguage(), QStringLiteral("en"));
    QCOMPARE(box->currentText(), QStringLiteral("English"));
    // The running program keeps its language.
    QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("newInvoiceButton"))->text(), QStringLiteral("新建发票"));
    // The loop runs out its 200 ms and returns 7, so answering No did not quit the application.
    QCOMPARE(runEventLoop(200), 7);
}

void TestMainWindowLanguage::unwritableSettingsAreSaidSo()
{
    // Tests run as root: only a folder in its place makes the file unwritable.
    QVERIFY(QFile::remove(configFilePath()));
    QVERIFY(QDir().mkpath(configFilePath()));
    InvoiceFixture d;
    MainWindow w(d.db);
    QComboBox* box = languageBox(w);
    const QString before = box->currentText();

    ModalDriver driver(1000);
    driver.answer(QMessageBox::Ok);
    QStringList logged;
    {
        // Collects warnings only while in scope; the short wait lets late warnings reach it before
        // the list is copied out.
        const WarningLog log;
        chooseNext(box);
        QVERIFY(driver.waitDone());
        QTest::qWait(100);
        logged = log.warnings;
    }
    // Removed before the checks, because a failed check returns early and the next init would then
    // abort on the unwritable path.
    QVERIFY(QDir(configFilePath()).removeRecursively());
    // The load and the failed save each say once what failed and why.
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.last(),
             QStringLiteral("无法读取配置文件，不会覆盖它: ") + configFilePath() + QStringLiteral(": Is a directory"));
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(driver.boxes().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(driver.boxes().at(0).title, QStringLiteral("语言"));
    QCOMPARE(driver.boxes().at(0).text, QStringLiteral("配置文件写入失败"));
    QVERIFY(driver.unexpected().isEmpty());
    // The box goes back to the entry shown before the failed choice.
    QCOMPARE(box->currentText(), before);
}

void TestMainWindowLanguage::yesRestartsAndQuits()
{
    const QString marker = TestEnv::newTempDir() + QStringLiteral("/restarted");
    // Set before the window starts the restart, so the started process inherits it and only writes
    // the marker file.
    qputenv(kRestartedMarker, QFile::encodeName(marker));
    InvoiceFixture d;
    MainWindow w(d.db);

    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    // The choice is made from inside exec, so the quit that Yes causes ends this loop with 0.
    QTimer::singleShot(0, &w, [&w] { chooseNext(languageBox(w)); });
    const int result = runEventLoop(10000);
    // Cleared at once so no later process started by this run takes the restarted role.
    qunsetenv(kRestartedMarker);
    QCOMPARE(result, 0);
    QVERIFY(driver.done());
    QCOMPARE(storedLanguage(), QStringLiteral("en"));
    // The detached process may finish after the loop has ended, so the file is polled.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The restart passes no arguments, so the restarted program sees an argc of 1.
    QCOMPARE(f.readAll(), QByteArray("started without arguments"));
}

void TestMainWindowLanguage::failedRestartKeepsRunning()
{
    // The program file of the child is a copy that it makes unexecutable
    // before it asks for the restart, so the detached start really fails.
    const QString copy = TestEnv::newTempDir() + QStringLiteral("/brelvo-copy");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // Runs the copy as a child named "restart-fails" with a 30 s limit; its output lists each box
    // shown and then whether it kept running.
    const ChildProcess::Result r = ChildProcess::run(QStringLiteral("restart-fails"), {}, 30000, copy);
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(QString::fromUtf8(r.out),
             QStringLiteral("QMessageBox|语言|语言将在重启后生效，是否立即重启？\n"
                            "QMessageBox|语言|无法重启程序\n"
                            "kept running\n"));
    QCOMPARE(r.exitCode, 0);
}

namespace {

int restartFailsChild()
{
    // The child is a fresh process: it isolates its own environment and stores the starting
    // language itself, since init does not run there.
    TestEnv::isolate();
    storeLanguage(QStringLiteral("zh_CN"));
    InvoiceFixture d;
    MainWindow w(d.db);
    // Owner read and write only: without execute permission the copy cannot be started again, so
    // the restart attempt fails.
    QFile::setPermissions(QCoreApplication::applicationFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ModalDriver driver;
    // Yes to the restart question, then Ok to the error box that follows.
    driver.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTimer::singleShot(0, &w, [&w] { chooseNext(languageBox(w)); });
    const int result = runEventLoop(3000);
    for (const ModalDriver::Box& b : driver.boxes())
        std::printf("%s|%s|%s\n", qPrintable(b.className), qPrintable(b.title), qPrintable(b.text));
    // "kept running" only when the loop timed out with 7 and both queued answers were used.
    std::printf("%s\n", result == 7 && driver.done() ? "kept running" : "quit");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Checked before any application object is built, so the restarted program exits after one
    // write.
    if (qEnvironmentVariableIsSet(kRestartedMarker)) {
        QFile f(qEnvironmentVariable(kRestartedMarker));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(argc == 1 ? "started without arguments" : "started with arguments");
        return 0;
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (ChildProcess::childName(argc, argv) == QLatin1String("restart-fails"))
        return restartFailsChild();
    TestMainWindowLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowlanguage.moc"
