#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

// The extended-timestamp extra field (0x5455) as Info-ZIP writes it: a flag byte, then the modification
// time in seconds since 1970 UTC, little-endian. Exact to the second and free of time zones, unlike the
// DOS time of the headers.
namespace ExtendedTimestamp {

inline constexpr std::uint16_t kId = 0x5455;

// The field's data carrying the modification time; nothing when the time does not fit the field.
std::optional<std::array<std::uint8_t, 5>> encode(std::time_t mtime);

// The modification time the field's data carries, if it does.
std::optional<std::time_t> decode(const std::uint8_t* data, std::uint16_t length);

} // namespace ExtendedTimestamp
