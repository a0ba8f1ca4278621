#pragma once

#include "ByteBuffer.h"
#include "ZipSettings.h"

#include <QString>

#include <zip.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OperationMonitor;
class WorkerPool;

// Reads every entry of an archive in full and checks it against the central directory, writing nothing.
// The calling thread reads the archive in large blocks, in the order of the data, and hands the entries of
// each block to the workers in batches; they inflate each into memory and compare its size and CRC-32.
// Entries too large for a block, or that inflate beyond a worker's kept buffer, are inflated by a worker in a
// stream, reading the archive itself; entries in another method are inflated by libzip in chunks on the
// calling thread, as are all entries when the directory cannot be read without libzip.
class ArchiveVerifier
{
public:
    // Why an entry is not whole.
    enum class Fault
    {
        Crc,         // inflated to the right size, but the checksum differs
        BadData,     // the compressed data does not inflate
        BadSize,     // inflates to another size than the directory says
        Unreadable,  // its data could not be read from the archive (cut short)
        Unsupported, // encrypted, or a compression method this build cannot inflate
    };
    using FaultHandler = std::function<void(const QString& entry, Fault fault)>;

    ArchiveVerifier(const ZipSettings& settings, const std::atomic<bool>& cancel, OperationMonitor& monitor,
                    const FaultHandler& onFault);
    ~ArchiveVerifier();
    ArchiveVerifier(const ArchiveVerifier&) = delete;
    ArchiveVerifier& operator=(const ArchiveVerifier&) = delete;

    // Checks the archive at the settings' file name. False when it cannot be opened, or on cancel, with
    // error() set; damaged entries are reported through the handler, and counted.
    bool run();

    // Entries found whole.
    int doneCount() const { return m_whole; }
    int faultCount() const { return m_faults; }
    const QString& error() const { return m_error; }
    const QString& reason() const { return m_reason; }

    // A few French words for the end of a log line.
    static QString faultText(Fault fault);

private:
    struct Entry
    {
        zip_uint64_t index = 0;
        std::string name;
        quint64 size = 0;
        quint64 compSize = 0;
        std::uint32_t crc = 0;
        zip_uint16_t method = 0;
        bool encrypted = false;
        quint64 localOffset = 0; // from the directory as read without libzip
    };
    struct Block;
    struct Job;
    struct InFlight
    {
        std::shared_ptr<Job> job;
        std::vector<const Entry*> entries; // one per item of the job
        std::shared_ptr<Block> block;      // the block a batch was cut from, held until collected
        quint64 advanced = 0;              // of a streamed entry, counted while it runs
    };

    bool describe(zip_uint64_t index, Entry& entry);
    void verify(const Entry& entry);
    void verifyInMemory(const Entry& entry);
    void verifyStreamed(const Entry& entry);
    bool readRaw(const Entry& entry, ByteBuffer& buffer);
    bool locate(std::vector<Entry>& entries);
    void verifyInBlocks(const std::vector<Entry>& entries);
    void verifyBlockEntry(const Entry& entry);
    bool addFromBlock(const Entry& entry);
    bool readBlock(quint64 offset);
    void postStreamed(const Entry& entry);
    void postBatch();
    void post(const std::shared_ptr<Job>& job, std::vector<const Entry*> entries);
    void releaseBlock(Block& block);
    void collect();
    void waitForRoom(qint64 need);
    void fault(const std::string& name, Fault fault);

    const ZipSettings& m_settings;
    const std::atomic<bool>& m_cancel;
    OperationMonitor& m_monitor;
    const FaultHandler& m_onFault;
    zip_t* m_zip = nullptr;
    int m_fd = -1; // the archive, read by pread from any thread
    quint64 m_fileSize = 0;
    qint64 m_blockSize = 0;
    std::shared_ptr<Block> m_block;        // the block being cut into batches
    std::vector<ByteBuffer> m_spareBlocks; // given back, used again: fresh pages cost more than the reading
    int m_blocksHeld = 0;                  // read and not given back yet
    std::shared_ptr<Job> m_batch;          // entries of m_block not handed out yet
    std::vector<const Entry*> m_batchEntries;
    quint64 m_batchWork = 0;
    std::unique_ptr<WorkerPool> m_pool;
    std::deque<InFlight> m_jobs;
    qint64 m_budget = 0;
    qint64 m_inFlight = 0;
    int m_whole = 0;
    int m_faults = 0;
    QString m_error;
    QString m_reason;
};
