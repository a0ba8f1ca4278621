#pragma once

#include "zip/SkipReason.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class ZipMaster;

namespace MainFunctions {

// Puts one folder archive back into its folder: creates the folder, or empties it first when the restore
// options ask for it, then extracts the archive into it. An archive that does not open leaves the
// folder as it is. A failure sets WorkFailed and writes an error line.
void RestoreDir(const QString& archive, const QString& folder, ZipMaster& zip);

// What emptying folder before restoring archive into it leaves: the first name on the way to the save being
// restored and the one on the way to the restores' safety copies, when they lie inside. holdsSave: the folder is
// the save's own, which is never emptied.
QList<QByteArray> KeptWhenEmptied(const QString& archive, const QString& folder, bool* holdsSave);

// While it lives, each file an extraction by zip could not write is named in the log (a file kept because it
// exists is no failure); the handler zip had still hears of every skip, and has zip back at the end.
class SkippedFilesLog
{
public:
    explicit SkippedFilesLog(ZipMaster& zip);
    ~SkippedFilesLog();
    SkippedFilesLog(const SkippedFilesLog&) = delete;
    SkippedFilesLog& operator=(const SkippedFilesLog&) = delete;

    // Some file of the archive is missing from the restore.
    bool filesMissing() const { return m_missing; }

private:
    ZipMaster& m_zip;
    std::function<void(const QString&, SkipReason)> m_owner;
    bool m_missing = false;
};

// Removes a folder with all it holds, into the trash or for good as UseRecycleBin says; links are removed
// as links, never followed. True when the folder is gone from its place.
bool DeleteDirTree(const QString& folder);

// Moves a file or folder into the trash; true when it went there.
bool SendToRecycleBin(const QString& path);

// The log line for a file that an extraction left as it was.
void LogFileNotOverwritten(const QString& name);

} // namespace MainFunctions
