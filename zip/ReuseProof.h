#pragma once

#include "FileStamp.h"
#include "StoredDigest.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Kalpenor's own extra field, in the central directory only: the state of the file an entry was made
// from, and the CRC-32 of the entry's data as stored. A later archive of the same folder copies the entry
// as it stands when the file still has that state and the data still has that CRC-32: checking the stored
// bytes costs a small part of inflating them. Other readers skip fields they do not know.
//
// Anyone who can write beside the saves could write such a field too, naming a file as it is now over
// other bytes: each proof is sealed with a secret of the user's (HMAC-SHA-256), over the proof, the entry's
// name and description and the SHA-256 of its stored bytes. A proof sealed with another secret (another
// user, another machine) or of the earlier unsealed form is never trusted.
struct ReuseProof
{
    static constexpr std::uint16_t kId = 0x4B4C; // "LK"
    static constexpr std::size_t kSize = 94;
    using KeyId = std::array<std::uint8_t, 8>;
    using Mac = std::array<std::uint8_t, 32>;

    int level = 0; // the deflate level the archive was made at, 0..9
    FileIdentity file;
    std::uint32_t storedCrc = 0;
    KeyId keyId{}; // which secret sealed it, so that a proof from elsewhere is told from a forged one
    Mac mac{};

    // The entry a proof is sealed with, as the central directory describes it.
    struct Entry
    {
        std::string_view name;
        std::uint16_t method = 0;
        std::uint64_t size = 0;
        std::uint64_t compSize = 0;
        std::uint32_t crc = 0;
        std::uint32_t external = 0;
        StoredDigest::Value stored{}; // of the bytes as stored
    };

    // The public name of a secret, derived from it; nothing for no secret.
    static std::optional<KeyId> keyIdOf(const QByteArray& key);
    // Seals the proof for entry with key; false when it cannot be done (no key).
    bool seal(const QByteArray& key, const Entry& entry);
    // Whether the proof was sealed for entry with key.
    bool holds(const QByteArray& key, const Entry& entry) const;

    std::array<std::uint8_t, kSize> encode() const;
    // The proof a field's data carries; nothing for another version or a field cut short.
    static std::optional<ReuseProof> decode(const std::uint8_t* data, std::size_t length);

private:
    std::optional<Mac> macOf(const QByteArray& key, const Entry& entry) const;
};
