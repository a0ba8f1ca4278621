/*
 * Reads a ZIP archive's central directory from an open descriptor into records of three depths.
 * CentralRecord gets flags, method, CRC, sizes and local offset. ListedRecord adds the name, Unix
 * mode and modification time. ProvenRecord adds the raw record bytes, external attributes and the
 * decoded ReuseProof field. readRecords finds the end record in the file's tail, follows the ZIP64
 * locator when there is one, and reads the whole directory at once. It then parses the records in
 * order, and the overloaded complete() fills in each type's extra parts.
 */
#include "CentralDirectory.h"

#include "ExtendedTimestamp.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace CentralDirectory {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kRecordSize = 46;
// Directories of 1 GiB or more are refused before a buffer is sized from a value read out of the
// file.
constexpr std::uint64_t kMaxDirectory = std::uint64_t(1) << 30; // a bound against a patched size

// The ZIP64 extra field holds, in this order, the fields whose short form is all ones.
bool applyZip64(const std::uint8_t* extra, std::size_t length, CentralRecord& record, bool bigSize, bool bigComp,
                bool bigOffset)
{
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint32_t id = le16(extra + at);
        const std::size_t size = le16(extra + at + 2);
        const std::uint8_t* field = extra + at + 4;
        // A field whose stated size runs past the extra area makes the whole record unreadable.
        if (at + 4 + size > length)
            return false;
        if (id == 0x0001) {
            // Only the values whose short field was all ones are present, each 8 bytes, in the
            // order size, compressed size, offset. If only the offset is big, it is the field's
            // first 8 bytes.
            std::size_t used = 0;
            for (auto [wanted, value] : {std::pair{bigSize, &record.size}, std::pair{bigComp, &record.compSize},
                                         std::pair{bigOffset, &record.localOffset}}) {
                if (!wanted)
                    continue;
                if (used + 8 > size)
                    return false;
                *value = le64(field + used);
                used += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    // With no ZIP64 field present, the record is usable only if none of its short fields needed
    // one.
    return !(bigSize || bigComp || bigOffset);
}

// A DOS date and time as local calendar values, as libzip reads them.
std::optional<std::time_t> dosTime(std::uint32_t time, std::uint32_t date)
{
    // Years count from 1980, since tm_year counts from 1900, and seconds are stored in two-second
    // steps. Hour bits 13, minute bits 5 and second bits 10 give 13:05:20. tm_isdst of -1 lets
    // mktime settle daylight saving.
    std::tm tm{};
    tm.tm_year = int((date >> 9) & 0x7F) + 80;
    tm.tm_mon = int((date >> 5) & 0x0F) - 1;
    tm.tm_mday = int(date & 0x1F);
    tm.tm_hour = int((time >> 11) & 0x1F);
    tm.tm_min = int((time >> 5) & 0x3F);
    tm.tm_sec = int((time & 0x1F) * 2);
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return std::nullopt;
    return t;
}

// The data of the first extra field of this id, and its size.
std::pair<const std::uint8_t*, std::size_t> field(const std::uint8_t* extra, std::size_t length, std::uint32_t wanted)
{
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint32_t id = le16(extra + at);
        const std::size_t size = le16(extra + at + 2);
        // Scanning stops at the first field that overruns the extra area, so no field after it is
        // found.
        if (at + 4 + size > length)
            break;
        if (id == wanted)
            return {extra + at + 4, size};
        at += 4 + size;
    }
    return {nullptr, 0};
}

std::optional<std::time_t> extendedTime(const std::uint8_t* extra, std::size_t length)
{
    const auto [data, size] = field(extra, length, ExtendedTimestamp::kId);
    if (!data)
        return std::nullopt;
    return ExtendedTimestamp::decode(data, static_cast<std::uint16_t>(size));
}

void complete(CentralRecord&, const std::uint8_t*, std::size_t, std::size_t) {}

void complete(ListedRecord& record, const std::uint8_t* r, std::size_t nameLength, std::size_t extraLength)
{
    constexpr std::uint32_t kMadeOnUnix = 3;
    record.name.assign(reinterpret_cast<const char*>(r + kRecordSize), nameLength);
    const std::uint32_t external = le32(r + 38);
    // The mode comes from the high half of the external attributes only when the made-by host byte
    // says Unix and that half is non-zero.
    if ((le16(r + 4) >> 8) == kMadeOnUnix && (external >> 16) != 0)
        record.unixMode = external >> 16;
    // An extended timestamp is preferred over the DOS time, which has two-second steps and no
    // zone.
    record.mtime = extendedTime(r + kRecordSize + nameLength, extraLength);
    if (!record.mtime)
        record.mtime = dosTime(le16(r + 12), le16(r + 14));
}

void complete(ProvenRecord& record, const std::uint8_t* r, std::size_t nameLength, std::size_t extraLength)
{
    complete(static_cast<ListedRecord&>(record), r, nameLength, extraLength);
    // raw keeps the whole central record as it lies, including name, extra field and comment.
    record.raw.assign(reinterpret_cast<const char*>(r), kRecordSize + nameLength + extraLength + le16(r + 32));
    record.external = le32(r + 38);
    const auto [data, size] = field(r + kRecordSize + nameLength, extraLength, ReuseProof::kId);
    // proofField records that the field is present, apart from whatever decode makes of its
    // contents.
    record.proofField = data != nullptr;
    if (data)
        record.proof = ReuseProof::decode(data, size);
}

template <typename Record>
bool readRecords(int fd, std::uint64_t fileSize, std::vector<Record>& records, std::string* comment = nullptr);

} // namespace

bool readAt(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length)
{
    // Loops through short reads and retries on EINTR. An error, or the end of the file before
    // length bytes, gives false.
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, buffer + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::uint64_t> localHeaderLength(const std::uint8_t* header)
{
    constexpr std::uint32_t kLocalSignature = 0x04034b50;
    if (le32(header) != kLocalSignature)
        return std::nullopt;
    // The result is the distance from the header to the entry's data: the fixed part plus the name
    // and extra lengths stored at offsets 26 and 28.
    return kLocalHeaderSize + le16(header + 26) + le16(header + 28);
}

bool read(int fd, std::uint64_t fileSize, std::vector<CentralRecord>& records)
{
    return readRecords(fd, fileSize, records);
}

bool read(int fd, std::uint64_t fileSize, std::vector<ListedRecord>& records)
{
    return readRecords(fd, fileSize, records);
}

bool read(int fd, std::uint64_t fileSize, std::vector<ProvenRecord>& records, std::string* comment)
{
    return readRecords(fd, fileSize, records, comment);
}

namespace {

template <typename Record>
bool readRecords(int fd, std::uint64_t fileSize, std::vector<Record>& records, std::string* comment)
{
    records.clear();
    if (fileSize < kEndSize)
        return false;
    // The end record lies within the last 64 KiB and 22 bytes (its comment at most 65,535 bytes), with the
    // ZIP64 locator just before it.
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 0xFFFF + kEndSize + kLocatorSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    std::vector<std::uint8_t> tail(tailSize);
    if (!readAt(fd, tailStart, tail.data(), tail.size()))
        return false;
    // The scan starts at the last position where a whole end record fits and walks back. A
    // candidate counts only if its comment length carries it exactly to the file's end, so a
    // signature inside a comment is passed over. For a 100-byte tail with no comment, the record
    // sits at 78: 78 + 22 + 0 = 100.
    std::size_t end = tail.size() - kEndSize + 1;
    bool found = false;
    while (end-- > 0) {
        if (le32(&tail[end]) == kEndSignature && end + kEndSize + le16(&tail[end + 20]) == tail.size()) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    const std::uint8_t* e = &tail[end];
    if (comment)
        comment->assign(reinterpret_cast<const char*>(e + kEndSize), le16(e + 20));
    std::uint64_t count = le16(e + 10);
    std::uint64_t dirSize = le32(e + 12);
    std::uint64_t dirOffset = le32(e + 16);
    if (le16(e + 4) != 0 || le16(e + 6) != 0)
        return false; // split archives are not read here
    // The ZIP64 locator lies right before the end record, and its value at offset 8 is where the
    // ZIP64 end record lies. That record's 64-bit count, size and offset replace the short ones.
    if (end >= kLocatorSize && le32(&tail[end - kLocatorSize]) == kLocatorSignature) {
        const std::uint64_t at = le64(&tail[end - kLocatorSize + 8]);
        std::uint8_t z[kEnd64Size];
        if (at + kEnd64Size > fileSize || !readAt(fd, at, z, sizeof z) || le32(z) != kEnd64Signature)
            return false;
        count = le64(z + 32);
        dirSize = le64(z + 40);
        dirOffset = le64(z + 48);
    }
    // Each record takes at least 46 bytes, so a count above dirSize / 46 cannot hold; a 460-byte
    // directory fits at most 10.
    if (dirSize > kMaxDirectory || dirOffset + dirSize > fileSize || count > dirSize / kRecordSize)
        return false;
    std::vector<std::uint8_t> dir(dirSize);
    if (!readAt(fd, dirOffset, dir.data(), dir.size()))
        return false;
    records.reserve(count);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A record that overruns the directory or lacks its signature ends the parse, and the
        // count check below then fails the read.
        if (at + kRecordSize > dir.size() || le32(&dir[at]) != kRecordSignature)
            break;
        const std::uint8_t* r = &dir[at];
        Record record;
        record.flags = static_cast<std::uint16_t>(le16(r + 8));
        record.method = static_cast<std::uint16_t>(le16(r + 10));
        record.crc = le32(r + 16);
        record.compSize = le32(r + 20);
        record.size = le32(r + 24);
        record.localOffset = le32(r + 42);
        const std::size_t nameLength = le16(r + 28);
        const std::size_t extraLength = le16(r + 30);
        const std::size_t commentLength = le16(r + 32);
        const std::size_t next = at + kRecordSize + nameLength + extraLength + commentLength;
        // A 32-bit size or offset of all ones is taken from the ZIP64 extra field instead.
        if (next > dir.size() ||
            !applyZip64(r + kRecordSize + nameLength, extraLength, record, record.size == 0xFFFFFFFF,
                        record.compSize == 0xFFFFFFFF, record.localOffset == 0xFFFFFFFF))
            break;
        complete(record, r, nameLength, extraLength);
        records.push_back(std::move(record));
        at = next;
    }
    // Callers get every record or none, since any early stop leaves fewer than count and clears
    // the list.
    if (records.size() != count) {
        records.clear();
        return false;
    }
    return true;
}

} // namespace

} // namespace CentralDirectory
