#pragma once

#include <QByteArray>

#include <optional>

// RSASSA-PKCS1-v1_5 with SHA-256 over a manifest's exact bytes.
namespace Update {

// An RSA public key as big-endian bytes.
struct RsaPublicKey {
    QByteArray modulus;
    QByteArray exponent;
};

// Standard-alphabet base64; characters outside the alphabet are skipped.
QByteArray decodeBase64(const QByteArray& text);

// The key to verify with, or nothing when the signature, the decoded
// modulus or the decoded exponent is empty.
std::optional<RsaPublicKey> decodeVerificationKey(const QByteArray& signature,
                                                  const QByteArray& modulusBase64,
                                                  const QByteArray& exponentBase64);

// The key in the layout of a Windows CNG RSA public key blob: a 24-byte
// header of six little-endian 32-bit fields (magic "RSA1", bit length,
// exponent bytes, modulus bytes, two prime byte counts of 0), then the
// exponent and the modulus as given.
QByteArray rsaPublicKeyBlob(const RsaPublicKey& key);

// True only when the signature verifies against the key; an empty or
// unusable key or signature is false.
bool verifyRsaSha256Signature(const QByteArray& data, const QByteArray& signature,
                              const QByteArray& modulusBase64, const QByteArray& exponentBase64);

} // namespace Update
