#pragma once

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

    // The folder that extract() writes into, created when missing.
    void setExtrBaseDir(const QString& folder);
    QString extrBaseDir() const { return m_settings.extrBaseDir; }
    // Whether extract() replaces files that exist (default: keeps them).
    void setExtrOverwrite(bool overwrite);
    bool extrOverwrite() const { return m_settings.overwrite; }

    // The cancel flag, honoured between files and within large ones. Operations never clear it: the
    // owner does (setCancel(false)) before starting one, and a flag left set stops the next at once.
    void setCancel(bool cancel);
    bool cancel() const;

    // Raised on the calling thread with the percentage of the current operation done, by bytes.
    ProgressHandler onProgress;
    // Raised on the calling thread for each file left out, with its name relative to the folder (names that
    // are not UTF-8 in a displayable form).
    SkippedHandler onSkipped;

    // Archives every file below the root folder (hidden ones too, links as links, no folder entries) into
    // a new archive at the file name, replacing a file there only when complete. Returns false on failure
    // or cancel, leaving no archive behind; lastError() tells why. No archive is written for an empty folder.
    bool add();

    // Writes every entry of the archive at the file name under the base folder, with modes, times and
    // links. Without overwrite, a file that exists is kept, reported as skipped (Exists) and counted as
    // restored. Entries that would land outside the folder or go through a link are skipped (Unsafe), as
    // are links pointing outside. Returns false when the archive or the folder cannot be opened, or on
    // cancel; files written until then stay.
    bool extract();

    // True when the archive opens and its directory matches its entries; error, when given, tells why not.
    static bool canOpen(const QString& archive, QString* error = nullptr);

    // Files stored by the last add(), or written or kept by the last extract().
    int successCnt() const { return m_successCnt; }
    // Skip events raised since the component was made.
    int skippedCount() const { return m_skippedCount; }
    // Why the last operation failed; empty when it did not.
    QString lastError() const { return m_lastError; }

    // Memory for file data in flight between the workers and the archive (default 96 MiB, less for archives
    // of many thousand files); files that do not fit go through a stream. For tests and the benchmark.
    void setMemoryBudget(qint64 bytes);
    // Worker threads; 0 (the default) for one per processor. For tests and the benchmark.
    void setWorkerCount(int count);

private:
    template <class Operation> bool perform();

    ZipSettings m_settings;
    std::atomic<bool> m_cancel{false};
    int m_successCnt = 0;
    int m_skippedCount = 0;
    QString m_lastError;
};
