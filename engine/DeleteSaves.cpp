#include "DeleteSaves.h"

#include "FileOps.h"
#include "FolderRestore.h"
#include "Reporting.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace MainFunctions {

using MainMsg::Format;

namespace {

// Names are bytes here: a file system that tells letter cases apart holds "projet" and "Projet" as two
// saves, and a name that is not UTF-8 is matched as it stands.
QByteArray baseNameOf(const QByteArray& iniFile)
{
    const qsizetype dot = iniFile.lastIndexOf('.');
    return dot < 0 ? iniFile : iniFile.left(dot);
}

// The names of the folder's entries that begin with prefix; false when the folder cannot be listed. Names
// are read as they stand, without a look at each entry.
bool entriesBeginningWith(const QByteArray& folder, const QByteArray& prefix, QList<QByteArray>* names)
{
    DIR* dir = opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix) && name != "." && name != "..")
            *names << name;
    }
    closedir(dir);
    return true;
}

// Base names of the other saves whose base name begins with this save's: their files begin with it
// too, and must not go with this save.
QList<QByteArray> longerBaseNames(const QByteArray& folder, const QList<QByteArray>& matches,
                                  const QByteArray& baseName)
{
    QList<QByteArray> longer;
    for (const QByteArray& entry : matches) {
        if (!entry.toLower().endsWith(".ini"))
            continue;
        const QByteArray other = baseNameOf(entry);
        QByteArray bytes;
        if (other.size() > baseName.size() && ReadDescriptorBytes(folder + entry, &bytes))
            longer << other;
    }
    return longer;
}

void deleteFailed(const QString& path, const QString& reason)
{
    SetWorkFailed(true);
    AddLog(withReason(Format(MainMsg::sCannotDeleteFile, {path}), reason));
}

} // namespace

bool DeleteSelectedSaves(SaveList& list, const QString& FolderText, bool confirm)
{
    const SaveListRow* row = list.selectedRow();
    if (!row)
        return false;
    if (confirm && !Utils::AskYesNo(MainMsg::Format(MainMsg::sAskDeleteSave, {row->name, row->date, row->time})))
        return false;

    const QString folder = IncludeTrailingDelimiter(FolderText);
    const QByteArray nativeFolder = NativeName::toNative(folder);
    const QByteArray baseName = baseNameOf(row->nativeFileName());
    // An empty base name would begin every name of the folder.
    if (baseName.isEmpty())
        return false;
    StatusProc(QFile::decodeName(baseName));

    QList<QByteArray> matches;
    if (!entriesBeginningWith(nativeFolder, baseName, &matches))
        return false;
    const QList<QByteArray> keep = longerBaseNames(nativeFolder, matches, baseName);

    bool result = false;
    for (const QByteArray& entry : matches) {
        if (std::any_of(keep.begin(), keep.end(), [&](const QByteArray& other) { return entry.startsWith(other); }))
            continue;
        const QByteArray path = nativeFolder + entry;
        if (UseRecycleBin()) {
            if (!SendToRecycleBin(NativeName::fromNative(path)))
                SetWorkFailed(true);
        } else if (unlink(path.constData()) != 0 && errno != ENOENT && errno != EISDIR) {
            // A file, or a link as a link; a folder stays, as it is no file of the save.
            deleteFailed(QFile::decodeName(path), Utils::ErrorReason(errno));
        }
        result = true;
    }
    return result;
}

bool DeleteAllSaves(SaveList& list, const QString& FolderText)
{
    if (list.isEmpty())
        return false;
    if (!Utils::AskYesNo(MainMsg::sAskDeleteAllSaves.toString()))
        return false;
    TotalProgressProc(0, list.count() - 1);
    for (int i = 0; i < list.count(); ++i) {
        list.select(i);
        DeleteSelectedSaves(list, FolderText, false);
        TotalProgressProc(i, 0);
    }
    return true;
}

} // namespace MainFunctions
