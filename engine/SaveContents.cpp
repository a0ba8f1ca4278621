/*
 * Builds the tree a save holds from its descriptor and, when asked, from each root's archive
 * directory or registry export, and answers lookups into that tree by node number. open resets
 * everything and reads the descriptor. It then makes one root node per named folder or key, with a
 * RootInfo at the same position in m_roots. load reads a root's file once, through loadFolder or
 * loadKey; these add nodes with addNode, then sort each new node's children and set their rows.
 * find and holds turn a path as the user writes it into a root and a walk down its children, and
 * find loads that root first.
 */
#include "SaveContents.h"

#include "RegistryAccess.h"
#include "SaveLayout.h"
#include "SaveList.h"
#include "platform/linux/RegFileReader.h"
#include "platform/linux/RegistryError.h"
#include "platform/linux/RegistryRoots.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "zip/ArchiveListing.h"
#include "zip/EntryName.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>

namespace MainFunctions {

namespace {

// These archive-entry kinds are the only ones whose raw bytes make up a relative path.
// relativePath stops climbing at the first node that is not one, and sortChildren orders their
// children by bytes.
bool isEntry(SaveContents::Kind kind)
{
    using Kind = SaveContents::Kind;
    return kind == Kind::File || kind == Kind::Folder || kind == Kind::Link;
}

// A full path as the shell takes it, without looking at links: "." and empty names dropped, ".." taking the
// name before it away, never going above "/". Key paths and relative paths are left as they are.
QString withoutDots(const QString& path)
{
    // Example: "/a/./b/../c/" becomes "/a/c" and "/.." becomes "/". The trailing slash is dropped,
    // so callers add it back with IncludeTrailingDelimiter where they need it.
    if (!path.startsWith(u'/'))
        return path;
    QStringList kept;
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << name;
    }
    return u'/' + kept.join(u'/');
}

} // namespace

// Resetting first means a failed open leaves none of an earlier save's nodes or roots behind.
bool SaveContents::open(const QString& folder, const QString& descriptorName, QString* problem)
{
    *this = SaveContents();
    m_folder = IncludeTrailingDelimiter(folder);
    m_descriptorName = descriptorName;
    QByteArray bytes;
    // A name holding "/" is refused like a missing file, so the descriptor is only ever read
    // directly in folder. The message still shows the path that was tried.
    if (descriptorName.isEmpty() || descriptorName.contains(u'/') ||
        !ReadDescriptorBytes(NativeName::toNative(m_folder + descriptorName), &bytes)) {
        if (problem)
            *problem = MainMsg::Format(MainMsg::sFileNotFound, {NativeName::display(m_folder + descriptorName)});
        return false;
    }
    IniFile descriptor;
    descriptor.parse(bytes);
    m_saveName = descriptor.readString(kSectionGeneral, kEntryName);
    if (m_saveName.isEmpty())
        m_saveName = descriptorName;
    m_date = descriptor.readString(kSectionGeneral, kEntryDate);
    m_registry = descriptor.readString(kSectionGeneral, kEntryRegistry);
    // Each non-empty entry of a section becomes one root. The entry's key is the item name that
    // rootFile extends with the archive or export extension. Its value is the saved folder, given
    // a trailing delimiter so prefix tests stop at a component, or the key path. row is the root's
    // position in m_roots, and m_rootInfo is pushed in step so both vectors share that position.
    const auto addRoots = [&](const QString& section, Kind kind) {
        for (const IniFile::Entry& entry : descriptor.sectionValues(section)) {
            if (entry.second.isEmpty())
                continue; // an item the save made nothing of
            Node root;
            root.kind = kind;
            root.listed = true;
            root.name = kind == Kind::FolderRoot ? IncludeTrailingDelimiter(entry.second) : entry.second;
            root.row = int(m_roots.size());
            m_roots.push_back(addNode(std::move(root)));
            RootInfo info;
            info.item = entry.first;
            // A bad item name is marked loaded with its problem already set, so load never reads a
            // file for it and returns false.
            if (!IsItemName(entry.first)) {
                info.loaded = true;
                info.problem = MainMsg::Format(MainMsg::sBadItemName, {entry.first});
            }
            m_rootInfo.push_back(info);
        }
    };
    // Folders are added before keys, so roots() lists the saved folders first.
    addRoots(kSectionDirs, Kind::FolderRoot);
    addRoots(kSectionKeys, Kind::KeyRoot);
    return true;
}

// Node numbers are positions in m_nodes, which only grows here, so a number stays valid. A node
// with a parent is also appended to that parent's children, which sortChildren orders later.
int SaveContents::addNode(Node node)
{
    m_nodes.push_back(std::move(node));
    const int index = int(m_nodes.size()) - 1;
    if (const int parent = m_nodes.back().parent; parent >= 0)
        m_nodes[std::size_t(parent)].children.push_back(index);
    return index;
}

// Climbs parent links to the node whose parent is -1; roots never get a parent, so a root returns
// itself.
int SaveContents::rootOf(int index) const
{
    while (node(index).parent >= 0)
        index = node(index).parent;
    return index;
}

namespace {

// Linear search for a node's position in m_roots, which is also its RootInfo's position. It gives
// -1 for any node that is not a root, and the per-root getters turn that into an empty answer.
int rootPosition(const std::vector<int>& roots, int root)
{
    const auto it = std::find(roots.begin(), roots.end(), root);
    return it == roots.end() ? -1 : int(it - roots.begin());
}

} // namespace

QString SaveContents::rootFile(int root) const
{
    const int at = rootPosition(m_roots, root);
    if (at < 0)
        return {};
    return m_folder + m_rootInfo[std::size_t(at)].item +
           (node(root).kind == Kind::FolderRoot ? kArchiveExt : kExportExt);
}

bool SaveContents::loaded(int root) const
{
    const int at = rootPosition(m_roots, root);
    return at >= 0 && m_rootInfo[std::size_t(at)].loaded;
}

QString SaveContents::problem(int root) const
{
    const int at = rootPosition(m_roots, root);
    return at < 0 ? QString() : m_rootInfo[std::size_t(at)].problem;
}

QStringList SaveContents::refused(int root) const
{
    const int at = rootPosition(m_roots, root);
    return at < 0 ? QStringList() : m_rootInfo[std::size_t(at)].refused;
}

bool SaveContents::load(int root)
{
    const int at = rootPosition(m_roots, root);
    if (at < 0)
        return false;
    RootInfo& info = m_rootInfo[std::size_t(at)];
    // The root is marked loaded before reading, so a root that fails is not read again; its
    // problem stays and each later call returns false.
    if (!info.loaded) {
        info.loaded = true;
        if (node(root).kind == Kind::FolderRoot)
            loadFolder(root, info);
        else
            loadKey(root, info);
    }
    return info.problem.isEmpty();
}

// Makes a folder node for a path component that no entry has named yet. It stays unlisted unless
// an entry for that exact path turns up later and takes it over. name holds the NativeName text of
// the bytes, and raw holds the bytes themselves for byte-wise lookups.
int SaveContents::folderOnTheWay(int parent, std::string_view name)
{
    Node folder;
    folder.kind = Kind::Folder;
    folder.parent = parent;
    folder.raw = std::string(name);
    folder.name = NativeName::fromNative(QByteArray(name.data(), qsizetype(name.size())));
    return addNode(std::move(folder));
}

void SaveContents::loadFolder(int root, RootInfo& info)
{
    std::vector<ArchiveListing::Entry> entries;
    if (!ArchiveListing::readDirectory(rootFile(root), entries, &info.problem))
        return;
    // Each entry's way by its path below the folder: the entry name up to the end of a component.
    const int firstNode = nodeCount();
    // Keys are the entry name's prefixes up to each component's end; for example "a/b/c" gives
    // "a", "a/b" and "a/b/c". They view the strings in entries, which live until the loop ends.
    std::unordered_map<std::string_view, int> byPath;
    byPath.reserve(entries.size());
    std::vector<std::string_view> parts;
    for (ArchiveListing::Entry& entry : entries) {
        if (entry.name == "./") { // the folder's own mode and time
            m_nodes[std::size_t(root)].mtime = entry.mtime;
            m_nodes[std::size_t(root)].mode = entry.mode;
            continue;
        }
        bool folderName = false;
        // Names that EntryName::split rejects are listed as refused and make no node.
        if (!EntryName::split(entry.name, parts, folderName)) {
            info.refused << EntryName::display(entry.name);
            continue;
        }
        int parent = root;
        bool blocked = false;
        // Walks down, or creates, one node per component; parent ends as the node for the whole
        // name.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string_view path(entry.name.data(),
                                        std::size_t(parts[i].data() + parts[i].size() - entry.name.data()));
            const bool last = i + 1 == parts.size();
            auto it = byPath.find(path);
            if (it == byPath.end()) {
                it = byPath.emplace(path, folderOnTheWay(parent, parts[i])).first;
            } else if ((node(it->second).kind == Kind::Folder) != (!last || entry.isFolder)) {
                // As the extraction: nothing goes through a file or a link, and a folder there is neither
                // replaced by a file or a link nor a file by a folder. A file again replaces the first.
                blocked = true;
                break;
            }
            parent = it->second;
        }
        // Example: "a" listed as a file, then "a/b". At "a" the node is a File but a folder is
        // needed, so "a/b" is refused. "a" listed as a file twice matches, and the second entry's
        // data overwrites the first's.
        if (blocked) {
            info.refused << EntryName::display(entry.name);
            continue;
        }
        // parent is now the node for the full name, either made on the way or found earlier. It
        // takes this entry's kind and data, and a folder keeps size 0.
        Node& made = m_nodes[std::size_t(parent)];
        made.kind = entry.isLink ? Kind::Link : entry.isFolder ? Kind::Folder : Kind::File;
        made.listed = true;
        made.size = made.kind == Kind::Folder ? 0 : entry.size;
        made.crc = entry.crc;
        made.mtime = entry.mtime;
        made.mode = entry.mode;
    }
    // The views of byPath point into entries' names: drop them before entries goes.
    byPath.clear();
    // The root is sorted on its own because its number comes before firstNode.
    sortChildren(root);
    for (int index = firstNode; index < nodeCount(); ++index)
        sortChildren(index);
}

void SaveContents::loadKey(int root, RootInfo& info)
{
    QString sub;
    // sub is the key path below the root key. An unknown root key leaves the root with a problem
    // and no children.
    const Platform::RootKey rootKey = Platform::RegistryRoots::splitKeyPath(node(root).name, &sub, false);
    if (rootKey == Platform::RootKey::None) {
        info.problem = MainMsg::sVerifyNoKeyPath.toString();
        return;
    }
    // Each key below the root by its lower-case path below it ("" for the root).
    QHash<QString, int> keys{{QString(), root}};
    // ensure returns the node for a relative key path, making each missing key on the way as
    // listed. Lookups use the lower-cased path because keys match without case, while the node
    // keeps the name as first written. Example: with "soft" known, "Soft\App" makes only "App" and
    // records "soft\app".
    const auto ensure = [&](const QString& relative) {
        if (const auto it = keys.constFind(relative.toLower()); it != keys.cend())
            return *it;
        int parent = root;
        QString walked;
        for (const QString& name : relative.split(u'\\', Qt::SkipEmptyParts)) {
            walked += (walked.isEmpty() ? QString() : QStringLiteral("\\")) + name.toLower();
            if (const auto it = keys.constFind(walked); it != keys.cend()) {
                parent = *it;
                continue;
            }
            Node key;
            key.kind = Kind::Key;
            key.parent = parent;
            key.name = name;
            key.listed = true;
            parent = addNode(std::move(key));
            keys.insert(walked, parent);
        }
        return parent;
    };
    // drop only unlinks a node from its parent's children. The node stays in m_nodes, so numbers
    // already handed out still point at a node.
    const auto drop = [&](int index) {
        auto& siblings = m_nodes[std::size_t(node(index).parent)].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), index), siblings.end());
    };
    const int firstNode = nodeCount();
    try {
        Platform::RegFileReader reader(rootFile(root), true);
        reader.read([&](const Platform::RegFileChange& change) {
            // An export names its key and what lies below it; anything else is no part of this key.
            const bool below =
                change.root == rootKey && (change.path.compare(sub, Qt::CaseInsensitive) == 0 ||
                                           (change.path.size() > sub.size() && change.path[sub.size()] == u'\\' &&
                                            change.path.startsWith(sub, Qt::CaseInsensitive)));
            // Example with sub "Software\App": "software\app" and "Software\App\X" are below it,
            // but "Software\Apps" is not, because the character after the prefix must be a
            // backslash.
            if (!below) {
                info.refused << Platform::RegistryRoots::fullName(change.root) + u'\\' + change.path;
                return;
            }
            // Skips sub and its backslash. For the root key itself, mid starts past the end and
            // gives "", which keys maps to root.
            const QString relative = change.path.mid(sub.size() + 1);
            switch (change.kind) {
            case Platform::RegFileChange::Kind::CreateKey:
                ensure(relative);
                break;
            case Platform::RegFileChange::Kind::DeleteKey:
                // The root itself is never removed. Erasing the key's path and every path below it
                // from keys makes a later CreateKey of the same name build fresh nodes instead of
                // reusing the dropped ones.
                if (const auto it = keys.constFind(relative.toLower()); it != keys.cend() && *it != root) {
                    drop(*it);
                    const QString lower = relative.toLower();
                    keys.removeIf(
                        [&](const auto& item) { return item.key() == lower || item.key().startsWith(lower + u'\\'); });
                }
                break;
            case Platform::RegFileChange::Kind::SetValue: {
                const int key = ensure(relative);
                // A value set again replaces the earlier one of the same name, compared without
                // case, so each key holds one node per value name.
                if (const int old = childValue(key, change.value.name); old >= 0)
                    drop(old);
                Node value;
                value.kind = Kind::Value;
                value.parent = key;
                value.name = change.value.name;
                value.listed = true;
                value.size = std::uint64_t(change.value.data.size());
                value.value = change.value;
                addNode(std::move(value));
                break;
            }
            case Platform::RegFileChange::Kind::DeleteValue:
                if (const auto it = keys.constFind(relative.toLower()); it != keys.cend())
                    if (const int old = childValue(*it, change.value.name); old >= 0)
                        drop(old);
                break;
            }
        });
    } catch (const Platform::RegFileUnreadable& error) {
        info.problem = error.reason;
    } catch (const Platform::RegistryError& error) {
        info.problem = error.message();
    }
    if (!info.problem.isEmpty()) {
        // What was read before the fault is no view of the export.
        m_nodes[std::size_t(root)].children.clear();
        // Nodes from firstNode on belong only to this load, so truncating there leaves every
        // earlier number valid; the root keeps no children.
        m_nodes.resize(std::size_t(firstNode));
        info.refused.clear();
        return;
    }
    sortChildren(root);
    for (int index = firstNode; index < nodeCount(); ++index)
        sortChildren(index);
}

void SaveContents::sortChildren(int index)
{
    std::vector<int>& children = m_nodes[std::size_t(index)].children;
    // Entries and folder roots order their children by raw bytes, the archive's byte order. Keys
    // and key roots use the order below.
    if (isEntry(node(index).kind) || node(index).kind == Kind::FolderRoot) {
        std::sort(children.begin(), children.end(), [this](int a, int b) { return node(a).raw < node(b).raw; });
    } else {
        // Values first, as an export writes them, then the sub-keys.
        std::sort(children.begin(), children.end(), [this](int a, int b) {
            const bool aValue = node(a).kind == Kind::Value;
            const bool bValue = node(b).kind == Kind::Value;
            if (aValue != bValue)
                return aValue;
            return node(a).name.compare(node(b).name, Qt::CaseInsensitive) < 0;
        });
    }
    // Rows are set after sorting, so each child's row matches the order a view shows.
    for (std::size_t i = 0; i < children.size(); ++i)
        m_nodes[std::size_t(children[i])].row = int(i);
}

// Example: under folder root "/home/me/", file "b.txt" in folder "a" gives "a/b.txt". The climb
// stops at the root because a FolderRoot is not an entry, so the root itself gives "".
std::string SaveContents::relativePath(int index) const
{
    std::vector<const std::string*> names;
    for (int at = index; at >= 0 && isEntry(node(at).kind); at = node(at).parent)
        names.push_back(&node(at).raw);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty())
            path += '/';
        path += **it;
    }
    return path;
}

QString SaveContents::fullPath(int index) const
{
    const Node& n = node(index);
    switch (n.kind) {
    case Kind::FolderRoot:
    case Kind::KeyRoot:
        return n.name;
    case Kind::File:
    case Kind::Folder:
    case Kind::Link:
        // The root's name already ends with its delimiter, so "/home/me/" and "a/b" join straight
        // to "/home/me/a/b", with "/" added for a folder.
        return node(rootOf(index)).name + NativeName::fromNative(QByteArray::fromStdString(relativePath(index))) +
               (n.kind == Kind::Folder ? QStringLiteral("/") : QString());
    case Kind::Key:
        // Keys and values recurse up to the key root, whose name is the full key path.
        return fullPath(n.parent) + u'\\' + n.name;
    case Kind::Value:
        return fullPath(n.parent) + u'\\' + (n.name.isEmpty() ? QStringLiteral("@") : n.name);
    }
    return {};
}

int SaveContents::child(int parent, const std::string& raw) const
{
    // Linear scan of the children in their sorted order; when two children match, the first in
    // that order wins.
    for (int index : node(parent).children)
        if (node(index).raw == raw)
            return index;
    return -1;
}

int SaveContents::childKey(int parent, const QString& name) const
{
    for (int index : node(parent).children)
        if (node(index).kind == Kind::Key && node(index).name.compare(name, Qt::CaseInsensitive) == 0)
            return index;
    return -1;
}

int SaveContents::childValue(int parent, const QString& name) const
{
    for (int index : node(parent).children)
        if (node(index).kind == Kind::Value && node(index).name.compare(name, Qt::CaseInsensitive) == 0)
            return index;
    return -1;
}

// For a folder root, the normalised path with a trailing delimiter must start with the root's
// name, which also ends in one; so "/home/meme" is not held by "/home/me/". For a key, the path is
// rebuilt with the full root name. It must then equal the root key, or continue after it with a
// backslash, compared without case.
bool SaveContents::holds(int root, const QString& path) const
{
    const QString& name = node(root).name;
    if (node(root).kind == Kind::FolderRoot)
        return IncludeTrailingDelimiter(withoutDots(path)).startsWith(name);
    QString sub;
    const Platform::RootKey rootKey = Platform::RegistryRoots::splitKeyPath(path, &sub);
    if (rootKey == Platform::RootKey::None)
        return false;
    const QString full = Platform::RegistryRoots::fullName(rootKey) + (sub.isEmpty() ? QString() : u'\\' + sub);
    return full.startsWith(name, Qt::CaseInsensitive) && (full.size() == name.size() || full[name.size()] == u'\\');
}

int SaveContents::find(const QString& given)
{
    const QString path = withoutDots(given);
    // The saved folder that holds the path most closely.
    int best = -1;
    QString rest;
    for (int root : m_roots) {
        if (node(root).kind != Kind::FolderRoot)
            continue;
        const QString& folder = node(root).name;
        const QString withSlash = IncludeTrailingDelimiter(path);
        // Keeps the longest matching folder name. With "/home/" and "/home/me/" saved,
        // "/home/me/x" goes to "/home/me/" with rest "x". The path "/home/me" matches that root
        // through withSlash and leaves rest empty, which returns the root itself.
        if (!withSlash.startsWith(folder) || (best >= 0 && node(best).name.size() >= folder.size()))
            continue;
        best = root;
        rest = path.mid(folder.size());
    }
    if (best >= 0) {
        // A root that cannot be read answers -1, the same as a missing path.
        if (!load(best))
            return -1;
        int at = best;
        // rest is split as native bytes so each component compares with the entries' raw names;
        // empty parts from doubled or trailing slashes are skipped.
        for (const QByteArray& name : NativeName::toNative(rest).split('/')) {
            if (name.isEmpty())
                continue;
            at = child(at, name.toStdString());
            if (at < 0)
                return -1;
        }
        return at;
    }

    QString sub;
    const Platform::RootKey rootKey = Platform::RegistryRoots::splitKeyPath(path, &sub);
    if (rootKey == Platform::RootKey::None)
        return -1;
    const QString full = Platform::RegistryRoots::fullName(rootKey) + (sub.isEmpty() ? QString() : u'\\' + sub);
    for (int root : m_roots) {
        if (node(root).kind != Kind::KeyRoot)
            continue;
        const QString key = node(root).name; // a copy: loading adds nodes
        // The path must equal the saved key or continue after it with a backslash, compared
        // without case.
        if (!full.startsWith(key, Qt::CaseInsensitive) || (full.size() > key.size() && full[key.size()] != u'\\'))
            continue;
        if (!load(root))
            return -1;
        // For the key itself, mid starts past the end and gives one empty name. The
        // trailing-backslash test treats that as the end, so the root is returned.
        const QStringList names = full.mid(key.size() + 1).split(u'\\');
        int at = root;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i].isEmpty() && i + 1 == names.size())
                break; // a trailing backslash
            const int next = childKey(at, names[i]);
            if (next >= 0) {
                at = next;
                continue;
            }
            // The rest names a value, whose name may hold backslashes; "@" is the default value unless one is
            // named so.
            const QString valueName = names.mid(i).join(u'\\');
            // Example: for "App\a\b", where "a" is no sub-key of App, this looks for a value named
            // "a\b".
            int value = childValue(at, valueName);
            if (value < 0 && valueName == QLatin1String("@"))
                value = childValue(at, QString());
            return value;
        }
        return at;
    }
    return -1;
}

QString ContentsKindText(SaveContents::Kind kind)
{
    using Kind = SaveContents::Kind;
    switch (kind) {
    case Kind::File:
        return MainMsg::sContentsFile.toString();
    case Kind::Folder:
    case Kind::FolderRoot:
        // Roots share the text of a folder or a key.
        return MainMsg::sContentsFolder.toString();
    case Kind::Link:
        return MainMsg::sContentsLink.toString();
    case Kind::Key:
    case Kind::KeyRoot:
        return MainMsg::sContentsKey.toString();
    case Kind::Value:
        return MainMsg::sContentsValue.toString();
    }
    return {};
}

QString RegistryTypeName(quint32 type)
{
    static const char* const kNames[] = {"REG_NONE",
                                         "REG_SZ",
                                         "REG_EXPAND_SZ",
                                         "REG_BINARY",
                                         "REG_DWORD",
                                         "REG_DWORD_BIG_ENDIAN",
                                         "REG_LINK",
                                         "REG_MULTI_SZ",
                                         "REG_RESOURCE_LIST",
                                         "REG_FULL_RESOURCE_DESCRIPTOR",
                                         "REG_RESOURCE_REQUIREMENTS_LIST",
                                         "REG_QWORD"};
    if (type < std::size(kNames))
        return QString::fromLatin1(kNames[type]);
    // Types past the end of the table are shown in hexadecimal, for example 32 as "REG_0x20".
    return QStringLiteral("REG_0x%1").arg(type, 0, 16);
}

} // namespace MainFunctions
