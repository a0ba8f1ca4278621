#pragma once

#include "engine/CompareSave.h"
#include "engine/SaveContents.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QStringList>

// A save as a tree for a view: each saved folder and key, read the first time it is opened and compared then
// with what is there now, the things present now but not in the save among them. Rows are the contents'
// nodes; what is new now is a row of its own after the node's children.
class SaveContentsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        NameColumn,
        StateColumn,
        SizeColumn,
        DateColumn,
        DataColumn,
        ColumnCount
    };

    // The contents must outlive the model.
    explicit SaveContentsModel(MainFunctions::SaveContents& contents, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Every saved folder and key read and compared: what the filter of differences needs. False when cancelled.
    bool compareAll();
    // Compares again, every file read for its content or not; the roots opened so far are compared anew.
    void setCompareContent(bool content);
    bool compareContent() const { return m_options.content; }

    // The node a row shows; -1 for a thing that is new now (not in the save).
    int nodeOf(const QModelIndex& index) const;
    // The row holds something new now, or lies under a node that differs from now.
    bool differs(const QModelIndex& index) const;
    // Paths as the user knows them of the rows given (those in the save only), for the selection restore.
    QStringList paths(const QModelIndexList& rows) const;
    // What could not be read or compared so far, one line each.
    QStringList problems() const;

Q_SIGNALS:
    // A comparison that reads files starts (true) or ends (false); RequestCancel stops it.
    void comparing(bool running);

private:
    struct Row
    {
        int node = -1;  // in the save
        int added = -1; // new now: its place in the comparison's added()
    };
    static quintptr idOf(const Row& row);
    static Row rowOf(quintptr id);
    Row rowAt(const QModelIndex& index) const;
    int childCount(int node) const;
    int parentNode(const Row& row) const;
    int rowIn(const Row& row) const;
    // The log's line for a saved folder or key that cannot be read.
    QString unreadableText(int root) const;
    bool loadRoot(int root);
    void openRoot(int root);
    bool compareRoot(int root, MainFunctions::SaveComparison& comparison);

    MainFunctions::SaveContents& m_contents;
    MainFunctions::SaveComparison m_comparison;
    MainFunctions::CompareOptions m_options;
    QSet<int> m_shown;      // the saved folders and keys whose rows the view has
    QSet<int> m_incomplete; // those whose comparison was stopped before its end
};
