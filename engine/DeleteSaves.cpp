#include "DeleteSaves.h"

#include "FolderRestore.h"
#include "Reporting.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

namespace MainFunctions {

namespace {

QString baseNameOf(const QString& iniFile)
{
    const qsizetype dot = iniFile.lastIndexOf(u'.');
    return dot < 0 ? iniFile : iniFile.left(dot);
}

// The names of the folder's entries that begin with prefix, in any letter case; false when the folder
// cannot be listed. Names are read as they stand, without a look at each entry.
bool entriesBeginningWith(const QString& folder, const QString& prefix, QStringList* names)
{
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    // With a plain ASCII prefix the bytes are compared as they stand, and only matching names decoded.
    const QByteArray bytes = QFile::encodeName(prefix);
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    while (const dirent* entry = readdir(dir)) {
        if (ascii && qstrnicmp(entry->d_name, bytes.constData(), bytes.size()) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(prefix, Qt::CaseInsensitive) && name != QLatin1String(".") && name != QLatin1String(".."))
            *names << name;
    }
    closedir(dir);
    return true;
}

// Base names of the other saves whose base name begins with this save's: their files begin with it
// too, and must not go with this save.
QStringList longerBaseNames(const QString& folder, const QStringList& matches, const QString& baseName)
{
    QStringList longer;
    for (const QString& entry : matches) {
        if (!entry.endsWith(kDescriptorExt, Qt::CaseInsensitive))
            continue;
        const QString other = baseNameOf(entry);
        if (other.size() > baseName.size() && ReadSaveDescriptor(folder + entry, nullptr))
            longer << other;
    }
    return longer;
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
    const QString baseName = baseNameOf(row->iniFile);
    StatusProc(baseName);

    QStringList matches;
    if (!entriesBeginningWith(folder, baseName, &matches))
        return false;
    const QStringList keep = longerBaseNames(folder, matches, baseName);

    bool result = false;
    for (const QString& entry : matches) {
        if (std::any_of(keep.begin(), keep.end(),
                        [&](const QString& other) { return entry.startsWith(other, Qt::CaseInsensitive); }))
            continue;
        const QString path = folder + entry;
        if (UseRecycleBin())
            SendToRecycleBin(path);
        else
            unlink(QFile::encodeName(path).constData()); // a file, or a link as a link; a folder stays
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
