#pragma once

#include "CentralDirectory.h"
#include "CompressJob.h"
#include "DeflateBlockJob.h"
#include "FileStamp.h"
#include "ReuseJob.h"
#include "ScannedFile.h"
#include "StoreSuffixes.h"
#include "StoredDigest.h"
#include "UniqueFd.h"
#include "ZipSettings.h"

#include <QString>

#include <zip.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class OperationMonitor;
class WorkerPool;

// Writes the files below a folder into a new ZIP archive. Workers read and deflate the files ahead, in
// order and within a memory budget, while libzip writes the container on the calling thread, taking the
// deflated data as it stands. Files too large for the budget are cut into slices that the workers deflate
// into one Deflate stream (DeflateBlockJob), written in order as the slices complete; those stored as they
// are go through libzip in a stream.
//
// Each file's entry records the file's state as read (ReuseProof), sealed with the owner's secret. Given an
// earlier archive of the same folder, files still in the state it recorded are copied from it as they are
// stored there, once a worker has checked their stored data and the seal; the others are read and deflated
// as usual. An earlier archive that changes while it is copied gives way to the folder.
class ArchiveWriter
{
public:
    ArchiveWriter(const ZipSettings& settings, const std::atomic<bool>& cancel, OperationMonitor& monitor);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Builds the archive at the settings' file name, replacing a file there only once it is complete and
    // on disk. False on failure or cancel, with error() set; no archive is left then.
    bool run();

    // The number of files and links in the archive written; folders are not counted.
    int doneCount() const { return m_storedCount; }
    // Of those, the files copied from the earlier archive.
    int reusedCount() const { return m_reusedCount; }
    // Raised for each file that the earlier archive could have given but did not, with its raw name and
    // why in a few French words; an empty name: the earlier archive as a whole could not be used.
    std::function<void(const QString& name, const QString& why)> onNotReused;
    const QString& error() const { return m_error; }
    // Why it failed, in a few French words.
    const QString& reason() const { return m_reason; }

    // libdeflate's level for one of Info-ZIP's levels 1..9.
    static int deflateLevelFor(int level);
    // zlib's level for one of Info-ZIP's levels 1..9, for the files deflated in slices.
    static int sliceLevelFor(int level);

private:
    enum class Mode
    {
        Prepared,     // read and deflated by a worker
        Streamed,     // read while libzip writes it (stored)
        Sliced,       // deflated in slices by the workers, a large file
        Link,         // the link's target is the data
        Reused,       // copied as stored in the earlier archive, checked and held by a worker
        ReusedStream, // copied as stored in the earlier archive, checked by a worker, read as it is written
    };

    // One archive entry and the state of its libzip source.
    struct Entry
    {
        Entry() { zip_error_init(&error); }
        ~Entry() { zip_error_fini(&error); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        ArchiveWriter* writer = nullptr;
        std::size_t file = 0;
        zip_uint64_t index = 0;
        Mode mode = Mode::Prepared;
        bool store = false;
        bool deleted = false;
        bool failed = false;
        zip_error_t error;
        // The current pass.
        std::shared_ptr<CompressJob> job;
        UniqueFd fd;
        ByteBuffer readAhead; // streamed files are read in large blocks, handed to libzip in small ones
        std::size_t readAheadPosition = 0;
        bool described = false;
        quint64 size = 0;
        quint64 compSize = 0;
        std::uint32_t crc = 0;
        bool deflated = false;
        quint64 position = 0;
        FileStamp opened; // streamed and sliced files: as first opened, checked once read
        // What the entry's proof records: the file as read, whether that proves what was read, and the
        // CRC-32 of the bytes handed to libzip; complete once libzip has read them all.
        FileIdentity identity;
        bool proven = false;
        timespec readStart{};
        std::uint32_t storedCrc = 0;
        std::uint32_t heldCrc = 0; // the same, known beforehand for the data a worker holds
        // The SHA-256 of those bytes that seals the proof, and their count: fed as libzip reads them, or known
        // beforehand (held). A copy read again as it is written must give the digest its check gave.
        StoredDigest digest;
        StoredDigest::Value storedDigest{};
        bool digestDone = false;
        StoredDigest::Value heldDigest{};
        quint64 storedBytes = 0;
        bool complete = false;
        bool recorded = false; // the archive's entry holds a proof field
        // Reused files: their record in the earlier archive, the worker's check and where their data lies.
        const ProvenRecord* source = nullptr;
        std::shared_ptr<ReuseJob> reuseJob;
        quint64 sourceData = 0;
        bool sourceBroken = false; // the copy failed once written: read the file instead
        bool spliced = false;      // taken as it lies in the earlier archive, around what libzip writes
        // Sliced files: the file shared with the jobs, the slices posted and not yet written, in order.
        std::shared_ptr<UniqueFd> sliceFile;
        std::deque<std::shared_ptr<DeflateBlockJob>> slices;
        quint64 nextSlice = 0;  // the offset of the next slice to post
        bool allPosted = false; // every slice posted
        bool sliceOpenFailed = false;
        SkipReason sliceOpenReason = SkipReason::Unreadable;
        int sliceOpenError = 0;
        std::size_t slicePosition = 0; // in the first slice's data, handed to libzip so far
        quint64 sliceCounted = 0;      // of the first slice's bytes, counted as done
        bool sliceDone = false;        // the whole stream handed over: CRC and size known
    };

    static zip_int64_t sourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t command(Entry& entry, void* data, zip_uint64_t length, zip_source_cmd_t command);
    bool describe(Entry& entry);
    bool awaitJob(Entry& entry);
    bool openStream(Entry& entry);
    bool openSlices(Entry& entry);
    bool postSlices(Entry& entry, bool force);
    zip_int64_t readSlices(Entry& entry, void* data, zip_uint64_t length);
    bool unchanged(Entry& entry);
    zip_int64_t read(Entry& entry, void* data, zip_uint64_t length);
    void close(Entry& entry);
    bool fail(Entry& entry, SkipReason reason, int error = 0);
    bool stopIfCancelled(Entry& entry);
    bool awaitWork(Entry& entry, const WorkerJob& job);
    zip_int64_t readReused(Entry& entry, void* data, zip_uint64_t length);
    zip_int64_t copyBroken(Entry& entry);
    void readFromFolder(Entry& entry, const QString& why);
    void notReused(const QString& name, const QString& why);
    void recordProof(Entry& entry);
    bool finishDigest(Entry& entry);

    bool build();
    void openReuseArchive();
    void dropReuse();
    bool reuseChanged() const;
    bool reuseLost(UniqueFd& out, const QByteArray& temporary, bool libzipWrote);
    bool sameAsReused() const;
    bool canSplice() const;
    bool checkSpliced(bool* broken);
    bool copyWhole();
    bool splice();
    bool commitCopy(UniqueFd& out, const QByteArray& temporary, bool written);
    bool copyRange(int in, quint64 from, int out, quint64 to, quint64 length);
    bool addToArchive(Entry& entry);
    const ProvenRecord* reusable(const ScannedFile& file, bool store) const;
    void postReuse(Entry& entry, bool keep);

    bool openArchive();
    bool addEntries();
    bool describeEntry(zip_uint64_t index, const ScannedFile& file);
    static zip_uint32_t attributesOf(const ScannedFile& file);
    bool flushToDisk();
    bool failWith(QStringView text, const QString& reason);
    bool failCancelled();
    void dispatch();
    void startPass();
    void stopPass();
    bool leaveOutFailures();

    const ZipSettings& m_settings;
    const std::atomic<bool>& m_cancel;
    OperationMonitor& m_monitor;
    StoreSuffixes m_storeSuffixes;
    std::vector<ScannedFile> m_files;
    std::deque<Entry> m_entries;
    UniqueFd m_root;
    zip_t* m_zip = nullptr;
    std::unique_ptr<WorkerPool> m_pool;
    std::shared_ptr<MemoryInFlight> m_memory;
    qint64 m_budget = 0;
    std::size_t m_nextToDispatch = 0;
    int m_jobsInFlight = 0;
    int m_storedCount = 0;
    int m_reusedCount = 0;
    // The earlier archive: its records, by name, of the files it proves.
    std::shared_ptr<UniqueFd> m_reuseFd;
    quint64 m_reuseSize = 0;
    timespec m_reuseCtime{}; // as opened
    std::vector<ProvenRecord> m_reuseRecords;
    std::string m_reuseComment;
    // The archive's entries in order: the file of each, and its entry (none for folders).
    std::vector<std::size_t> m_added;
    std::vector<Entry*> m_addedEntries;
    bool m_splicing = false; // files unchanged are taken from the earlier archive around what libzip writes
    bool m_kernelCopies = true;
    bool m_copyEnded = false; // a copy met the end of what it read before its length
    bool m_reuseLost = false; // the earlier archive changed before its files were copied: built again without it
    std::unordered_map<std::string_view, const ProvenRecord*> m_reuseIndex;
    QString m_error;
    QString m_reason;
};
