#include "RestorePlan.h"

#include "FileOps.h"
#include "FolderRestore.h"
#include "MountPoints.h"
#include "RegistryAccess.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "platform/RegistryFile.h"
#include "platform/linux/RegFileReader.h"
#include "platform/linux/RegistryTransaction.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "zip/ArchiveListing.h"
#include "zip/EntryName.h"

#include <QDateTime>
#include <QHash>
#include <QMap>

#include <map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

namespace {

using Kind = PlannedChange::Kind;
using Target = PlannedChange::Target;

// What stands at a path below a destination folder, on disk or once the planned changes are made.
enum class Node
{
    Missing,
    Folder,
    Other, // a file, a link or anything that is no folder to go through
    Link,  // a link, which the extraction never goes through even when it leads to a folder
};

Node nodeOnDisk(const QByteArray& native)
{
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return Node::Missing;
    if (S_ISLNK(st.st_mode))
        return Node::Link;
    return S_ISDIR(st.st_mode) ? Node::Folder : Node::Other;
}

// Every file, link and folder below a folder, without following links, parents before what they hold.
void listTree(const QByteArray& base, const std::string& relative, std::vector<std::pair<std::string, bool>>& out)
{
    DIR* dir = ::opendir((base + QByteArray::fromStdString(relative)).constData());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = relative + name;
        const bool folder = nodeOnDisk(base + QByteArray::fromStdString(path)) == Node::Folder;
        out.emplace_back(path, folder);
        if (folder)
            listTree(base, path + '/', out);
    }
}

// The changes of one folder archive: what the extraction of its entries would do to the folder, once
// emptied when the options say so.
class FolderPlan
{
public:
    FolderPlan(const QString& folder, bool existed, bool emptied, const QList<QByteArray>& kept,
               const QList<QByteArray>& mounts = {})
        : m_folder(folder)
        , m_native(NativeName::toNative(folder))
        , m_existed(existed)
        , m_emptied(emptied)
    {
        for (const QByteArray& name : kept)
            m_kept.push_back(name.toStdString());
        for (const QByteArray& mount : mounts)
            m_mounts.push_back(mount.mid(m_native.size()).toStdString());
    }

    void plan(const std::vector<ArchiveListing::Entry>& entries, bool overwrite, QList<PlannedChange>& out)
    {
        // A mount point stays as it is, with all it holds, as the restore leaves it.
        for (const std::string& mount : m_mounts)
            out.append({Kind::Skipped, Target::Folder, shown(mount, true), {}, {}, {}});
        std::vector<std::pair<std::string, bool>> removed;
        if (m_emptied) {
            listTree(m_native, std::string(), removed);
            std::erase_if(removed, [this](const auto& item) { return isKept(item.first); });
        }
        for (const ArchiveListing::Entry& entry : entries)
            extract(entry, overwrite);

        // What the emptying removes and the archive brings back is overwritten (a file) or left (a folder).
        for (const auto& [path, folder] : removed) {
            const auto it = m_created.find(path);
            if (it != m_created.end() && it->second.second == folder) {
                if (!folder)
                    m_changes[it->second.first].kind = Kind::Overwritten;
                else
                    m_changes[it->second.first].kind = Kind::Skipped; // dropped below
                continue;
            }
            out.append({Kind::Removed, folder ? Target::Folder : Target::File, shown(path, folder), {}, {}, {}});
        }
        for (const PlannedChange& change : m_changes)
            if (!(change.target == Target::Folder && change.kind == Kind::Skipped))
                out.append(change);
        planFolderAttributes(out);
    }

private:
    // The mode and time a folder entry (or "./", the destination's own: "") gives its folder.
    struct FolderAttributes
    {
        std::string name;
        std::optional<mode_t> mode;
        std::optional<std::time_t> mtime;
    };

    // Once every file is in place the extraction gives the folders of the archive their saved mode and time:
    // a change to each folder there now whose mode or time differ. The restore cannot change a folder of
    // another owner, and leaves the nanoseconds out of the time.
    void planFolderAttributes(QList<PlannedChange>& out) const
    {
        std::map<std::string, FolderAttributes, std::greater<>> folders; // deepest first, as the restore
        for (const FolderAttributes& f : m_folderAttributes)
            folders[f.name] = f;
        const uid_t self = ::geteuid();
        for (const auto& [name, f] : folders) {
            if (name.empty() && !m_existed)
                continue; // a new destination: its creation is the change
            struct stat st;
            if (::lstat((m_native + QByteArray::fromStdString(name)).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                (st.st_uid != self && self != 0))
                continue;
            const bool modeChanges = f.mode && (st.st_mode & 07777) != *f.mode;
            const bool timeChanges = f.mtime && st.st_mtim.tv_sec != *f.mtime;
            if (!modeChanges && !timeChanges)
                continue;
            QStringList before;
            QStringList after;
            if (modeChanges) {
                before << FolderModeText(st.st_mode & 07777);
                after << FolderModeText(*f.mode);
            }
            if (timeChanges) {
                before << FolderTimeText(st.st_mtim.tv_sec);
                after << FolderTimeText(*f.mtime);
            }
            out.append({Kind::Overwritten, Target::Folder, shown(name, true), before.join(u' '), after.join(u' '), {}});
        }
    }

    QString shown(const std::string& relative, bool folder) const
    {
        if (relative.empty())
            return m_folder;
        return m_folder + NativeName::fromNative(QByteArray::fromStdString(relative)) + (folder ? "/" : "");
    }

    bool belowMount(const std::string& relative) const
    {
        return std::any_of(m_mounts.begin(), m_mounts.end(), [&](const std::string& mount) {
            return relative == mount || relative.starts_with(mount + '/');
        });
    }

    bool isKept(const std::string& relative) const
    {
        return std::any_of(m_kept.begin(), m_kept.end(), [&](const std::string& kept) {
            return relative == kept || relative.starts_with(kept + '/');
        });
    }

    Node node(const std::string& relative) const
    {
        if (const auto it = m_nodes.find(relative); it != m_nodes.end())
            return it->second;
        if (m_emptied && !isKept(relative))
            return Node::Missing;
        return nodeOnDisk(m_native + QByteArray::fromStdString(relative));
    }

    void add(Kind kind, Target target, const std::string& relative)
    {
        const bool folder = target == Target::Folder;
        if (kind == Kind::Created)
            m_created[relative] = {m_changes.size(), folder};
        m_changes.append({kind, target, shown(relative, folder), {}, {}, {}});
    }

    void refuse(const std::string& raw)
    {
        m_changes.append({Kind::Refused, Target::File, m_folder + EntryName::display(raw), {}, {}, {}});
    }

    // The folders on an entry's way, created where missing; false when one cannot be gone through.
    bool reach(const std::vector<std::string_view>& parts, std::size_t count)
    {
        for (std::size_t i = 1; i <= count; ++i) {
            const std::string path = EntryName::join(parts, i);
            switch (node(path)) {
            case Node::Folder:
                break;
            case Node::Missing:
                m_nodes[path] = Node::Folder;
                add(Kind::Created, Target::Folder, path);
                break;
            default:
                return false;
            }
        }
        return true;
    }

    void extract(const ArchiveListing::Entry& entry, bool overwrite)
    {
        if (entry.name == "./") {
            m_folderAttributes.push_back({std::string(), entry.mode, entry.mtime}); // the destination's own
            return;
        }
        std::vector<std::string_view> parts;
        bool folderName = false;
        if (entry.name.empty() || !EntryName::split(entry.name, parts, folderName)) {
            refuse(entry.name);
            return;
        }
        if (belowMount(EntryName::join(parts, parts.size())))
            return; // the restore writes nothing there
        if (entry.isFolder) {
            if (reach(parts, parts.size()))
                m_folderAttributes.push_back({EntryName::join(parts, parts.size()), entry.mode, entry.mtime});
            else
                refuse(entry.name);
            return;
        }
        if (!reach(parts, parts.size() - 1)) {
            refuse(entry.name);
            return;
        }
        const std::string path = EntryName::join(parts, parts.size());
        const Node there = node(path);
        if (there != Node::Missing && !overwrite) {
            add(Kind::Skipped, Target::File, path);
            return;
        }
        // A folder cannot be replaced by a file or a link.
        if (!entry.extractable || there == Node::Folder) {
            refuse(entry.name);
            return;
        }
        if (const auto it = m_created.find(path); it != m_created.end() && there != Node::Missing)
            return; // a second entry of the same name: the file is already counted
        m_nodes[path] = Node::Other;
        add(there == Node::Missing ? Kind::Created : Kind::Overwritten, Target::File, path);
    }

    QString m_folder;
    QByteArray m_native;
    bool m_existed;
    bool m_emptied;
    std::vector<std::string> m_kept;
    std::vector<std::string> m_mounts; // the mount points below the folder, relative
    std::unordered_map<std::string, Node> m_nodes;
    std::unordered_map<std::string, std::pair<qsizetype, bool>> m_created; // index in m_changes, folder
    QList<PlannedChange> m_changes;
    std::vector<FolderAttributes> m_folderAttributes;
};

void planFolder(const QString& archive, const QString& folderText, const RestoreOptions& options, RestorePlan& plan)
{
    if (folderText.isEmpty())
        return;
    const QString folder = IncludeTrailingDelimiter(folderText);
    const QString shown = NativeName::display(folder);
    if (!folder.startsWith(u'/')) {
        plan.problems << withReason(
            MainMsg::Format(MainMsg::sCannotCreateRestoreFolder, {shown, NativeName::display(archive)}),
            MainMsg::sRelativeFolder.toString());
        plan.changes.append({Kind::Refused, Target::Folder, folder, {}, {}, {}});
        return;
    }
    std::vector<ArchiveListing::Entry> entries;
    QString reason;
    if (!ArchiveListing::read(archive, entries, &reason)) {
        plan.problems << withReason(MainMsg::Format(MainMsg::sUnzipError, {NativeName::display(archive)}), reason);
        return;
    }
    bool emptied = false;
    QList<QByteArray> kept;
    const bool existed = NativeName::isDir(folder);
    const QList<QByteArray> mounts = existed ? MountPointsBelow(NativeName::toNative(folder)) : QList<QByteArray>();
    if (!existed) {
        // As the restore, every missing folder on the way to it is created too.
        qsizetype from = 1;
        for (qsizetype slash; (slash = folder.indexOf(u'/', from)) >= 0; from = slash + 1) {
            struct stat st;
            if (::stat(NativeName::toNative(folder.left(slash)).constData(), &st) != 0)
                plan.changes.append({Kind::Created, Target::Folder, folder.left(slash + 1), {}, {}, {}});
        }
    } else if (options.cleanDirBeforeRestore) {
        // As the restore: the folder that holds the save is never emptied, nor the way to it.
        bool holdsSave = false;
        kept = KeptWhenEmptied(archive, folder, &holdsSave) + WaysToMountPoints(NativeName::toNative(folder), mounts);
        emptied = !holdsSave;
    }
    FolderPlan(folder, existed, emptied, kept, mounts).plan(entries, options.eraseFileOnRestore, plan.changes);
}

// A key's values by name without regard to case, and its sub-keys below the restored key, as the registry
// holds them.
struct KeyModel
{
    QString shown; // the key's path as shown
    QMap<QString, Platform::RegistryValue> values;
};
using TreeModel = QMap<QString, KeyModel>; // by the lower-case sub-path below the restored key ("" for itself)

// The registry as the keys planned so far would leave it. The restore imports the keys of a save one after
// the other, so a key below or equal to an earlier one meets what that one left: the trees of the keys
// already planned are kept here, the rest is read from the registry.
class RegistryModel
{
public:
    bool keyExists(Platform::RegistryTransaction& registry, Platform::RootKey root, const QString& sub) const
    {
        const QString id = idOf(root, sub);
        return modelled(id) ? m_keys.contains(id) : registry.keyExists(root, sub);
    }

    // The tree of the key sub (which exists), shown below shown.
    void readTree(Platform::RegistryTransaction& registry, Platform::RootKey root, const QString& sub,
                  const QString& shown, TreeModel& tree) const
    {
        const QString base = idOf(root, sub);
        if (!modelled(base))
            readRegistry(registry, root, sub, QString(), shown, tree);
        // What the earlier keys left below this one replaces what the registry holds there.
        for (const QString& covered : m_covered) {
            if (!below(covered, base) && !below(base, covered))
                continue;
            const QString from = covered.size() > base.size() ? covered.mid(base.size() + 1) : QString();
            tree.removeIf([&](const auto& item) { return below(item.key(), from); });
            for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
                if (!below(it.key(), base))
                    continue;
                const QString relative = it.key().size() > base.size() ? it.key().mid(base.size() + 1) : QString();
                if (below(relative, from))
                    tree.insert(relative, {shown + it->path.mid(sub.size()), it->values});
            }
        }
    }

    // The key sub and all below it as the restore leaves them (nothing when it is gone).
    void replaceTree(Platform::RootKey root, const QString& sub, const QString& shown, const TreeModel& tree)
    {
        const QString base = idOf(root, sub);
        m_keys.removeIf([&](const auto& item) { return below(item.key(), base); });
        for (auto it = tree.begin(); it != tree.end(); ++it)
            m_keys.insert(it.key().isEmpty() ? base : base + u'\\' + it.key(),
                          {sub + it->shown.mid(shown.size()), it->values});
        m_covered.removeIf([&](const QString& covered) { return below(covered, base); });
        m_covered << base;
    }

    // A key the restore creates on the way to another: it holds nothing but what is planned below it.
    void createKey(Platform::RootKey root, const QString& sub)
    {
        const QString id = idOf(root, sub);
        m_keys.insert(id, {sub, {}});
        if (!modelled(id))
            m_covered << id;
    }

private:
    struct StoredKey
    {
        QString path; // below the root, as the registry spells it
        QMap<QString, Platform::RegistryValue> values;
    };

    static QString idOf(Platform::RootKey root, const QString& sub)
    {
        return QString::number(int(root)) + u'\\' + sub.toLower();
    }
    // path is base or lies below it (an empty base holds everything).
    static bool below(const QString& path, const QString& base)
    {
        return base.isEmpty() || path == base || path.startsWith(base + u'\\');
    }
    bool modelled(const QString& id) const
    {
        return std::any_of(m_covered.begin(), m_covered.end(),
                           [&](const QString& covered) { return id == covered || id.startsWith(covered + u'\\'); });
    }
    static void readRegistry(Platform::RegistryTransaction& registry, Platform::RootKey root, const QString& path,
                             const QString& relative, const QString& shown, TreeModel& tree)
    {
        KeyModel& key = tree[relative.toLower()];
        key.shown = shown;
        for (const Platform::RegistryValue& value : registry.values(root, path))
            key.values.insert(value.name.toLower(), value);
        for (const QString& name : registry.subKeyNames(root, path))
            readRegistry(registry, root, path + u'\\' + name, relative.isEmpty() ? name : relative + u'\\' + name,
                         shown + u'\\' + name, tree);
    }

    QMap<QString, StoredKey> m_keys; // by root and lower-case path
    QStringList m_covered;           // the keys whose whole tree m_keys holds
};

PlannedChange valueChange(Kind kind, const KeyModel& key, const Platform::RegistryValue& value, const QString& oldData,
                          const QString& newData)
{
    const QString name = value.name.isEmpty() ? QStringLiteral("@") : value.name;
    return {kind, Target::Value, key.shown + u'\\' + name, oldData, newData, name};
}

void diffTrees(const TreeModel& before, const TreeModel& after, QList<PlannedChange>& out)
{
    for (auto it = before.begin(); it != before.end(); ++it) {
        const auto other = after.find(it.key());
        if (other == after.end())
            out.append({Kind::Removed, Target::Key, it->shown, {}, {}, {}});
        for (const Platform::RegistryValue& value : it->values) {
            const bool kept = other != after.end() && other->values.contains(value.name.toLower());
            if (!kept)
                out.append(valueChange(Kind::Removed, *it, value, ReadableRegistryData(value), {}));
        }
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        const auto old = before.find(it.key());
        if (old == before.end())
            out.append({Kind::Created, Target::Key, it->shown, {}, {}, {}});
        for (const Platform::RegistryValue& value : it->values) {
            const Platform::RegistryValue* was = nullptr;
            if (old != before.end())
                if (const auto v = old->values.find(value.name.toLower()); v != old->values.end())
                    was = &*v;
            if (!was)
                out.append(valueChange(Kind::Created, *it, value, {}, ReadableRegistryData(value)));
            else if (!(*was == value))
                out.append(valueChange(Kind::Overwritten, *it, value, ReadableRegistryData(*was),
                                       ReadableRegistryData(value)));
        }
    }
}

void planKey(const QString& fileStem, const QString& keyPath, const RestoreOptions& options, RegistryModel& model,
             RestorePlan& plan)
{
    if (keyPath.isEmpty())
        return;
    QString sub = keyPath;
    const Platform::RootKey root = SplitRootKey(sub);
    if (root == Platform::RootKey::None)
        return;
    const QString reason = Platform::checkRegistryFile(fileStem + kExportExt, keyPath);
    if (!reason.isEmpty()) {
        plan.problems << withReason(MainMsg::Format(MainMsg::sRestoreKeyError, {keyPath}), reason);
        plan.changes.append({Kind::Refused, Target::Key, keyPath, {}, {}, {}});
        return;
    }
    try {
        Platform::RegistryTransaction registry(Platform::RegistryTransaction::Mode::Read, plan.registry);
        // The keys above the restored one that an import would create.
        QStringList missingParents;
        QStringList missingSubs;
        const QStringList names = sub.split(u'\\', Qt::SkipEmptyParts);
        QString shownParent = keyPath.left(keyPath.size() - sub.size() - 1);
        QString parent;
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            parent += (parent.isEmpty() ? QString() : QStringLiteral("\\")) + names[i];
            shownParent += u'\\' + names[i];
            if (!model.keyExists(registry, root, parent)) {
                missingParents << shownParent;
                missingSubs << parent;
            }
        }

        TreeModel before;
        const bool existed = model.keyExists(registry, root, sub);
        if (existed)
            model.readTree(registry, root, sub, keyPath, before);
        TreeModel after = options.cleanKeyBeforeRestore ? TreeModel() : before;
        const bool imported = options.eraseKeyOnRestore || after.isEmpty();
        if (imported) {
            // The export names only its key (checked above): each change's path lies below it.
            const auto relativeOf = [&](const QString& path) {
                return path.size() > sub.size() ? path.mid(sub.size() + 1) : QString();
            };
            const auto ensure = [&](const QString& relative) -> KeyModel& {
                QString walked;
                KeyModel* key = &after[QString()];
                if (key->shown.isEmpty())
                    key->shown = keyPath;
                for (const QString& name : relative.split(u'\\', Qt::SkipEmptyParts)) {
                    const QString shown = key->shown + u'\\' + name;
                    walked += (walked.isEmpty() ? QString() : QStringLiteral("\\")) + name.toLower();
                    key = &after[walked];
                    if (key->shown.isEmpty())
                        key->shown = shown;
                }
                return *key;
            };
            Platform::RegFileReader reader(fileStem + kExportExt, true);
            reader.read([&](const Platform::RegFileChange& change) {
                const QString relative = relativeOf(change.path);
                switch (change.kind) {
                case Platform::RegFileChange::Kind::CreateKey:
                    ensure(relative);
                    break;
                case Platform::RegFileChange::Kind::DeleteKey: {
                    const QString lower = relative.toLower();
                    after.removeIf([&](const auto& item) {
                        return lower.isEmpty() || item.key() == lower || item.key().startsWith(lower + u'\\');
                    });
                    break;
                }
                case Platform::RegFileChange::Kind::SetValue:
                    ensure(relative).values.insert(change.value.name.toLower(), change.value);
                    break;
                case Platform::RegFileChange::Kind::DeleteValue:
                    if (const auto it = after.find(relative.toLower()); it != after.end())
                        it->values.remove(change.value.name.toLower());
                    break;
                }
            });
            if (!after.isEmpty()) {
                for (const QString& key : missingParents)
                    plan.changes.append({Kind::Created, Target::Key, key, {}, {}, {}});
                for (const QString& key : missingSubs)
                    model.createKey(root, key);
            }
        }
        diffTrees(before, after, plan.changes);
        model.replaceTree(root, sub, keyPath, after);
    } catch (const Platform::RegFileUnreadable& error) {
        plan.problems << withReason(MainMsg::Format(MainMsg::sRestoreKeyError, {keyPath}), error.reason);
    } catch (const Platform::RegistryError& error) {
        plan.problems << withReason(MainMsg::Format(MainMsg::sRestoreKeyError, {keyPath}), error.message());
    }
}

} // namespace

QString ReadableRegistryData(const Platform::RegistryValue& value)
{
    using namespace Platform;
    switch (value.type) {
    case RegType::Sz:
    case RegType::ExpandSz: {
        QString text = utf16Text(value.data);
        while (text.endsWith(QChar(0)))
            text.chop(1);
        return u'"' + text + u'"';
    }
    case RegType::Dword:
        if (value.data.size() == 4) {
            const quint32 n = quint32(quint8(value.data[0])) | quint32(quint8(value.data[1])) << 8 |
                              quint32(quint8(value.data[2])) << 16 | quint32(quint8(value.data[3])) << 24;
            return QStringLiteral("dword:%1 (%2)").arg(n, 8, 16, QChar(u'0')).arg(n);
        }
        break;
    default:
        break;
    }
    // Enough bytes to tell two values apart at a glance.
    constexpr qsizetype kShownBytes = 32;
    QString text = QStringLiteral("hex(%1):").arg(value.type, 0, 16) +
                   QString::fromLatin1(value.data.left(kShownBytes).toHex(','));
    if (value.data.size() > kShownBytes)
        text += QStringLiteral("… (%1 octets)").arg(value.data.size());
    return text;
}

QString FolderModeText(mode_t mode)
{
    // As ls shows it: a capital letter for a set-user, set-group or sticky bit without the execute bit below it.
    QString text = QStringLiteral("drwxrwxrwx");
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400 >> bit)))
            text[bit + 1] = u'-';
    const auto special = [&](int at, mode_t flag, char16_t withExecute, char16_t without) {
        if (mode & flag)
            text[at] = text[at] == u'-' ? without : withExecute;
    };
    special(3, S_ISUID, u's', u'S');
    special(6, S_ISGID, u's', u'S');
    special(9, S_ISVTX, u't', u'T');
    return text;
}

QString FolderTimeText(std::time_t mtime)
{
    return QDateTime::fromSecsSinceEpoch(mtime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool PlanRestore(const SaveList& list, const QString& FolderText, const RestoreOptions& options, RestorePlan* plan)
{
    *plan = {};
    const SaveListRow* row = list.selectedRow();
    if (!row)
        return false;
    const QString folder = IncludeTrailingDelimiter(FolderText);
    const QByteArray nativeDescriptor = NativeName::toNative(folder) + row->nativeFileName();
    QByteArray bytes;
    struct stat st;
    if (::stat(nativeDescriptor.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !ReadDescriptorBytes(nativeDescriptor, &bytes)) {
        plan->problems << MainMsg::Format(MainMsg::sFileNotFound, {NativeName::display(folder + row->iniFile)});
        return false;
    }
    IniFile descriptor;
    descriptor.parse(bytes);
    const QList<IniFile::Entry> dirs = descriptor.sectionValues(kSectionDirs);
    const QList<IniFile::Entry> keys = descriptor.sectionValues(kSectionKeys);

    for (const IniFile::Entry& dir : dirs) {
        if (IsItemName(dir.first))
            planFolder(folder + dir.first + kArchiveExt, dir.second, options, *plan);
        else
            plan->problems << MainMsg::Format(MainMsg::sBadItemName, {dir.first});
    }
    if (keys.isEmpty())
        return true;
    plan->registry = PlannedRestoreRegistry(descriptor.readString(kSectionGeneral, kEntryRegistry));
    if (plan->registry.isEmpty()) {
        plan->problems << MainMsg::Format(
            MainMsg::sRecordedRegistryGoneRefused,
            {NativeName::display(descriptor.readString(kSectionGeneral, kEntryRegistry))});
        for (const IniFile::Entry& key : keys)
            plan->changes.append({Kind::Refused, Target::Key, key.second, {}, {}, {}});
        return true;
    }
    RegistryModel model;
    for (const IniFile::Entry& key : keys) {
        if (IsItemName(key.first))
            planKey(folder + key.first, key.second, options, model, *plan);
        else
            plan->problems << MainMsg::Format(MainMsg::sBadItemName, {key.first});
    }
    return true;
}

QString PlannedChangeLine(const PlannedChange& change)
{
    static constexpr char kMarkers[] = {'+', '~', '=', '-', '!'};
    QString line = QChar::fromLatin1(kMarkers[int(change.kind)]) + u' ' + change.path;
    if (change.target == Target::Folder && change.kind == Kind::Overwritten)
        line += QStringLiteral(" (") + change.oldData + QStringLiteral(" → ") + change.newData + u')';
    if (change.target == Target::Value) {
        if (change.kind == Kind::Overwritten)
            line += u' ' + change.oldData + QStringLiteral(" → ") + change.newData;
        else if (change.kind == Kind::Created)
            line += u' ' + change.newData;
        else if (change.kind == Kind::Removed)
            line += u' ' + change.oldData;
    }
    return line;
}

} // namespace MainFunctions
