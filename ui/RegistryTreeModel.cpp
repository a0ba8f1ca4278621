/*
 * Holds the tree as Node objects, owned through unique_ptr from an invisible top; each QModelIndex
 * carries its Node pointer. The constructor builds the visible caption node and its four root
 * keys, all already fetched. Other nodes stay unfetched until the view asks for them. hasChildren
 * reads a node's sub-key names once through subKeysOf, and fetchMore turns those cached names into
 * child nodes. Children are only appended, so a node's stored row stays valid.
 */
#include "RegistryTreeModel.h"

namespace {

using Platform::RootKey;

// The table's order is the order of the root keys under the caption node.
constexpr struct
{
    const char16_t* name;
    RootKey root;
} kRootKeys[] = {
    {u"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
    {u"HKEY_CURRENT_USER", RootKey::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
    {u"HKEY_USERS", RootKey::Users},
};

} // namespace

RegistryTreeModel::RegistryTreeModel(const QString& rootCaption, QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<Node>())
{
    // Neither the invisible top nor the caption node is ever read from the store.
    m_root->fetched = true;
    Node* computer = addChild(m_root.get(), rootCaption, RootKey::None, {});
    computer->fetched = true;
    computer->subKeys = QStringList();
    for (const auto& key : kRootKeys) {
        computer->subKeys->append(QString::fromUtf16(key.name));
        addChild(computer, QString::fromUtf16(key.name), key.root, {});
    }
}

RegistryTreeModel::~RegistryTreeModel() = default;

RegistryTreeModel::Node* RegistryTreeModel::addChild(Node* parent, const QString& label, RootKey root,
                                                     const QString& subPath)
{
    auto child = std::make_unique<Node>();
    child->label = label;
    child->parent = parent;
    // The row is the node's position when it is appended; no node is removed or reordered, so the
    // row stays right.
    child->row = int(parent->children.size());
    child->root = root;
    child->subPath = subPath;
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

RegistryTreeModel::Node* RegistryTreeModel::node(const QModelIndex& index) const
{
    // An invalid index stands for the invisible top, as Qt passes for the view's root.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

const QStringList& RegistryTreeModel::subKeysOf(const Node* n) const
{
    // A key that cannot be opened has no sub-keys to show.
    if (!n->subKeys)
        n->subKeys = Platform::registryStore().subKeyNames(n->root, n->subPath).value_or(QStringList());
    return *n->subKeys;
}

QString RegistryTreeModel::path(const QModelIndex& index) const
{
    QStringList labels;
    // The loop stops below the invisible top. For Software under HKEY_CURRENT_USER it gives
    // caption\HKEY_CURRENT_USER\Software, built from the labels as they are now.
    for (const Node* n = node(index); n && n != m_root.get(); n = n->parent)
        labels.prepend(n->label);
    return labels.join(u'\\');
}

QModelIndex RegistryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = node(parent);
    if (column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex RegistryTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = node(child);
    // The caption node's parent is the invisible top, which the view addresses by an invalid
    // index.
    if (!child.isValid() || n->parent == m_root.get())
        return {};
    return createIndex(n->parent->row, 0, n->parent);
}

int RegistryTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(node(parent)->children.size());
}

int RegistryTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant RegistryTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return node(index)->label;
    return {};
}

bool RegistryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    node(index)->label = value.toString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    return true;
}

Qt::ItemFlags RegistryTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool RegistryTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* n = node(parent);
    // Before a node is fetched, the cached sub-key names decide the expand mark without creating
    // child nodes.
    if (n->fetched)
        return !n->children.empty();
    return !subKeysOf(n).isEmpty();
}

bool RegistryTreeModel::canFetchMore(const QModelIndex& parent) const
{
    return !node(parent)->fetched;
}

void RegistryTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* n = node(parent);
    if (n->fetched)
        return;
    // The node is marked fetched before the read, so a key that cannot be opened is not asked for
    // again.
    n->fetched = true;
    const QStringList& names = subKeysOf(n);
    if (names.isEmpty())
        return;
    beginInsertRows(parent, 0, int(names.size()) - 1);
    n->children.reserve(size_t(names.size()));
    for (const QString& name : names)
        addChild(n, name, n->root, n->subPath.isEmpty() ? name : n->subPath + u'\\' + name);
    endInsertRows();
}
