/*
 * Tests UpdateChecker's installer download against a local HTTP server. A seeded random payload is
 * served, its SHA-256 goes into a manifest, and Run records the checker's downloaded,
 * downloadFailed and downloadProgress signals while the test waits. The cases check several
 * outcomes. A verified file replaces an earlier one and is owner-executable outside Windows. A
 * digest mismatch, an HTTP error or an unwritable target leaves no file behind. A cancel during
 * the transfer frees the checker for another download. Progress without a length reports an
 * unknown total. A redirect from HTTPS to plain HTTP is refused while the other three directions
 * are followed.
 */
#include "common/localhttpserver.h"
#include "common/testenv.h"
#include "update/installer.h"
#include "update/updatechecker.h"

#include <QtTest>

namespace {

// A checker with a key that is never used: downloads need no signature.
UpdateChecker* newChecker(QObject* parent)
{
    // Only download() is called in these tests, never check(), so nothing is requested from this
    // base URL; the running version 1.0.10 and the two base64 strings just satisfy the
    // constructor.
    return new UpdateChecker(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("1.0.10"), "AQAB", "AQAB",
                             parent);
}

QByteArray installerBytes()
{
    // 300 KiB is 307200 bytes. The fixed seed gives the same bytes on each run. The size is large
    // enough to arrive in several pieces where a route sets a 64 or 100 KiB chunk size.
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    QRandomGenerator random(13);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QString hexDigest(const QByteArray& bytes)
{
    // The digest is lowercase hex. storesVerifiedInstaller passes it uppercased, so that test also
    // expects the comparison to ignore case.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

UpdateManifest manifestFor(const QUrl& url, const QString& sha256)
{
    UpdateManifest m;
    m.latest = QStringLiteral("1.1.0");
    m.url = url.toString();
    m.sha256 = sha256;
    return m;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // QVERIFY inside this void helper returns only from the helper, so a failed write lets the
    // test run on, and the failure surfaces in later comparisons.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable path reads as empty, which never equals the 307200-byte payload.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& dir)
{
    // Hidden entries are listed too, so a dot-named partial or temporary file left beside the
    // target makes the directory comparisons fail.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Runs one download to its end.
struct Run {
    // The spies are attached before download() is called, so even a signal emitted from inside
    // download() is recorded.
    explicit Run(UpdateChecker* checker)
        : done(checker, &UpdateChecker::downloaded)
        , failed(checker, &UpdateChecker::downloadFailed)
        , progress(checker, &UpdateChecker::downloadProgress)
    {
    }
    bool wait()
    {
        // Waits up to 10 s for either outcome. A false return makes the caller's QVERIFY fail
        // instead of comparing empty spies.
        if (!QTest::qWaitFor([this] { return done.size() + failed.size() > 0; }, 10000))
            return false;
        QTest::qWait(50); // a second outcome would show up now
        return true;
    }
    // This is the first argument of the first failure, or an empty string when none came, which is
    // what the success cases compare against.
    QString failure() const { return failed.isEmpty() ? QString() : failed.at(0).at(0).toString(); }

    QSignalSpy done;
    QSignalSpy failed;
    QSignalSpy progress;
};

} // namespace

class TstDownload : public QObject {
    Q_OBJECT
private slots:
    void storesVerifiedInstaller();
    void failedDownloadLeavesNoFile_data();
    void failedDownloadLeavesNoFile();
    void cancelWhileBytesArrive();
    void progressWithoutLength();
    void followsOnlyNoLessSafeRedirects_data();
    void followsOnlyNoLessSafeRedirects();
};

void TstDownload::storesVerifiedInstaller()
{
    const QByteArray bytes = installerBytes();
    LocalHttpServer server;
    server.route("/dl/Brelvo.AppImage", LocalHttpServer::ok(bytes, "application/octet-stream"));
    const QString dir = TestEnv::newTempDir();
    const QString target = dir + QStringLiteral("/Brelvo-Setup-1.1.0.AppImage");
    // The file already at the target must be overwritten. The final entry list shows that no
    // renamed copy of it survives.
    writeFile(target, "an earlier attempt");

    QObject owner;
    UpdateChecker* checker = newChecker(&owner);
    Run run(checker);
    // The digest is uppercased while the server sends the exact bytes, so only a case-insensitive
    // comparison lets this download succeed.
    checker->download(manifestFor(server.url("/dl/Brelvo.AppImage"), hexDigest(bytes).toUpper()), target);
    QVERIFY(run.wait());

    QCOMPARE(run.failure(), QString());
    QCOMPARE(run.done.size(), 1);
    QCOMPARE(run.done.at(0).at(0).toString(), target);
    QVERIFY(readFile(target) == bytes);
    QCOMPARE(entries(dir), QStringList{QStringLiteral("Brelvo-Setup-1.1.0.AppImage")});
#ifndef Q_OS_WIN
    // The owner-execute bit is checked only outside Windows.
    QVERIFY(QFileInfo(target).permissions() & QFileDevice::ExeOwner);
#endif
    QVERIFY(!run.progress.isEmpty());
    // With a length sent, the last report has both received and total equal to 307200.
    QCOMPARE(run.progress.last().at(0).toLongLong(), qlonglong(bytes.size()));
    QCOMPARE(run.progress.last().at(1).toLongLong(), qlonglong(bytes.size()));
}

void TstDownload::failedDownloadLeavesNoFile_data()
{
    QTest::addColumn<QString>("route"); // what the server answers for the installer
    QTest::addColumn<bool>("targetIsFolder");
    QTest::addColumn<QString>("error"); // %1: the target path
    QTest::newRow("digest differs") << "mismatch" << false << QStringLiteral("安装包校验失败，已删除");
    QTest::newRow("not found") << "missing" << false << "server replied: Not Found";
    // A folder at the target path makes writing fail. %1 in the expected text stands for the
    // target path.
    QTest::newRow("target cannot be written") << "good" << true << QStringLiteral("无法写入文件: %1");
}

void TstDownload::failedDownloadLeavesNoFile()
{
    QFETCH(QString, route);
    QFETCH(bool, targetIsFolder);
    QFETCH(QString, error);
    const QByteArray bytes = installerBytes();
    LocalHttpServer server;
    server.route("/good", LocalHttpServer::ok(bytes));
    // The mismatch route serves the payload plus one '!' byte, so its digest cannot match the
    // manifest's.
    server.route("/mismatch", LocalHttpServer::ok(bytes + '!'));
    const QString dir = TestEnv::newTempDir();
    const QString target = dir + QStringLiteral("/Brelvo-Setup-1.1.0");
    if (targetIsFolder)
        QVERIFY(QDir(dir).mkdir(QStringLiteral("Brelvo-Setup-1.1.0")));
    else
        writeFile(target, "an earlier attempt");

    QObject owner;
    UpdateChecker* checker = newChecker(&owner);
    Run run(checker);
    // The "missing" route is not registered. That row expects the failure text to end in Not
    // Found.
    checker->download(manifestFor(server.url(QLatin1Char('/') + route), hexDigest(bytes)), target);
    QVERIFY(run.wait());

    QCOMPARE(run.done.size(), 0);
    QCOMPARE(run.failed.size(), 1);
    // Network errors are compared only by their ending, the reason text from Qt.
    if (error.startsWith(QLatin1String("server replied")))
        QVERIFY2(run.failure().endsWith(error), qPrintable(run.failure()));
    else
        QCOMPARE(run.failure(), error.contains(QLatin1String("%1")) ? error.arg(target) : error);
    // Neither the bad download nor the earlier file is left under any name.
    QCOMPARE(entries(dir), targetIsFolder ? QStringList{QStringLiteral("Brelvo-Setup-1.1.0")} : QStringList());
}

void TstDownload::cancelWhileBytesArrive()
{
    const QByteArray bytes = installerBytes();
    LocalHttpServer server;
    // The server sends 64 KiB chunks and stalls after 128 KiB, so the transfer is still open when
    // the first progress report triggers the cancel.
    LocalHttpServer::Response stalling = LocalHttpServer::ok(bytes);
    stalling.chunkSize = 64 * 1024;
    stalling.stallAfter = 128 * 1024;
    server.route("/slow", stalling);
    server.route("/good", LocalHttpServer::ok(bytes));
    const QString dir = TestEnv::newTempDir();
    const QString target = dir + QStringLiteral("/Brelvo-Setup-1.1.0");
    writeFile(target, "an earlier attempt");

    QObject owner;
    UpdateChecker* checker = newChecker(&owner);
    // The cancel is called from inside the first progress slot that reports bytes, while the reply
    // is still delivering data.
    connect(checker, &UpdateChecker::downloadProgress, checker, [checker](qlonglong received) {
        if (received > 0)
            checker->cancelDownload();
    });
    {
        // Run lives in this block, so its spies are gone before the second attempt records its own
        // signals.
        Run run(checker);
        checker->download(manifestFor(server.url("/slow"), hexDigest(bytes)), target);
        QVERIFY(run.wait());
        QCOMPARE(run.done.size(), 0);
        QCOMPARE(run.failed.size(), 1);
        QCOMPARE(run.failure(), QStringLiteral("Operation canceled"));
        // The cancel also removes the earlier file, leaving the directory empty.
        QCOMPARE(entries(dir), QStringList());
    }

    // The checker is free for the next attempt once the first has ended.
    checker->disconnect(checker);
    // The cancelling lambda was disconnected just above. Without that it would cancel this attempt
    // too.
    Run again(checker);
    checker->download(manifestFor(server.url("/good"), hexDigest(bytes)), target);
    QVERIFY(again.wait());
    QCOMPARE(again.done.size(), 1);
}

void TstDownload::progressWithoutLength()
{
    const QByteArray bytes = installerBytes();
    LocalHttpServer server;
    LocalHttpServer::Response unsized = LocalHttpServer::ok(bytes);
    unsized.sendLength = false;
    // 100 KiB chunks split the 307200 bytes into three pieces, so reports come in while the total
    // is still unknown.
    unsized.chunkSize = 100 * 1024;
    server.route("/unsized", unsized);
    const QString target = TestEnv::newTempDir() + QStringLiteral("/Brelvo-Setup-1.1.0");

    QObject owner;
    UpdateChecker* checker = newChecker(&owner);
    Run run(checker);
    checker->download(manifestFor(server.url("/unsized"), hexDigest(bytes)), target);
    QVERIFY(run.wait());

    QCOMPARE(run.done.size(), 1);
    // While bytes arrive the total is unknown; Qt's last report, once the
    // reply has ended, gives the received count as the total.
    QVERIFY(run.progress.size() >= 2);
    // Every report except the last must carry -1 as its total.
    for (int i = 0; i < run.progress.size() - 1; ++i)
        QCOMPARE(run.progress.at(i).at(1).toLongLong(), qlonglong(-1));
    QCOMPARE(run.progress.last().at(0).toLongLong(), qlonglong(bytes.size()));
}

void TstDownload::followsOnlyNoLessSafeRedirects_data()
{
    QTest::addColumn<bool>("fromTls");
    QTest::addColumn<bool>("toTls");
    QTest::addColumn<bool>("followed");
    QTest::newRow("http to http") << false << false << true;
    QTest::newRow("http to https") << false << true << true;
    QTest::newRow("https to https") << true << true << true;
    // Only the downgrade from TLS to plain HTTP is expected to be refused.
    QTest::newRow("https to http") << true << false << false;
}

void TstDownload::followsOnlyNoLessSafeRedirects()
{
    QFETCH(bool, fromTls);
    QFETCH(bool, toTls);
    QFETCH(bool, followed);
    const QByteArray bytes = installerBytes();
    // A real TLS server with a certificate made now, trusted by this process only.
    LocalHttpServer plain;
    LocalHttpServer secure;
    LocalHttpServer::trustForThisProcess(secure.enableTls());
    // When both flags agree, from and to are the same server and carry both routes.
    LocalHttpServer& from = fromTls ? secure : plain;
    LocalHttpServer& to = toTls ? secure : plain;
    to.route("/installer", LocalHttpServer::ok(bytes));
    from.route("/moved", LocalHttpServer::redirect(to.url("/installer")));
    const QString target = TestEnv::newTempDir() + QStringLiteral("/Brelvo-Setup-1.1.0");

    QObject owner;
    UpdateChecker* checker = newChecker(&owner);
    Run run(checker);
    checker->download(manifestFor(from.url("/moved"), hexDigest(bytes)), target);
    QVERIFY(run.wait());

    if (followed) {
        QCOMPARE(run.failure(), QString());
        QVERIFY(readFile(target) == bytes);
    } else {
        QCOMPARE(run.failure(), QStringLiteral("Insecure redirect"));
        QVERIFY(!QFileInfo::exists(target));
    }
    // requests() counts every request a server received. When from and to are the same server, it
    // also saw /moved: 2 if followed, 1 if refused. When they differ, to sees 1 if followed and 0
    // if refused.
    QCOMPARE(to.requests().size(), followed ? (fromTls == toTls ? 2 : 1) : (fromTls == toTls ? 1 : 0));
}

QTEST_GUILESS_MAIN(TstDownload)
#include "tst_download.moc"
