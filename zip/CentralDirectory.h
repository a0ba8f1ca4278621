#pragma once

#include "ReuseProof.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// An archive's central directory as it stands on disk: where each entry's local header is, read without
// libzip so that entries can be read in large sequential blocks. Only what reading the data needs.
struct CentralRecord
{
    std::uint64_t localOffset = 0;
    std::uint64_t compSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
};

// A record with what a listing shows besides: the name as stored, the Unix mode when the archive was made on
// Unix, and the modification time (the extended timestamp when present, else the DOS time read as local).
struct ListedRecord : CentralRecord
{
    std::string name;
    std::optional<std::uint32_t> unixMode; // file type and permission bits
    std::optional<std::time_t> mtime;
};

// A listed record with the proof of the file it was made from, when the archive recorded one.
struct ProvenRecord : ListedRecord
{
    std::string raw;            // the record as it stands in the directory, to be copied into another
    std::uint32_t external = 0; // the external attributes as stored
    std::optional<ReuseProof> proof;
    bool proofField = false; // the record has the proof's field, whether or not it reads as one
};

namespace CentralDirectory {

// Reads the records of the archive open as fd, in directory order (ZIP64 included). False when the end
// record or the directory cannot be read or parsed; nothing is kept then.
bool read(int fd, std::uint64_t fileSize, std::vector<CentralRecord>& records);

// The same records with their names, modes and times, for a listing; false as read().
bool read(int fd, std::uint64_t fileSize, std::vector<ListedRecord>& records);

// The same records with their proofs, for a later archive that copies unchanged entries, and the archive's
// comment when asked; false as read().
bool read(int fd, std::uint64_t fileSize, std::vector<ProvenRecord>& records, std::string* comment = nullptr);

// The fixed part of a local header.
inline constexpr std::size_t kLocalHeaderSize = 30;
// The length of a whole local header (its name and extra field included), from its fixed part; nothing when
// the bytes are no local header.
std::optional<std::uint64_t> localHeaderLength(const std::uint8_t* header);

// Reads length bytes at offset of fd whole; false on an error or a file that ends before.
bool readAt(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length);

// Reads a little-endian field; the reader of local headers needs it too.
inline std::uint32_t le16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
inline std::uint32_t le32(const std::uint8_t* p)
{
    return le16(p) | le16(p + 2) << 16;
}
inline std::uint64_t le64(const std::uint8_t* p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

} // namespace CentralDirectory
