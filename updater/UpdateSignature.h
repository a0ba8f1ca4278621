#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The Ed25519 signature that every update carries beside it (the download address + ".sig", 64 bytes):
// the MD5 digest comes from the same answer as the address, so it only shows that the file arrived
// whole; the signature shows who made it.
namespace UpdateSignature {

// The length of a signature, in bytes.
inline constexpr qsizetype kSignatureBytes = 64;

// The public keys compiled into this build (32 bytes each); empty when the build trusts none.
QList<QByteArray> TrustedKeys();

// True when signature is a valid signature of data by one of keys.
bool Verify(QByteArrayView data, QByteArrayView signature, const QList<QByteArray>& keys);

// Verify against the build's own keys.
bool VerifyTrusted(QByteArrayView data, QByteArrayView signature);

} // namespace UpdateSignature
