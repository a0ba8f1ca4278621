#pragma once

#include "ByteBuffer.h"
#include "CompressJob.h"
#include "SkipReason.h"
#include "UniqueFd.h"

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>

// One slice of a large file, deflated by a worker into its piece of the file's one Deflate stream.
// The slice is deflated with the 32 KiB before it as the preset dictionary, so that matches reach back
// across the cut as they would in one stream, and ends on a byte boundary (a sync flush) so that the
// next piece follows it as it stands; the file's last slice ends the stream. The pieces, written in
// order, make the stream; the slices' CRC-32s combine into the file's.
// data holds the slice's piece of the Deflate stream, crc the slice's CRC-32.
class DeflateBlockJob : public WorkerJob
{
public:
    // The window of Deflate: what the dictionary holds at most.
    static constexpr quint64 kWindow = 32 * 1024;

    // What the calling thread gives.
    std::shared_ptr<const UniqueFd> file;
    quint64 offset = 0;
    quint64 length = 0;
    bool last = false;
    int level = 6; // zlib's level

    // Bytes to count in flight for a slice of this length starting at offset.
    static qint64 reservation(quint64 offset, quint64 length);

    // Runs on a worker.
    void run();

private:
    bool deflateSlice(const std::uint8_t* dictionary, quint64 dictionaryLength, const std::uint8_t* slice);
};
