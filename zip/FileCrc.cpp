/*
 * Computes CRC-32 with libdeflate, either over a buffer in one call or over a descriptor read in 1
 * MiB blocks, each block's CRC seeded with the result of the blocks before it.
 */
#include "FileCrc.h"

#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace FileCrc {

std::uint32_t ofBytes(const void* data, std::size_t length)
{
    return libdeflate_crc32(0, data, length);
}

std::optional<std::uint32_t> ofFile(int fd, const std::function<bool(std::size_t)>& going)
{
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<unsigned char> buffer(kBlock);
    std::uint32_t crc = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried, and the callback is told only about bytes actually read.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return crc;
        crc = libdeflate_crc32(crc, buffer.data(), std::size_t(n));
        if (going && !going(std::size_t(n)))
            return std::nullopt;
    }
}

} // namespace FileCrc
