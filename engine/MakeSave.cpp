#include "MakeSave.h"

#include "EarlierSave.h"
#include "FileOps.h"
#include "RegistryAccess.h"
#include "Reporting.h"
#include "ReuseKey.h"
#include "SaveDestination.h"
#include "SaveLayout.h"
#include "platform/RegistryLocation.h"
#include "util/AtomicFile.h"
#include "util/Errors.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Pump.h"
#include "zip/ZipMaster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <ctime>
#include <filesystem>
#include <system_error>

namespace MainFunctions {

namespace fs = std::filesystem;
using MainMsg::Format;
using Utils::MsgButton;

namespace {

struct CountState
{
    std::time_t lastSecond = std::time(nullptr);
};

qint64 countFiles(const fs::path& folder, CountState& state)
{
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    qint64 count = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::file_status status = it->symlink_status(ec);
        if (!ec && fs::is_directory(status))
            count += countFiles(it->path(), state);
        else
            ++count;
        // Let the window breathe when the second changes, not on every file.
        const std::time_t now = std::time(nullptr);
        if (now != state.lastSecond) {
            state.lastSecond = now;
            Utils::ProcessMessages();
        }
    }
    return count;
}

// Paths are the lists' own text: a name that is not UTF-8 keeps its bytes (NativeName).
bool folderExists(const QString& path)
{
    return NativeName::isDir(path);
}

void removeFile(const QString& path)
{
    ::unlink(NativeName::toNative(path).constData());
}

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// True when path lies below folder (both canonical), not when it is the folder itself.
bool isStrictlyInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty() || path == folder)
        return false;
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// A failed item: its line with the reason, and the run is marked as failed.
void itemFailed(const QString& text, const QString& reason)
{
    AddLog(withReason(text, reason));
    SetWorkFailed(true);
}

// The run cannot start: the line in the log and in a box.
void failRun(const QString& text)
{
    SetWorkFailed(true);
    AddLog(text);
    Utils::ShowErrorBox(text);
}

} // namespace

qint64 CountFiles(const QString& Folder)
{
    CountState state;
    return countFiles(fs::path(NativeName::toNative(IncludeTrailingDelimiter(Folder)).toStdString()), state);
}

MsgButton CheckFileLimit(const QString& Folder)
{
    MsgButton answer = MsgButton::None;
    qint64 count = CountFiles(Folder);
    while (count > kFileLimit) {
        const QString text = Format(MainMsg::sTooManyFiles, {NativeName::display(Folder), count});
        answer = Utils::prompter().show({MainMsg::sCaptionWarning.toString(), text, Utils::MsgIcon::Warning,
                                         MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry});
        // A cancel request while the question was up ends the question as Abandonner.
        if (CancelRequested())
            answer = MsgButton::Abort;
        if (answer != MsgButton::Retry) {
            AddLog(text + u' ' + MainMsg::sAnswerNo.toString());
            break;
        }
        AddLog(text + u' ' + MainMsg::sAnswerYes.toString());
        count = CountFiles(Folder);
    }
    return answer;
}

QString FormatElapsedMs(qint64 elapsedMs)
{
    const qint64 seconds = qAbs(elapsedMs) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 secs = seconds % 60;
    QString text;
    if (hours > 0)
        text += QString::number(hours) + QStringLiteral(" H ");
    if (minutes > 0)
        text += QString::number(minutes) + QStringLiteral(" Min ");
    if (secs > 0)
        text += QString::number(secs) + QStringLiteral(" Sec ");
    return text.trimmed();
}

QString FormatElapsed(const QDateTime& start)
{
    return FormatElapsedMs(start.msecsTo(Now()));
}

QString MakeSave(const QString& SaveName, const QString& DestFolder, QStringList& FolderList, int CompressionLevel,
                 ZipMaster& Zip, const QStringList& KeyList, bool ReuseEarlier, QStringList* MissingFolders)
{
    if ((FolderList.isEmpty() && KeyList.isEmpty()) || !CallbacksRegistered())
        return {};

    const QDateTime startTime = Now();
    ClearRunFlags();
    Zip.setCancel(false);
    const int folderCount = FolderList.size();
    const int keyCount = KeyList.size();
    TotalProgressProc(0, folderCount + keyCount);
    AddLogRaw(QStringLiteral("-"));

    QString reason;
    // A name that cannot make a file name inside the destination is refused before anything is written.
    if (!CheckSaveName(SaveName, &reason)) {
        failRun(Format(MainMsg::sBadSaveName, {SaveName, reason}));
        return {};
    }

    const QString dest = IncludeTrailingDelimiter(DestFolder);
    if (!folderExists(dest)) {
        StatusAndLog(MainMsg::sCreateDestFolder.toString());
        if (!makePath(dest, &reason)) {
            failRun(withReason(MainMsg::sCannotCreateDestFolder.toString(), reason));
            return {};
        }
    }

    Zip.setAddCompLevel(CompressionLevel);
    Zip.setZipComment(MainMsg::sZipComment.toString());

    SaveDestination destination(dest);
    const QString baseName = destination.reserveBaseName(SaveName, Now(), &reason);
    if (baseName.isEmpty()) {
        failRun(Format(MainMsg::sCannotReserveName, {NativeName::display(dest), reason}));
        return {};
    }
    int savedCount = 0;
    ShowLog();
    AddLog(MainMsg::sSaveStart.toString());
    for (const QString& name : destination.removed())
        AddLog(Format(MainMsg::sLeftoverRemoved, {name}));

    // The user's secret seals what this save records of its files; an earlier save is trusted only as far
    // as it carries the same seal.
    const SaveKey key = folderCount > 0 ? ReuseKey() : SaveKey();
    if (!key.refused.isEmpty())
        AddLog(Format(MainMsg::sReuseKeyUnusable, {NativeName::display(ReuseKeyPath()), key.refused}));
    else if (!key.replaced.isEmpty())
        AddLog(Format(MainMsg::sReuseKeyRenewed, {NativeName::display(ReuseKeyPath()), key.replaced}));
    Zip.setReuseKey(key.secret);
    const auto forgetKey = qScopeGuard([&Zip] { Zip.setReuseKey(QByteArray()); });

    IniFile descriptor(dest + baseName + kDescriptorExt);
    const auto removeRunFiles = [&] {
        for (int i = 0; i < folderCount; ++i)
            removeFile(dest + ItemName(baseName, i) + kArchiveExt);
        for (int j = 0; j < keyCount; ++j)
            removeFile(dest + ItemName(baseName, j) + kExportExt);
    };

    // However the run ends, a cancelled one takes back every file it wrote.
    const auto endBlock = qScopeGuard([&] {
        if (!CancelRequested())
            return;
        removeRunFiles();
        AddLog(MainMsg::sSaveCancelled.toString());
    });

    // Folders.
    const QString destCanonical = NativeName::canonicalPath(dest);
    for (int i = 0; i < folderCount; ++i) {
        if (CancelRequested())
            break;
        FolderList[i] = IncludeTrailingDelimiter(FolderList[i]);
        const QString folder = FolderList[i];
        const QString shown = NativeName::display(folder);
        if (!folderExists(folder)) {
            if (MissingFolders)
                *MissingFolders << folder;
            TotalProgressProc(i + 1, 0);
            continue;
        }
        // The descriptor holds one path a line: a path with a line break would name another folder there.
        if (hasLineBreak(folder)) {
            itemFailed(Format(MainMsg::sSaveFolderError, {shown}), MainMsg::sLineBreakInPath.toString());
            continue;
        }
        StatusAndLog(Format(MainMsg::sCheckFolder, {shown}));
        const MsgButton answer = CheckFileLimit(folder);
        if (answer == MsgButton::Abort) {
            SetCancelRequested(true);
            break;
        }
        if (answer == MsgButton::Ignore) {
            TotalProgressProc(i + 1, 0);
            continue;
        }

        StatusAndLog(Format(MainMsg::sSaveFolder, {shown}));
        // Saves kept inside the folder they save would hold every earlier save.
        const bool destInside = isStrictlyInside(destCanonical, NativeName::canonicalPath(folder));
        Zip.setAddExcludedFolder(destInside ? dest : QString());
        if (destInside)
            AddLog(Format(MainMsg::sDestinationLeftOut, {NativeName::display(dest)}));
        const QString archive = dest + ItemName(baseName, i) + kArchiveExt;
        Zip.setZipFileName(archive);
        Zip.setRootDir(folder);
        const int skippedBefore = Zip.skippedCount();
        // Files left out of an archive are missing from the save: each is named in the log.
        const ZipMaster::SkippedHandler ownerHandler = Zip.onSkipped;
        Zip.onSkipped = [&ownerHandler](const QString& name, SkipReason reason) {
            AddLogRaw(Format(MainMsg::sFileNotSaved, {name, skipReasonText(reason)}));
            if (ownerHandler)
                ownerHandler(name, reason);
        };
        const QString earlier =
            ReuseEarlier && !key.secret.isEmpty() ? EarlierArchive(dest, SaveName, folder, baseName) : QString();
        if (!earlier.isEmpty())
            AddLog(Format(MainMsg::sReuseArchive, {NativeName::display(earlier)}));
        Zip.setAddReuseArchive(earlier);
        // A file the earlier archive could not give was read from the folder: saved, but the log says why.
        const auto ownerNotReused = Zip.onNotReused;
        Zip.onNotReused = [&ownerNotReused, &earlier](const QString& name, const QString& why) {
            if (name.isEmpty())
                AddLog(Format(MainMsg::sReuseArchiveUnused, {NativeName::display(earlier), why}));
            else
                AddLogRaw(Format(MainMsg::sFileNotReused, {name, why}));
            if (ownerNotReused)
                ownerNotReused(name, why);
        };
        const bool added = Zip.add();
        Zip.onSkipped = ownerHandler;
        Zip.onNotReused = ownerNotReused;
        Zip.setAddReuseArchive(QString());
        Zip.setAddExcludedFolder(QString());
        if (CancelRequested() || (added && Zip.successCnt() > 0)) {
            descriptor.writeString(kSectionDirs, ItemName(baseName, i), folder);
            ++savedCount;
            TotalProgressProc(i + 1, 0);
            if (const int reused = Zip.reusedCnt(); reused > 0 && !CancelRequested())
                AddLog(reused == 1 ? MainMsg::sReusedFilesOne.toString() : Format(MainMsg::sReusedFiles, {reused}));
            if (Zip.skippedCount() != skippedBefore && !CancelRequested())
                SetWorkFailed(true);
        } else {
            // An archive of folders alone restores nothing: it is no part of the save.
            removeFile(archive);
            const QString why = added ? MainMsg::sEmptyFolder.toString() : Zip.failureReason();
            itemFailed(Format(MainMsg::sSaveFolderError, {shown}), why);
        }
    }
    if (CancelRequested())
        return {};

    // Keys, from the registry chosen: Kalpenor's own store or a Wine prefix, which the descriptor then names.
    const QString registry = Platform::registryFolder();
    const bool fromPrefix = registry != Platform::ownRegistryFolder();
    QString registryProblem;
    int savedKeyCount = 0;
    if (keyCount > 0) {
        if (fromPrefix)
            AddLog(Format(MainMsg::sSaveRegistry, {NativeName::display(registry)}));
        if (fromPrefix && hasLineBreak(registry)) {
            registryProblem = MainMsg::sLineBreakInPath.toString();
        } else if (fromPrefix && !Platform::holdsRegistry(registry)) {
            registryProblem = Format(MainMsg::sRegistryGone, {NativeName::display(registry)});
        } else {
            // A running Wine server holds changes its hives do not have yet.
            const MsgButton answer =
                AskWhileWineRuns(registry, Format(MainMsg::sWineServerRunningSave, {NativeName::display(registry)}),
                                 MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry);
            if (answer == MsgButton::Abort)
                SetCancelRequested(true);
            else if (answer == MsgButton::Ignore)
                AddLog(Format(MainMsg::sKeysReadFromDisk, {NativeName::display(registry)}));
        }
    }
    SetBackupPrivilege(true);
    if (keyCount > 0)
        ProgressProc(0, 1);
    for (int j = 0; j < keyCount; ++j) {
        if (CancelRequested())
            break;
        const QString& key = KeyList[j];
        StatusAndLog(Format(MainMsg::sSaveKey, {key}));
        QString why;
        bool saved = false;
        if (hasLineBreak(key)) {
            why = MainMsg::sLineBreakInPath.toString();
        } else if (!registryProblem.isEmpty()) {
            why = registryProblem;
        } else if (!RegKeyExists(key, false)) {
            why = RegKeyMissingReason(key);
        } else {
            const int exitCode = ExportKey(key, dest + ItemName(baseName, j) + kExportExt, &why);
            if (exitCode == 0 && !CancelRequested()) {
                descriptor.writeString(kSectionKeys, ItemName(baseName, j), key);
                ++savedCount;
                ++savedKeyCount;
            }
            saved = exitCode == 0;
        }
        // A key the tool could not export is missing from the save, as much as a key that does not exist.
        if (!saved)
            itemFailed(Format(MainMsg::sSaveKeyError, {key}), why);
        ProgressProc(1, 1);
        TotalProgressProc(folderCount + j + 1, 0);
        Utils::ProcessMessages();
    }
    SetBackupPrivilege(false);

    // Finish.
    if (CancelRequested() || savedCount == 0)
        return {};
    StatusAndLog(MainMsg::sFinalizeSave.toString());
    descriptor.writeString(kSectionGeneral, kEntryName, SaveName);
    descriptor.writeString(kSectionGeneral, kEntryDate, FormatDateTime(Now()));
    // A restore puts the keys back where they came from; a save of the own store stays as it always was.
    if (fromPrefix && savedKeyCount > 0)
        descriptor.writeString(kSectionGeneral, kEntryRegistry, registry);
    // The descriptor makes the files a save: it is written only once the archives and exports, and their
    // names in the folder, are on disk, and it reaches the disk itself before the run reports success.
    if (!AtomicFile::sync(dest, &reason) || !descriptor.save(&reason)) {
        const QString text =
            Format(MainMsg::sCannotWriteDescriptor, {NativeName::display(descriptor.fileName()), reason});
        SetWorkFailed(true);
        ShowLog();
        AddLog(text);
        // Without their descriptor the archives are found by nothing: they only take the room that was missing.
        removeRunFiles();
        throw FileCreateError(text);
    }
    destination.keepDescriptor();

    if (!WorkFailed()) {
        AddLog(Format(MainMsg::sSaveDone, {FormatElapsed(startTime)}));
        Utils::ShowInformationBox(Format(MainMsg::sSaveDone, {FormatElapsed(startTime)}));
    } else {
        const QString suffix = QStringLiteral("\r\n") + MainMsg::sSaveErrors.toString();
        ShowLog();
        AddLog(Format(MainMsg::sSaveDone, {FormatElapsed(startTime)}) + suffix);
        Utils::ShowInformationBox(Format(MainMsg::sSaveDone, {FormatElapsed(startTime)}) + suffix);
    }
    return descriptor.fileName();
}

} // namespace MainFunctions
