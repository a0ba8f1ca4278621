#include "ReuseProof.h"

#include <ctime>

namespace {

constexpr std::uint8_t kVersion = 1;

void put(std::uint8_t*& at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get(const std::uint8_t*& at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(*at++) << (8 * i);
    return value;
}

} // namespace

std::array<std::uint8_t, ReuseProof::kSize> ReuseProof::encode() const
{
    std::array<std::uint8_t, kSize> data{};
    std::uint8_t* at = data.data();
    put(at, kVersion, 1);
    put(at, static_cast<std::uint64_t>(level), 1);
    put(at, file.device, 8);
    put(at, file.inode, 8);
    put(at, file.size, 8);
    put(at, static_cast<std::uint64_t>(file.mtime.tv_sec), 8);
    put(at, static_cast<std::uint64_t>(file.mtime.tv_nsec), 4);
    put(at, static_cast<std::uint64_t>(file.ctime.tv_sec), 8);
    put(at, static_cast<std::uint64_t>(file.ctime.tv_nsec), 4);
    put(at, storedCrc, 4);
    return data;
}

std::optional<ReuseProof> ReuseProof::decode(const std::uint8_t* data, std::size_t length)
{
    if (!data || length != kSize || data[0] != kVersion)
        return std::nullopt;
    const std::uint8_t* at = data + 1;
    ReuseProof proof;
    proof.level = static_cast<int>(get(at, 1));
    proof.file.device = get(at, 8);
    proof.file.inode = get(at, 8);
    proof.file.size = get(at, 8);
    proof.file.mtime.tv_sec = static_cast<std::time_t>(get(at, 8));
    proof.file.mtime.tv_nsec = static_cast<long>(get(at, 4));
    proof.file.ctime.tv_sec = static_cast<std::time_t>(get(at, 8));
    proof.file.ctime.tv_nsec = static_cast<long>(get(at, 4));
    proof.storedCrc = static_cast<std::uint32_t>(get(at, 4));
    return proof;
}
