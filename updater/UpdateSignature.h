#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The signature file that every update carries beside it (the download address + ".sig"). The MD5 digest
// comes from the same answer as the address, so it only shows that the file arrived whole; the signature
// shows who made it and what it is. The file holds two lines, each ended by a line feed: the statement
// "Kalpenor VERSION SHA-256" (the version a.b.c.d and the file's SHA-256 in lowercase hexadecimal), then the
// Ed25519 signature of that line (without its line feed) in base64. Signing the version with the bytes
// keeps an older signed release from being handed over as a newer one.
namespace UpdateSignature {

// The length of a signature, in bytes.
inline constexpr qsizetype kSignatureBytes = 64;
// The longest signature file read; a real one is under 200 bytes.
inline constexpr qsizetype kMaxFileBytes = 1024;

// The public keys compiled into this build (32 bytes each); empty when the build trusts none.
QList<QByteArray> TrustedKeys();

// True when signature is a valid signature of data by one of keys.
bool Verify(QByteArrayView data, QByteArrayView signature, const QList<QByteArray>& keys);

// Verify against the build's own keys.
bool VerifyTrusted(QByteArrayView data, QByteArrayView signature);

// What a signature file vouches for.
struct Statement
{
    QString version;   // as signed, a.b.c.d
    QByteArray sha256; // 32 bytes
};

// The statement line of a release: "Kalpenor VERSION SHA-256".
QByteArray StatementLine(const QString& version, QByteArrayView sha256);
// The SHA-256 digest of bytes (32 bytes).
QByteArray Sha256(QByteArrayView bytes);

// Reads a signature file: its statement when the file has exactly the form above and the line's
// signature verifies against one of keys; nothing otherwise.
std::optional<Statement> ReadSigned(QByteArrayView file, const QList<QByteArray>& keys);
// ReadSigned against the build's own keys.
std::optional<Statement> ReadTrusted(QByteArrayView file);

} // namespace UpdateSignature
