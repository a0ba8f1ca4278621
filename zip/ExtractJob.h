#pragma once

#include "ByteBuffer.h"
#include "DestinationTree.h"
#include "RestoredFile.h"
#include "SkipReason.h"

#include <QtGlobal>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct libdeflate_decompressor;

// The calling thread's own inflater, kept for the thread's life: a worker allocates it once.
libdeflate_decompressor* ThreadDecompressor();

// One entry whose raw data the calling thread has read: a worker inflates it, checks its CRC and writes
// the file into its folder.
class ExtractJob
{
public:
    // What the calling thread gives.
    DestinationTree::Folder folder;
    std::string leaf;
    ByteBuffer compressed; // as stored in the archive
    bool deflated = false;
    quint64 size = 0;
    std::uint32_t crc = 0;
    std::optional<mode_t> mode;
    std::optional<std::time_t> mtime;
    bool overwrite = false;
    qint64 reserved = 0;
    const std::atomic<bool>* cancel = nullptr;

    // What the worker gives back, once done is true.
    std::atomic<bool> done{false};
    bool cancelled = false; // not started: the run was cancelled first
    RestoredFile::Outcome outcome = RestoredFile::Outcome::Failed;
    SkipReason reason = SkipReason::WriteFailed;
    int error = 0; // errno of a failed write, when known

    // Runs on a worker.
    void run();

private:
    void restore();
};
