/*
 * Wraps an OpenSSL RSA key made at construction and derives from it what the update tests need:
 * the public modulus and exponent as base64, SHA-256 signatures, and the private key and a
 * self-signed certificate in PEM. versionReply() and manifestPayload() build the JSON the update
 * server answers with; the payload bytes are signed exactly as passed. PEM text is collected in
 * memory BIOs, which bioText() frees once their bytes are copied.
 */
#include "common/testcrypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <utility>

namespace {

EVP_PKEY* pkey(const std::shared_ptr<void>& p)
{
    return static_cast<EVP_PKEY*>(p.get());
}

// Returns the named RSA parameter as big-endian bytes, or empty when the key lacks it. With the
// usual exponent 65537 that is 01 00 01, which base64 turns into "AQAB".
QByteArray bignumParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &n) != 1)
        return {};
    QByteArray out(BN_num_bytes(n), Qt::Uninitialized);
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(n);
    return out;
}

// Takes ownership of the BIO: its bytes are copied out before it is freed.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(size));
    BIO_free(bio);
    return out;
}

void putIfSet(QJsonObject& object, const char* key, const QString& value)
{
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

} // namespace

namespace TestCrypto {

KeyPair::KeyPair()
    : key(EVP_RSA_gen(2048), [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); })
{
    if (!key)
        qFatal("test key generation failed");
}

QByteArray KeyPair::modulusBase64() const
{
    return bignumParam(pkey(key), OSSL_PKEY_PARAM_RSA_N).toBase64();
}

QByteArray KeyPair::exponentBase64() const
{
    return bignumParam(pkey(key), OSSL_PKEY_PARAM_RSA_E).toBase64();
}

QByteArray KeyPair::sign(const QByteArray& data) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // EVP_PKEY_get_size gives the largest possible signature, 256 bytes for this key; the buffer
    // is truncated afterwards to the length actually written.
    QByteArray signature(EVP_PKEY_get_size(pkey(key)), Qt::Uninitialized);
    size_t length = size_t(signature.size());
    const bool ok = EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, pkey(key)) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        qFatal("test signature failed");
    signature.truncate(int(length));
    return signature;
}

QByteArray KeyPair::privateKeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase are given, so the PEM holds the key unencrypted.
    PEM_write_bio_PrivateKey(bio, pkey(key), nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

QByteArray KeyPair::selfSignedCertificatePem() const
{
    X509* cert = X509_new();
    // Version numbers count from zero: 2 marks an X.509 v3 certificate, which the extensions below
    // require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to a day ahead, so a clock running slightly behind does not reject
    // it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, pkey(key));
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate serves as both its own issuer and subject here, so the "hash" key identifier
    // is taken from its own public key.
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Its own issuer: a trust anchor must be a CA to OpenSSL.
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_key_identifier, "hash"},
        {NID_subject_alt_name, "IP:127.0.0.1"},
    };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        // X509_add_ext stores a copy, so the extension is freed right after.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(cert, pkey(key), EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    X509_free(cert);
    return bioText(bio);
}

QByteArray versionReply(const QByteArray& payload, const KeyPair& key)
{
    const QJsonObject manifest{
        {QStringLiteral("payload"), QString::fromLatin1(payload.toBase64())},
        {QStringLiteral("sig"), QString::fromLatin1(key.sign(payload).toBase64())},
    };
    // The result is {"manifest":{"payload":...,"sig":...}} on a single line, both values in
    // base64.
    return QJsonDocument(QJsonObject{{QStringLiteral("manifest"), manifest}}).toJson(QJsonDocument::Compact);
}

QByteArray manifestPayload(const QString& latest, const QString& minVersion, const QString& url,
                           const QString& sha256, const QString& notes)
{
    // QJsonObject keeps its keys sorted, so they come out in alphabetical order rather than in the
    // order below. For example, only latest "2.0" and a url give {"latest":"2.0","url":...}.
    QJsonObject fields;
    putIfSet(fields, "latest", latest);
    putIfSet(fields, "min_version", minVersion);
    putIfSet(fields, "url", url);
    putIfSet(fields, "sha256", sha256);
    putIfSet(fields, "notes", notes);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

} // namespace TestCrypto
