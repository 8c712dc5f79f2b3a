#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Keys, signatures and certificates made at test time, so that no private
// key is ever stored. Link OpenSSL::Crypto (brelvo_testsupport does).
namespace TestCrypto {

// A fresh 2048-bit RSA key pair.
class KeyPair {
public:
    KeyPair();

    QByteArray modulusBase64() const;
    QByteArray exponentBase64() const;
    // RSASSA-PKCS1-v1_5 with SHA-256; the raw 256 bytes.
    QByteArray sign(const QByteArray& data) const;
    QByteArray privateKeyPem() const;
    // A self-signed certificate for the IP address 127.0.0.1.
    QByteArray selfSignedCertificatePem() const;

private:
    std::shared_ptr<void> key; // EVP_PKEY
};

// The body the update server answers with: {"manifest": {"payload", "sig"}}
// with the payload signed as given.
QByteArray versionReply(const QByteArray& payload, const KeyPair& key);

// A payload object with the five manifest keys; an empty value leaves its key out.
QByteArray manifestPayload(const QString& latest, const QString& minVersion, const QString& url,
                           const QString& sha256, const QString& notes = {});

} // namespace TestCrypto
