#include "FolderRestore.h"

#include "Reporting.h"
#include "RestoreSave.h"
#include "SaveLayout.h"
#include "platform/Trash.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Pump.h"
#include "zip/ZipMaster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

using MainMsg::Format;

namespace {

void restoreFolderError(const QString& folder, const QString& archive)
{
    SetWorkFailed(true);
    AddLog(Format(MainMsg::sCannotCreateRestoreFolder, {folder, archive}));
}

// Lets the window breathe when the clock's second changes.
void breatheEverySecond(std::time_t& lastSecond)
{
    const std::time_t now = std::time(nullptr);
    if (now != lastSecond) {
        lastSecond = now;
        Utils::ProcessMessages();
    }
}

QString withoutTrailingDelimiter(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool removeTree(const QString& folderPath, std::time_t& lastSecond);

// Removes one entry of a folder being emptied; a sub-folder is announced and emptied in turn.
void deleteEntry(const QString& folder, const QByteArray& name, std::time_t& lastSecond)
{
    const QByteArray path = QFile::encodeName(folder) + name;
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        const QString sub = folder + QFile::decodeName(name);
        StatusAndLog(Format(MainMsg::sDeleting, {sub}));
        removeTree(sub, lastSecond);
    } else {
        unlink(path.constData()); // files and links alike: a link is never followed
    }
}

// Empties a folder for good and removes it.
bool removeTree(const QString& folderPath, std::time_t& lastSecond)
{
    const QString folder = IncludeTrailingDelimiter(folderPath);
    const QByteArray native = QFile::encodeName(folder);

    // A folder without write permission could not be emptied: give it back to its owner first.
    struct stat st;
    if (lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        chmod(native.constData(), (st.st_mode & 07777) | S_IRWXU);

    DIR* dir = opendir(native.constData());
    if (!dir)
        return false;
    // Names are gathered first: deleting while reading a folder may make readdir skip entries.
    QList<QByteArray> names;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    closedir(dir);
    for (const QByteArray& name : names) {
        deleteEntry(folder, name, lastSecond);
        breatheEverySecond(lastSecond);
    }
    return rmdir(QFile::encodeName(folderPath).constData()) == 0;
}

} // namespace

bool SendToRecycleBin(const QString& path)
{
    // A file the trash cannot take stays where it is, and the user hears why, as from the desktop.
    QString reason;
    if (Platform::moveToTrash(path, &reason))
        return true;
    Utils::ShowErrorBox(Format(MainMsg::sCannotTrash, {path, reason}));
    return false;
}

bool DeleteDirTree(const QString& folder)
{
    StatusAndLog(Format(MainMsg::sDeleting, {folder}));
    if (UseRecycleBin())
        return SendToRecycleBin(withoutTrailingDelimiter(folder));
    std::time_t lastSecond = std::time(nullptr);
    return removeTree(withoutTrailingDelimiter(folder), lastSecond);
}

void LogFileNotOverwritten(const QString& name)
{
    AddLogRaw(Format(MainMsg::sCannotOverwriteFile, {name}));
}

void RestoreDir(const QString& archive, const QString& folderText, ZipMaster& zip)
{
    if (folderText.isEmpty())
        return;
    const QString folder = IncludeTrailingDelimiter(folderText);

    // An archive that cannot be read must not cost the user the folder they have.
    if (!ZipMaster::canOpen(archive)) {
        SetWorkFailed(true);
        AddLog(Format(MainMsg::sUnzipError, {archive}));
        return;
    }

    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            restoreFolderError(folder, archive);
            return;
        }
        StatusAndLog(MainMsg::sCreateDestFolder.toString());
    } else if (CurrentRestoreOptions().cleanDirBeforeRestore) {
        if (!DeleteDirTree(folder) || !QDir().mkdir(folder)) {
            restoreFolderError(folder, archive);
            return;
        }
        StatusAndLog(MainMsg::sCreateDestFolder.toString());
    }

    zip.setCancel(false);
    zip.setZipFileName(archive);
    zip.setExtrBaseDir(folder);
    StatusAndLog(Format(MainMsg::sRestoreFolder, {folder}));

    // Files the extraction could not write are missing from the restore: each is named in the log.
    // Files kept because they exist are no failure; the owner's handler hears of every skip.
    const ZipMaster::SkippedHandler ownerHandler = zip.onSkipped;
    bool filesMissing = false;
    zip.onSkipped = [&](const QString& name, SkipReason reason) {
        if (reason != SkipReason::Exists) {
            filesMissing = true;
            AddLogRaw(Format(MainMsg::sFileNotRestored, {name, skipReasonText(reason)}));
        }
        if (ownerHandler)
            ownerHandler(name, reason);
    };
    zip.extract();
    zip.onSkipped = ownerHandler;

    if (CancelRequested())
        return;
    if (zip.successCnt() <= 0) {
        SetWorkFailed(true);
        AddLog(Format(MainMsg::sUnzipError, {archive}));
    } else if (filesMissing) {
        SetWorkFailed(true);
    }
}

} // namespace MainFunctions
