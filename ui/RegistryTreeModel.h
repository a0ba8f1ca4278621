#pragma once

#include "platform/RegistryStore.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The registry as a tree of keys under one root node: the four root keys, then their sub-keys, read from
// Platform::registryStore() when a node is first expanded. Values are never shown. A node's label may be edited;
// that changes only the label, which its path then uses.
class RegistryTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit RegistryTreeModel(const QString& rootCaption, QObject* parent = nullptr);
    ~RegistryTreeModel() override;

    // The root node's labels down to index's, joined by backslashes.
    QString path(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node
    {
        QString label;
        Node* parent = nullptr;
        int row = 0;
        Platform::RootKey root = Platform::RootKey::None;
        QString subPath; // the key's path under its root, by the keys' own names
        // The sub-keys' names, read once: to draw the expand mark, then to fill children.
        mutable std::optional<QStringList> subKeys;
        bool fetched = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node* node(const QModelIndex& index) const;
    const QStringList& subKeysOf(const Node* n) const;
    Node* addChild(Node* parent, const QString& label, Platform::RootKey root, const QString& subPath);

    std::unique_ptr<Node> m_root; // the invisible top holds the one visible root node
};
