/*
 * Ed25519 signing and checking through OpenSSL's EVP interface. The trusted test key is read from
 * its PEM file on each call, an untrusted key is generated per call, and both sign through
 * signWith. statement builds a release line around a SHA-256 digest, signatureFile adds the base64
 * signature, and signRelease chains the two.
 */
#include "TestSigning.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// Deleters that free OpenSSL objects on every return path.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Pkey testKey()
{
    QFile file(QStringLiteral(KALPENOR_TEST_KEY_DIR "/update-test-private.pem"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    // A parse failure leaves a null key, which signWith and verifyWithTestKey both turn into
    // failure.
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray signWith(EVP_PKEY* key, QByteArrayView data)
{
    MdCtx ctx(EVP_MD_CTX_new());
    // No digest is given: Ed25519 hashes internally and signs in one pass, hence the single
    // EVP_DigestSign call rather than update calls.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1)
        return {};
    // Ed25519 signatures are 64 bytes; length goes in as the buffer size and comes back as the
    // size written.
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), size_t(data.size())) != 1)
        return {};
    signature.resize(qsizetype(length));
    return signature;
}

} // namespace

namespace TestSigning {

QByteArray sign(QByteArrayView data)
{
    return signWith(testKey().get(), data);
}

QByteArray signWithUntrustedKey(QByteArrayView data)
{
    // A fresh key on each call, so two untrusted signatures never share a key.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    return signWith(key.get(), data);
}

bool verifyWithTestKey(QByteArrayView data, QByteArrayView signature)
{
    const Pkey key = testKey();
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.data()),
                            size_t(data.size())) == 1;
}

QByteArray statement(QByteArrayView program, const QString& version)
{
    // The fixed word, the version, a space, then 64 lowercase hex digits of the program's SHA-256.
    return "Kalpenor " + version.toLatin1() + ' ' +
           QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex();
}

QByteArray signatureFile(const QByteArray& line, bool trusted)
{
    return line + '\n' + (trusted ? sign(line) : signWithUntrustedKey(line)).toBase64() + '\n';
}

QByteArray signRelease(QByteArrayView program, const QString& version)
{
    return signatureFile(statement(program, version));
}

} // namespace TestSigning
