#include "CompressJob.h"

#include "FileStamp.h"
#include "PosixFs.h"
#include "UniqueFd.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// One compressor per worker thread, kept for the next files at the same level.
libdeflate_compressor* compressorFor(int level)
{
    struct Cache
    {
        int level = -1;
        libdeflate_compressor* compressor = nullptr;
        ~Cache()
        {
            if (compressor)
                libdeflate_free_compressor(compressor);
        }
    };
    thread_local Cache cache;
    if (cache.level != level) {
        if (cache.compressor)
            libdeflate_free_compressor(cache.compressor);
        cache.compressor = libdeflate_alloc_compressor(level);
        cache.level = cache.compressor ? level : -1;
    }
    return cache.compressor;
}

SkipReason reasonFor(int error)
{
    // A name that is gone, or that turned into a link or a folder, is no longer the file listed.
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV ? SkipReason::Vanished
                                                                                   : SkipReason::Unreadable;
}

} // namespace

qint64 CompressJob::reservation(quint64 size, bool deflate)
{
    // libdeflate's bound for the deflated copy: a few bytes per block of at least 5000 bytes.
    const quint64 bound = size + size / 1000 + 64;
    return static_cast<qint64>(deflate ? size + bound : size);
}

quint64 CompressJob::largestFitting(qint64 budget, bool deflate)
{
    if (budget <= 64)
        return 0;
    if (!deflate)
        return static_cast<quint64>(budget);
    // Solves size + size + size / 1000 + 64 <= budget, from below.
    quint64 size = static_cast<quint64>(budget - 64) * 1000 / 2001;
    while (size > 0 && reservation(size, true) > budget)
        --size;
    return size;
}

void CompressJob::run()
{
    if (cancel && cancel->load(std::memory_order_relaxed)) {
        finish(false);
        return;
    }
    UniqueFd fd(PosixFs::openBeneath(rootFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        error = errno;
        reason = reasonFor(error);
        finish(false);
        return;
    }
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME, &start);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = SkipReason::Vanished;
        finish(false);
        return;
    }
    const quint64 current = static_cast<quint64>(st.st_size);
    if (current > expectedSize) {
        // The file grew since it was listed: take it here when it still fits, else in the streaming way.
        if (current > sizeLimit) {
            tooLarge = true;
            finish(false);
            return;
        }
        const qint64 more = reservation(current, deflateLevel > 0) - reserved;
        memory->bytes += more;
        reserved += more;
    }

    ByteBuffer input;
    if (!input.allocate(current, true)) {
        tooLarge = true; // short of memory: the streaming way needs little
        finish(false);
        return;
    }
    quint64 got = 0;
    while (got < current) {
        const ssize_t n = ::read(fd.get(), input.data() + got, current - got);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = errno;
            reason = SkipReason::Unreadable;
            finish(false);
            return;
        }
        if (n == 0)
            break; // the file shrank while it was read
        got += static_cast<quint64>(n);
    }
    // What was read must be the file as it stood when opened: one that shrank, grew or was written to
    // meanwhile would be stored in a state it never had.
    struct stat after;
    if (got != current || ::fstat(fd.get(), &after) != 0 || FileStamp::of(st) != FileStamp::of(after)) {
        reason = SkipReason::Changed;
        finish(false);
        return;
    }
    input.setSize(got);
    size = got;
    identity = FileIdentity::of(st);
    proven = identity == FileIdentity::of(after) && identity.settledBefore(start, proofMarginMs);

    if (deflateLevel > 0) {
        libdeflate_compressor* compressor = compressorFor(deflateLevel);
        ByteBuffer output;
        if (!compressor || !output.allocate(libdeflate_deflate_compress_bound(compressor, got))) {
            tooLarge = true;
            finish(false);
            return;
        }
        crc = libdeflate_crc32(0, input.data(), got);
        output.setSize(libdeflate_deflate_compress(compressor, input.data(), got, output.data(), output.capacity()));
        data = std::move(output);
        deflated = true;
    } else {
        data = std::move(input);
    }
    storedCrc = libdeflate_crc32(0, data.data(), data.size());
    // Only a proven file's entry is sealed, with this digest.
    proven = proven && StoredDigest::of(data.data(), data.size(), storedDigest);
    finish(true);
}

void WorkerJob::finish(bool success)
{
    ok = success;
    if (!success)
        data.release();
    // What is not kept is no longer in flight.
    const qint64 kept = static_cast<qint64>(data.size());
    if (memory && reserved > kept) {
        memory->bytes -= reserved - kept;
        reserved = kept;
    }
    done.store(true, std::memory_order_release);
}

void WorkerJob::releaseData()
{
    data.release();
    if (memory && reserved > 0) {
        memory->bytes -= reserved;
        reserved = 0;
    }
}
