/*
 * Tests the signature helpers in Update. Key text is decoded as lenient base64, and an
 * RsaPublicKey is built from base64 modulus and exponent. The test also pins the byte layout of
 * the key blob made from that key. It checks RSA-SHA256 verification of a payload against a
 * freshly made key pair, and it checks the key and server URL built into the program. Two
 * TestCrypto key pairs are made once; otherKey only shows that key's signature fails under another
 * modulus.
 */
#include "common/testcrypto.h"
#include "update/builtins.h"
#include "update/signature.h"

#include <QtTest>

using namespace Update;

class TstSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decodesBase64Leniently_data();
    void decodesBase64Leniently();
    void refusesEmptyKeyOrSignature_data();
    void refusesEmptyKeyOrSignature();
    void keyBlobLayout();
    void verifies_data();
    void verifies();
    void builtInKey();

private:
    std::unique_ptr<TestCrypto::KeyPair> key;
    std::unique_ptr<TestCrypto::KeyPair> otherKey;
};

void TstSignature::initTestCase()
{
    // The pairs are made once per run and shared by every data row. verifies_data signs with key
    // while building its rows.
    key = std::make_unique<TestCrypto::KeyPair>();
    otherKey = std::make_unique<TestCrypto::KeyPair>();
}

void TstSignature::decodesBase64Leniently_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("QUJD") << QByteArray("ABC");
    QTest::newRow("padded") << QByteArray("QUI=") << QByteArray("AB");
    // CR, LF and blanks are skipped wherever they appear.
    QTest::newRow("line breaks and blanks skipped") << QByteArray("QU\r\nJ D\n") << QByteArray("ABC");
    // '-' and '_' are skipped like junk rather than read as URL-safe digits, so the remaining QUJD
    // still gives ABC.
    QTest::newRow("url-safe characters are not the alphabet") << QByteArray("QU-J_D") << QByteArray("ABC");
    // Input with no base64 characters gives empty bytes.
    QTest::newRow("nothing but junk") << QByteArray("*!#") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstSignature::decodesBase64Leniently()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(decodeBase64(text), bytes);
}

void TstSignature::refusesEmptyKeyOrSignature_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("modulus");
    QTest::addColumn<QByteArray>("exponent");
    QTest::addColumn<bool>("usable");
    // A one-byte signature is enough for the key to be built.
    QTest::newRow("all present") << QByteArray("s") << QByteArray("QUJD") << QByteArray("AQAB") << true;
    QTest::newRow("no signature") << QByteArray() << QByteArray("QUJD") << QByteArray("AQAB") << false;
    QTest::newRow("no modulus") << QByteArray("s") << QByteArray() << QByteArray("AQAB") << false;
    // A modulus made only of junk decodes to no bytes and counts as missing.
    QTest::newRow("modulus decodes to nothing") << QByteArray("s") << QByteArray("***") << QByteArray("AQAB") << false;
    QTest::newRow("no exponent") << QByteArray("s") << QByteArray("QUJD") << QByteArray() << false;
}

void TstSignature::refusesEmptyKeyOrSignature()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, modulus);
    QFETCH(QByteArray, exponent);
    QFETCH(bool, usable);
    const std::optional<RsaPublicKey> decoded = decodeVerificationKey(signature, modulus, exponent);
    QCOMPARE(decoded.has_value(), usable);
    if (usable) {
        QCOMPARE(decoded->modulus, QByteArray("ABC"));
        QCOMPARE(decoded->exponent, QByteArray::fromHex("010001"));
    }
    // Each unusable input must also fail verification outright.
    if (!usable)
        QVERIFY(!verifyRsaSha256Signature("data", signature, modulus, exponent));
}

void TstSignature::keyBlobLayout()
{
    // A 257-byte modulus (leading zero byte) shows that the bit length
    // follows the byte count as given.
    const QByteArray modulus = QByteArray(1, '\0') + QByteArray(256, '\x9c');
    const QByteArray exponent = QByteArray::fromHex("010001");
    const QByteArray blob = rsaPublicKeyBlob({modulus, exponent});
    // The 24-byte header is pinned byte for byte. The 3 exponent bytes follow at offset 24 and the
    // modulus starts at offset 27, making 24 + 3 + 257 = 284 bytes.
    QCOMPARE(blob.left(24).toHex(' '),
             QByteArray("52 53 41 31 08 08 00 00 03 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00"));
    QCOMPARE(blob.left(4), QByteArray("RSA1"));
    QCOMPARE(blob.mid(24, 3), exponent);
    QCOMPARE(blob.mid(27), modulus);
}

void TstSignature::verifies_data()
{
    const QByteArray data = R"({"latest":"1.1.0","url":"http://h/i","sha256":"ab"})";
    // The signature is made once, and each row changes one input against it.
    const QByteArray sig = key->sign(data);
    QByteArray flipped = sig;
    // XOR with 1 flips the lowest bit of the last byte.
    flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 1);
    QByteArray oneBlank = data;
    oneBlank.insert(1, ' ');

    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("modulus");
    QTest::addColumn<QByteArray>("exponent");
    QTest::addColumn<bool>("verified");
    const QByteArray n = key->modulusBase64();
    const QByteArray e = key->exponentBase64();
    QTest::newRow("signed") << data << sig << n << e << true;
    // A CRLF inserted after 64 base64 characters must not change the decoded modulus.
    QTest::newRow("modulus with line breaks") << data << sig << QByteArray(n).insert(64, "\r\n") << e << true;
    QTest::newRow("payload changed by one blank") << oneBlank << sig << n << e << false;
    QTest::newRow("one bit of the signature") << data << flipped << n << e << false;
    // Keeps only the first 255 bytes of the signature.
    QTest::newRow("signature cut short") << data << sig.left(255) << n << e << false;
    QTest::newRow("another key") << data << sig << otherKey->modulusBase64() << e << false;
    QTest::newRow("modulus of zeros") << data << sig << QByteArray(256, '\0').toBase64() << e << false;
    // The right modulus with another exponent must fail.
    QTest::newRow("wrong exponent") << data << sig << n << QByteArray("Aw==") << false;
}

void TstSignature::verifies()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, modulus);
    QFETCH(QByteArray, exponent);
    QFETCH(bool, verified);
    QCOMPARE(verifyRsaSha256Signature(data, signature, modulus, exponent), verified);
}

void TstSignature::builtInKey()
{
    const QByteArray n = builtInKeyModulus();
    // 344 base64 characters hold 256 bytes: 256 bytes need 86 groups of 3, and each group becomes
    // 4 characters, so 86 × 4 = 344 including padding.
    QCOMPARE(n.size(), 344);
    const QByteArray modulus = decodeBase64(n);
    QCOMPARE(modulus.size(), 256);
    QVERIFY(quint8(modulus.at(0)) & 0x80); // a full 2048-bit modulus, no leading zero
    QCOMPARE(builtInKeyExponent().size(), 4);
    QCOMPARE(decodeBase64(builtInKeyExponent()), QByteArray::fromHex("010001"));

    // Compiled in from the build's cache variable.
    const QUrl server = builtInServerUrl();
    // Only the scheme and a non-empty host are checked, not a particular address.
    QVERIFY(server.isValid());
    QCOMPARE(server.scheme(), QStringLiteral("http"));
    QVERIFY(!server.host().isEmpty());
}

QTEST_GUILESS_MAIN(TstSignature)
#include "tst_signature.moc"
