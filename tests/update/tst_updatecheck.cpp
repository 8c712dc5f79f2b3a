/*
 * Tests UpdateChecker::check() against a local server answering /api/version. Replies are signed
 * with a key pair made in initTestCase, and every checker gets that key's modulus and exponent.
 * runCheck drives one check in a local event loop. It records which of updateAvailable, upToDate
 * or checkFailed came, with its arguments and a count that would show a second signal. The cases
 * cover the request path and Host header, optional and mandatory updates, and malformed, unsigned
 * or tampered replies. They also cover the 1 MiB size limit, the 10 s transfer timeout, the
 * per-check deadline from setCheckDeadline, overlapping checks and a refused connection.
 */
#include "common/localhttpserver.h"
#include "common/testcrypto.h"
#include "update/updatechecker.h"

#include <QtTest>

namespace {

// This is the running version. latest 1.0.10 is up to date, and a minVersion above it, such as
// 1.0.11, makes an update mandatory.
const QString kRunning = QStringLiteral("1.0.10");

// Headers at once, then one byte every 200 ms of a body announced as 1000:
// the transfer timeout never sees 10 quiet seconds.
LocalHttpServer::Response trickle()
{
    // A 1000-byte body at one byte per 200 ms would take 200 s, far past any deadline these tests
    // set.
    LocalHttpServer::Response r = LocalHttpServer::ok(QByteArray(1000, ' '));
    r.chunkSize = 1;
    r.chunkIntervalMs = 200;
    return r;
}

// The outcome of one check: which signal came and with what.
struct Outcome {
    // This is the name of the last signal received, empty if the loop timed out first.
    QString signal;
    QString error;
    UpdateManifest manifest;
    bool mandatory = false;
    // Counts the outcome signals received up to the end of runCheck's extra 50 ms wait.
    int count = 0;
};

} // namespace

class TstUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void asksForVersionOnServerRoot_data();
    void asksForVersionOnServerRoot();
    void reportsOneOutcome_data();
    void reportsOneOutcome();
    void refusesOversizedReply_data();
    void refusesOversizedReply();
    void failsWhenNothingComes();
    void trickleFailsAtDeadline();
    void overlappingChecksKeepTheirDeadlines();
    void answerInTimeIsLeftAlone_data();
    void answerInTimeIsLeftAlone();
    void overlappingChecksEachAnswer();
    void refusedConnectionFails();

private:
    UpdateChecker* checker(const QUrl& base, QObject* parent) const;
    Outcome runCheck(UpdateChecker* c, int timeoutMs = 5000) const;
    QByteArray signedReply(const QString& latest, const QString& minVersion = {}) const;

    std::unique_ptr<TestCrypto::KeyPair> key;
};

void TstUpdateCheck::initTestCase()
{
    key = std::make_unique<TestCrypto::KeyPair>();
}

UpdateChecker* TstUpdateCheck::checker(const QUrl& base, QObject* parent) const
{
    // Each checker gets the test key, so only replies signed with it are expected to pass.
    return new UpdateChecker(base, kRunning, key->modulusBase64(), key->exponentBase64(), parent);
}

QByteArray TstUpdateCheck::signedReply(const QString& latest, const QString& minVersion) const
{
    // Every signed reply carries the same url, sha256 and notes, which reportsOneOutcome checks
    // back.
    return TestCrypto::versionReply(
        TestCrypto::manifestPayload(latest, minVersion, QStringLiteral("http://dl.invalid/Brelvo.exe"),
                                    QStringLiteral("ab12"), QStringLiteral("notes")),
        *key);
}

Outcome TstUpdateCheck::runCheck(UpdateChecker* c, int timeoutMs) const
{
    Outcome out;
    QEventLoop loop;
    // Each handler quits the loop, so exec returns at the first outcome. The connections last
    // until loop is destroyed on return, so a signal during the 50 ms wait still raises count.
    connect(c, &UpdateChecker::updateAvailable, &loop, [&](const UpdateManifest& m, bool mandatory) {
        out.signal = QStringLiteral("updateAvailable");
        out.manifest = m;
        out.mandatory = mandatory;
        ++out.count;
        loop.quit();
    });
    connect(c, &UpdateChecker::upToDate, &loop, [&] {
        out.signal = QStringLiteral("upToDate");
        ++out.count;
        loop.quit();
    });
    connect(c, &UpdateChecker::checkFailed, &loop, [&](const QString& error) {
        out.signal = QStringLiteral("checkFailed");
        out.error = error;
        ++out.count;
        loop.quit();
    });
    // If no signal comes, this timer ends the loop, leaving signal empty and count at 0.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // check() runs after the connections, so even an outcome emitted from inside it is caught.
    c->check();
    loop.exec();
    // Give a second signal of the same check the chance to show up.
    QTest::qWait(50);
    return out;
}

void TstUpdateCheck::asksForVersionOnServerRoot_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::newRow("bare host and port") << "";
    QTest::newRow("root") << "/";
    QTest::newRow("base with a path") << "/updates/brelvo/";
    // The base's own path and query do not matter: every row expects the request at /api/version.
    QTest::newRow("base with a file and query") << "/x/index.php?channel=beta";
}

void TstUpdateCheck::asksForVersionOnServerRoot()
{
    QFETCH(QString, basePath);
    LocalHttpServer server;
    server.route("/api/version", LocalHttpServer::ok(signedReply("1.0.10")));
    QObject owner;
    const Outcome out = runCheck(checker(server.url(basePath), &owner));
    QCOMPARE(out.signal, QStringLiteral("upToDate"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
    QCOMPARE(server.requests().at(0).path, QByteArray("/api/version"));
    // The Host header must name the loopback address with the server's actual port.
    QVERIFY(server.requests().at(0).head.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort())));
}

void TstUpdateCheck::reportsOneOutcome_data()
{
    QTest::addColumn<LocalHttpServer::Response>("response");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("mandatory");

    // A minVersion equal to the running 1.0.10 keeps the update optional. 1.0.11 in the next row
    // makes it mandatory.
    QTest::newRow("optional update") << LocalHttpServer::ok(signedReply("1.1.0", "1.0.10")) << "updateAvailable"
                                     << "" << false;
    QTest::newRow("mandatory update") << LocalHttpServer::ok(signedReply("1.1.0", "1.0.11")) << "updateAvailable"
                                      << "" << true;
    QTest::newRow("up to date") << LocalHttpServer::ok(signedReply("1.0.10", "1.1")) << "upToDate" << "" << false;
    // An array, an HTML page, a signed manifest without url and one whose latest is a path all
    // fail with the code server.
    QTest::newRow("array") << LocalHttpServer::ok("[]") << "checkFailed" << "server" << false;
    QTest::newRow("proxy page with status 200")
        << LocalHttpServer::ok("<html>Please log in</html>", "text/html") << "checkFailed" << "server" << false;
    QTest::newRow("signed, no url")
        << LocalHttpServer::ok(TestCrypto::versionReply(TestCrypto::manifestPayload("1.1.0", {}, {}, "ab"), *key))
        << "checkFailed" << "server" << false;
    QTest::newRow("latest names a path")
        << LocalHttpServer::ok(TestCrypto::versionReply(
               TestCrypto::manifestPayload("../../x", {}, "http://h/i", "ab"), *key))
        << "checkFailed" << "server" << false;
    // JSON without a signed manifest fails as no_signature rather than server.
    QTest::newRow("unsigned") << LocalHttpServer::ok(R"({"latest":"1.1.0"})") << "checkFailed" << "no_signature"
                              << false;
    // The tampered reply keeps the original sig but decodes the payload, appends one blank and
    // re-encodes it, so only the signature check can tell.
    QByteArray tampered = signedReply("1.1.0");
    const QJsonObject manifest = QJsonDocument::fromJson(tampered).object().value("manifest").toObject();
    QByteArray payload = QByteArray::fromBase64(manifest.value("payload").toString().toLatin1());
    payload.append(' ');
    tampered = QJsonDocument(QJsonObject{{"manifest", QJsonObject{
        {"payload", QString::fromLatin1(payload.toBase64())}, {"sig", manifest.value("sig")}}}}).toJson();
    QTest::newRow("payload changed by one blank") << LocalHttpServer::ok(tampered) << "checkFailed"
                                                  << "bad_signature" << false;
    LocalHttpServer::Response error;
    error.status = 500;
    error.body = signedReply("1.1.0");
    // A 500 with a valid signed body still fails, and the error ends in the library's reason text.
    QTest::newRow("status 500") << error << "checkFailed" << "server replied: Internal Server Error" << false;
}

void TstUpdateCheck::reportsOneOutcome()
{
    QFETCH(LocalHttpServer::Response, response);
    QFETCH(QString, signal);
    QFETCH(QString, error);
    QFETCH(bool, mandatory);
    LocalHttpServer server;
    server.route("/api/version", response);
    QObject owner;
    const Outcome out = runCheck(checker(server.url(), &owner));
    QCOMPARE(out.count, 1);
    QCOMPARE(out.signal, signal);
    // Codes contain no blank and library messages do, which decides how the error is compared.
    if (error.contains(QLatin1Char(' ')))
        QVERIFY2(out.error.endsWith(error), qPrintable(out.error)); // the network library's own text
    else
        QCOMPARE(out.error, error);
    QCOMPARE(out.mandatory, mandatory);
    if (signal == QLatin1String("updateAvailable")) {
        QCOMPARE(out.manifest.latest, QStringLiteral("1.1.0"));
        QCOMPARE(out.manifest.url, QStringLiteral("http://dl.invalid/Brelvo.exe"));
        QCOMPARE(out.manifest.sha256, QStringLiteral("ab12"));
        QCOMPARE(out.manifest.notes, QStringLiteral("notes"));
    }
}

void TstUpdateCheck::refusesOversizedReply_data()
{
    // 1 MiB is 1048576 bytes, the largest reply these rows expect to be accepted.
    const qsizetype mib = 1024 * 1024;
    // A valid signed reply, padded with blanks (still valid JSON) to the size.
    const auto padded = [this](qsizetype size) {
        QByteArray body = signedReply("1.0.10");
        return body + QByteArray(size - body.size(), ' ');
    };
    QTest::addColumn<LocalHttpServer::Response>("response");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("error");

    // Each size is tried with and without Content-Length, so both the announced size and the
    // counted size are limited. 1048576 bytes pass and 1048577 fail.
    for (const bool length : {true, false}) {
        const char* kind = length ? "length given" : "no length";
        LocalHttpServer::Response whole = LocalHttpServer::ok(padded(mib));
        whole.sendLength = length;
        QTest::addRow("1 MiB, %s", kind) << whole << "upToDate" << "";
        LocalHttpServer::Response over = LocalHttpServer::ok(padded(mib + 1));
        over.sendLength = length;
        QTest::addRow("one byte more, %s", kind) << over << "checkFailed" << "server";
    }
    // Neither waits for the rest: both would otherwise end in the transfer timeout.
    LocalHttpServer::Response claims = LocalHttpServer::ok(padded(1024));
    claims.sendLength = false;
    // 629145600 is 600 × 1048576. Only 1 KiB is actually sent.
    claims.headers.append({QByteArray("Content-Length"), QByteArray("629145600")});
    claims.stallAfter = 1024;
    QTest::newRow("600 MB announced, little sent") << claims << "checkFailed" << "server";
    LocalHttpServer::Response endless = LocalHttpServer::ok(padded(2 * mib));
    endless.sendLength = false;
    // 1572864 bytes are sent with no length, past the limit, before the server goes silent.
    endless.stallAfter = int(mib + mib / 2);
    QTest::newRow("no length, 1.5 MiB, then silence") << endless << "checkFailed" << "server";
}

void TstUpdateCheck::refusesOversizedReply()
{
    QFETCH(LocalHttpServer::Response, response);
    QFETCH(QString, signal);
    QFETCH(QString, error);
    LocalHttpServer server;
    server.route("/api/version", response);
    QObject owner;
    UpdateChecker* c = checker(server.url(), &owner);
    // These spies keep counting through the 200 ms wait below, after runCheck's own handlers are
    // gone.
    QSignalSpy failed(c, &UpdateChecker::checkFailed);
    QSignalSpy upToDate(c, &UpdateChecker::upToDate);
    QSignalSpy available(c, &UpdateChecker::updateAvailable);
    // 8 s is below the 10 s transfer timeout, so a reply not cut off at the limit leaves signal
    // empty and the row fails.
    const Outcome out = runCheck(c, 8000);
    QCOMPARE(out.signal, signal);
    QCOMPARE(out.error, error);
    // The aborted reply reports nothing of its own afterwards.
    QTest::qWait(200);
    QCOMPARE(failed.size() + upToDate.size() + available.size(), 1);
}

void TstUpdateCheck::failsWhenNothingComes()
{
    LocalHttpServer server;
    // The server never answers. The expected Operation canceled after 9.5 to 15 s is the 10 s
    // transfer timeout, and the 20 s loop timeout leaves room for it.
    server.route("/api/version", LocalHttpServer::silence());
    QObject owner;
    QElapsedTimer clock;
    clock.start();
    const Outcome out = runCheck(checker(server.url(), &owner), 20000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(out.signal, QStringLiteral("checkFailed"));
    QCOMPARE(out.error, QStringLiteral("Operation canceled"));
    QVERIFY2(elapsed >= 9500 && elapsed < 15000, qPrintable(QString::number(elapsed)));
}

void TstUpdateCheck::trickleFailsAtDeadline()
{
    LocalHttpServer server;
    server.route("/api/version", trickle());
    QObject owner;
    UpdateChecker* c = checker(server.url(), &owner);
    // The 2000 ms deadline covers the whole check, which the trickle cannot finish.
    c->setCheckDeadline(2000);
    QSignalSpy failed(c, &UpdateChecker::checkFailed);
    QSignalSpy upToDate(c, &UpdateChecker::upToDate);
    QSignalSpy available(c, &UpdateChecker::updateAvailable);
    QElapsedTimer clock;
    clock.start();
    const Outcome out = runCheck(c, 8000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(out.signal, QStringLiteral("checkFailed"));
    // The message gives the deadline in whole seconds: 2000 ms shows as 2.
    QCOMPARE(out.error, QStringLiteral("更新服务器在 2 秒内未完成答复"));
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY2(elapsed >= 1850 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    // The server would go on trickling; the abandoned reply says nothing more.
    QTest::qWait(1000);
    QCOMPARE(failed.size() + upToDate.size() + available.size(), 1);

    // The next check on the same checker is not held by the last one.
    server.route("/api/version", LocalHttpServer::ok(signedReply("1.0.10")));
    const Outcome next = runCheck(c);
    QCOMPARE(next.signal, QStringLiteral("upToDate"));
    QCOMPARE(next.count, 1);
    QCOMPARE(server.requests().size(), 2);
}

void TstUpdateCheck::overlappingChecksKeepTheirDeadlines()
{
    LocalHttpServer server;
    server.route("/api/version", trickle());
    QObject owner;
    UpdateChecker* c = checker(server.url(), &owner);
    QElapsedTimer clock;
    QList<qint64> failedAt;
    QStringList errors;
    connect(c, &UpdateChecker::checkFailed, &owner, [&](const QString& error) {
        failedAt.append(clock.elapsed());
        errors.append(error);
    });
    clock.start();
    c->setCheckDeadline(2000);
    c->check();
    // After 1 s, the first check is halfway to its 2 s deadline.
    QTest::qWait(1000);
    // A new deadline is for checks yet to start.
    c->setCheckDeadline(3000);
    const qint64 secondStart = clock.elapsed();
    c->check();
    // The first failure is expected near 2 s on the clock and the second near 1 + 3 = 4 s.
    QTRY_COMPARE_WITH_TIMEOUT(failedAt.size(), 2, 8000);
    // No third failure may follow within the next 500 ms.
    QTest::qWait(500);
    QCOMPARE(failedAt.size(), 2);
    QCOMPARE(errors, QStringList({QStringLiteral("更新服务器在 2 秒内未完成答复"),
                                  QStringLiteral("更新服务器在 3 秒内未完成答复")}));
    // Each counted from its own request (coarse timers may fire 5 % early).
    QVERIFY2(failedAt.at(0) >= 1850 && failedAt.at(0) < 2800, qPrintable(QString::number(failedAt.at(0))));
    const qint64 second = failedAt.at(1) - secondStart;
    QVERIFY2(second >= 2800 && second < 4500, qPrintable(QString::number(second)));
}

void TstUpdateCheck::answerInTimeIsLeftAlone_data()
{
    QTest::addColumn<LocalHttpServer::Response>("response");
    QTest::addColumn<QString>("signal");

    QTest::newRow("answered at once") << LocalHttpServer::ok(signedReply("1.0.10")) << "upToDate";
    LocalHttpServer::Response pieces = LocalHttpServer::ok(signedReply("1.1.0"));
    // Chunks of a quarter of the body plus one byte mean at most four chunks 100 ms apart, done
    // well inside the 1.5 s deadline.
    pieces.chunkSize = int(pieces.body.size() / 4 + 1);
    pieces.chunkIntervalMs = 100;
    QTest::newRow("in pieces, done in time") << pieces << "updateAvailable";
    LocalHttpServer::Response claims = LocalHttpServer::ok(QByteArray(1024, ' '));
    claims.sendLength = false;
    claims.headers.append({QByteArray("Content-Length"), QByteArray("629145600")});
    claims.stallAfter = 1024;
    // The oversized claim is refused at once, before the deadline.
    QTest::newRow("refused as too large") << claims << "checkFailed";
}

void TstUpdateCheck::answerInTimeIsLeftAlone()
{
    QFETCH(LocalHttpServer::Response, response);
    QFETCH(QString, signal);
    LocalHttpServer server;
    server.route("/api/version", response);
    QObject owner;
    UpdateChecker* c = checker(server.url(), &owner);
    // 1500 ms is shorter than the 2000 ms that the first handler blocks.
    c->setCheckDeadline(1500);
    QStringList outcomes;
    // The manual check answers with a modal box: the deadline passes while
    // the handler is still inside it, before the reply is deleted.
    const auto handle = [&](const QString& name) {
        outcomes.append(name);
        // Only the first outcome blocks. Any later one is recorded and returns, so it shows in the
        // list.
        if (outcomes.size() > 1)
            return;
        QEventLoop box;
        QTimer::singleShot(2000, &box, &QEventLoop::quit);
        box.exec();
    };
    connect(c, &UpdateChecker::upToDate, &owner, [&] { handle(QStringLiteral("upToDate")); });
    connect(c, &UpdateChecker::updateAvailable, &owner, [&] { handle(QStringLiteral("updateAvailable")); });
    connect(c, &UpdateChecker::checkFailed, &owner, [&](const QString& error) {
        handle(QStringLiteral("checkFailed ") + error);
    });
    c->check();
    QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty(), 5000);
    QTest::qWait(500);
    // Failure rows expect the code server after "checkFailed ".
    const QString expected = signal == QLatin1String("checkFailed") ? QStringLiteral("checkFailed server") : signal;
    // Exactly one entry: the deadline passing inside the handler must add no checkFailed of its
    // own.
    QCOMPARE(outcomes, QStringList{expected});
}

void TstUpdateCheck::overlappingChecksEachAnswer()
{
    LocalHttpServer server;
    server.route("/api/version", LocalHttpServer::ok(signedReply("1.1.0")));
    QObject owner;
    UpdateChecker* c = checker(server.url(), &owner);
    QSignalSpy available(c, &UpdateChecker::updateAvailable);
    // Two checks start back to back. Each is expected to send its own request and bring its own
    // updateAvailable.
    c->check();
    c->check();
    QTRY_COMPARE(available.size(), 2);
    QCOMPARE(server.requests().size(), 2);
}

void TstUpdateCheck::refusedConnectionFails()
{
    quint16 port = 0;
    {
        // The server closes when this block ends, so the check is sent to a port it has just
        // released.
        LocalHttpServer closed;
        port = closed.serverPort();
    }
    QObject owner;
    const Outcome out = runCheck(checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), &owner));
    QCOMPARE(out.signal, QStringLiteral("checkFailed"));
    QCOMPARE(out.error, QStringLiteral("Connection refused"));
}

QTEST_GUILESS_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
