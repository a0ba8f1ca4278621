#pragma once

#include "CentralDirectory.h"
#include "CompressJob.h"
#include "StoredDigest.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

// One entry of an earlier archive, read by a worker as it is stored and checked against the CRC-32 of
// its stored data that the archive recorded. An entry that fits in memory is kept in data, ready to be
// written as it stands; a larger one is only checked here, and read again as it is written.
class ReuseJob : public WorkerJob
{
public:
    // The read size of entries checked without being kept.
    static constexpr std::size_t kChunk = 1 << 20;
    // Room read for the local header's extra field along with the header: what this program writes fits.
    static constexpr std::size_t kExtraRoom = 64;

    // Bytes to count in flight for an entry.
    static qint64 reservation(std::size_t nameLength, quint64 storedSize, bool keep)
    {
        return static_cast<qint64>(30 + nameLength + kExtraRoom +
                                   (keep ? storedSize : std::min<quint64>(storedSize, kChunk)));
    }

    // What the calling thread gives.
    std::shared_ptr<const UniqueFd> archive;
    quint64 archiveSize = 0;
    quint64 localOffset = 0;
    std::string name; // as the entry must be named in its local header
    quint64 storedSize = 0;
    std::uint32_t storedCrc = 0;
    bool keep = true;
    // The proof's seal is checked against the stored bytes' digest with this key.
    QByteArray key;
    const ProvenRecord* record = nullptr;

    // What the worker gives back, once done is true.
    quint64 dataOffset = 0;   // where the stored data starts in the archive
    std::size_t dataSkip = 0; // kept: where the stored data starts in data
    bool damaged = false;     // the entry is not as recorded; else, when not ok, it could not be read
    bool unproven = false;    // the bytes are as recorded, but the seal is not the user's for them
    // The SHA-256 of the stored bytes.
    StoredDigest::Value digest{};

    // Runs on a worker.
    void run();
};
