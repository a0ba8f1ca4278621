#include "FolderRestore.h"

#include "FileOps.h"
#include "FolderAside.h"
#include "MountPoints.h"
#include "Reporting.h"
#include "RestoreSave.h"
#include "SaveLayout.h"
#include "UndoRestore.h"
#include "platform/Trash.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"
#include "util/Pump.h"
#include "zip/EntryName.h"
#include "zip/ZipMaster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace MainFunctions {

using MainMsg::Format;

namespace {

void restoreFolderError(const QString& folder, const QString& archive, const QString& reason)
{
    SetWorkFailed(true);
    AddLog(withReason(
        Format(MainMsg::sCannotCreateRestoreFolder, {NativeName::display(folder), NativeName::display(archive)}),
        reason));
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
    const QByteArray path = NativeName::toNative(folder) + name;
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        const QString sub = folder + NativeName::fromNative(name);
        StatusAndLog(Format(MainMsg::sDeleting, {NativeName::display(sub)}));
        removeTree(sub, lastSecond);
    } else {
        unlink(path.constData()); // files and links alike: a link is never followed
    }
}

// Empties a folder for good and removes it.
bool removeTree(const QString& folderPath, std::time_t& lastSecond)
{
    const QString folder = IncludeTrailingDelimiter(folderPath);
    const QByteArray native = NativeName::toNative(folder);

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
    return rmdir(NativeName::toNative(folderPath).constData()) == 0;
}

} // namespace

QList<QByteArray> KeptWhenEmptied(const QString& archive, const QString& folder, bool* holdsSave)
{
    const QString target = NativeName::canonicalPath(folder);
    const QString targetFolder = target.endsWith(u'/') ? target : target + u'/';
    QList<QByteArray> kept;
    const auto keepWayTo = [&](const QString& inside) {
        if (!inside.isEmpty() && inside.startsWith(targetFolder))
            kept << NativeName::toNative(
                inside.mid(targetFolder.size()).section(u'/', 0, 0, QString::SectionSkipEmpty));
    };
    const QString saveFolder = NativeName::canonicalPath(NativeName::folderOf(archive));
    *holdsSave = saveFolder == target;
    keepWayTo(saveFolder);
    keepWayTo(NativeName::canonicalPath(UndoFolder()));
    return kept;
}

bool SendToRecycleBin(const QString& path)
{
    // A file the trash cannot take stays where it is, and the user hears why, as from the desktop.
    QString reason;
    if (Platform::moveToTrash(path, &reason))
        return true;
    Utils::ShowErrorBox(Format(MainMsg::sCannotTrash, {NativeName::display(path), reason}));
    return false;
}

SkippedFilesLog::SkippedFilesLog(ZipMaster& zip)
    : m_zip(zip)
    , m_owner(zip.onSkipped)
{
    zip.onSkipped = [this](const QString& name, SkipReason reason) {
        if (reason != SkipReason::Exists) {
            m_missing = true;
            // The system's own reason when it gave one: "disque plein" says more than "écriture impossible".
            const QString why = m_zip.skipReason();
            AddLogRaw(Format(MainMsg::sFileNotRestored, {name, why.isEmpty() ? skipReasonText(reason) : why}));
        }
        if (m_owner)
            m_owner(name, reason);
    };
}

SkippedFilesLog::~SkippedFilesLog()
{
    m_zip.onSkipped = m_owner;
}

bool DeleteDirTree(const QString& folder)
{
    StatusAndLog(Format(MainMsg::sDeleting, {NativeName::display(folder)}));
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

    // A descriptor names folders by their full path; a relative one would land wherever the program runs.
    if (!folder.startsWith(u'/')) {
        restoreFolderError(folder, archive, MainMsg::sRelativeFolder.toString());
        return;
    }
    // An archive that cannot be read must not cost the user the folder they have.
    QString reason;
    if (!ZipMaster::canOpen(archive, &reason)) {
        SetWorkFailed(true);
        AddLog(withReason(Format(MainMsg::sUnzipError, {NativeName::display(archive)}), reason));
        return;
    }

    FolderAside aside;
    bool setAside = false;
    // The folder is the descriptor's text: a name that is not UTF-8 keeps its bytes (NativeName).
    const QString shown = NativeName::display(folder);
    // What is mounted below the folder is another file system: neither emptied nor written, as the undo could
    // not take it back.
    const QByteArray nativeFolder = NativeName::toNative(folder);
    const QList<QByteArray> mounts = NativeName::isDir(folder) ? MountPointsBelow(nativeFolder) : QList<QByteArray>();
    for (const QByteArray& mount : mounts)
        AddLog(Format(MainMsg::sMountPointKept, {NativeName::display(NativeName::fromNative(mount))}));
    if (!NativeName::isDir(folder)) {
        if (!makePath(folder, &reason)) {
            restoreFolderError(folder, archive, reason);
            return;
        }
        StatusAndLog(MainMsg::sCreateDestFolder.toString());
    } else if (CurrentRestoreOptions().cleanDirBeforeRestore) {
        // The folder that holds the save being restored is never emptied, nor the way to it.
        bool holdsSave = false;
        const QList<QByteArray> keep = KeptWhenEmptied(archive, folder, &holdsSave);
        if (holdsSave || !keep.isEmpty())
            AddLog(Format(MainMsg::sHoldsTheSave, {shown}));
        if (!holdsSave) {
            // The old contents stay recoverable until the archive is in place.
            StatusAndLog(Format(MainMsg::sDeleting, {shown}));
            if (!aside.setAside(folder, keep + WaysToMountPoints(nativeFolder, mounts), &reason)) {
                restoreFolderError(folder, archive, reason);
                return;
            }
            setAside = true;
            StatusAndLog(MainMsg::sCreateDestFolder.toString());
        }
    }

    zip.setCancel(false);
    zip.setZipFileName(archive);
    zip.setExtrBaseDir(folder);
    const auto noFilter = qScopeGuard([&] { zip.setExtrFilter({}); });
    if (!mounts.isEmpty()) {
        std::vector<std::string> below;
        for (const QByteArray& mount : mounts)
            below.push_back(mount.mid(nativeFolder.size()).toStdString());
        zip.setExtrFilter([below](std::string_view name) {
            std::vector<std::string_view> parts;
            bool folderName = false;
            if (!EntryName::split(name, parts, folderName) || parts.empty())
                return true; // refused or the folder's own entry, as without a mount point
            const std::string path = EntryName::join(parts, parts.size());
            return std::none_of(below.begin(), below.end(), [&](const std::string& mount) {
                return path == mount || (path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 &&
                                         path[mount.size()] == '/');
            });
        });
    }
    StatusAndLog(Format(MainMsg::sRestoreFolder, {shown}));

    // Files the extraction could not write are missing from the restore: each is named in the log.
    bool filesMissing = false;
    bool extracted = false;
    {
        const SkippedFilesLog skipped(zip);
        extracted = zip.extract();
        filesMissing = skipped.filesMissing();
    }

    const bool cancelled = CancelRequested();
    const bool complete = !cancelled && extracted && zip.successCnt() > 0 && !filesMissing;
    if (!cancelled && zip.successCnt() <= 0) {
        SetWorkFailed(true);
        AddLog(withReason(Format(MainMsg::sUnzipError, {NativeName::display(archive)}),
                          extracted ? QString() : zip.failureReason()));
    } else if (!cancelled && (filesMissing || !extracted)) {
        SetWorkFailed(true);
    }
    if (!setAside)
        return;
    if (complete) {
        if (!aside.discard(UseRecycleBin(), &reason)) {
            SetWorkFailed(true);
            AddLog(withReason(Format(MainMsg::sOldContentsKept, {NativeName::display(aside.asidePath())}), reason));
        }
        return;
    }
    // Half a restore over an emptied folder would leave the user with less than they had.
    if (aside.putBack(&reason)) {
        AddLog(Format(MainMsg::sOldContentsBack, {shown}));
    } else {
        SetWorkFailed(true);
        AddLog(withReason(Format(MainMsg::sOldContentsKept, {NativeName::display(aside.asidePath())}), reason));
    }
}

} // namespace MainFunctions
