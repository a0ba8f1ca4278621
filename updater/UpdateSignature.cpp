/*
 * Checks Ed25519 signatures with OpenSSL against public keys built into the program, and reads the
 * two-line signature file of an update. ReadSigned bounds the file, matches its statement line
 * against a fixed pattern and decodes the base64 signature strictly. It then calls Verify, which
 * tries each key in turn through verifyWith; the Trusted variants only supply TrustedKeys.
 * StatementLine and Sha256 build the same line and digest from the other side, so a caller can
 * compare the signed digest with the downloaded bytes.
 */
#include "UpdateSignature.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

#ifndef KALPENOR_UPDATE_PUBLIC_KEY
#define KALPENOR_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KALPENOR_TEST_UPDATE_PUBLIC_KEY
#define KALPENOR_TEST_UPDATE_PUBLIC_KEY ""
#endif

namespace UpdateSignature {

namespace {

// An Ed25519 public key in raw form is 32 bytes; keys of any other length are refused before
// OpenSSL sees them.
constexpr qsizetype kKeyBytes = 32;

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool verifyWith(QByteArrayView data, QByteArrayView signature, const QByteArray& key)
{
    if (key.size() != kKeyBytes)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the init passes none, and the whole message is checked
    // in one EVP_DigestVerify call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.data()),
                            size_t(data.size())) == 1;
}

} // namespace

QList<QByteArray> TrustedKeys()
{
    QList<QByteArray> keys;
    for (const char* hex : {KALPENOR_UPDATE_PUBLIC_KEY, KALPENOR_TEST_UPDATE_PUBLIC_KEY}) {
        const QByteArray key = QByteArray::fromHex(hex);
        if (key.size() == kKeyBytes)
            keys.append(key);
    }
    return keys;
}

bool Verify(QByteArrayView data, QByteArrayView signature, const QList<QByteArray>& keys)
{
    if (signature.size() != kSignatureBytes)
        return false;
    // Any one key is enough; an empty list verifies nothing and gives false.
    for (const QByteArray& key : keys) {
        if (verifyWith(data, signature, key))
            return true;
    }
    return false;
}

bool VerifyTrusted(QByteArrayView data, QByteArrayView signature)
{
    return Verify(data, signature, TrustedKeys());
}

QByteArray StatementLine(const QString& version, QByteArrayView sha256)
{
    return "Kalpenor " + version.toLatin1() + ' ' + sha256.toByteArray().toHex();
}

QByteArray Sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

std::optional<Statement> ReadSigned(QByteArrayView file, const QList<QByteArray>& keys)
{
    if (file.size() > kMaxFileBytes || !file.endsWith('\n'))
        return std::nullopt;
    // The final line feed is dropped before splitting, so a blank third line or a missing second
    // line gives a count other than two.
    const QList<QByteArray> lines = file.chopped(1).toByteArray().split('\n');
    if (lines.size() != 2)
        return std::nullopt;
    // Nothing but the form itself: one blank between the parts, digits and lowercase hexadecimal only.
    static const QRegularExpression form(
        QStringLiteral("^Kalpenor ([0-9]{1,5}\\.[0-9]{1,5}\\.[0-9]{1,5}\\.[0-9]{1,5}) ([0-9a-f]{64})$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(lines[0]));
    if (!match.hasMatch())
        return std::nullopt;
    const auto signature = QByteArray::fromBase64Encoding(lines[1], QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding and comparing refuses every base64 spelling but the standard one, such as a
    // missing padding character.
    if (!signature || (*signature).size() != kSignatureBytes || (*signature).toBase64() != lines[1])
        return std::nullopt;
    if (!Verify(lines[0], *signature, keys))
        return std::nullopt;
    return Statement{match.captured(1), QByteArray::fromHex(match.captured(2).toLatin1())};
}

std::optional<Statement> ReadTrusted(QByteArrayView file)
{
    return ReadSigned(file, TrustedKeys());
}

} // namespace UpdateSignature
