/*
 * Tests the update version check: how version strings compare, how a signed reply from the update
 * server is parsed into a result, and whether a latest version is accepted as plain. One RSA key
 * pair is made in initTestCase and used throughout. signedReply builds a reply signed with that
 * key, and parse checks replies against that key's public parts, with 1.0.10 as the running
 * version. The rows expect three error codes. "server" is for a bad status, body or signed
 * content, "no_signature" for a missing or empty manifest part, and "bad_signature" for a
 * signature that does not verify.
 */
#include "common/testcrypto.h"
#include "update/versioncheck.h"

#include <QtTest>

using namespace Update;

namespace {

// The running version for every parse call, so available and mandatory in the rows are judged
// against 1.0.10.
const QString kRunning = QStringLiteral("1.0.10");

} // namespace

class TstVersionCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void comparesVersions_data();
    void comparesVersions();
    void parsesReply_data();
    void parsesReply();
    void readsManifestFields();
    void latestMustBeAPlainVersion_data();
    void latestMustBeAPlainVersion();
    void builtInKeyRefusesOtherSigners();

private:
    // The url and sha256 defaults are not empty, so a row only names latest and minVersion unless
    // it wants a field left out; passing {} drops that field and the rows then expect "server".
    QByteArray signedReply(const QString& latest, const QString& minVersion = {},
                           const QString& url = QStringLiteral("http://h/setup.exe"),
                           const QString& sha256 = QStringLiteral("ab12")) const;
    VersionCheckResult parse(int status, const QByteArray& body) const;

    // Null until initTestCase runs; signedReply and parse dereference it, which works because
    // QtTest runs initTestCase before any test function.
    std::unique_ptr<TestCrypto::KeyPair> key;
};

void TstVersionCheck::initTestCase()
{
    key = std::make_unique<TestCrypto::KeyPair>();
}

QByteArray TstVersionCheck::signedReply(const QString& latest, const QString& minVersion, const QString& url,
                                        const QString& sha256) const
{
    return TestCrypto::versionReply(TestCrypto::manifestPayload(latest, minVersion, url, sha256), *key);
}

VersionCheckResult TstVersionCheck::parse(int status, const QByteArray& body) const
{
    // Verifies with the test key's modulus and exponent, so only replies signed by key pass the
    // signature step.
    return parseVersionResponse(status, body, kRunning, key->modulusBase64(), key->exponentBase64());
}

void TstVersionCheck::comparesVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("newer");
    // Parts compare as numbers: 10 > 9 in the third part, though "1.0.10" sorts before "1.0.9" as
    // text.
    QTest::newRow("numbers, not text") << "1.0.10" << "1.0.9" << true;
    QTest::newRow("reverse") << "1.0.9" << "1.0.10" << false;
    QTest::newRow("missing part is 0") << "1.0" << "1.0.0" << false;
    QTest::newRow("missing part is 0, reverse") << "1.0.0" << "1.0" << false;
    // The first differing part decides, 1 > 0 in the second part, and the 99 that follows it is
    // never looked at.
    QTest::newRow("earlier part decides") << "1.1" << "1.0.99" << true;
    QTest::newRow("suffix reads as 0") << "2.0.0-beta" << "2.0.0" << false;
    // The part "1-rc" reads as 0, so 2.0.1 against 2.0.0 compares 1 > 0 and is newer.
    QTest::newRow("suffix part below a number") << "2.0.1" << "2.0.1-rc" << true;
    // The empty middle part reads as 0, giving 1.0.2 against 1.0.1, which is newer.
    QTest::newRow("empty part is 0") << "1..2" << "1.0.1" << true;
    QTest::newRow("leading letter is 0") << "v2" << "1" << false;
    // A part too large for 32 bits reads as 0, so 0 against 1 is not newer.
    QTest::newRow("beyond 32 bits is 0") << "99999999999" << "1" << false;
    QTest::newRow("empty text is 0") << "" << "0" << false;
    QTest::newRow("anything above empty") << "0.0.1" << "" << true;
    QTest::newRow("equal") << "1.0.10" << "1.0.10" << false;
}

void TstVersionCheck::comparesVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(a, b), newer);
}

void TstVersionCheck::parsesReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("mandatory");

    // Available is true when latest is strictly newer than the running version; mandatory also
    // needs min_version strictly above it.
    QTest::newRow("newer, no minimum") << 200 << signedReply("1.1.0") << "" << true << false;
    QTest::newRow("newer, minimum is the running version") << 200 << signedReply("1.1.0", "1.0.10") << "" << true << false;
    QTest::newRow("newer, minimum above the running version") << 200 << signedReply("1.1.0", "1.0.11") << "" << true << true;
    // The minimum alone makes nothing mandatory: with no newer latest, both flags stay false.
    QTest::newRow("same version, minimum above it") << 200 << signedReply("1.0.10", "1.1") << "" << false << false;
    QTest::newRow("older") << 200 << signedReply("1.0.9") << "" << false << false;

    // The status is checked even when the body is a well-signed reply.
    QTest::newRow("status 500 with a good body") << 500 << signedReply("1.1.0") << "server" << false << false;
    QTest::newRow("array") << 200 << QByteArray("[1,2]") << "server" << false << false;
    QTest::newRow("proxy page with status 200") << 200 << QByteArray("<html><body>Login</body></html>") << "server"
                                                << false << false;
    QTest::newRow("empty body") << 200 << QByteArray() << "server" << false << false;
    // Even a correctly signed payload is refused when it lacks url, sha256 or a string latest.
    QTest::newRow("signed, no url") << 200 << signedReply("1.1.0", {}, {}) << "server" << false << false;
    QTest::newRow("signed, no digest") << 200 << signedReply("1.1.0", {}, "http://h/i", {}) << "server" << false << false;
    QTest::newRow("signed, no latest") << 200 << signedReply({}) << "server" << false << false;
    QTest::newRow("signed, latest not a string")
        << 200 << TestCrypto::versionReply(R"({"latest":2,"url":"http://h/i","sha256":"ab"})", *key) << "server"
        << false << false;
    QTest::newRow("signed payload that is not an object")
        << 200 << TestCrypto::versionReply("[]", *key) << "server" << false << false;

    // A top-level latest is ignored; only a manifest object holding a non-empty payload and a sig
    // counts as signed.
    QTest::newRow("no manifest") << 200 << QByteArray(R"({"latest":"9"})") << "no_signature" << false << false;
    QTest::newRow("manifest not an object") << 200 << QByteArray(R"({"manifest":"x"})") << "no_signature" << false
                                            << false;
    QTest::newRow("no sig") << 200 << QByteArray(R"({"manifest":{"payload":"e30="}})") << "no_signature" << false
                            << false;
    QTest::newRow("empty payload") << 200 << QByteArray(R"({"manifest":{"payload":"","sig":"AAAA"}})")
                                   << "no_signature" << false << false;

    // The signature covers the exact payload bytes. One blank inserted after the first byte leaves
    // the JSON the same in meaning but fails verification.
    const QByteArray payload = TestCrypto::manifestPayload("1.1.0", {}, "http://h/i", "ab");
    QByteArray oneBlank = payload;
    oneBlank.insert(1, ' ');
    const QByteArray tampered = QJsonDocument(QJsonObject{{"manifest", QJsonObject{
        {"payload", QString::fromLatin1(oneBlank.toBase64())},
        {"sig", QString::fromLatin1(key->sign(payload).toBase64())},
    }}}).toJson();
    QTest::newRow("payload changed by one blank") << 200 << tampered << "bad_signature" << false << false;
    // A key pair that is local to this function, so replies it signs are checked against key and
    // must fail.
    const TestCrypto::KeyPair stranger;
    QTest::newRow("signed by another key") << 200 << TestCrypto::versionReply(payload, stranger) << "bad_signature"
                                           << false << false;
}

void TstVersionCheck::parsesReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(bool, available);
    QFETCH(bool, mandatory);
    const VersionCheckResult result = parse(status, body);
    QCOMPARE(result.error, error);
    QCOMPARE(result.available, available);
    QCOMPARE(result.mandatory, mandatory);
    // On any error the manifest fields stay empty, so no unverified values reach the caller.
    if (!error.isEmpty())
        QVERIFY(result.manifest.latest.isEmpty() && result.manifest.url.isEmpty());
}

void TstVersionCheck::readsManifestFields()
{
    // The payload carries an unknown field, and notes keep their leading and trailing blanks and
    // line break, so the expected values show that extra fields are ignored and nothing is
    // trimmed.
    const QByteArray payload = QStringLiteral(
        R"({"latest":"1.2.0","min_version":"1.1","url":"https://dl.example/Brelvo-1.2.0.exe",)"
        R"("sha256":"ABCDEF","notes":"  修复打印\n新增泰语  ","extra":{"x":1}})").toUtf8();
    // The outer object has an extra key, and sig comes before payload, so key order and unrelated
    // keys do not matter.
    const QByteArray body = R"({"other":true,"manifest":{"sig":")" + key->sign(payload).toBase64()
        + R"(","payload":")" + payload.toBase64() + R"("}})";
    const VersionCheckResult result = parse(200, body);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.manifest.latest, QStringLiteral("1.2.0"));
    QCOMPARE(result.manifest.minVersion, QStringLiteral("1.1"));
    QCOMPARE(result.manifest.url, QStringLiteral("https://dl.example/Brelvo-1.2.0.exe"));
    QCOMPARE(result.manifest.sha256, QStringLiteral("ABCDEF"));
    QCOMPARE(result.manifest.notes, QStringLiteral("  修复打印\n新增泰语  "));
    // Both flags are set: 1.2.0 beats 1.0.10 in the second part, and min_version 1.1 also beats
    // it, 1 > 0 in the second part.
    QVERIFY(result.available && result.mandatory);
}

void TstVersionCheck::latestMustBeAPlainVersion_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one number") << "2" << true;
    QTest::newRow("four numbers") << "10.0.0.1" << true;
    // Rows with a slash, a backslash or ".." are refused along with suffixes, prefixes and empty
    // parts; only ASCII digits separated by single dots pass.
    QTest::newRow("climbs out of the folder") << "../../../evil" << false;
    QTest::newRow("version then a path") << "1.2/../../x" << false;
    QTest::newRow("backslash") << "1.2\\x" << false;
    QTest::newRow("suffix") << "1.2.0-beta" << false;
    QTest::newRow("letter prefix") << "v1.2" << false;
    QTest::newRow("trailing dot") << "1.2." << false;
    QTest::newRow("empty part") << "1..2" << false;
    QTest::newRow("trailing blank") << "1.2 " << false;
    QTest::newRow("trailing line break") << "1.2\n" << false;
    // Digits from another script are refused even though they are digits.
    QTest::newRow("other digits") << QString::fromUtf8("١.٢") << false;
}

void TstVersionCheck::latestMustBeAPlainVersion()
{
    QFETCH(QString, latest);
    QFETCH(bool, accepted);
    QCOMPARE(isPlainVersion(latest), accepted);
    // The same string sent as a signed latest must give "server" exactly when isPlainVersion
    // refuses it.
    const VersionCheckResult result = parse(200, signedReply(latest));
    QCOMPARE(result.error, accepted ? QString() : QStringLiteral("server"));
}

void TstVersionCheck::builtInKeyRefusesOtherSigners()
{
    // The built-in key is not the test key, so a reply signed by the test key must fail with
    // "bad_signature" rather than pass.
    const VersionCheckResult signedByTestKey = parseVersionResponseWithBuiltInKey(200, signedReply("9.0"), kRunning);
    QCOMPARE(signedByTestKey.error, QStringLiteral("bad_signature"));
    // An empty object has no manifest, so the missing-signature check fires before any key is
    // used.
    const VersionCheckResult unsignedReply = parseVersionResponseWithBuiltInKey(200, "{}", kRunning);
    QCOMPARE(unsignedReply.error, QStringLiteral("no_signature"));
}

QTEST_GUILESS_MAIN(TstVersionCheck)
#include "tst_versioncheck.moc"
