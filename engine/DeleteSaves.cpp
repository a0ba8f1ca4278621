#include "DeleteSaves.h"

#include "FolderRestore.h"
#include "Reporting.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace MainFunctions {

namespace {

QString baseNameOf(const QString& iniFile)
{
    const qsizetype dot = iniFile.lastIndexOf(u'.');
    return dot < 0 ? iniFile : iniFile.left(dot);
}

// Base names, upper-cased, of the other saves in the folder that begin with this save's base name:
// their files begin with it too, and must not go with this save.
QStringList longerBaseNames(const QString& folder, const QStringList& entries, const QString& upperBase)
{
    QStringList longer;
    for (const QString& entry : entries) {
        if (!entry.endsWith(kDescriptorExt, Qt::CaseInsensitive))
            continue;
        const QString upper = baseNameOf(entry).toUpper();
        if (upper.size() > upperBase.size() && upper.startsWith(upperBase) &&
            ReadSaveDescriptor(folder + entry, nullptr))
            longer << upper;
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

    QDir dir(folder);
    if (!dir.exists())
        return false;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QString upperBase = baseName.toUpper();
    const QStringList keep = longerBaseNames(folder, entries, upperBase);

    bool result = false;
    for (const QString& entry : entries) {
        const QString upper = entry.toUpper();
        if (!upper.startsWith(upperBase))
            continue;
        if (std::any_of(keep.begin(), keep.end(), [&](const QString& other) { return upper.startsWith(other); }))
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
