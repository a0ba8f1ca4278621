#pragma once

#include "platform/linux/RegistryValue.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// What a save holds, as a tree read on demand: its saved folders with the entries of their archives'
// central directories, its keys with the sub-keys and values of their exports. Opening reads the descriptor
// only; a root's archive or export is read the first time its content is asked for, and never an archive's
// data. Nodes are numbered once made and keep their number, so a view can hold it (an item model's
// internal id).
namespace MainFunctions {

class SaveContents
{
public:
    enum class Kind
    {
        FolderRoot, // a saved folder
        KeyRoot,    // a saved key
        File,
        Folder,
        Link,
        Key,
        Value,
    };

    struct Node
    {
        Kind kind = Kind::File;
        int parent = -1;
        int row = 0; // its place among its parent's children (a root's: among the roots), for a view's index
        // The last component: a name under the folder as its bytes (NativeName text), a key's name, a value's
        // name (empty for the default value); a root's: its full path or key.
        QString name;
        std::string raw;        // entries: the last component's bytes as the archive holds them
        bool listed = false;    // entries: named by the archive (a folder may only lie on the way to one)
        std::uint64_t size = 0; // a file's size, a link's target length, a value's data size
        std::uint32_t crc = 0;  // a file's or a link's target's CRC-32
        std::optional<std::time_t> mtime;
        std::optional<mode_t> mode;
        Platform::RegistryValue value; // values: name, type and data
        std::vector<int> children;     // sorted: by bytes under a folder, by name without case under a key
    };

    // Reads the descriptor named descriptorName (the file name as the folder holds it, in NativeName text) in
    // folder. False with problem set when there is no such save.
    bool open(const QString& folder, const QString& descriptorName, QString* problem);

    const QString& folder() const { return m_folder; } // with its trailing delimiter
    const QString& descriptorName() const { return m_descriptorName; }
    const QString& saveName() const { return m_saveName; } // the descriptor's name when it records none
    const QString& date() const { return m_date; }
    const QString& recordedRegistry() const { return m_registry; } // empty for Kalpenor's own store

    // The saved folders then the saved keys, in the descriptor's order.
    const std::vector<int>& roots() const { return m_roots; }
    const Node& node(int index) const { return m_nodes[std::size_t(index)]; }
    int nodeCount() const { return int(m_nodes.size()); }

    // The root a node lies under (itself for a root).
    int rootOf(int index) const;
    // The archive or export a root was read from, as a full path.
    QString rootFile(int root) const;

    // Reads a root's archive directory or export, the first time; true once its children are there. False when
    // it cannot be read: problem(root) says why, and the root stays without children.
    bool load(int root);
    bool loaded(int root) const;
    QString problem(int root) const;
    // Entries of the archive that a restore refuses (names leading out, absolute...), as their bytes shown.
    QStringList refused(int root) const;

    // The path as the user knows it: a folder's full path with its "/" for a folder ("/home/me/Docs/a/"), a
    // key's full path, "KEY\value" for a value ("@" for the default value).
    QString fullPath(int index) const;
    // The path below the saved folder as bytes ("a/b.txt"), empty for the root; entries only.
    std::string relativePath(int index) const;

    // The node a path given as the user knows it names (full path of a folder or file, with or without the
    // trailing "/", "." and ".." taken as the shell takes them; key with a short or full root, in any case;
    // "KEY\value"), loading the root it lies in; -1 when the save holds nothing there.
    int find(const QString& path);

    // True when the saved folder or key root would hold path (at it or below), read or not.
    bool holds(int root, const QString& path) const;

    // A child of parent by its last component (entries: bytes; keys and values: without case); -1 when none.
    int child(int parent, const std::string& raw) const;
    int childKey(int parent, const QString& name) const;
    int childValue(int parent, const QString& name) const;

private:
    struct RootInfo
    {
        QString item; // the item name: ITEM.zip or ITEM.reg in the folder
        bool loaded = false;
        QString problem;
        QStringList refused;
    };

    int addNode(Node node);
    void loadFolder(int root, RootInfo& info);
    void loadKey(int root, RootInfo& info);
    int folderOnTheWay(int parent, std::string_view name);
    void sortChildren(int index);

    QString m_folder;
    QString m_descriptorName;
    QString m_saveName;
    QString m_date;
    QString m_registry;
    std::vector<Node> m_nodes;
    std::vector<int> m_roots;
    std::vector<RootInfo> m_rootInfo; // by position in m_roots
};

// "fichier", "dossier" (a saved folder too), "lien", "clef" (a saved key too), "valeur".
QString ContentsKindText(SaveContents::Kind kind);

// "REG_SZ", "REG_DWORD"... for a value type; "REG_0x..." for a number without a name.
QString RegistryTypeName(quint32 type);

} // namespace MainFunctions
