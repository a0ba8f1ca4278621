/*
 * Inflates, checks and writes one entry on a worker thread, with one libdeflate decompressor kept
 * per thread. restore inflates deflated data to exactly size bytes or checks stored data's length,
 * checks the CRC, then creates, writes and commits the file through RestoredFile; run then drops
 * the buffers and the folder and sets done last.
 */
#include "ExtractJob.h"

#include <libdeflate.h>

libdeflate_decompressor* ThreadDecompressor()
{
    struct Holder
    {
        // Allocated on the thread's first call; when that fails the pointer stays null and restore
        // reports WriteFailed.
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Holder()
        {
            if (d)
                libdeflate_free_decompressor(d);
        }
    };
    thread_local Holder holder;
    return holder.d;
}

void ExtractJob::run()
{
    // A cancelled job still frees its buffers and sets done, so the caller sees it end either way.
    if (cancel && cancel->load(std::memory_order_relaxed))
        cancelled = true;
    else
        restore();
    // The memory goes back as soon as the file is written.
    compressed.release();
    folder.reset();
    // Set with release after every result field is written, so that a thread loading done with
    // acquire reads them complete.
    done.store(true, std::memory_order_release);
}

void ExtractJob::restore()
{
    ByteBuffer plain;
    const std::uint8_t* bytes = compressed.data();
    if (deflated) {
        libdeflate_decompressor* d = ThreadDecompressor();
        if (!d || !plain.allocate(size, true)) {
            reason = SkipReason::WriteFailed;
            return;
        }
        // Without an "actual size" out-parameter, anything but exactly size bytes is an error.
        if (libdeflate_deflate_decompress(d, compressed.data(), compressed.size(), plain.data(), size, nullptr) !=
            LIBDEFLATE_SUCCESS) {
            reason = SkipReason::Damaged;
            return;
        }
        // Freed once inflated, so that only the plain copy is held while the file is written.
        compressed.release();
        bytes = plain.data();
    } else if (compressed.size() != size) {
        reason = SkipReason::Damaged;
        return;
    }
    // The CRC is of the file's bytes in both cases, and it is checked before any file is created,
    // so a damaged entry leaves nothing behind.
    if (libdeflate_crc32(0, bytes, size) != crc) {
        reason = SkipReason::Damaged;
        return;
    }

    RestoredFile file(folder->get(), leaf, overwrite);
    outcome = file.create(mode);
    if (outcome == RestoredFile::Outcome::Done && !file.write(bytes, size))
        outcome = RestoredFile::Outcome::Failed;
    if (outcome == RestoredFile::Outcome::Done)
        outcome = file.commit(mtime);
    error = file.error();
    reason = outcome == RestoredFile::Outcome::Exists ? SkipReason::Exists : SkipReason::WriteFailed;
}
