#include "DeflateBlockJob.h"

#include <libdeflate.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Input is fed to zlib in steps of this size, the cancel flag looked at between them.
constexpr quint64 kStep = 256 * 1024;

// zlib's bound for a slice deflated in one go, with room for the sync flush's empty stored block.
quint64 outputBound(quint64 length)
{
    return compressBound(static_cast<uLong>(length)) + 64;
}

} // namespace

qint64 DeflateBlockJob::reservation(quint64 offset, quint64 length)
{
    return static_cast<qint64>(std::min(offset, kWindow) + length + outputBound(length));
}

void DeflateBlockJob::run()
{
    if (cancel && cancel->load(std::memory_order_relaxed)) {
        finish(false);
        return;
    }
    // The dictionary is read with the slice, just before it.
    const quint64 dictionaryLength = std::min(offset, kWindow);
    const quint64 total = dictionaryLength + length;
    // Each worker keeps its input buffer for the next slices (the pool's threads end with the archive):
    // pages that the system need not give and clear again for every slice.
    thread_local ByteBuffer input;
    if (input.capacity() < total && !input.allocate(total, true)) {
        error = ENOMEM;
        finish(false);
        return;
    }
    quint64 got = 0;
    while (got < total) {
        const ssize_t n =
            ::pread(file->get(), input.data() + got, total - got, static_cast<off_t>(offset - dictionaryLength + got));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = errno;
            finish(false);
            return;
        }
        if (n == 0) {
            reason = SkipReason::Changed; // shorter than when it was opened
            finish(false);
            return;
        }
        got += static_cast<quint64>(n);
    }
    const std::uint8_t* slice = input.data() + dictionaryLength;
    crc = libdeflate_crc32(0, slice, length);
    finish(deflateSlice(input.data(), dictionaryLength, slice));
}

bool DeflateBlockJob::deflateSlice(const std::uint8_t* dictionary, quint64 dictionaryLength, const std::uint8_t* slice)
{
    ByteBuffer output;
    if (!output.allocate(outputBound(length))) {
        error = ENOMEM;
        return false;
    }
    z_stream stream{};
    // Raw Deflate: the ZIP entry's data is the bare stream.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = ENOMEM;
        return false;
    }
    bool ok =
        dictionaryLength == 0 || deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionaryLength)) == Z_OK;
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.capacity());
    quint64 fed = 0;
    bool cancelled = false;
    while (ok) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        const quint64 step = std::min(kStep, length - fed);
        stream.next_in = const_cast<std::uint8_t*>(slice + fed);
        stream.avail_in = static_cast<uInt>(step);
        fed += step;
        const bool end = fed == length;
        const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int result = deflate(&stream, flush);
        // The output has room for the whole slice: every step takes all its input, and the last
        // ends the piece (with room to spare, so that a sync flush is known complete).
        if (stream.avail_in != 0 || (flush == Z_FINISH && result != Z_STREAM_END) ||
            (flush != Z_FINISH && result != Z_OK) || stream.avail_out == 0)
            ok = false;
        if (end)
            break;
    }
    const std::size_t produced = output.capacity() - stream.avail_out;
    deflateEnd(&stream);
    if (!ok || cancelled)
        return false;
    output.setSize(produced);
    data = std::move(output);
    return true;
}
