#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

// The SHA-256 of an entry's bytes as stored, fed as they go by. Unlike their CRC-32, nobody can make other
// bytes that give the same digest.
class StoredDigest
{
public:
    using Value = std::array<std::uint8_t, 32>;

    StoredDigest() = default;
    ~StoredDigest();
    StoredDigest(const StoredDigest&) = delete;
    StoredDigest& operator=(const StoredDigest&) = delete;

    // Starts again from no bytes.
    void reset();
    void add(const void* data, std::size_t length);
    // The digest of the bytes added since the last reset; false when it could not be computed.
    bool result(Value& value);

    // The digest of one block.
    static bool of(const void* data, std::size_t length, Value& value);

private:
    evp_md_ctx_st* m_context = nullptr;
    bool m_failed = false;
};
