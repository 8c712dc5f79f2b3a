/*
 * Exercises the update prompt end to end. A local HTTP server serves signed version replies and
 * installer scripts, and UpdateChecker objects pointed at it feed showUpdateDialog,
 * startStartupUpdateCheck and the main window's manual check. A ModalDriver handles each modal
 * widget in turn through queued Step callbacks. Each test queues its steps, starts the action from
 * a zero-delay timer and calls runEventLoop, whose exit code tells whether the program quit (0) or
 * settled with nothing open (7). The installer is a shell script that appends to a marker file, so
 * a started installer shows up as that file, which init deletes before every test function.
 */
#include "ui/mainwindow.h"
#include "ui/updateprompt.h"
#include "update/installer.h"
#include "update/updatechecker.h"

#include "common/localhttpserver.h"
#include "common/modaldriver.h"
#include "common/testcrypto.h"
#include "common/testenv.h"
#include "common/warninglog.h"
#include "dialogtest.h"
#include "invoicefixture.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Passed to every checker as the running version and set as the application version, so prompts
// read "新版本 1.1.0（当前 1.0.10）"; a reply whose latest equals this counts as up to date.
const QString kRunning = QStringLiteral("1.0.10");
// The one path the installer is served from; installerRequests counts hits on exactly this path,
// so version requests are not counted.
const QByteArray kInstallerPath = "/dl/Brelvo-Setup.sh";

// Built once on first call and shared by all tests, so replies signed by signedReply verify
// against the modulus and exponent every checker is given.
const TestCrypto::KeyPair& testKey()
{
    static const TestCrypto::KeyPair key;
    return key;
}

UpdateChecker* newChecker(const LocalHttpServer& server, QObject* parent)
{
    // The checker's QObject parent decides its lifetime; tests that pass nullptr hand the checker
    // to useManualChecker instead.
    return new UpdateChecker(server.url(), kRunning, testKey().modulusBase64(), testKey().exponentBase64(), parent);
}

QString hexDigest(const QByteArray& bytes)
{
    // Lowercase hex SHA-256, the form put into the manifest's sha256 field and so the digest the
    // download is checked against.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Offers 1.1.0 from this server's installer path, with the digest of the given bytes, so a
// download of exactly those bytes passes the check; minVersion keeps its default unless a test
// sets it.
UpdateManifest manifestFor(const LocalHttpServer& server, const QByteArray& installer, const QString& notes = {})
{
    UpdateManifest m;
    m.latest = QStringLiteral("1.1.0");
    m.url = server.url(QString::fromLatin1(kInstallerPath)).toString();
    m.sha256 = hexDigest(installer);
    m.notes = notes;
    return m;
}

QByteArray signedReply(const UpdateManifest& m)
{
    // Every manifest field goes into the signed payload, so a change made to the manifest after
    // this call is not reflected in the reply.
    return TestCrypto::versionReply(TestCrypto::manifestPayload(m.latest, m.minVersion, m.url, m.sha256, m.notes),
                                    testKey());
}

// The reply with one blank added to the payload after it was signed.
QByteArray tampered(const QByteArray& reply)
{
    // The reply is JSON whose manifest object carries the signed payload as base64; only that
    // payload is altered and the signature is left as it was, so the checker's verification is
    // expected to fail with bad_signature.
    QJsonObject root = QJsonDocument::fromJson(reply).object();
    QJsonObject manifest = root.value(QStringLiteral("manifest")).toObject();
    const QByteArray payload = QByteArray::fromBase64(manifest.value(QStringLiteral("payload")).toString().toLatin1());
    manifest.insert(QStringLiteral("payload"), QString::fromLatin1((payload + ' ').toBase64()));
    root.insert(QStringLiteral("manifest"), manifest);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// An "installer" that records how it was started, once per start.
QByteArray markerScript(const QString& marker)
{
    // $# is the number of arguments and $(pwd) the working directory, written as "count|dir" with
    // >>, so two starts leave two records; tests compare the marker to exactly "0|" plus the
    // current directory, which proves one start without arguments.
    return "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$(pwd)\" >> '" + QFile::encodeName(marker) + "'\n";
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed of 7 gives the same bytes on every run; the manifest digest is taken of these
    // bytes, so they pass verification yet are no script the system can start.
    QRandomGenerator random(7);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file yields an empty array, so a comparison with the expected bytes
    // fails instead of the test stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The installer in three pieces 150 ms apart, so that its progress dialog
// stays up long enough for the driver to see it.
LocalHttpServer::Response slowly(const QByteArray& installer)
{
    LocalHttpServer::Response r = LocalHttpServer::ok(installer, "application/octet-stream");
    // The +1 keeps the body to three chunks: 301 bytes give chunks of 101, 101 and 99, while 301 /
    // 3 alone would give 100, 100, 100 and a fourth chunk of 1 byte.
    r.chunkSize = int(installer.size()) / 3 + 1;
    r.chunkIntervalMs = 150;
    return r;
}

int installerRequests(const LocalHttpServer& server)
{
    int n = 0;
    for (const LocalHttpServer::Request& r : server.requests())
        n += r.path == kInstallerPath;
    return n;
}

// Runs the application's event loop, as the program does, until it quits
// (0) or until every step has run, no modal is left and a little more time
// has passed (7). Once the loop has been left, a dialog's exec() returns at
// once until the loop runs again: so every test opens its dialogs in here.
int runEventLoop(const ModalDriver& driver, int limitMs = 10000)
{
    QTimer settle;
    // settle is armed only once, when the driver has run all its steps, no modal widget is active
    // and settle is not already counting; once started it is never stopped, so the loop exits with
    // 7 after 300 ms.
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, qApp, [&] {
        if (driver.done() && !QApplication::activeModalWidget() && !settle.isActive())
            settle.start(300);
    });
    // Polled every 20 ms, since the driver gives no signal when it finishes.
    watch.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    // Exit code 8 is neither 0 nor 7, so a test that hangs shows up as a failed comparison of the
    // exit code instead of blocking the run.
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(8); });
    limit.start(limitMs);
    return QCoreApplication::exec();
}

// What the prompt showed; the step then presses `press` (empty: the box is
// closed without a button).
struct Prompt {
    // Each field is copied from the box before the button is pressed; a field left at its default
    // means the step met something other than a QMessageBox.
    QString title;
    QString text;
    QString informative;
    QStringList buttons;
    QWidget* parent = nullptr;
    // Tests expect twice the application's QMessageBox font size, so the prompt's text is shown
    // enlarged.
    int pointSize = 0;
};

ModalDriver::Step readPrompt(Prompt* seen, const QString& press)
{
    // A widget that is not a QMessageBox is closed and nothing is recorded, so an unexpected
    // dialog does not leave the loop waiting on it.
    return [seen, press](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->informative = box->informativeText();
        // Button texts are appended in the box's own order, which the tests compare as a list.
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text();
        seen->parent = box->parentWidget();
        seen->pointSize = box->font().pointSize();
        // reject() closes the box as Escape or the close button would, with no button clicked.
        if (press.isEmpty())
            box->reject();
        else
            DialogTest::click(box, press);
    };
}

// The progress dialog: what it showed and every value of its bar from now on.
struct Progress {
    // A QPointer, so a test can tell after deferred deletions run whether the dialog was deleted
    // and not merely hidden.
    QPointer<QProgressDialog> dialog;
    QString title;
    QString label;
    QString cancelText;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    // -2 means the dialog was never seen; a QProgressBar uses -1 for its reset state, and -2 can
    // never come from the dialog.
    int firstValue = -2;
    QList<int> values;
};

ModalDriver::Step watchProgress(Progress* seen, bool cancel = false)
{
    return [seen, cancel](QWidget* w) {
        // Unlike readPrompt, any other widget is left open, so a later step or the settle check
        // still sees it.
        auto* dialog = qobject_cast<QProgressDialog*>(w);
        if (!dialog)
            return;
        seen->dialog = dialog;
        seen->title = dialog->windowTitle();
        seen->label = dialog->labelText();
        seen->modality = dialog->windowModality();
        seen->parent = dialog->parentWidget();
        seen->firstValue = dialog->value();
        if (QPushButton* b = dialog->findChild<QPushButton*>())
            seen->cancelText = b->text();
        // The dialog is the connection's context, so recording stops when the dialog is destroyed
        // and the lambda never writes after that.
        QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dialog,
                         [seen](int v) { seen->values << v; });
        // Cancelled once the first bytes are in.
        if (cancel)
            QTimer::singleShot(300, dialog, [dialog] { DialogTest::click(dialog, QStringLiteral("取消")); });
    };
}

QStringList boxLines(const ModalDriver& driver)
{
    // One "className|title|text" line per widget the driver met, in order; a progress dialog's
    // text is empty, giving "QProgressDialog|正在更新|".
    QStringList out;
    for (const ModalDriver::Box& b : driver.boxes())
        out << b.className + QLatin1Char('|') + b.title + QLatin1Char('|') + b.text;
    return out;
}

} // namespace

// QTest runs the slots in declared order; each _data slot supplies the rows for the slot of the
// same name without the suffix.
class TestUpdatePrompt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void optionalPrompt_data();
    void optionalPrompt();
    void mandatoryPromptRefusedQuits();
    void downloadEnds_data();
    void downloadEnds();
    void progressFollowsDownload_data();
    void progressFollowsDownload();
    void startupCheckDoesNotWait();
    void startupCheckOutcome_data();
    void startupCheckOutcome();
    void startupPromptWaitsForOpenDialog();
    void startupUpdateRunsInstaller();
    void manualCheckOutcome_data();
    void manualCheckOutcome();
    void manualCheckIgnoresSecondClick();
    void manualPromptWaitsForOpenInvoice();
    void oneUpdateAtATime();

private:
    // QDir::tempPath reads TMPDIR on Unix, so this path lies in the folder set in initTestCase and
    // must match the name the updater saves the installer under.
    QString installerFile() const { return QDir::tempPath() + QStringLiteral("/Brelvo-Setup-1.1.0.sh"); }
    // Set once in initTestCase and deleted before each test, so the file's presence always stems
    // from the current test.
    QString marker;
};

void TestUpdatePrompt::initTestCase()
{
    TestEnv::isolate();
    // The installer goes to the temporary folder: one of this test's own.
    qputenv("TMPDIR", QFile::encodeName(TestEnv::newTempDir()));
    QCoreApplication::setApplicationVersion(kRunning);
    // The marker sits in a separate temporary folder, so it never appears in that listing.
    marker = TestEnv::newTempDir() + QStringLiteral("/started");
}

void TestUpdatePrompt::init()
{
    // An installer left by an earlier test would make the file checks pass or fail on stale data.
    QFile::remove(installerFile());
    QFile::remove(marker);
}

void TestUpdatePrompt::optionalPrompt_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("informative");
    // Empty and whitespace-only notes both leave the informative text empty, while other notes are
    // shown verbatim, keeping their leading and trailing spaces and the newline.
    QTest::newRow("no notes") << ""
                              << "";
    QTest::newRow("blank notes") << " \n\t "
                                 << "";
    QTest::newRow("notes shown as written") << "  修正打印偏移\n新增泰文界面 "
                                            << "  修正打印偏移\n新增泰文界面 ";
}

void TestUpdatePrompt::optionalPrompt()
{
    QFETCH(QString, notes);
    QFETCH(QString, informative);
    LocalHttpServer server;
    const QByteArray installer = markerScript(marker);
    server.route(kInstallerPath, LocalHttpServer::ok(installer));
    QWidget window;
    window.show();
    UpdateChecker* checker = newChecker(server, &window);

    Prompt prompt;
    ModalDriver driver;
    // Pressing "以后再说" on an optional prompt returns to the program, which then keeps running, so
    // the loop is expected to settle with 7.
    driver.then(readPrompt(&prompt, QStringLiteral("以后再说")));
    QTimer::singleShot(0, &window,
                       [&] { showUpdateDialog(&window, checker, manifestFor(server, installer, notes), false); });
    QCOMPARE(runEventLoop(driver), 7);

    QVERIFY(driver.done());
    QCOMPARE(prompt.title, QStringLiteral("发现新版本"));
    QCOMPARE(prompt.text, QStringLiteral("新版本 1.1.0（当前 1.0.10）"));
    QCOMPARE(prompt.informative, informative);
    QCOMPARE(prompt.buttons, (QStringList {QStringLiteral("立即更新"), QStringLiteral("以后再说")}));
    QCOMPARE(prompt.parent, &window);
    // Both sides come from QApplication's font, so the comparison holds at any default size; main
    // fixes the DPI for it.
    QCOMPARE(prompt.pointSize, 2 * QApplication::font("QMessageBox").pointSize());
    // Later means later: nothing fetched, nothing written, nothing open.
    QCOMPARE(driver.boxes().size(), 1);
    QCOMPARE(installerRequests(server), 0);
    QVERIFY(!QFile::exists(installerFile()));
    QVERIFY(!window.findChild<QProgressDialog*>());
}

void TestUpdatePrompt::mandatoryPromptRefusedQuits()
{
    LocalHttpServer server;
    const QByteArray installer = markerScript(marker);
    server.route(kInstallerPath, LocalHttpServer::ok(installer));
    QWidget window;
    window.show();
    UpdateChecker* checker = newChecker(server, &window);

    Prompt prompt;
    ModalDriver driver;
    driver.then(readPrompt(&prompt, QString()));
    // The last argument marks the update as mandatory, which removes the "以后再说" button.
    QTimer::singleShot(0, &window, [&] { showUpdateDialog(&window, checker, manifestFor(server, installer), true); });
    // Closing a mandatory prompt without a button quits the program, so exec returns 0 before the
    // settle timer can fire.
    QCOMPARE(runEventLoop(driver), 0);

    QCOMPARE(prompt.title, QStringLiteral("发现新版本"));
    QCOMPARE(prompt.buttons, QStringList {QStringLiteral("立即更新")});
    QCOMPARE(installerRequests(server), 0);
    QVERIFY(!window.findChild<QProgressDialog*>());
}

void TestUpdatePrompt::downloadEnds_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("served"); // "tampered", "not a program", "stalled"
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<bool>("quits");

    // Must match installerFile(), since the message names the file that could not be started.
    const QString path = QDir::tempPath() + QStringLiteral("/Brelvo-Setup-1.1.0.sh");
    const QStringList tamperedBox {QStringLiteral("QMessageBox|更新失败|安装包校验失败，已删除")};
    const QStringList tamperedLog {QStringLiteral("更新下载失败: 安装包校验失败，已删除")};
    const QStringList notStartedBox {QStringLiteral("QMessageBox|更新失败|无法启动安装程序: ") + path};
    for (const bool mandatory : {false, true}) {
        const char* kind = mandatory ? "mandatory" : "optional";
        // A tampered download is deleted and reported both in a box and as a warning; the warning
        // text is the box text after "更新下载失败: ".
        QTest::addRow("%s, tampered installer", kind)
            << mandatory << "tampered" << false << tamperedBox << tamperedLog << mandatory;
        // An installer that fails to start is reported in a box only, with its path, and is not
        // logged.
        QTest::addRow("%s, installer that cannot start", kind)
            << mandatory << "not a program" << false << notStartedBox << QStringList() << mandatory;
        // A cancelled download shows no box and logs nothing.
        QTest::addRow("%s, cancelled", kind)
            << mandatory << "stalled" << true << QStringList() << QStringList() << mandatory;
    }
}

void TestUpdatePrompt::downloadEnds()
{
    QFETCH(bool, mandatory);
    QFETCH(QString, served);
    QFETCH(bool, cancel);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, logged);
    QFETCH(bool, quits);

    LocalHttpServer server;
    // Random bytes match their digest, so they pass verification and are saved, then fail to
    // start.
    QByteArray installer = served == QLatin1String("not a program") ? randomBytes(4096) : markerScript(marker);
    // The digest is taken of the true bytes before the served body is altered below, so a tampered
    // body no longer matches the manifest.
    UpdateManifest manifest = manifestFor(server, installer);
    LocalHttpServer::Response response = slowly(installer);
    if (served == QLatin1String("tampered"))
        response.body[20] = 'X';
    if (served == QLatin1String("stalled"))
        response.stallAfter = 10;
    server.route(kInstallerPath, response);
    QWidget window;
    window.show();
    UpdateChecker* checker = newChecker(server, &window);

    WarningLog log;
    Prompt prompt;
    Progress progress;
    ModalDriver driver;
    driver.then(readPrompt(&prompt, QStringLiteral("立即更新"))).then(watchProgress(&progress, cancel));
    // One Ok answer is queued per expected message box, so every error box is dismissed and
    // counted.
    for (int i = 0; i < boxes.size(); ++i)
        driver.answer(QMessageBox::Ok);
    QTimer::singleShot(0, &window, [&] { showUpdateDialog(&window, checker, manifest, mandatory); });
    const int result = runEventLoop(driver);

    QCOMPARE(result, quits ? 0 : 7);
    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    // The first two entries are the prompt and the progress dialog; the rest are the error boxes.
    QCOMPARE(boxLines(driver).mid(2), boxes);
    QCOMPARE(log.warnings, logged);
    QCOMPARE(installerRequests(server), 1);
    // Only a verified installer stays; nothing was started.
    const QStringList files = QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files,
             served == QLatin1String("not a program") ? QStringList {QFileInfo(installerFile()).fileName()}
                                                      : QStringList());
    // Gives a wrongly started script time to write its marker before the absence is checked.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(marker));
    // The progress dialog is gone with its download.
    QCOMPARE(progress.title, QStringLiteral("正在更新"));
    // Runs pending deleteLater calls, so a null pointer afterwards shows the dialog was deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!progress.dialog);
}

void TestUpdatePrompt::progressFollowsDownload_data()
{
    QTest::addColumn<bool>("sendLength");
    QTest::newRow("length given") << true;
    QTest::newRow("no length") << false;
}

void TestUpdatePrompt::progressFollowsDownload()
{
    QFETCH(bool, sendLength);
    LocalHttpServer server;
    // The script padded with a comment.
    const QByteArray installer = markerScript(marker) + "#" + QByteArray(4000, 'x') + "\n";
    LocalHttpServer::Response response = slowly(installer);
    // With sendLength false the server omits the length, so the total is unknown while the
    // download runs.
    response.sendLength = sendLength;
    server.route(kInstallerPath, response);
    QWidget window;
    window.show();
    UpdateChecker* checker = newChecker(server, &window);

    Prompt prompt;
    Progress progress;
    ModalDriver driver;
    driver.then(readPrompt(&prompt, QStringLiteral("立即更新"))).then(watchProgress(&progress));
    QTimer::singleShot(0, &window, [&] { showUpdateDialog(&window, checker, manifestFor(server, installer), false); });
    // A finished optional download ends the program so the installer can run, hence exit code 0.
    QCOMPARE(runEventLoop(driver), 0);

    QCOMPARE(progress.title, QStringLiteral("正在更新"));
    QCOMPARE(progress.label, QStringLiteral("正在下载新版本…"));
    QCOMPARE(progress.cancelText, QStringLiteral("取消"));
    QCOMPARE(progress.modality, Qt::WindowModal);
    QCOMPARE(progress.parent, &window);
    QCOMPARE(progress.firstValue, 0);
    // The bar resets (-1) when it is full and when the dialog closes.
    QList<int> values;
    // Negative values are dropped, keeping only real progress steps for the checks below.
    for (int v : progress.values) {
        if (v >= 0)
            values << v;
    }
    if (sendLength) {
        // With a length, at least one step between 0 and 100 and then 100 itself must show, in
        // rising order.
        QVERIFY2(values.size() >= 2, qPrintable(QString::number(values.size())));
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(values.first() > 0 && values.first() < 100);
        QCOMPARE(values.last(), 100);
    } else {
        // Nothing between 0 and the end, when Qt learns the length after all.
        QVERIFY(values.isEmpty() || values == QList<int> {100});
    }
    // The script may run after the loop has exited, so its marker is awaited with a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
}

void TestUpdatePrompt::startupCheckDoesNotWait()
{
    LocalHttpServer server;
    // The version request is never answered, so nothing after the call can depend on a reply.
    server.route("/api/version", LocalHttpServer::silence());
    QWidget window;
    window.show();

    startStartupUpdateCheck(&window, newChecker(server, &window));
    // The request is only on its way: nothing has waited for it.
    QVERIFY(server.requests().isEmpty());
    QVERIFY(window.isVisible());
    QVERIFY(!QApplication::activeModalWidget());

    QTRY_COMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).path, QByteArray("/api/version"));
    QTest::qWait(300);
    // Still one request after 300 ms: the unanswered check is not repeated within that time.
    QCOMPARE(server.requests().size(), 1);
}

void TestUpdatePrompt::startupCheckOutcome_data()
{
    QTest::addColumn<QString>("reply"); // "newer", "same", "tampered"
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("newer version") << "newer"
                                   << QStringList {QStringLiteral("QMessageBox|发现新版本|新版本 1.1.0（当前 1.0.10）")}
                                   << QStringList();
    // An up-to-date reply at start-up shows nothing at all, unlike the manual check.
    QTest::newRow("up to date") << "same" << QStringList() << QStringList();
    // A bad signature at start-up is logged as a warning but never shown to the user.
    QTest::newRow("tampered manifest") << "tampered" << QStringList()
                                       << QStringList {QStringLiteral("版本检查失败: bad_signature")};
}

void TestUpdatePrompt::startupCheckOutcome()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, logged);
    LocalHttpServer server;
    UpdateManifest manifest = manifestFor(server, "installer");
    if (reply == QLatin1String("same"))
        manifest.latest = kRunning;
    const QByteArray body = signedReply(manifest);
    server.route("/api/version", LocalHttpServer::ok(reply == QLatin1String("tampered") ? tampered(body) : body));
    QWidget window;
    window.show();

    WarningLog log;
    Prompt prompt;
    ModalDriver driver(1000);
    // A step is queued only when a prompt is expected; otherwise the driver records any box as
    // unexpected.
    if (!boxes.isEmpty())
        driver.then(readPrompt(&prompt, QStringLiteral("以后再说")));
    startStartupUpdateCheck(&window, newChecker(server, &window));
    QCOMPARE(runEventLoop(driver), 7);

    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(boxLines(driver), boxes);
    if (!boxes.isEmpty())
        QCOMPARE(prompt.parent, &window);
    QCOMPARE(log.warnings, logged);
    QCOMPARE(server.requests().size(), 1);
}

void TestUpdatePrompt::startupPromptWaitsForOpenDialog()
{
    LocalHttpServer server;
    server.route("/api/version", LocalHttpServer::ok(signedReply(manifestFor(server, "installer"))));
    QWidget window;
    window.show();

    // The user is typing in a dialog when the answer comes in: the prompt
    // shows only once that dialog has closed.
    QDialog typing(&window);
    bool answeredWhileTyping = false;
    bool typingOpenAtPrompt = true;
    Prompt prompt;
    ModalDriver driver(3000);
    driver
        .then([](QWidget*) {}) // the dialog being typed in stays open
        .then([&](QWidget* w) {
            typingOpenAtPrompt = typing.isVisible();
            readPrompt(&prompt, QStringLiteral("以后再说"))(w);
        });
    // After 1200 ms the test checks the version request was already made, proving the reply
    // arrived while the dialog was open, then closes that dialog.
    QTimer::singleShot(1200, &typing, [&] {
        answeredWhileTyping = server.requests().size() == 1;
        typing.reject();
    });
    startStartupUpdateCheck(&window, newChecker(server, &window));
    // Blocks until the timer above rejects the dialog; the driver handles the prompt that follows
    // while waitDone waits.
    typing.exec();
    QVERIFY(driver.waitDone(3000));
    QVERIFY(answeredWhileTyping);
    QVERIFY(!typingOpenAtPrompt);
    QVERIFY(driver.unexpected().isEmpty());
    // Two widgets: the typing dialog and the prompt, with nothing shown between them.
    QCOMPARE(boxLines(driver).size(), 2);
    QCOMPARE(boxLines(driver).at(1), QStringLiteral("QMessageBox|发现新版本|新版本 1.1.0（当前 1.0.10）"));
}

void TestUpdatePrompt::startupUpdateRunsInstaller()
{
    LocalHttpServer server;
    const QByteArray installer = markerScript(marker);
    server.route(kInstallerPath, slowly(installer));
    UpdateManifest manifest = manifestFor(server, installer, QStringLiteral("修正打印偏移"));
    // A minimum of 1.0.9 is below the running 1.0.10, so the update stays optional and both
    // buttons are offered.
    manifest.minVersion = QStringLiteral("1.0.9");
    server.route("/api/version", LocalHttpServer::ok(signedReply(manifest)));
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();

    Prompt prompt;
    Progress progress;
    ModalDriver driver;
    driver.then(readPrompt(&prompt, QStringLiteral("立即更新"))).then(watchProgress(&progress));
    // Parented to qApp instead of the window, so the checker stays alive on its own; it is deleted
    // by hand at the end.
    startStartupUpdateCheck(&window, newChecker(server, qApp));
    QCOMPARE(runEventLoop(driver), 0);

    QCOMPARE(prompt.text, QStringLiteral("新版本 1.1.0（当前 1.0.10）"));
    QCOMPARE(prompt.informative, QStringLiteral("修正打印偏移"));
    QCOMPARE(prompt.buttons, (QStringList {QStringLiteral("立即更新"), QStringLiteral("以后再说")}));
    QCOMPARE(progress.parent, &window);
    QVERIFY(progress.values.contains(100));
    // The saved file must hold exactly the served bytes.
    QVERIFY(readFile(installerFile()) == installer);
    // Started on its own, without arguments, where this program runs.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QTRY_COMPARE(readFile(marker), (QByteArray("0|") + QFile::encodeName(QDir::currentPath())));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!progress.dialog);
    // Deletes the checker parented to qApp, so it does not carry over into the tests that follow.
    qDeleteAll(qApp->findChildren<UpdateChecker*>(QString(), Qt::FindDirectChildrenOnly));
}

void TestUpdatePrompt::manualCheckOutcome_data()
{
    QTest::addColumn<QString>("reply"); // "newer", "same", "tampered", "html"
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("newer version") << "newer"
                                   << "QMessageBox|发现新版本|新版本 1.1.0（当前 1.0.10）" << QStringList();
    QTest::newRow("up to date") << "same"
                                << "QMessageBox|检查更新|当前已是最新版本" << QStringList();
    QTest::newRow("tampered manifest") << "tampered"
                                       << "QMessageBox|检查更新|检查更新失败: bad_signature"
                                       << QStringList {QStringLiteral("版本检查失败: bad_signature")};
    // A login page in place of JSON is reported as the server error.
    QTest::newRow("proxy page") << "html"
                                << "QMessageBox|检查更新|检查更新失败: server"
                                << QStringList {QStringLiteral("版本检查失败: server")};
}

void TestUpdatePrompt::manualCheckOutcome()
{
    QFETCH(QString, reply);
    QFETCH(QString, box);
    QFETCH(QStringList, logged);
    LocalHttpServer server;
    UpdateManifest manifest = manifestFor(server, "installer");
    if (reply == QLatin1String("same"))
        manifest.latest = kRunning;
    QByteArray body = signedReply(manifest);
    if (reply == QLatin1String("tampered"))
        body = tampered(body);
    if (reply == QLatin1String("html"))
        body = "<html><body>Please log in</body></html>";
    server.route("/api/version", LocalHttpServer::ok(body));
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();
    // The window takes over this checker for its About dialog's update button; the spy below finds
    // it by the object name manualChecker.
    window.useManualChecker(newChecker(server, nullptr));

    const bool newer = reply == QLatin1String("newer");
    WarningLog log;
    Prompt prompt;
    QSignalSpy answered(window.findChild<UpdateChecker*>("manualChecker"), &UpdateChecker::updateAvailable);
    QPointer<QWidget> aboutDialog;
    bool aboutOpenAtPrompt = false;
    ModalDriver driver;
    // The first widget is the About dialog; its update button starts the manual check.
    driver.then([&](QWidget* about) {
        aboutDialog = about;
        if (QPushButton* update = about->findChild<QPushButton*>("updateButton"))
            QTest::mouseClick(update, Qt::LeftButton);
        if (!newer)
            return;
        // The prompt waits for About to close, which the user does a little later.
        if (!QTest::qWaitFor([&] { return !answered.isEmpty(); }))
            return;
        QTest::qWait(700);
        about->close();
    });
    if (newer) {
        driver.then([&](QWidget* w) {
            aboutOpenAtPrompt = aboutDialog && aboutDialog->isVisible();
            readPrompt(&prompt, QStringLiteral("以后再说"))(w);
        });
    } else {
        // For a reply with no update the result box is answered Ok; About then comes back as the
        // active modal and is rejected, giving three entries in all.
        driver.answer(QMessageBox::Ok);
        driver.reject(); // the About dialog, once the answer is read
    }
    QTimer::singleShot(0, &window, [&window] { window.findChild<QAction*>("aboutAction")->trigger(); });
    QCOMPARE(runEventLoop(driver), 7);

    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QVERIFY(!aboutOpenAtPrompt);
    QCOMPARE(driver.boxes().size(), newer ? 2 : 3);
    QCOMPARE(boxLines(driver).at(1), box);
    QCOMPARE(log.warnings, logged);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).path, QByteArray("/api/version"));
    // The prompt is parented to the main window, not to the About dialog the check was started
    // from.
    if (reply == QLatin1String("newer"))
        QCOMPARE(prompt.parent, &window);
}

void TestUpdatePrompt::manualCheckIgnoresSecondClick()
{
    LocalHttpServer server;
    UpdateManifest manifest = manifestFor(server, "installer");
    manifest.latest = kRunning;
    server.route("/api/version", LocalHttpServer::ok(signedReply(manifest)));
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();
    UpdateChecker* checker = newChecker(server, nullptr);
    window.useManualChecker(checker);

    int requestsAtFirstAnswer = -1;
    // Two clicks in a row: the second comes while the first request is still under way and must
    // not start another.
    auto clickTwice = [](QWidget* about) {
        QPushButton* update = about->findChild<QPushButton*>("updateButton");
        if (!update)
            return;
        QTest::mouseClick(update, Qt::LeftButton);
        QTest::mouseClick(update, Qt::LeftButton);
    };
    ModalDriver driver;
    driver.then(clickTwice)
        .then([&](QWidget* box) {
            // Recorded when the first answer box appears; exactly one request means the second
            // click was ignored.
            requestsAtFirstAnswer = int(server.requests().size());
            if (auto* answer = qobject_cast<QMessageBox*>(box))
                answer->button(QMessageBox::Ok)->click();
        })
        .then(clickTwice) // after the answer, the same checker asks again
        .answer(QMessageBox::Ok)
        .reject();
    QTimer::singleShot(0, &window, [&window] { window.findChild<QAction*>("aboutAction")->trigger(); });
    QCOMPARE(runEventLoop(driver), 7);

    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QCOMPARE(requestsAtFirstAnswer, 1);
    // Leaves time for a stray extra request to reach the server before the count is checked.
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(boxLines(driver).at(1), QStringLiteral("QMessageBox|检查更新|当前已是最新版本"));
    QCOMPARE(boxLines(driver).at(3), QStringLiteral("QMessageBox|检查更新|当前已是最新版本"));
    // The window still holds only the checker it was given; the clicks created no new one.
    QCOMPARE(window.findChildren<UpdateChecker*>(), QList<UpdateChecker*> {checker});
}

void TestUpdatePrompt::manualPromptWaitsForOpenInvoice()
{
    LocalHttpServer server;
    // The answer comes in pieces, once the invoice dialog is open.
    LocalHttpServer::Response late = LocalHttpServer::ok(signedReply(manifestFor(server, "installer")));
    // Three chunks 300 ms apart, so the reply lands only after the invoice dialog is open.
    late.chunkSize = int(late.body.size()) / 3 + 1;
    late.chunkIntervalMs = 300;
    server.route("/api/version", late);
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();
    UpdateChecker* checker = newChecker(server, nullptr);
    window.useManualChecker(checker);

    // About's "更新", About closed, a new invoice opened and typed in.
    QPointer<QWidget> invoice;
    bool invoiceOpenAtPrompt = true;
    Prompt prompt;
    ModalDriver driver;
    driver
        .then([&window](QWidget* about) {
            if (QPushButton* update = about->findChild<QPushButton*>("updateButton"))
                QTest::mouseClick(update, Qt::LeftButton);
            about->close();
            QTimer::singleShot(0, &window, [&window] {
                QTest::mouseClick(window.findChild<QPushButton*>("newInvoiceButton"), Qt::LeftButton);
            });
        })
        .then([&invoice](QWidget* w) {
            invoice = w;
            DialogTest::type(w->findChild<QLineEdit*>("remarkEdit"), QStringLiteral("half typed"));
        })
        .then([&](QWidget* w) {
            invoiceOpenAtPrompt = invoice && invoice->isVisible();
            readPrompt(&prompt, QStringLiteral("以后再说"))(w);
        });
    // The user goes on typing for a while after the answer, then cancels.
    connect(checker, &UpdateChecker::updateAvailable, &window, [&] {
        QTimer::singleShot(1200, &window, [&invoice] {
            if (invoice)
                invoice->close();
        });
    });
    QTimer::singleShot(0, &window, [&window] { window.findChild<QAction*>("aboutAction")->trigger(); });
    QCOMPARE(runEventLoop(driver), 7);

    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    // About, the invoice dialog and the prompt, in that order, with nothing else between them.
    QCOMPARE(boxLines(driver).size(), 3);
    QCOMPARE(driver.boxes().at(1).className, QStringLiteral("NewInvoiceDialog"));
    QVERIFY(!invoiceOpenAtPrompt);
    QCOMPARE(boxLines(driver).at(2), QStringLiteral("QMessageBox|发现新版本|新版本 1.1.0（当前 1.0.10）"));
}

void TestUpdatePrompt::oneUpdateAtATime()
{
    LocalHttpServer server;
    // About 2.4 s of download: time for the checks below.
    const QByteArray installer = markerScript(marker) + "#" + QByteArray(4000, 'x') + "\n";
    LocalHttpServer::Response slow = LocalHttpServer::ok(installer, "application/octet-stream");
    // Twelve parts 200 ms apart, so the download stays open for the checks queued below.
    slow.chunkSize = int(installer.size()) / 12 + 1;
    slow.chunkIntervalMs = 200;
    server.route(kInstallerPath, slow);
    server.route("/api/version", LocalHttpServer::ok(signedReply(manifestFor(server, installer))));
    InvoiceFixture d;
    MainWindow window(d.db);
    window.show();
    window.useManualChecker(newChecker(server, nullptr));
    // A second checker whose signal the spy watches; it is started only once the download is under
    // way.
    UpdateChecker* startup = newChecker(server, &window);
    QSignalSpy startupAnswered(startup, &UpdateChecker::updateAvailable);

    const auto openAbout = [&window] { window.findChild<QAction*>("aboutAction")->trigger(); };
    const auto clickUpdate = [](QWidget* about) {
        if (QPushButton* update = about->findChild<QPushButton*>("updateButton"))
            QTest::mouseClick(update, Qt::LeftButton);
    };
    QPointer<QWidget> progress;
    bool downloadingAfterChecks = false;
    Prompt prompt;
    ModalDriver driver;
    driver
        .then([&](QWidget* about) {
            clickUpdate(about);
            about->close();
        })
        .then(readPrompt(&prompt, QStringLiteral("立即更新")))
        .then([&](QWidget* w) {
            // During the download: the start-up check answers, and About's
            // "更新" is pressed twice.
            progress = w;
            // The start-up check runs while the download is in progress; its answer must bring no
            // second prompt.
            startStartupUpdateCheck(&window, startup);
            QTimer::singleShot(0, &window, openAbout);
        })
        .then(clickUpdate)
        .answer(QMessageBox::Ok)
        .then(clickUpdate)
        .answer(QMessageBox::Ok)
        .then([&](QWidget* about) {
            // Waits for the start-up answer, then 100 ms more, to check the download was still
            // going when both extra checks were done.
            if (QTest::qWaitFor([&] { return !startupAnswered.isEmpty(); }))
                QTest::qWait(100);
            downloadingAfterChecks = progress && progress->isVisible();
            about->close();
        });
    QTimer::singleShot(0, &window, openAbout);
    QCOMPARE(runEventLoop(driver, 15000), 0);

    QVERIFY(driver.done());
    QVERIFY(driver.unexpected().isEmpty());
    QVERIFY(downloadingAfterChecks);
    const QString about = QStringLiteral("QDialog|关于我们|");
    const QString underWay = QStringLiteral("QMessageBox|检查更新|更新已在进行中");
    QCOMPARE(boxLines(driver),
             (QStringList {about, QStringLiteral("QMessageBox|发现新版本|新版本 1.1.0（当前 1.0.10）"),
                           QStringLiteral("QProgressDialog|正在更新|"), about, underWay, about, underWay, about}));
    // The manual check and the start-up one asked; the clicks during the
    // download asked nothing. One download, one installer started.
    QCOMPARE(startupAnswered.size(), 1);
    // Subtracting installer hits leaves the two version requests: the first manual check and the
    // start-up check.
    QCOMPARE(server.requests().size() - installerRequests(server), 2);
    QCOMPARE(installerRequests(server), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    // Waits so that a second start of the installer would have added a record before the marker is
    // compared.
    QTest::qWait(500);
    QCOMPARE(readFile(marker), (QByteArray("0|") + QFile::encodeName(QDir::currentPath())));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Qt::AA_Use96Dpi makes font sizes independent of the test machine's screen, keeping the font
    // size checks stable.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestUpdatePrompt test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updateprompt.moc"
