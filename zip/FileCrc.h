#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// The CRC-32 of bytes and of files, as an archive's directory records it, for telling a file now from the one
// saved without decompressing anything.
namespace FileCrc {

std::uint32_t ofBytes(const void* data, std::size_t length);

// Reads the open file from its current place to its end. going is told each block's length and stops the
// reading when it returns false; nothing then, as on a read error (errno says which).
std::optional<std::uint32_t> ofFile(int fd, const std::function<bool(std::size_t)>& going = {});

} // namespace FileCrc
