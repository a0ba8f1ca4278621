#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Ed25519 signatures for the update tests: by the test key of tests/support/keys, which builds with tests
// trust, or by a key nobody trusts.
namespace TestSigning {

// The 64-byte signature of data by the test key.
QByteArray sign(QByteArrayView data);
// The signature of data by a key made for the occasion, which no build trusts.
QByteArray signWithUntrustedKey(QByteArrayView data);
// Whether signature is the test key's signature of data.
bool verifyWithTestKey(QByteArrayView data, QByteArrayView signature);

} // namespace TestSigning
