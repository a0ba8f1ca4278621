/*
 * Writes and reads the extended timestamp's data when it carries only the modification time: a
 * flag byte with bit 0 set, then the seconds as four little-endian bytes, five bytes in all.
 */
#include "ExtendedTimestamp.h"

namespace ExtendedTimestamp {

namespace {
constexpr std::uint8_t kModTimeFlag = 0x01;
} // namespace

std::optional<std::array<std::uint8_t, 5>> encode(std::time_t mtime)
{
    // A signed 32-bit field; readers differ on negative values, so those go without it.
    if (mtime < 0 || mtime > 0x7FFFFFFF)
        return std::nullopt;
    const auto t = static_cast<std::uint32_t>(mtime);
    return std::array<std::uint8_t, 5>{kModTimeFlag, static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8),
                                       static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 24)};
}

std::optional<std::time_t> decode(const std::uint8_t* data, std::uint16_t length)
{
    // Data longer than five bytes is accepted, and only its first five are read.
    if (!data || length < 5 || !(data[0] & kModTimeFlag))
        return std::nullopt;
    const std::uint32_t t = std::uint32_t(data[1]) | std::uint32_t(data[2]) << 8 | std::uint32_t(data[3]) << 16 |
                            std::uint32_t(data[4]) << 24;
    // Going through int32 restores the sign, so stored bytes FF FF FF FF read as -1, a value
    // encode never writes.
    return static_cast<std::time_t>(static_cast<std::int32_t>(t));
}

} // namespace ExtendedTimestamp
