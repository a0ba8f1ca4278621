/*
 * Checks saves without restoring anything and reports each fault found. loadSave reads one save's
 * descriptor into its lists of folder archives and key exports. Verifier then checks each archive
 * with ZipMaster, with its own entry-name rules and with structuralFaults, and reads each export
 * through to its end. Every fault goes to the log and marks the run failed. One Verifier serves
 * every save of a run, so its item count drives the total progress and its damage flag drives
 * finish, which shows the closing box.
 */
#include "VerifySave.h"

#include "FileOps.h"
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
#include "zip/ArchiveListing.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryName.h"
#include "zip/ZipMaster.h"

#include <QScopeGuard>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

using MainMsg::Format;

namespace {

// One save as its descriptor lists it.
struct SaveToVerify
{
    QString descriptorName; // as shown
    QByteArray nativeDescriptor;
    // True once the descriptor exists as a regular file, even when its bytes cannot be read or
    // parsed.
    bool found = false;
    QString name; // the save's name, or its descriptor's file name when it records none
    IniFile descriptor;
    QList<IniFile::Entry> dirs;
    QList<IniFile::Entry> keys;

    // The number of items to check; every one of them steps the total progress once.
    int itemCount() const { return dirs.size() + keys.size(); }
};

// When the descriptor is missing or not a regular file, found stays false and the name stays the
// descriptor's file name.
SaveToVerify loadSave(const QString& folder, const SaveListRow& row)
{
    SaveToVerify save;
    save.descriptorName = row.iniFile;
    save.nativeDescriptor = NativeName::toNative(folder) + row.nativeFileName();
    save.name = row.iniFile;
    struct stat st;
    if (::stat(save.nativeDescriptor.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return save;
    save.found = true;
    QByteArray bytes;
    // An unreadable descriptor leaves the IniFile empty: the save counts as found but has no
    // items, so callers report it as having nothing to verify.
    if (ReadDescriptorBytes(save.nativeDescriptor, &bytes))
        save.descriptor.parse(bytes);
    const QString recordedName = save.descriptor.readString(kSectionGeneral, kEntryName);
    if (!recordedName.isEmpty())
        save.name = recordedName;
    save.dirs = save.descriptor.sectionValues(kSectionDirs);
    save.keys = save.descriptor.sectionValues(kSectionKeys);
    return save;
}

// The entries of an archive that are not whole by its structure, each with why, read without libzip (which
// refuses such an archive without naming the entry): a local header that says other than the directory, or
// bytes that lie within another entry's. Nothing when the directory itself cannot be read.
std::vector<std::pair<std::string, QString>> structuralFaults(const QString& archive)
{
    using namespace CentralDirectory;
    std::vector<std::pair<std::string, QString>> faults;
    // O_NONBLOCK keeps a FIFO in place of the archive from blocking the open; fstat then rejects
    // anything that is not a regular file.
    const int fd = ::open(NativeName::toNative(archive).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return faults;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    std::vector<ListedRecord> records;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !read(fd, std::uint64_t(st.st_size), records))
        return faults;

    // One reason per record; a later check overwrites an earlier one, so an overlap takes
    // precedence over a header fault.
    std::map<std::size_t, QString> why; // by the record's place in the directory
    struct Span
    {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::size_t record = 0;
    };
    std::vector<Span> spans;
    constexpr std::uint32_t kUnknown32 = 0xFFFFFFFF; // ZIP64: the size is in the extra field
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ListedRecord& r = records[i];
        // Zeroed so that when the header read fails, the name length at offset 26 reads as 0 and
        // no name bytes are read.
        std::uint8_t header[kLocalHeaderSize] = {};
        const std::optional<std::uint64_t> length =
            readAt(fd, r.localOffset, header, sizeof header) ? localHeaderLength(header) : std::nullopt;
        std::string name(le16(header + 26), '\0');
        if (!length ||
            !readAt(fd, r.localOffset + kLocalHeaderSize, reinterpret_cast<std::uint8_t*>(name.data()), name.size())) {
            why[i] = MainMsg::sVerifyBadHeader.toString();
            continue;
        }
        // The span runs from the local header to the end of the compressed data, measured with the
        // directory's compressed size.
        spans.push_back({r.localOffset, r.localOffset + *length + r.compSize, i});
        // General-purpose flag bit 3: the CRC and sizes follow the data, so the header's copies
        // are not compared.
        const bool sizesFollow = le16(header + 6) & 0x0008;
        const std::uint32_t compSize = le32(header + 18);
        const std::uint32_t size = le32(header + 22);
        // Only the first mismatch is kept: name or method first, then CRC, then sizes.
        if (name != r.name || le16(header + 8) != r.method)
            why[i] = MainMsg::sVerifyBadHeader.toString();
        else if (!sizesFollow && le32(header + 14) != r.crc)
            why[i] = MainMsg::sVerifyCrc.toString();
        else if (!sizesFollow &&
                 ((compSize != kUnknown32 && compSize != r.compSize) || (size != kUnknown32 && size != r.size)))
            why[i] = MainMsg::sVerifyBadSize.toString();
    }
    // Entries in the order of their bytes: each must begin after every one before it has ended. An entry is
    // named with the first one it meets.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::map<std::size_t, std::size_t> overlaps;
    // Example: with spans [0,100), [50,80) and [90,120), the second starts before 100 and overlaps
    // the first. The first still reaches furthest, so the third, starting at 90, overlaps it too.
    // Because emplace keeps the first pairing, the first record is named with the second.
    const Span* reaching = nullptr; // of the spans so far, the one that ends last
    for (const Span& span : spans) {
        if (reaching && span.start < reaching->end) {
            overlaps.emplace(span.record, reaching->record);
            overlaps.emplace(reaching->record, span.record);
        }
        if (!reaching || span.end > reaching->end)
            reaching = &span;
    }
    for (const auto& [record, other] : overlaps)
        why[record] = Format(MainMsg::sVerifyOverlap, {EntryName::display(records[other].name)});
    // The map is keyed by directory index, so faults come out in directory order.
    for (const auto& [record, reason] : why)
        faults.emplace_back(records[record].name, reason);
    return faults;
}

// Holds state across every save of a run: m_done for the total progress and m_damaged for the
// final result.
class Verifier
{
public:
    Verifier(const QString& folder, ZipMaster& zip)
        : m_folder(folder)
        , m_zip(zip)
    {}

    bool damaged() const { return m_damaged; }

    // At least 1, so that a run with no items does not set a zero total.
    void start(int totalItems) { TotalProgressProc(0, std::max(totalItems, 1)); }

    void verify(const SaveToVerify& save)
    {
        AddLog(Format(MainMsg::sVerifyStart, {save.name}));
        checkDescriptor(save);
        // A cancel is honoured only between items, never during one.
        for (int i = 0; i < save.dirs.size() && !CancelRequested(); ++i) {
            // A name that is not a valid item is reported against the descriptor, and no file is
            // opened for it.
            if (IsItemName(save.dirs[i].first))
                checkArchive(save, save.dirs[i].first);
            else
                entryFault(save, save.descriptorName, save.dirs[i].first, MainMsg::sVerifyBadItem.toString());
            TotalProgressProc(++m_done, 0);
        }
        ProgressProc(0, 1);
        for (int j = 0; j < save.keys.size() && !CancelRequested(); ++j) {
            if (IsItemName(save.keys[j].first))
                checkExport(save, save.keys[j].first, save.keys[j].second);
            else
                entryFault(save, save.descriptorName, save.keys[j].first, MainMsg::sVerifyBadItem.toString());
            ProgressProc(1, 0);
            TotalProgressProc(++m_done, 0);
        }
    }

private:
    // A fault inside a file, such as an archive entry or a key; fileFault below covers a fault
    // with the whole file. Both mark the run failed.
    void entryFault(const SaveToVerify& save, const QString& file, const QString& entry, const QString& reason)
    {
        m_damaged = true;
        SetWorkFailed(true);
        AddLog(Format(MainMsg::sVerifyEntryFault, {save.name, NativeName::display(file), entry, reason}));
    }

    void fileFault(const SaveToVerify& save, const QString& file, const QString& reason)
    {
        m_damaged = true;
        SetWorkFailed(true);
        AddLog(Format(MainMsg::sVerifyFileFault, {save.name, NativeName::display(file), reason}));
    }

    // A save the list would not show, or one that names nothing to restore, is not whole.
    void checkDescriptor(const SaveToVerify& save)
    {
        // The name and the date are checked separately, so a save missing both logs two faults.
        if (save.descriptor.readString(kSectionGeneral, kEntryName).isEmpty())
            fileFault(save, save.descriptorName, MainMsg::sVerifyNoName.toString());
        if (save.descriptor.readString(kSectionGeneral, kEntryDate).isEmpty())
            fileFault(save, save.descriptorName, MainMsg::sVerifyNoDate.toString());
    }

    void checkArchive(const SaveToVerify& save, const QString& item)
    {
        const QString file = item + kArchiveExt;
        const QString archive = m_folder + file;
        StatusAndLog(Format(MainMsg::sVerifyArchive, {NativeName::display(file)}));
        ProgressProc(0, 100);
        struct stat st;
        if (::stat(NativeName::toNative(archive).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fileFault(save, file, MainMsg::sZipReasonArchiveNotFound.toString());
            return;
        }
        // Annuler may have come while the status was shown.
        m_zip.setCancel(CancelRequested());
        m_zip.setZipFileName(archive);
        // The handler already set on the ZipMaster is kept and still called for each fault. It is
        // put back after verify so that a lambda capturing this call's locals does not outlive it.
        const ArchiveVerifier::FaultHandler ownerHandler = m_zip.onFault;
        m_zip.onFault = [&](const QString& entry, ArchiveVerifier::Fault fault) {
            entryFault(save, file, entry, ArchiveVerifier::faultText(fault));
            if (ownerHandler)
                ownerHandler(entry, fault);
        };
        const bool read = m_zip.verify();
        m_zip.onFault = ownerHandler;
        // Once cancelled, no further entries are named and a read failure is not reported.
        if (CancelRequested())
            return;
        // What makes the archive no whole one, though its bytes may read well: the entries the restore would
        // refuse, and the entries whose headers or places are wrong, each named.
        std::vector<ArchiveListing::Entry> entries;
        QString reason;
        // When the directory cannot be listed here, no refused entries are reported; a failed read
        // still surfaces through failureReason below.
        if (ArchiveListing::readDirectory(archive, entries, &reason)) {
            std::vector<std::string_view> parts;
            bool folderName = false;
            for (const ArchiveListing::Entry& entry : entries)
                if (entry.name != "./" && !EntryName::split(entry.name, parts, folderName))
                    entryFault(save, file, EntryName::display(entry.name), MainMsg::sVerifyRefusedEntry.toString());
        }
        for (const auto& [name, why] : structuralFaults(archive))
            entryFault(save, file, EntryName::display(name), why);
        // The archive's own read failure is logged last, after the entries behind it have been
        // named.
        if (!read)
            fileFault(save, file, m_zip.failureReason());
    }

    void checkExport(const SaveToVerify& save, const QString& item, const QString& keyPath)
    {
        const QString file = item + kExportExt;
        StatusAndLog(Format(MainMsg::sVerifyExport, {keyPath}));
        QString subPath = keyPath;
        // A key path without a known root key cannot be restored, so its export is not read.
        if (SplitRootKey(subPath) == Platform::RootKey::None) {
            entryFault(save, file, keyPath, MainMsg::sVerifyNoKeyPath.toString());
            return;
        }
        // Read to its end, as a restore reads it before it changes anything.
        const QString reason = Platform::checkRegistryFile(m_folder + file, keyPath);
        if (!reason.isEmpty())
            entryFault(save, file, keyPath, reason);
    }

    QString m_folder;
    ZipMaster& m_zip;
    int m_done = 0;
    bool m_damaged = false;
};

// A cancelled run whose checks already found damage returns Damaged, so the faults are not
// reported as a mere cancel; neither cancelled case shows a box.
VerifyResult finish(const Verifier& verifier, const QDateTime& startTime, QStringView wholeText,
                    QStringView damagedText, int saveCount)
{
    if (CancelRequested()) {
        AddLog(MainMsg::sZipCancelled.toString());
        return verifier.damaged() ? VerifyResult::Damaged : VerifyResult::Cancelled;
    }
    const QString elapsed = FormatElapsed(startTime);
    if (!verifier.damaged()) {
        const QString text = Format(wholeText, {elapsed, saveCount});
        AddLog(text);
        Utils::ShowInformationBox(text);
        return VerifyResult::Whole;
    }
    // The log is shown before the error box so the faults behind it are visible.
    ShowLog();
    const QString text = Format(damagedText, {elapsed});
    AddLog(text);
    Utils::ShowErrorBox(text);
    return VerifyResult::Damaged;
}

// For a run with nothing to verify: logged and boxed, but not marked as a failed run.
VerifyResult notFound(const QString& text)
{
    AddLog(text);
    Utils::ShowErrorBox(text);
    return VerifyResult::NotFound;
}

} // namespace

// Without a selected row, returns NotFound with no log line or box.
VerifyResult VerifySave(const SaveList& list, const QString& FolderText, ZipMaster& Zip)
{
    const SaveListRow* row = list.selectedRow();
    if (!row)
        return VerifyResult::NotFound;
    const QDateTime startTime = Now();
    ClearRunFlags();
    const QString folder = IncludeTrailingDelimiter(FolderText);
    AddLogRaw(QStringLiteral("-"));
    StatusAndLog(MainMsg::sLoadSaveInfo.toString());
    const SaveToVerify save = loadSave(folder, *row);
    if (!save.found)
        return notFound(Format(MainMsg::sFileNotFound, {NativeName::display(folder + row->iniFile)}));
    if (save.itemCount() == 0)
        return notFound(Format(MainMsg::sVerifyNothing, {save.name}));
    ShowLog();
    Verifier verifier(folder, Zip);
    verifier.start(save.itemCount());
    verifier.verify(save);
    // Exactly one save was checked, so the count shown is 1.
    return finish(verifier, startTime, MainMsg::sVerifyWhole, MainMsg::sVerifyDamaged, 1);
}

// Missing descriptors and saves with no items are logged and skipped, not counted as damage. A
// cancel while descriptors load returns Cancelled with no closing message.
VerifyResult VerifyAllSaves(const SaveList& list, const QString& FolderText, ZipMaster& Zip)
{
    const QDateTime startTime = Now();
    ClearRunFlags();
    const QString folder = IncludeTrailingDelimiter(FolderText);
    AddLogRaw(QStringLiteral("-"));
    StatusAndLog(MainMsg::sLoadSaveInfo.toString());
    // Every descriptor first, so that the total progress counts every item of every save.
    QList<SaveToVerify> saves;
    int total = 0;
    for (const SaveListRow& row : list.rows()) {
        if (CancelRequested())
            return VerifyResult::Cancelled;
        SaveToVerify save = loadSave(folder, row);
        if (!save.found) {
            AddLog(Format(MainMsg::sFileNotFound, {NativeName::display(folder + row.iniFile)}));
            continue;
        }
        if (save.itemCount() == 0) {
            AddLog(Format(MainMsg::sVerifyNothing, {save.name}));
            continue;
        }
        total += save.itemCount();
        saves << save;
    }
    // Only when no listed save had anything to verify.
    if (saves.isEmpty())
        return notFound(MainMsg::sNoSaveInFolder.toString());
    ShowLog();
    Verifier verifier(folder, Zip);
    verifier.start(total);
    for (const SaveToVerify& save : saves) {
        // Stops between saves; the save being checked ends at its next item, and finish then
        // weighs any damage already found.
        if (CancelRequested())
            break;
        verifier.verify(save);
    }
    return finish(verifier, startTime, MainMsg::sVerifyAllWhole, MainMsg::sVerifyAllDamaged, saves.size());
}

} // namespace MainFunctions
