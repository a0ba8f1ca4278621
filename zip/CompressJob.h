#pragma once

#include "ByteBuffer.h"
#include "FileStamp.h"
#include "SkipReason.h"
#include "StoredDigest.h"

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Memory of file data in flight, shared by the calling thread and the workers.
struct MemoryInFlight
{
    std::atomic<qint64> bytes{0};
};

// What a worker's job holds of the memory budget and hands back: its data stays counted in flight until
// it is released.
class WorkerJob
{
public:
    // What the calling thread gives.
    qint64 reserved = 0; // bytes counted in flight for this job
    std::shared_ptr<MemoryInFlight> memory;
    const std::atomic<bool>* cancel = nullptr;

    // What the worker gives back, once done is true.
    std::atomic<bool> done{false};
    bool ok = false;
    SkipReason reason = SkipReason::Unreadable;
    int error = 0; // errno behind the reason, when there is one
    ByteBuffer data;
    std::uint32_t crc = 0;

    // Releases the data and the memory still counted for it.
    void releaseData();

protected:
    // Ends the job: a failed one keeps no data, and what is not kept is no longer counted in flight.
    void finish(bool success);
};

// One file read, and deflated unless it is stored, by a worker, ready to be written as it stands: data holds
// the deflated bytes, or the file's bytes when stored; crc is of the file's bytes, when deflated.
class CompressJob : public WorkerJob
{
public:
    // What the calling thread gives.
    int rootFd = -1;
    std::string name;
    quint64 expectedSize = 0;
    int deflateLevel = 0;  // libdeflate's level; 0 keeps the data as it is (stored)
    quint64 sizeLimit = 0; // a file grown beyond this is left for the streaming path
    qint64 proofMarginMs = 0;

    // What the worker gives back, once done is true.
    bool tooLarge = false; // the file grew past sizeLimit: read it in the streaming way
    bool deflated = false;
    quint64 size = 0;            // the file's size as read
    FileIdentity identity;       // the file as read
    bool proven = false;         // its state proves the content read (FileIdentity::settledBefore)
    std::uint32_t storedCrc = 0; // of data, as it will be stored
    // The SHA-256 of data, once proven.
    StoredDigest::Value storedDigest{};

    // Bytes to count in flight for a file of this size.
    static qint64 reservation(quint64 size, bool deflate);
    // The largest file whose reservation fits the budget.
    static quint64 largestFitting(qint64 budget, bool deflate);

    // Runs on a worker.
    void run();
};
