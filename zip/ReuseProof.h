#pragma once

#include "FileStamp.h"

#include <array>
#include <cstdint>
#include <optional>

// Kalpenor's own extra field, in the central directory only: the state of the file an entry was made
// from, and the CRC-32 of the entry's data as stored. A later archive of the same folder copies the entry
// as it stands when the file still has that state and the data still has that CRC-32: checking the stored
// bytes costs a small part of inflating them. Other readers skip fields they do not know.
struct ReuseProof
{
    static constexpr std::uint16_t kId = 0x4B4C; // "LK"
    static constexpr std::size_t kSize = 54;

    int level = 0; // the deflate level the archive was made at, 0..9
    FileIdentity file;
    std::uint32_t storedCrc = 0;

    std::array<std::uint8_t, kSize> encode() const;
    // The proof a field's data carries; nothing for another version or a field cut short.
    static std::optional<ReuseProof> decode(const std::uint8_t* data, std::size_t length);
};
