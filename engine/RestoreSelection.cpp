/*
 * Restores or previews a chosen part of a save: single files, folders, keys or values instead of
 * the whole save. ResolveSelection turns the paths a user gives into SelectedItem records through
 * SaveContents. gather then works through the items in two passes. gatherFiles lists each archive
 * and looks at the disk; gatherKeys reads each export and the registry. Together they fill a Work
 * with every conflict already decided through Conflicts. PlanSelection runs gather without asking
 * or logging and returns its planned changes. RestoreSelection takes the lock, chooses the
 * registry and runs gather asking every question, all before anything changes; then it writes the
 * safety copy, extracts each FolderWork through a name filter, and writes all keys in one registry
 * session.
 */
#include "RestoreSelection.h"

#include "FileOps.h"
#include "FolderRestore.h"
#include "MakeSave.h"
#include "RegistryAccess.h"
#include "Reporting.h"
#include "RestoreLock.h"
#include "SaveContents.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "UndoRestore.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryLocation.h"
#include "platform/linux/RegFileReader.h"
#include "platform/linux/RegistryTransaction.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"
#include "zip/ArchiveListing.h"
#include "zip/EntryName.h"
#include "zip/ZipMaster.h"

#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

namespace MainFunctions {

using MainMsg::Format;
using Platform::RegFileChange;
using Utils::MsgButton;

namespace {

// Strips every trailing "/" but keeps a lone "/", so "/a//" becomes "/a" and the root stays "/".
QByteArray withoutTrailingSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The way from a folder to what it holds: "/" holds "/x", "/a" holds "/a/x".
QByteArray folderPrefix(const QByteArray& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

bool sameName(const QString& a, const QString& b)
{
    // Key and value names are compared without regard to case, so "Software" and "SOFTWARE" are
    // the same name.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A key path at or below key (sub-paths, names compared as the registry compares them).
bool atOrBelow(const QString& path, const QString& key)
{
    // The backslash test keeps siblings apart: with key "Soft\\X", the path "Soft\\X\\Y" is below
    // it because its character 6 is '\\', while for "Soft\\XY" that character is 'Y', so it is
    // not. An empty key takes every path.
    return key.isEmpty() || sameName(path, key) ||
           (path.size() > key.size() && path.at(key.size()) == u'\\' && sameName(path.left(key.size()), key));
}

QString valuePath(const QString& key, const QString& name)
{
    // An empty name is the default value: key "HKCU\\A" with name "" gives "HKCU\\A\\@".
    return key + u'\\' + (name.isEmpty() ? QStringLiteral("@") : name);
}

// An export read whole, or why it cannot be.
struct ExportRead
{
    QList<RegFileChange> changes;
    QString reason;
};

// A non-empty reason means the export is unusable and its changes are empty; an export is never
// half used.
ExportRead readExport(const QString& file, const QString& savedKey)
{
    ExportRead read;
    // As the full restore: an export that names keys elsewhere in the registry is no export of its key.
    read.reason = Platform::checkRegistryFile(file, savedKey);
    if (!read.reason.isEmpty())
        return read;
    try {
        Platform::RegFileReader reader(file, true);
        reader.read([&](const RegFileChange& change) { read.changes.append(change); });
    } catch (const Platform::RegFileUnreadable& error) {
        // A read that fails part way drops what it already collected.
        read.changes.clear();
        read.reason = error.reason;
    } catch (const Platform::RegistryError& error) {
        read.changes.clear();
        read.reason = error.message();
    }
    return read;
}

// The changes of the export that restoring item makes: the key's own and those below it, or the value's.
QList<RegFileChange> itemChanges(const SelectedItem& item, const QList<RegFileChange>& all)
{
    // Only changes under the same root count. A key item takes every kind of change at or below
    // its sub-path; a value item takes only SetValue changes on exactly its key with the same
    // name, both compared without case.
    QString sub = item.key;
    const Platform::RootKey root = SplitRootKey(sub);
    QList<RegFileChange> changes;
    for (const RegFileChange& change : all) {
        if (change.root != root)
            continue;
        if (item.kind == SelectedItem::Kind::Key
                ? atOrBelow(change.path, sub)
                : (change.kind == RegFileChange::Kind::SetValue && sameName(change.path, sub) &&
                   sameName(change.value.name, item.valueName)))
            changes.append(change);
    }
    return changes;
}

bool isFileItem(const SelectedItem& item)
{
    return item.kind == SelectedItem::Kind::File || item.kind == SelectedItem::Kind::Folder;
}

// Whether an entry of the archive belongs to the item.
bool selects(const SelectedItem& item, const std::string& name)
{
    // An empty entry selects the whole archive. An entry ending in "/" selects by prefix, so
    // "data/" takes "data/" and "data/a.txt" but not "database". Any other entry must match
    // exactly.
    const std::string_view entry(item.entry.constData(), std::size_t(item.entry.size()));
    if (entry.empty())
        return true;
    if (entry.back() == '/')
        return std::string_view(name).substr(0, entry.size()) == entry;
    return name == entry;
}

// The answers to the questions of one kind of conflict (files, or keys and values) in one run.
class Conflicts
{
public:
    enum class Decision
    {
        Restore,
        Keep,
        Cancel,
    };

    // When not asking (the preview), Ask becomes Keep, so a plan never brings up a box and lists
    // such conflicts as skipped.
    Conflicts(ConflictChoice choice, bool asking)
        : m_choice(asking || choice != ConflictChoice::Ask ? choice : ConflictChoice::Keep)
    {}

    // Overwrite and Keep answer at once. Otherwise the user is asked, No being the default button.
    // YesToAll and NoToAll turn into Overwrite or Keep, so later conflicts of the same kind are
    // not asked. A cancel request made while the box was open counts as Cancel, and the answer is
    // logged.
    Decision decide(const QString& question)
    {
        if (m_choice == ConflictChoice::Overwrite)
            return Decision::Restore;
        if (m_choice == ConflictChoice::Keep)
            return Decision::Keep;
        const MsgButton answer = Utils::prompter().show(
            {MainMsg::sCaptionConfirmation.toString(), question, Utils::MsgIcon::Question,
             MsgButton::Yes | MsgButton::YesToAll | MsgButton::No | MsgButton::NoToAll | MsgButton::Cancel,
             MsgButton::No});
        const bool cancelled = answer == MsgButton::Cancel || CancelRequested();
        AddLog(
            Format(MainMsg::sWineServerAnswer, {question, Utils::buttonText(cancelled ? MsgButton::Cancel : answer)}));
        if (cancelled)
            return Decision::Cancel;
        if (answer == MsgButton::YesToAll)
            m_choice = ConflictChoice::Overwrite;
        else if (answer == MsgButton::NoToAll)
            m_choice = ConflictChoice::Keep;
        return answer == MsgButton::Yes || answer == MsgButton::YesToAll ? Decision::Restore : Decision::Keep;
    }

private:
    ConflictChoice m_choice;
};

// The entries of one archive restored into one folder.
struct FolderWork
{
    QString archive;
    QString base;
    QStringList lines; // the log lines of the items it restores
    // Shared, so that the filter lambdas given to the extraction and to the safety copy test the
    // very set the gather filled, and copies of the FolderWork in the list see the same names.
    std::shared_ptr<std::unordered_set<std::string>> names = std::make_shared<std::unordered_set<std::string>>();
};

struct KeyWork
{
    // Points into the Selection's items, so the Selection must outlive the Work that holds it.
    const SelectedItem* item = nullptr;
    QList<RegFileChange> changes;
};

// What a selection restore will do, each conflict decided.
struct Work
{
    QList<FolderWork> folders;
    QList<KeyWork> keys;
    // File changes first, then key and value changes, in the order the items come.
    QList<PlannedChange> changes;
    QStringList problems;
    // Set when a question is answered Cancel; the gather stops there.
    bool cancelled = false;
};

enum class Standing
{
    Missing,
    Exists,
    Refused, // a link or something that is no folder on the way: the extraction refuses the entry
};

// What stands where an entry of parts goes below base, looked at one name at a time, never through a link.
Standing standingOf(const QByteArray& base, const std::vector<std::string_view>& parts, QByteArray* target)
{
    // Each part is looked at with lstat, so a link is never followed. The first name that is
    // missing gives Missing, with target the whole destination path. A name before the last part
    // that is not a folder (a link included) gives Refused, with target that name. For example,
    // base "/h" with parts {"a","b"} where "/h/a" is a link gives Refused and "/h/a". The last
    // part may be anything and gives Exists.
    QByteArray path = withoutTrailingSlash(base);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path = folderPrefix(path) + QByteArray(parts[i].data(), qsizetype(parts[i].size()));
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            *target = folderPrefix(withoutTrailingSlash(base)) +
                      QByteArray::fromStdString(EntryName::join(parts, parts.size()));
            return Standing::Missing;
        }
        if (i + 1 < parts.size() && !S_ISDIR(st.st_mode)) {
            *target = path;
            return Standing::Refused;
        }
    }
    *target = path;
    return Standing::Exists;
}

void gatherFiles(const Selection& selection, const SelectionOptions& options, bool real, Work& work)
{
    Conflicts conflicts(options.files, real);
    // One listing per archive. An empty optional marks an archive that could not be read, so its
    // later items are passed over without a second problem line.
    std::map<QString, std::optional<std::vector<ArchiveListing::Entry>>> listings;
    using Kind = PlannedChange::Kind;
    using Target = PlannedChange::Target;
    for (const SelectedItem& item : selection.items) {
        if (!isFileItem(item))
            continue;
        // Tested before operator[], which would insert an empty listing.
        const bool first = !listings.count(item.archive);
        auto& listing = listings[item.archive];
        if (first) {
            std::vector<ArchiveListing::Entry> entries;
            QString reason;
            if (ArchiveListing::read(item.archive, entries, &reason))
                listing = std::move(entries);
            else // said once, whatever the count of items in it
                work.problems << withReason(Format(MainMsg::sUnzipError, {NativeName::display(item.archive)}), reason);
        }
        if (!listing)
            continue;
        // A destination folder from the options replaces each item's saved folder.
        const QString base = options.toFolder.isEmpty() ? item.savedFolder : options.toFolder;
        // Items sharing an archive and a destination are gathered into one FolderWork, so that
        // archive is extracted once there.
        auto group = std::find_if(work.folders.begin(), work.folders.end(),
                                  [&](const FolderWork& w) { return w.archive == item.archive && w.base == base; });
        if (group == work.folders.end()) {
            work.folders.append({item.archive, base, {}});
            group = work.folders.end() - 1;
        }
        const QByteArray nativeBase = NativeName::toNative(base);
        const QString shownItem =
            NativeName::display(NativeName::fromNative(folderPrefix(withoutTrailingSlash(nativeBase)) + item.entry));
        std::unordered_set<std::string>& names = *group->names;
        // The count before this item lets the announce guard tell whether the item added any
        // entry.
        const std::size_t namesBefore = names.size();
        // Said once the item's entries are known: an item kept whole at the question is not restored.
        const auto announce = qScopeGuard([&] {
            if (names.size() > namesBefore)
                group->lines << Format(item.kind == SelectedItem::Kind::File ? MainMsg::sRestoreFile
                                                                             : MainMsg::sRestoreFolder,
                                       {shownItem});
        });
        for (const ArchiveListing::Entry& entry : *listing) {
            // Entries that an earlier, overlapping item already took for extraction are passed
            // over here.
            if (entry.name.empty() || !selects(item, entry.name) || names.count(entry.name))
                continue;
            if (entry.name == "./") {
                names.insert(entry.name); // the saved folder's own mode and time, when all of it is selected
                continue;
            }
            std::vector<std::string_view> parts;
            bool folderName = false;
            if (!EntryName::split(entry.name, parts, folderName)) {
                names.insert(entry.name); // the extraction refuses it and says so
                work.changes.append({Kind::Refused, Target::File, EntryName::display(entry.name), {}, {}, {}});
                continue;
            }
            QByteArray target;
            const Standing standing = standingOf(nativeBase, parts, &target);
            // Folder paths get a trailing "/", as PlannedChange paths of folders have.
            const QString path = NativeName::fromNative(target) + (entry.isFolder ? QStringLiteral("/") : QString());
            const Target kind = entry.isFolder ? Target::Folder : Target::File;
            if (standing == Standing::Refused) {
                names.insert(entry.name);
                work.changes.append({Kind::Refused, kind, path, {}, {}, {}});
                continue;
            }
            // A folder that already exists is extracted without a question and without a planned
            // change; anything missing is planned as Created.
            if (entry.isFolder || standing == Standing::Missing) {
                names.insert(entry.name);
                if (standing == Standing::Missing)
                    work.changes.append({Kind::Created, kind, path, {}, {}, {}});
                continue;
            }
            const QString shown = NativeName::display(NativeName::fromNative(target));
            // Only an existing file brings a question.
            switch (conflicts.decide(Format(MainMsg::sSelectionFileExists, {shown}))) {
            case Conflicts::Decision::Restore:
                names.insert(entry.name);
                work.changes.append({Kind::Overwritten, kind, path, {}, {}, {}});
                break;
            case Conflicts::Decision::Keep:
                if (real)
                    AddLog(Format(MainMsg::sSelectionKept, {shown}));
                // A kept file stays out of names, so the extraction filter leaves it where it is.
                work.changes.append({Kind::Skipped, kind, path, {}, {}, {}});
                break;
            case Conflicts::Decision::Cancel:
                // Returning stops the gather for every later item; the announce guard still runs.
                work.cancelled = true;
                return;
            }
        }
    }
}

void gatherKeys(const Selection& selection, const SelectionOptions& options, const QString& registry, bool real,
                Work& work)
{
    Conflicts conflicts(options.keys, real);
    using Kind = PlannedChange::Kind;
    using Target = PlannedChange::Target;
    // Each export file is read once, whatever the count of items from it. A failed read is cached
    // too, and each of its items reports the failure on its own line.
    std::map<QString, ExportRead> exports;
    // Opened only for the first item whose export could be read, in read mode on the chosen
    // registry; an open that throws leaves it empty, to be tried again by the next item.
    std::optional<Platform::RegistryTransaction> store;
    for (const SelectedItem& item : selection.items) {
        if (isFileItem(item))
            continue;
        const auto found = exports.find(item.exportFile);
        const ExportRead& read =
            found != exports.end()
                ? found->second
                : exports.emplace(item.exportFile, readExport(item.exportFile, item.savedKey)).first->second;
        const QString shownKey = item.kind == SelectedItem::Kind::Key ? item.key : valuePath(item.key, item.valueName);
        if (!read.reason.isEmpty()) {
            work.problems << withReason(Format(MainMsg::sRestoreKeyError, {shownKey}), read.reason);
            continue;
        }
        // The changes taken from the export are what restoreKeys applies later, in the export's
        // order.
        KeyWork key{&item, itemChanges(item, read.changes)};
        QString sub = item.key;
        const Platform::RootKey root = SplitRootKey(sub);
        try {
            if (!store)
                store.emplace(Platform::RegistryTransaction::Mode::Read, registry);
            const bool keyExists = store->keyExists(root, sub);
            QString question;
            PlannedChange change{Kind::Created, Target::Key, item.key, {}, {}, {}};
            if (item.kind == SelectedItem::Kind::Key) {
                if (keyExists) {
                    question = Format(MainMsg::sSelectionKeyExists, {item.key});
                    change.kind = Kind::Overwritten;
                }
            } else {
                // Searching from the end finds the last SetValue for the value, which is the one
                // that holds when the changes are applied in order.
                const auto set = std::find_if(key.changes.crbegin(), key.changes.crend(), [](const RegFileChange& c) {
                    return c.kind == RegFileChange::Kind::SetValue;
                });
                // An export that only deletes the value, or does not name it, leaves nothing to
                // restore: the item is dropped with a problem line.
                if (set == key.changes.crend()) {
                    work.problems << Format(MainMsg::sSelectionNotInSave, {shownKey, selection.saveName});
                    continue;
                }
                const std::optional<Platform::RegistryValue> now =
                    keyExists ? store->value(root, sub, item.valueName) : std::nullopt;
                change = {Kind::Created,
                          Target::Value,
                          shownKey,
                          {},
                          ReadableRegistryData(set->value),
                          item.valueName.isEmpty() ? QStringLiteral("@") : item.valueName};
                // Same type and same data: nothing to write, no planned change, and the item is
                // not kept for writing.
                if (now && now->type == set->value.type && now->data == set->value.data) {
                    if (real)
                        AddLog(Format(MainMsg::sSelectionSame, {shownKey}));
                    continue;
                }
                // Only a value that exists with other data brings a question. A key brings one
                // when it exists; anything missing is Created without asking.
                if (now) {
                    change.kind = Kind::Overwritten;
                    change.oldData = ReadableRegistryData(*now);
                    question = Format(MainMsg::sSelectionValueExists, {shownKey, change.oldData, change.newData});
                }
            }
            if (!question.isEmpty()) {
                switch (conflicts.decide(question)) {
                case Conflicts::Decision::Restore:
                    break;
                case Conflicts::Decision::Keep:
                    if (real)
                        AddLog(Format(MainMsg::sSelectionKept, {shownKey}));
                    // A kept item is listed as Skipped but not added to keys, so nothing of it is
                    // written.
                    change.kind = Kind::Skipped;
                    work.changes.append(change);
                    continue;
                case Conflicts::Decision::Cancel:
                    work.cancelled = true;
                    return;
                }
            }
            work.changes.append(change);
            work.keys.append(key);
        } catch (const Platform::RegistryError& error) {
            work.problems << withReason(Format(MainMsg::sRestoreKeyError, {shownKey}), error.message());
        }
    }
}

Work gather(const Selection& selection, const SelectionOptions& options, const QString& registry, bool real)
{
    Work work;
    gatherFiles(selection, options, real, work);
    // An archive of which nothing is to be written is not opened: its folder is not even created.
    work.folders.removeIf([](const FolderWork& folder) { return folder.names->empty(); });
    // Keys are gathered only when no file question was cancelled, so no key question follows a
    // Cancel.
    if (!work.cancelled)
        gatherKeys(selection, options, registry, real, work);
    return work;
}

bool hasKeys(const Selection& selection)
{
    return std::any_of(selection.items.begin(), selection.items.end(),
                       [](const SelectedItem& item) { return !isFileItem(item); });
}

// Writes the selected entries of one archive into its folder.
void extractFolder(const FolderWork& folder, ZipMaster& zip)
{
    for (const QString& line : folder.lines)
        StatusAndLog(line);
    // The caller's overwrite setting and an empty filter are put back by the guard on every way
    // out.
    const bool overwrite = zip.extrOverwrite();
    const SkippedFilesLog skipped(zip);
    const auto giveBack = qScopeGuard([&] {
        zip.setExtrFilter({});
        zip.setExtrOverwrite(overwrite);
    });
    zip.setCancel(false);
    zip.setZipFileName(folder.archive);
    zip.setExtrBaseDir(folder.base);
    // Every conflict was answered: what is to be kept is not among the names.
    zip.setExtrOverwrite(true);
    const std::shared_ptr<std::unordered_set<std::string>> names = folder.names;
    zip.setExtrFilter([names](std::string_view name) { return names->count(std::string(name)) != 0; });
    const bool extracted = zip.extract();
    // A cancelled extraction returns without marking the run failed.
    if (CancelRequested())
        return;
    if (!extracted) {
        SetWorkFailed(true);
        AddLog(withReason(Format(MainMsg::sUnzipError, {NativeName::display(folder.archive)}), zip.failureReason()));
    } else if (skipped.filesMissing()) {
        SetWorkFailed(true);
    }
}

// Puts the selected keys and values back, all in one session with the registry.
void restoreKeys(const QList<KeyWork>& keys, const QString& registry)
{
    // One Write session for every key. A RegistryError from opening, from any change or from the
    // commit stops the rest, marks the run failed and logs a line for every key of the batch,
    // since the error is not tied to one of them.
    try {
        Platform::RegistryTransaction store(Platform::RegistryTransaction::Mode::Write, registry);
        for (const KeyWork& key : keys) {
            const SelectedItem& item = *key.item;
            // Each item's log line comes before its changes are applied.
            StatusAndLog(item.kind == SelectedItem::Kind::Key
                             ? Format(MainMsg::sRestoreKey, {item.key})
                             : Format(MainMsg::sRestoreValue, {valuePath(item.key, item.valueName)}));
            for (const RegFileChange& change : key.changes) {
                switch (change.kind) {
                case RegFileChange::Kind::CreateKey:
                    store.createKey(change.root, change.path);
                    break;
                case RegFileChange::Kind::DeleteKey:
                    store.deleteKey(change.root, change.path);
                    break;
                case RegFileChange::Kind::SetValue:
                    store.setValue(change.root, change.path, change.value);
                    break;
                case RegFileChange::Kind::DeleteValue:
                    store.deleteValue(change.root, change.path, change.value.name);
                    break;
                }
            }
        }
        store.commit();
    } catch (const Platform::RegistryError& error) {
        SetWorkFailed(true);
        for (const KeyWork& key : keys)
            AddLog(withReason(Format(MainMsg::sRestoreKeyError, {key.item->key}), error.message()));
    }
}

// The item a node of the save's contents stands for; path as the user gave it.
SelectedItem itemOfNode(const SaveContents& contents, int index, const QString& path)
{
    using Kind = SaveContents::Kind;
    // The root of the node decides the item: below a FolderRoot it is a file or folder of that
    // archive, otherwise a key or value of that export.
    const int root = contents.rootOf(index);
    const SaveContents::Node& node = contents.node(index);
    SelectedItem item;
    item.path = path;
    if (contents.node(root).kind == Kind::FolderRoot) {
        item.archive = contents.rootFile(root);
        // The saved folder is kept without a trailing "/", as standingOf and the display paths
        // expect.
        item.savedFolder = NativeName::fromNative(withoutTrailingSlash(NativeName::toNative(contents.node(root).name)));
        item.kind = node.kind == Kind::Folder || node.kind == Kind::FolderRoot ? SelectedItem::Kind::Folder
                                                                               : SelectedItem::Kind::File;
        item.entry = QByteArray::fromStdString(contents.relativePath(index));
        // A folder's entry ends with "/", so selects takes it and everything below it by prefix; a
        // FolderRoot node gets no "/" added.
        if (node.kind == Kind::Folder)
            item.entry += '/';
        return item;
    }
    item.exportFile = contents.rootFile(root);
    item.savedKey = contents.node(root).name;
    // A value's key is the full path of its parent node; the value name is kept apart.
    if (node.kind == Kind::Value) {
        item.kind = SelectedItem::Kind::Value;
        item.key = contents.fullPath(node.parent);
        item.valueName = node.value.name;
    } else {
        item.kind = SelectedItem::Kind::Key;
        item.key = contents.fullPath(index);
    }
    return item;
}

} // namespace

// Resets the selection, then returns true only when every wanted path is found. Each path not
// found adds one line to errors, and those that are found are still added to the selection.
bool ResolveSelection(const QString& FolderText, const QString& Descriptor, const QStringList& items,
                      Selection* selection, QStringList* errors, bool* unreadable)
{
    bool anyUnreadable = false;
    // The guard sets the flag on every way out, the early return included.
    const auto tellUnreadable = qScopeGuard([&] {
        if (unreadable)
            *unreadable = anyUnreadable;
    });
    *selection = {};
    SaveContents contents;
    QString problem;
    if (!contents.open(FolderText, Descriptor, &problem)) {
        *errors << problem;
        anyUnreadable = true;
        return false;
    }
    selection->save = contents.folder() + Descriptor;
    selection->saveName = contents.saveName();
    selection->registry = contents.recordedRegistry();

    bool allFound = true;
    for (const QString& wanted : items) {
        // A negative index means the path is not in the contents.
        const int found = contents.find(wanted);
        if (found >= 0) {
            selection->items.append(itemOfNode(contents, found, wanted));
            continue;
        }
        allFound = false;
        // Not found because the item that would hold it cannot be read: that, not its absence, is said.
        QString whyUnreadable;
        // When several unreadable roots could hold the path, the last one's problem is the one
        // reported.
        for (const int root : contents.roots()) {
            if (!contents.problem(root).isEmpty() && contents.holds(root, wanted))
                whyUnreadable = contents.problem(root);
        }
        anyUnreadable = anyUnreadable || !whyUnreadable.isEmpty();
        *errors << (whyUnreadable.isEmpty()
                        ? Format(MainMsg::sSelectionNotInSave, {NativeName::display(wanted), contents.saveName()})
                        : Format(MainMsg::sSelectionUnreadable, {NativeName::display(wanted), whyUnreadable}));
    }
    return allFound;
}

// Keys and values cannot go to a folder given by the options: the first such item is named in the
// refusal. With no such folder nothing is refused.
QString SelectionRefusal(const Selection& selection, const SelectionOptions& options)
{
    if (options.toFolder.isEmpty())
        return {};
    for (const SelectedItem& item : selection.items)
        if (!isFileItem(item))
            return Format(MainMsg::sSelectionKeysNotToFolder, {item.path});
    return {};
}

// The registry is chosen the way the restore would choose it, without asking. When it comes out
// empty, a problem line says the restore would refuse, and the gather still runs.
RestorePlan PlanSelection(const Selection& selection, const SelectionOptions& options)
{
    RestorePlan plan;
    if (hasKeys(selection)) {
        plan.registry = PlannedRestoreRegistry(selection.registry);
        if (plan.registry.isEmpty())
            plan.problems << Format(MainMsg::sRecordedRegistryGoneRefused, {NativeName::display(selection.registry)});
    }
    // Not real: Ask conflicts are kept and nothing is logged.
    Work work = gather(selection, options, plan.registry, false);
    plan.changes = work.changes;
    plan.problems << work.problems;
    return plan;
}

SelectionResult RestoreSelection(const Selection& selection, const SelectionOptions& options, ZipMaster& zip)
{
    if (!CallbacksRegistered() || selection.items.isEmpty())
        return SelectionResult::NotStarted;
    const QDateTime startTime = Now();
    ClearRunFlags();
    AddLogRaw(QStringLiteral("-"));
    ShowLog();
    // Refused before the lock is taken, so a refused run never holds it.
    const QString refusal = SelectionRefusal(selection, options);
    if (!refusal.isEmpty()) {
        SetWorkFailed(true);
        AddLog(refusal);
        Utils::ShowErrorBox(refusal);
        return SelectionResult::NotStarted;
    }
    AddLog(Format(MainMsg::sSelectionStart, {selection.saveName}));
    RestoreLock lock;
    QString busy;
    if (!lock.take(&busy)) {
        const QString text = Format(MainMsg::sRestoreNotStarted, {busy});
        SetWorkFailed(true);
        AddLog(text);
        Utils::ShowErrorBox(text);
        return SelectionResult::NotStarted;
    }

    // Every question is asked before anything changes: a run stopped at one has done nothing.
    QString registry;
    // The registry is settled before the gather, so gatherKeys compares against the same registry
    // restoreKeys writes into.
    if (hasKeys(selection) && !ChooseRestoreRegistry(selection.registry, &registry))
        return SelectionResult::NotStarted;
    const Work work = gather(selection, options, registry, true);
    // A Cancel at any question returns NotStarted: nothing has been written yet.
    if (work.cancelled || CancelRequested()) {
        AddLog(MainMsg::sSelectionCancelled.toString());
        return SelectionResult::NotStarted;
    }
    // A problem marks the run failed, but the items that could be gathered are still restored.
    for (const QString& problem : work.problems) {
        SetWorkFailed(true);
        AddLog(problem);
    }

    // Only what the selection changes is kept, and taken back by the undo.
    SafetyCopy safety;
    // With nothing to write, no safety copy is made, and the run goes straight to its final
    // report.
    if (!work.folders.isEmpty() || !work.keys.isEmpty()) {
        QList<SafetyCopy::Folder> folders;
        for (const FolderWork& folder : work.folders) {
            const std::shared_ptr<std::unordered_set<std::string>> names = folder.names;
            // The copy uses the same name filter as the extraction, so it keeps only the files the
            // selection will write.
            folders.append({folder.archive, folder.base,
                            [names](std::string_view name) { return names->count(std::string(name)) != 0; }});
        }
        QStringList keyPaths;
        for (const KeyWork& key : work.keys)
            keyPaths << key.item->key;
        // The options given to the copy overwrite files and keys but never empty a folder or
        // delete a key first, since the clean flags stay false.
        RestoreOptions kept;
        kept.eraseFileOnRestore = true;
        kept.eraseKeyOnRestore = true;
        QString why;
        // A failure with no reason stops the run without a message.
        if (!safety.write(selection.save, selection.saveName, folders, keyPaths, registry, kept, &why)) {
            if (!why.isEmpty()) {
                const QString text = Format(MainMsg::sRestoreNotStarted, {why});
                SetWorkFailed(true);
                AddLog(text);
                Utils::ShowErrorBox(text);
            }
            return SelectionResult::NotStarted;
        }
    }
    const auto recordEnd = qScopeGuard([&] { safety.finish(); });

    // One step per archive and one step for all the keys together: two archives and some keys make
    // 3.
    const int total = int(work.folders.size()) + (work.keys.isEmpty() ? 0 : 1);
    TotalProgressProc(0, total);
    int done = 0;
    for (const FolderWork& folder : work.folders) {
        if (CancelRequested())
            break;
        extractFolder(folder, zip);
        TotalProgressProc(++done, 0);
    }
    // Keys are not written once a cancel came during the extraction.
    if (!work.keys.isEmpty() && !CancelRequested()) {
        if (registry != Platform::ownRegistryFolder())
            AddLog(Format(MainMsg::sRestoreRegistry, {NativeName::display(registry)}));
        restoreKeys(work.keys, registry);
        TotalProgressProc(++done, 0);
    }

    // Cancelled, unlike NotStarted, means some archives may already have been written.
    if (CancelRequested())
        return SelectionResult::Cancelled;
    const QString end = Format(MainMsg::sRestoreDone, {FormatElapsed(startTime)});
    if (!WorkFailed()) {
        AddLog(end);
        Utils::ShowInformationBox(end);
        return SelectionResult::Done;
    }
    const QString text = end + QStringLiteral("\r\n") + MainMsg::sRestoreErrors.toString();
    AddLog(text);
    Utils::ShowInformationBox(text);
    return SelectionResult::DoneWithErrors;
}

} // namespace MainFunctions
