/*
 * Verifies an RSA PKCS#1 v1.5 SHA-256 signature through OpenSSL's provider API. The base64 modulus
 * and exponent are decoded into an RsaPublicKey and turned into BIGNUMs. These are packed into an
 * OSSL_PARAM list and built into an EVP_PKEY, which a digest-verify context checks against the
 * data. Every OpenSSL object is held by a unique_ptr with its matching free function, so each
 * early return releases whatever was already made. rsaPublicKeyBlob lays out the same key for
 * Windows CNG instead.
 */
#include "update/signature.h"

#include <QtEndian>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

// Binds the free function into the deleter's type, so each alias below needs no stored function
// pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

const unsigned char* bytes(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

BigNum bigNum(const QByteArray& bigEndian)
{
    // BN_bin2bn reads the bytes as an unsigned big-endian number. With nullptr it allocates a new
    // BIGNUM and returns null on failure, which importPublicKey checks.
    return BigNum(BN_bin2bn(bytes(bigEndian), int(bigEndian.size()), nullptr));
}

Key importPublicKey(const Update::RsaPublicKey& key)
{
    const BigNum n = bigNum(key.modulus);
    const BigNum e = bigNum(key.exponent);
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!n || !e || !builder
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return {};
    const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    // The null library context and property query let the default provider setup supply the RSA
    // implementation.
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1)
        return {};
    EVP_PKEY* raw = nullptr;
    // EVP_PKEY_PUBLIC_KEY builds a key from n and e alone; on success raw is a new key that Key
    // then owns.
    if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return {};
    return Key(raw);
}

bool verify(const QByteArray& data, const QByteArray& signature, const Update::RsaPublicKey& key)
{
    const Key publicKey = importPublicKey(key);
    const DigestContext context(EVP_MD_CTX_new());
    if (!publicKey || !context)
        return false;
    // The key context belongs to the digest context and is freed with it.
    EVP_PKEY_CTX* keyContext = nullptr;
    // EVP_DigestVerifyInit hands back the key context it created, and PKCS#1 v1.5 padding is set
    // on that context before any data is hashed.
    if (EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, publicKey.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1)
        return false;
    // The one-shot call hashes data with SHA-256 and checks the signature. It returns 1 for valid,
    // 0 for a mismatch and a negative value for an error, and only 1 counts as verified.
    return EVP_DigestVerify(context.get(), bytes(signature), size_t(signature.size()),
                            bytes(data), size_t(data.size())) == 1;
}

} // namespace

namespace Update {

QByteArray decodeBase64(const QByteArray& text)
{
    // Qt's default decoding already skips what is not in the alphabet.
    return QByteArray::fromBase64(text);
}

std::optional<RsaPublicKey> decodeVerificationKey(const QByteArray& signature,
                                                  const QByteArray& modulusBase64,
                                                  const QByteArray& exponentBase64)
{
    // Both parts are decoded before the emptiness test, so text with no base64 characters at all
    // also yields nothing.
    RsaPublicKey key{decodeBase64(modulusBase64), decodeBase64(exponentBase64)};
    if (key.modulus.isEmpty() || key.exponent.isEmpty() || signature.isEmpty())
        return std::nullopt;
    return key;
}

QByteArray rsaPublicKeyBlob(const RsaPublicKey& key)
{
    const quint32 header[6] = {
        0x31415352u, // "RSA1" read as a little-endian number
        quint32(key.modulus.size()) * 8u,
        quint32(key.exponent.size()),
        quint32(key.modulus.size()),
        0u,
        0u,
    };
    QByteArray blob(sizeof header, Qt::Uninitialized);
    for (int i = 0; i < 6; ++i)
        qToLittleEndian(header[i], blob.data() + 4 * i);
    // For a 2048-bit key with a 3-byte exponent, the header holds 2048, 3 and 256, and the blob is
    // 24 + 3 + 256 = 283 bytes.
    return blob + key.exponent + key.modulus;
}

bool verifyRsaSha256Signature(const QByteArray& data, const QByteArray& signature,
                              const QByteArray& modulusBase64, const QByteArray& exponentBase64)
{
    // An empty key or signature returns false before OpenSSL is touched.
    const std::optional<RsaPublicKey> key = decodeVerificationKey(signature, modulusBase64, exponentBase64);
    if (!key)
        return false;
    const bool verified = verify(data, signature, *key);
    // A refused signature leaves entries in the thread's OpenSSL error queue,
    // which Qt's TLS backend would later read as its own.
    ERR_clear_error();
    return verified;
}

} // namespace Update
