#include "ReuseJob.h"

#include "CentralDirectory.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kLocalHeader = CentralDirectory::kLocalHeaderSize;

} // namespace

void ReuseJob::run()
{
    using namespace CentralDirectory;
    if (cancel && cancel->load(std::memory_order_relaxed)) {
        finish(false);
        return;
    }
    const auto readFailed = [this] {
        // A read past the end is an archive cut short; an error of the device is no word on the data.
        damaged = errno == 0;
        error = errno;
        finish(false);
    };
    // One read takes the local header, the name, the extra field as this program writes it and the data of an
    // entry kept or small; a longer extra field costs a second read.
    const quint64 head = kLocalHeader + name.size() + kExtraRoom;
    const bool inOne = keep || storedSize <= kChunk;
    const quint64 wanted =
        std::min<quint64>(head + (inOne ? storedSize : 0), archiveSize - std::min(archiveSize, localOffset));
    // Data only checked goes through the worker's own buffer, kept from one entry to the next.
    thread_local ByteBuffer scratch;
    ByteBuffer held;
    ByteBuffer& buffer = keep ? held : scratch;
    const auto room = [&buffer, this](quint64 size) {
        if (buffer.capacity() >= size)
            return true;
        buffer.release();
        return buffer.allocate(size, keep);
    };
    if (!room(std::max<quint64>(wanted, kLocalHeader))) {
        error = ENOMEM;
        finish(false);
        return;
    }
    errno = 0;
    if (wanted < kLocalHeader + name.size() || !readAt(archive->get(), localOffset, buffer.data(), wanted))
        return readFailed();
    // The local header must name the entry the directory names: a directory pointing elsewhere is damage.
    const std::uint8_t* header = buffer.data();
    const std::size_t nameLength = le16(header + 26);
    const std::optional<std::uint64_t> headerLength = localHeaderLength(header);
    const quint64 dataStart = headerLength.value_or(0);
    dataOffset = localOffset + dataStart;
    if (!headerLength || nameLength != name.size() ||
        std::memcmp(header + kLocalHeader, name.data(), nameLength) != 0 || dataOffset > archiveSize ||
        storedSize > archiveSize - dataOffset) {
        damaged = true;
        finish(false);
        return;
    }

    std::uint32_t crc = 0;
    StoredDigest digester;
    bool digested = false;
    if (inOne && dataStart + storedSize <= wanted) {
        crc = libdeflate_crc32(0, buffer.data() + dataStart, storedSize);
        digested = StoredDigest::of(buffer.data() + dataStart, storedSize, digest);
        buffer.setSize(dataStart + storedSize);
        dataSkip = dataStart;
    } else {
        // Kept whole in a read of its own, or checked in chunks.
        if (keep)
            buffer.release();
        if (storedSize > 0 && !room(keep ? storedSize : std::min<quint64>(storedSize, kChunk))) {
            error = ENOMEM;
            finish(false);
            return;
        }
        quint64 done = 0;
        digester.reset();
        while (done < storedSize) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                finish(false);
                return;
            }
            const std::size_t n = keep ? storedSize : std::min<quint64>(kChunk, storedSize - done);
            errno = 0;
            if (!readAt(archive->get(), dataOffset + done, buffer.data(), n))
                return readFailed();
            crc = libdeflate_crc32(crc, buffer.data(), n);
            digester.add(buffer.data(), n);
            done += n;
        }
        digested = digester.result(digest);
        buffer.setSize(keep ? storedSize : 0);
        dataSkip = 0;
    }
    if (crc != storedCrc) {
        damaged = true;
        finish(false);
        return;
    }
    // Whole as recorded; the record must also be the user's own, for these very bytes.
    if (!digested || !record || !record->proof ||
        !record->proof->holds(key, {record->name, record->method, record->size, record->compSize, record->crc,
                                    record->external, digest})) {
        unproven = true;
        finish(false);
        return;
    }
    if (keep)
        data = std::move(buffer);
    this->crc = crc;
    finish(true);
}
