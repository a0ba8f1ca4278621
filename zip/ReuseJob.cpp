#include "ReuseJob.h"

#include "CentralDirectory.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalHeader = 30;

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
    // The local header must name the entry the directory names: a directory pointing elsewhere is damage.
    std::uint8_t header[kLocalHeader];
    errno = 0;
    if (!readAt(archive->get(), localOffset, header, sizeof header))
        return readFailed();
    const std::size_t nameLength = le16(header + 26);
    dataOffset = localOffset + kLocalHeader + nameLength + le16(header + 28);
    if (le32(header) != kLocalSignature || nameLength != name.size() || dataOffset > archiveSize ||
        storedSize > archiveSize - dataOffset) {
        damaged = true;
        finish(false);
        return;
    }
    std::string stored(nameLength, '\0');
    errno = 0;
    if (!readAt(archive->get(), localOffset + kLocalHeader, reinterpret_cast<std::uint8_t*>(stored.data()), nameLength))
        return readFailed();
    if (stored != name) {
        damaged = true;
        finish(false);
        return;
    }

    ByteBuffer buffer;
    if (storedSize > 0 && !buffer.allocate(keep ? storedSize : std::min<quint64>(storedSize, kChunk), true)) {
        error = ENOMEM;
        finish(false);
        return;
    }
    std::uint32_t crc = 0;
    quint64 done = 0;
    while (done < storedSize) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            finish(false);
            return;
        }
        // Kept whole in one read, or checked in chunks.
        const std::size_t n = keep ? storedSize : std::min<quint64>(kChunk, storedSize - done);
        errno = 0;
        if (!readAt(archive->get(), dataOffset + done, buffer.data(), n))
            return readFailed();
        crc = libdeflate_crc32(crc, buffer.data(), n);
        done += n;
    }
    if (crc != storedCrc) {
        damaged = true;
        finish(false);
        return;
    }
    if (keep) {
        buffer.setSize(storedSize);
        data = std::move(buffer);
    }
    this->crc = crc;
    finish(true);
}
