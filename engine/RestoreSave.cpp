#include "RestoreSave.h"
#include "RestorePlan.h"

#include "FileOps.h"
#include "FolderAside.h"
#include "FolderRestore.h"
#include "MakeSave.h"
#include "RegistryAccess.h"
#include "Reporting.h"
#include "RestoreLock.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "UndoRestore.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryLocation.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

namespace MainFunctions {

using MainMsg::Format;

namespace {

RestoreOptions g_options;

struct RestoreRegistry
{
    QString folder;
    bool askWhenGone = true;
};
RestoreRegistry g_registry;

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

// The run cannot start: the line in the log and in a box.
void refuseRun(const QString& text)
{
    SetWorkFailed(true);
    AddLog(text);
    Utils::ShowErrorBox(text);
}

// Where the keys of a save that records registry (empty: Kalpenor's own store) go back; false, after saying why,
// when they have nowhere to go.
bool chooseRegistry(const QString& recorded, QString* target)
{
    using Utils::MsgButton;
    const QString own = Platform::ownRegistryFolder();
    if (!g_registry.folder.isEmpty()) {
        if (g_registry.folder != own && !Platform::holdsRegistry(g_registry.folder)) {
            refuseRun(Format(MainMsg::sRestoreRegistryMissing, {NativeName::display(g_registry.folder)}));
            return false;
        }
        *target = g_registry.folder;
    } else if (recorded.isEmpty()) {
        *target = own;
    } else if (recorded.startsWith(u'/') && Platform::holdsRegistry(recorded)) {
        // Only a full path is taken: a relative one would name whatever lies below the working folder.
        *target = recorded;
    } else if (!g_registry.askWhenGone) {
        refuseRun(Format(MainMsg::sRecordedRegistryGoneRefused, {NativeName::display(recorded)}));
        return false;
    } else {
        const QString current = Platform::registryFolder();
        const QString text =
            Format(MainMsg::sRecordedRegistryGone, {NativeName::display(recorded), NativeName::display(current)});
        const MsgButton answer =
            Utils::prompter().show({MainMsg::sCaptionWarning.toString(), text, Utils::MsgIcon::Warning,
                                    MsgButton::Yes | MsgButton::Cancel, MsgButton::Yes});
        const bool yes = answer == MsgButton::Yes && !CancelRequested();
        AddLog(Format(MainMsg::sWineServerAnswer,
                      {text, (yes ? MainMsg::sAnswerYes : MainMsg::sAnswerCancel).toString()}));
        if (!yes)
            return false;
        *target = current;
    }
    // Whatever is written under a running Wine server is lost when it ends.
    const MsgButton answer =
        AskWhileWineRuns(*target, Format(MainMsg::sWineServerRunningRestore, {NativeName::display(*target)}),
                         MsgButton::Retry | MsgButton::Cancel, MsgButton::Retry);
    if (answer != MsgButton::None && answer != MsgButton::Retry) {
        AddLog(Format(MainMsg::sRestoreStoppedForWine, {NativeName::display(*target)}));
        return false;
    }
    return true;
}

} // namespace

QString PlannedRestoreRegistry(const QString& recorded)
{
    // chooseRegistry's choice, where a question would be asked taking the answer that goes on.
    const QString own = Platform::ownRegistryFolder();
    if (!g_registry.folder.isEmpty())
        return g_registry.folder == own || Platform::holdsRegistry(g_registry.folder) ? g_registry.folder : QString();
    if (recorded.isEmpty())
        return own;
    if (recorded.startsWith(u'/') && Platform::holdsRegistry(recorded))
        return recorded;
    return g_registry.askWhenGone ? Platform::registryFolder() : QString();
}

bool ChooseRestoreRegistry(const QString& recorded, QString* target)
{
    return chooseRegistry(recorded, target);
}

void SetRestoreRegistry(const QString& Folder, bool AskWhenGone)
{
    g_registry = {Folder, AskWhenGone};
}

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
        if (!deleted)
            return;
        if (ImportKey(copyStem) == 0) {
            AddLog(Format(MainMsg::sKeyPutBack, {KeyPath}));
            return;
        }
        // The copy is all that is left of the key: it stays, and the log says where.
        copyDir->setAutoRemove(false);
        SetWorkFailed(true);
        AddLog(Format(MainMsg::sKeyCopyKept, {KeyPath, NativeName::display(copyStem + kExportExt)}));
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
    RestoreLock lock;
    QString busy;
    if (!lock.take(&busy)) {
        refuseRun(Format(MainMsg::sRestoreNotStarted, {busy}));
        return false;
    }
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
    // Where the keys go is settled before anything changes: a restore stopped here has done nothing.
    QString registry;
    if (!keys.isEmpty() && !chooseRegistry(descriptor.readString(kSectionGeneral, kEntryRegistry), &registry))
        return false;

    // What a killed restore or undo left in the folders goes back first, so that the safety copy sees it.
    for (const IniFile::Entry& dir : dirs)
        if (IsItemName(dir.first) && dir.second.startsWith(u'/'))
            PutBackLeftovers(NativeName::toNative(dir.second), true);

    // What the restore will change is kept first: a restore that cannot keep it does not start.
    SafetyCopy safety;
    {
        QList<SafetyCopy::Folder> folders;
        for (const IniFile::Entry& dir : dirs)
            if (IsItemName(dir.first))
                folders.append({folder + dir.first + kArchiveExt, dir.second, {}});
        QStringList keyPaths;
        for (const IniFile::Entry& key : keys)
            if (IsItemName(key.first))
                keyPaths << key.second;
        QString why;
        if (!safety.write(descriptorPath, descriptor.readString(kSectionGeneral, kEntryName), folders, keyPaths,
                          registry, g_options, &why)) {
            if (!why.isEmpty())
                refuseRun(Format(MainMsg::sRestoreNotStarted, {why}));
            return false;
        }
    }
    const auto recordEnd = qScopeGuard([&] { safety.finish(); });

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

    if (!keys.isEmpty() && !CancelRequested()) {
        // The registry tool and the existence tests work on that registry for the time of the keys.
        const QString previous = Platform::useRegistry(registry);
        const auto giveBack = qScopeGuard([&] { Platform::useRegistry(previous); });
        if (registry != Platform::ownRegistryFolder())
            AddLog(Format(MainMsg::sRestoreRegistry, {NativeName::display(registry)}));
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
