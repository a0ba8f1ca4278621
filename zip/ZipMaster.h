#pragma once

#include "zip/SkipReason.h"
#include "zip/ZipSettings.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The zip component: archives a folder into a ZIP file, on the calling thread, with worker threads for
// the deflate work. Long operations report progress, let window events through (Utils::ProcessMessages)
// and stop when the cancel flag is set. Failures are reported, never thrown.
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

    // Files stored by the last add().
    int successCnt() const { return m_successCnt; }
    // Skip events raised since the component was made.
    int skippedCount() const { return m_skippedCount; }
    // Why the last operation failed; empty when it did not.
    QString lastError() const { return m_lastError; }

    // Memory for file data in flight between the workers and the archive (default 64 MiB); files that
    // do not fit go through a stream. For tests and the benchmark.
    void setMemoryBudget(qint64 bytes);
    // Worker threads; 0 (the default) for one per processor. For tests and the benchmark.
    void setWorkerCount(int count);

private:
    ZipSettings m_settings;
    std::atomic<bool> m_cancel{false};
    int m_successCnt = 0;
    int m_skippedCount = 0;
    QString m_lastError;
};
