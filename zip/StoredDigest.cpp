/*
 * Computes SHA-256 through OpenSSL, either bit by bit through a context created on first use or in
 * one call for a single block.
 */
#include "StoredDigest.h"

#include <openssl/evp.h>

StoredDigest::~StoredDigest()
{
    EVP_MD_CTX_free(m_context);
}

void StoredDigest::reset()
{
    if (!m_context)
        m_context = EVP_MD_CTX_new();
    // A context that cannot be created or initialised marks the digest failed; later add and
    // result calls keep reporting that until the next reset.
    m_failed = !m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1;
}

void StoredDigest::add(const void* data, std::size_t length)
{
    // add and result start the digest themselves when reset was never called.
    if (!m_context)
        reset();
    m_failed = m_failed || EVP_DigestUpdate(m_context, data, length) != 1;
}

bool StoredDigest::result(Value& value)
{
    if (!m_context)
        reset();
    unsigned int length = 0;
    const bool ok = !m_failed && EVP_DigestFinal_ex(m_context, value.data(), &length) == 1 && length == value.size();
    // The context has been finalised, so a second result without reset returns false rather than a
    // digest of nothing.
    m_failed = true; // until the next reset
    return ok;
}

bool StoredDigest::of(const void* data, std::size_t length, Value& value)
{
    unsigned int size = 0;
    // One call, with no context of its own.
    return EVP_Digest(data, length, value.data(), &size, EVP_sha256(), nullptr) == 1 && size == value.size();
}
