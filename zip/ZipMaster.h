#pragma once

#include "zip/ArchiveVerifier.h"
#include "zip/SkipReason.h"
#include "zip/ZipSettings.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The zip component: archives a folder into a ZIP file and extracts one, on the calling thread, with worker
// threads for the deflate and inflate work. Long operations report progress, let window events through
// (Utils::ProcessMessages) and stop when the cancel flag is set. Failures are reported, never thrown.
class ZipMaster
{
public:
    using ProgressHandler = std::function<void(int totalPerCent)>;
    using SkippedHandler = std::function<void(const QString& name, SkipReason reason)>;

    ZipMaster();
    ~ZipMaster();
    ZipMaster(const ZipMaster&) = delete;
    ZipMaster& operator=(const ZipMaster&) = delete;

    // Deflate level of add(): 0 stores everything, 1..9 as Info-ZIP's; default 9. Clamped to 0..9.
    void setAddCompLevel(int level);
    int addCompLevel() const { return m_settings.level; }
    // The archive comment, written as UTF-8.
    void setZipComment(const QString& comment);
    QString zipComment() const { return m_settings.comment; }
    // Files whose name ends in "." + one of these (any case) are stored as they are; 26 usual ones by default.
    void setAddStoreSuffixes(const QStringList& suffixes);
    QStringList addStoreSuffixes() const { return m_settings.storeSuffixes; }
    // The archive that add() writes.
    void setZipFileName(const QString& fileName);
    QString zipFileName() const { return m_settings.zipFileName; }
    // The folder that add() archives; entry names are relative to it.
    void setRootDir(const QString& folder);
    QString rootDir() const { return m_settings.rootDir; }
    // A folder that add() leaves out of the archive with all it holds, silently, when it lies below the root
    // folder (the owner's destination folder, say). Matched by device and inode, so that neither its
    // spelling nor links on the way matter. Empty text: none.
    void setAddExcludedFolder(const QString& folder);
    QString addExcludedFolder() const { return m_settings.excludedFolder; }
    // An archive that an earlier add() made of the same folder: each file that has not changed since, as
    // that add() recorded it (size, times to the nanosecond, inode, device, level and method), is copied
    // from it as it stands instead of being read and deflated again. An entry whose copy there is damaged
    // is never taken from it. Empty text (the default): everything is read from the folder.
    void setAddReuseArchive(const QString& archive);
    QString addReuseArchive() const { return m_settings.reuseArchive; }
    // The owner's secret (32 random bytes kept where only the user reads them): add() seals with it the state
    // it records of each file, and trusts only the reuse archive's records sealed with it, so that a record
    // written by anyone else never passes other bytes off as a file. Empty (the default): add() records
    // nothing for a later archive and copies nothing from the reuse archive.
    void setReuseKey(const QByteArray& key);

    // The folder that extract() writes into, created when missing.
    void setExtrBaseDir(const QString& folder);
    QString extrBaseDir() const { return m_settings.extrBaseDir; }
    // Whether extract() replaces files that exist (default: keeps them).
    void setExtrOverwrite(bool overwrite);
    bool extrOverwrite() const { return m_settings.overwrite; }
    // The entries extract() writes, chosen by their raw name; the others are passed over without a word (no
    // skip event). An empty filter (the default) takes them all.
    void setExtrFilter(std::function<bool(std::string_view name)> filter);

    // The cancel flag, honoured between files and within large ones. Operations never clear it: the
    // owner does (setCancel(false)) before starting one, and a flag left set stops the next at once.
    void setCancel(bool cancel);
    bool cancel() const;

    // Raised on the calling thread with the percentage of the current operation done, by bytes.
    ProgressHandler onProgress;
    // Raised on the calling thread by verify() for each entry that is not whole, with its name.
    ArchiveVerifier::FaultHandler onFault;
    // Raised on the calling thread for each file left out, with its name relative to the folder (names that
    // are not UTF-8 in a displayable form).
    SkippedHandler onSkipped;
    // Raised on the calling thread by add() for each file that the reuse archive could have given but did
    // not, since its copy there is damaged or unreadable or its record not sealed with the owner's secret; the
    // file is read from the folder instead. With an empty name, the reuse archive as a whole could not be used
    // (made elsewhere, no secret, changed while copied...). why is a few French words.
    std::function<void(const QString& name, const QString& why)> onNotReused;

    // Archives every file below the root folder (hidden ones too, links as links, never the temporary files
    // of restores) into a new archive at the file name, with an entry for every folder ("sub/") and one for
    // the root folder itself ("./") that carry their modes and times. The archive replaces a file there
    // only once complete and flushed to disk. Returns false on failure or cancel, leaving no archive
    // behind; lastError() and failureReason() tell why. No archive is written for a folder without files
    // or links (true, successCnt() 0).
    bool add();

    // Writes every entry of the archive at the file name under the base folder, with modes, times and
    // links (their targets as stored), then gives folders their modes and times ("./": the base folder's).
    // Each file is written under a temporary name and moved to its name once complete; leftovers of a
    // restore that was killed are removed from the folders it opens. Without overwrite, a file that
    // exists is kept, reported as skipped (Exists) and counted as restored. Entries that would land
    // outside the folder or go through a link are skipped (Unsafe). Returns false when the archive or the
    // folder cannot be opened, or on cancel; files written until then stay.
    bool extract();

    // Reads every entry of the archive at the file name in full, on the workers, and compares its size and
    // CRC-32 with the directory's; writes nothing. Entries that are not whole are reported through onFault and
    // counted by faultCount(); successCnt() counts the whole ones. Returns false when the archive cannot be
    // opened (failureReason() tells why: "archive endommagée", "archive introuvable"...) or on cancel.
    bool verify();
    // Entries the last verify() found damaged.
    int faultCount() const { return m_faultCount; }

    // True when the archive opens and its directory matches its entries; reason, when given, tells why not in
    // a few French words for the end of an error line ("archive endommagée", "archive introuvable"...).
    static bool canOpen(const QString& archive, QString* reason = nullptr);

    // Files and links stored by the last add(), or written or kept by the last extract(); never folders.
    int successCnt() const { return m_successCnt; }
    // Files the last add() copied from the reuse archive (counted in successCnt() too).
    int reusedCnt() const { return m_reusedCnt; }
    // Skip events raised since the component was made.
    int skippedCount() const { return m_skippedCount; }
    // Inside onSkipped: why that file was left out, in a few French words, the system's reason when it gave
    // one ("disque plein" rather than "écriture impossible"); empty outside an operation.
    QString skipReason() const;
    // Why the last operation failed, in French; empty when it did not.
    QString lastError() const { return m_lastError; }
    // Why the last add() or extract() failed, in a few French words for the end of an error line
    // ("disque plein", "archive endommagée", "opération annulée"...). When it returned true but left
    // files out, why the last of them was (files kept because they exist are no failure); empty when
    // nothing failed.
    QString failureReason() const { return m_failureReason; }

    // Memory for file data in flight between the workers and the archive (default 96 MiB, less for archives
    // of many thousand files); files that do not fit go in slices. For tests and the benchmark.
    void setMemoryBudget(qint64 bytes);
    // Worker threads; 0 (the default) for one per processor. For tests and the benchmark.
    void setWorkerCount(int count);
    // Files too large for the memory budget are deflated by the workers in slices of this size (default
    // 1 MiB, at most 64 MiB), into one Deflate stream. For tests and the benchmark.
    void setSliceSize(qint64 bytes);
    // How long before it is read a file must have last changed for add() to record its state for a later
    // archive (default 3 s, for file systems that keep times in whole seconds or two). For tests.
    void setProofMargin(qint64 milliseconds);
    // Archives that may reach this size are written by libzip alone, with the files taken from the reuse
    // archive going through it too (default just under 4 GiB). For tests.
    void setSpliceLimit(quint64 bytes);

private:
    template <class Operation> bool perform();

    ZipSettings m_settings;
    std::atomic<bool> m_cancel{false};
    int m_successCnt = 0;
    int m_reusedCnt = 0;
    int m_skippedCount = 0;
    int m_faultCount = 0;
    QString m_lastError;
    QString m_failureReason;
    const OperationMonitor* m_monitor = nullptr; // of the operation under way
};
