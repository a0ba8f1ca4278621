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
#include <sys/stat.h>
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

// The base names of the other saves whose base name begins with this save's (their descriptors are among
// matches): their files begin with it too, and must not go with this save. Told by name alone, so that a
// descriptor that cannot be read still keeps its save's files.
QList<QByteArray> longerBaseNames(const QList<QByteArray>& matches, const QByteArray& baseName)
{
    QList<QByteArray> longer;
    for (const QByteArray& entry : matches) {
        if (!entry.toLower().endsWith(".ini"))
            continue;
        const QByteArray other = baseNameOf(entry);
        if (other.size() > baseName.size())
            longer << other;
    }
    return longer;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The six characters mkstemp and libzip add after a dot to the name of the file they will rename into place.
bool isTemporarySuffix(const QByteArray& suffix)
{
    if (suffix.size() != 7 || suffix.at(0) != '.')
        return false;
    return std::all_of(suffix.begin() + 1, suffix.end(),
                       [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// True when the name is one the save writes: its descriptor, an archive or export of its naming (the base
// name, digits, ".zip" or ".reg"), listed or left by a failed item, or the temporary file of any of them,
// unless it is of the naming of a longer save too.
bool isSaveFileName(const QByteArray& name, const QByteArray& descriptorName, const QByteArray& baseName,
                    const QList<QByteArray>& longer)
{
    if (name == descriptorName)
        return true;
    const QByteArray rest = name.mid(baseName.size());
    if (rest.left(4).toLower() == ".ini" && isTemporarySuffix(rest.mid(4)))
        return true;
    qsizetype digits = 0;
    while (digits < rest.size() && isDigit(rest.at(digits)))
        ++digits;
    if (digits == 0)
        return false;
    const QByteArray ext = rest.mid(digits, 4).toLower();
    if (ext != ".zip" && ext != ".reg")
        return false;
    const QByteArray tail = rest.mid(digits + 4);
    if (!tail.isEmpty() && !isTemporarySuffix(tail))
        return false;
    return std::none_of(longer.begin(), longer.end(), [&](const QByteArray& other) {
        return name.startsWith(other) && name.size() > other.size() && isDigit(name.at(other.size()));
    });
}

// A path for the log: a name with a line break must not pass for two lines.
QString shownPath(const QByteArray& path)
{
    QString text = NativeName::display(NativeName::fromNative(path));
    text.replace(u'\n', QChar::ReplacementCharacter).replace(u'\r', QChar::ReplacementCharacter);
    return text;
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
    const QByteArray descriptorName = row->nativeFileName();
    const QList<QByteArray> longer = longerBaseNames(matches, baseName);

    bool result = false;
    for (const QByteArray& entry : matches) {
        const QByteArray path = nativeFolder + entry;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue; // gone meanwhile
        // Only files the save wrote go: a user's file or folder that begins with the name stays, and is named.
        if (!isSaveFileName(entry, descriptorName, baseName, longer) || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
            AddLog(Format(MainMsg::sLeftNotOfSave, {shownPath(path)}));
            continue;
        }
        if (UseRecycleBin()) {
            if (!SendToRecycleBin(NativeName::fromNative(path)))
                SetWorkFailed(true);
        } else if (unlink(path.constData()) != 0 && errno != ENOENT) {
            // A link goes as a link.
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
