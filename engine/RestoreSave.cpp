#include "RestoreSave.h"

#include "FolderRestore.h"
#include "MakeSave.h"
#include "RegistryAccess.h"
#include "Reporting.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "zip/ZipMaster.h"

#include <QFile>
#include <QFileInfo>

namespace MainFunctions {

using MainMsg::Format;

namespace {

RestoreOptions g_options;

bool readableFile(const QString& path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

void keyRestoreFailed(const QString& keyPath)
{
    SetWorkFailed(true);
    AddLog(Format(MainMsg::sRestoreKeyError, {keyPath}));
}

} // namespace

void SetRestoreOptions(bool CleanDirBeforeRestore, bool EraseFileOnRestore, bool CleanKeyBeforeRestore,
                       bool EraseKeyOnRestore)
{
    g_options = {CleanDirBeforeRestore, EraseFileOnRestore, CleanKeyBeforeRestore, EraseKeyOnRestore};
}

RestoreOptions CurrentRestoreOptions()
{
    return g_options;
}

void RestoreKey(const QString& FileStem, const QString& KeyPath)
{
    if (KeyPath.isEmpty())
        return;
    QString subPath = KeyPath;
    if (SplitRootKey(subPath) == Platform::RootKey::None)
        return;

    // A key is emptied only when its export can be read back: a missing export must not cost the key.
    const bool exportReadable = readableFile(FileStem + kExportExt);
    if (g_options.cleanKeyBeforeRestore) {
        if (!exportReadable) {
            keyRestoreFailed(KeyPath);
            return;
        }
        const QString text = Format(MainMsg::sDeletingKey, {KeyPath});
        AddLog(text);
        StatusProc(text);
        DeleteKey(KeyPath);
    }
    if (!g_options.eraseKeyOnRestore && RegKeyExists(KeyPath, false))
        return;
    if (CancelRequested())
        return;
    if (!exportReadable) {
        keyRestoreFailed(KeyPath);
        return;
    }

    const QString text = Format(MainMsg::sRestoreKey, {KeyPath});
    AddLog(text);
    StatusProc(text);
    if (ImportKey(FileStem) != 0)
        keyRestoreFailed(KeyPath);
}

bool RestoreSave(const SaveList& list, const QString& FolderText, ZipMaster& Zip)
{
    const SaveListRow* row = list.selectedRow();
    if (!row || !CallbacksRegistered())
        return false;

    const QDateTime startTime = Now();
    ClearRunFlags();
    const QString folder = IncludeTrailingDelimiter(FolderText);
    const QString descriptorPath = folder + row->iniFile;
    AddLogRaw(QStringLiteral("-"));

    if (!QFileInfo(descriptorPath).isFile()) {
        const QString text = Format(MainMsg::sFileNotFound, {descriptorPath});
        AddLog(text);
        Utils::ShowErrorBox(text);
        return false;
    }

    ShowLog();
    AddLog(MainMsg::sRestoreStart.toString());
    AddLog(MainMsg::sLoadSaveInfo.toString());
    StatusProc(MainMsg::sLoadSaveInfo.toString());

    IniFile descriptor(descriptorPath);
    descriptor.load();
    const QList<IniFile::Entry> dirs = descriptor.sectionValues(kSectionDirs);
    if (CancelRequested())
        return false;
    const QList<IniFile::Entry> keys = descriptor.sectionValues(kSectionKeys);
    if (CancelRequested())
        return false;
    if (dirs.isEmpty() && keys.isEmpty())
        return false;

    const int dirCount = dirs.size();
    TotalProgressProc(0, dirCount + keys.size());

    if (!dirs.isEmpty()) {
        StatusAndLog(MainMsg::sLoadUnzipModule.toString());
        Zip.setExtrOverwrite(g_options.eraseFileOnRestore);
        for (int i = 0; i < dirCount && !CancelRequested(); ++i) {
            RestoreDir(folder + dirs[i].first + kArchiveExt, dirs[i].second, Zip);
            TotalProgressProc(i + 1, 0);
        }
    }

    if (!keys.isEmpty()) {
        ProgressProc(0, 1);
        for (int j = 0; j < keys.size() && !CancelRequested(); ++j) {
            RestoreKey(folder + keys[j].first, keys[j].second);
            ProgressProc(1, 0);
            TotalProgressProc(dirCount + j + 1, 0);
        }
    }

    if (CancelRequested())
        return false;
    const QString done = Format(MainMsg::sRestoreDone, {FormatElapsed(startTime)});
    if (!WorkFailed()) {
        AddLog(done);
        Utils::ShowInformationBox(done);
    } else {
        ShowLog();
        const QString text = done + QStringLiteral("\r\n") + MainMsg::sRestoreErrors.toString();
        AddLog(text);
        Utils::ShowInformationBox(text);
    }
    return true;
}

} // namespace MainFunctions
