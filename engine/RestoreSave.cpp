#include "RestoreSave.h"

#include "FileOps.h"
#include "FolderRestore.h"
#include "MakeSave.h"
#include "RegistryAccess.h"
#include "Reporting.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "platform/RegistryFile.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

namespace MainFunctions {

using MainMsg::Format;

namespace {

RestoreOptions g_options;

void keyRestoreFailed(const QString& keyPath, const QString& reason)
{
    SetWorkFailed(true);
    AddLog(withReason(Format(MainMsg::sRestoreKeyError, {keyPath}), reason));
}

// Entries whose name could lead out of the save's folder are refused, and so is the run's progress for them.
void refuseItem(const QString& entryName)
{
    SetWorkFailed(true);
    AddLog(Format(MainMsg::sBadItemName, {entryName}));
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

    // The export is read to its end before anything changes: a damaged one must not cost the key, and one that
    // names keys elsewhere in the registry is no export of this key.
    const QString reason = Platform::checkRegistryFile(FileStem + kExportExt, KeyPath);
    if (!reason.isEmpty()) {
        keyRestoreFailed(KeyPath, reason);
        return;
    }

    // A copy of the key as it is, put back when the restore's import fails.
    std::unique_ptr<QTemporaryDir> copyDir;
    QString copyStem;
    bool deleted = false;
    const auto putBack = [&] {
        if (deleted && ImportKey(copyStem) == 0)
            AddLog(Format(MainMsg::sKeyPutBack, {KeyPath}));
    };
    if (g_options.cleanKeyBeforeRestore) {
        if (RegKeyExists(KeyPath, false)) {
            // Without a temporary folder of our own there is nowhere safe to keep the copy.
            const QString tempDir = Utils::GetTempDir();
            if (tempDir.isEmpty()) {
                keyRestoreFailed(KeyPath,
                                 withReason(MainMsg::sCannotKeepKeyCopy.toString(), Utils::PrivateTempDirProblem()));
                return;
            }
            copyDir = std::make_unique<QTemporaryDir>(tempDir + QStringLiteral("kalpenor-XXXXXX"));
            copyStem = copyDir->filePath(QStringLiteral("copie"));
            QString why;
            if (!copyDir->isValid() || ExportKey(KeyPath, copyStem + kExportExt, &why) != 0) {
                keyRestoreFailed(KeyPath, withReason(MainMsg::sCannotKeepKeyCopy.toString(), why));
                return;
            }
        }
        const QString text = Format(MainMsg::sDeletingKey, {KeyPath});
        AddLog(text);
        StatusProc(text);
        DeleteKey(KeyPath);
        deleted = copyDir != nullptr;
    }
    if (!g_options.eraseKeyOnRestore && RegKeyExists(KeyPath, false))
        return;
    // Stopped after the key was emptied: the user keeps the key they had.
    if (CancelRequested()) {
        putBack();
        return;
    }

    const QString text = Format(MainMsg::sRestoreKey, {KeyPath});
    AddLog(text);
    StatusProc(text);
    QString why;
    if (ImportKey(FileStem, &why) != 0) {
        keyRestoreFailed(KeyPath, why);
        putBack();
    }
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
    const QByteArray nativeDescriptor = NativeName::toNative(folder) + row->nativeFileName();
    AddLogRaw(QStringLiteral("-"));

    QByteArray descriptorBytes;
    struct stat st;
    if (::stat(nativeDescriptor.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString text = Format(MainMsg::sFileNotFound, {NativeName::display(descriptorPath)});
        AddLog(text);
        Utils::ShowErrorBox(text);
        return false;
    }

    ShowLog();
    AddLog(MainMsg::sRestoreStart.toString());
    AddLog(MainMsg::sLoadSaveInfo.toString());
    StatusProc(MainMsg::sLoadSaveInfo.toString());

    IniFile descriptor;
    if (ReadDescriptorBytes(nativeDescriptor, &descriptorBytes))
        descriptor.parse(descriptorBytes);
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
            if (IsItemName(dirs[i].first))
                RestoreDir(folder + dirs[i].first + kArchiveExt, dirs[i].second, Zip);
            else
                refuseItem(dirs[i].first);
            TotalProgressProc(i + 1, 0);
        }
    }

    if (!keys.isEmpty()) {
        ProgressProc(0, 1);
        for (int j = 0; j < keys.size() && !CancelRequested(); ++j) {
            if (IsItemName(keys[j].first))
                RestoreKey(folder + keys[j].first, keys[j].second);
            else
                refuseItem(keys[j].first);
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
