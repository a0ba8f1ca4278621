#pragma once

#include "DestinationTree.h"
#include "ExtractJob.h"
#include "ZipSettings.h"

#include <QString>

#include <zip.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OperationMonitor;
class WorkerPool;

// Writes every entry of an archive under a destination folder. The calling thread reads each entry's raw
// data with libzip and decides where it goes; workers inflate it with libdeflate, check it and write the
// file. Entries too large for the memory budget, or in another method, are read through libzip. Nothing
// is written outside the destination or through a link; folders get their modes and times at the end.
class ArchiveExtractor
{
public:
    ArchiveExtractor(const ZipSettings& settings, const std::atomic<bool>& cancel, OperationMonitor& monitor);
    ~ArchiveExtractor();
    ArchiveExtractor(const ArchiveExtractor&) = delete;
    ArchiveExtractor& operator=(const ArchiveExtractor&) = delete;

    // Extracts the archive at the settings' file name into the base folder. False when the archive or
    // the folder cannot be opened, or on cancel, with error() set; entries left out are reported as skipped.
    bool run();

    // Files and links written, or kept because they existed already.
    int doneCount() const { return m_restored; }
    const QString& error() const { return m_error; }
    // Why it failed, in a few French words.
    const QString& reason() const { return m_reason; }

    // Opens the archive and checks its directory against its entries' headers; reason, when given, tells
    // why it cannot be opened.
    static bool canOpen(const QString& archive, QString* reason);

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
        bool isLink = false;
        bool isFolder = false;
        std::optional<mode_t> mode;
        std::optional<std::time_t> mtime;
    };
    struct InFlight
    {
        std::shared_ptr<ExtractJob> job;
        std::string name;
        quint64 size = 0;
    };
    struct FolderAttributes
    {
        std::string name;
        std::optional<mode_t> mode;
        std::optional<std::time_t> mtime;
    };

    bool describe(zip_uint64_t index, Entry& entry);
    void extract(const Entry& entry);
    void restoreLink(const Entry& entry, const DestinationTree::Folder& folder, const std::string& leaf);
    void restoreInMemory(const Entry& entry, const DestinationTree::Folder& folder, const std::string& leaf);
    void restoreStreamed(const Entry& entry, const DestinationTree::Folder& folder, const std::string& leaf);
    bool readRaw(const Entry& entry, ByteBuffer& buffer);
    void collect();
    void waitForRoom(qint64 need);
    void skip(const Entry& entry, SkipReason reason, int error = 0);
    void finishFolders();
    bool failCancelled();

    const ZipSettings& m_settings;
    const std::atomic<bool>& m_cancel;
    OperationMonitor& m_monitor;
    zip_t* m_zip = nullptr;
    DestinationTree m_tree;
    std::unique_ptr<WorkerPool> m_pool;
    std::deque<InFlight> m_jobs;
    std::vector<FolderAttributes> m_folders;
    qint64 m_budget = 0;
    qint64 m_inFlight = 0;
    int m_restored = 0;
    QString m_error;
    QString m_reason;
};
