#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Ed25519 signatures for the update tests: by the test key of tests/support/keys, which builds with tests
// trust, or by a key nobody trusts.
namespace TestSigning {

// The 64-byte signature of data by the test key.
QByteArray sign(QByteArrayView data);
// The signature of data by a key made for the occasion, which no build trusts.
QByteArray signWithUntrustedKey(QByteArrayView data);
// Whether signature is the test key's signature of data.
bool verifyWithTestKey(QByteArrayView data, QByteArrayView signature);

// The statement line of a release: "Kalpenor VERSION SHA-256", the digest in lowercase hexadecimal.
QByteArray statement(QByteArrayView program, const QString& version);
// A signature file as scripts/publish-update.py writes it: line, a line feed, the base64 signature of line
// by the test key (or by a key nobody trusts), a line feed.
QByteArray signatureFile(const QByteArray& line, bool trusted = true);
// The signature file of program as release version, by the test key.
QByteArray signRelease(QByteArrayView program, const QString& version);

} // namespace TestSigning
