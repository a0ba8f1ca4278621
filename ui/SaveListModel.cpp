/*
 * Shows a SaveList as a flat table of four columns. Row counts and cell text are read straight
 * from the list. Replacing the list and re-sorting it both go through a model reset, since any row
 * may move or change.
 */
#include "SaveListModel.h"

#include "util/MainMsg.h"

namespace {
constexpr int kColumnCount = 4;
}

SaveListModel::SaveListModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

void SaveListModel::replace(MainFunctions::SaveList list)
{
    beginResetModel();
    m_list = std::move(list);
    endResetModel();
}

void SaveListModel::sortByColumnClick(int column)
{
    // An out-of-range column is dropped before it is cast to the list's column enum.
    if (column < 0 || column >= kColumnCount)
        return;
    // Every row may move: the view is told anew, and takes the list's selected row again from it.
    beginResetModel();
    m_list.sortByColumnClick(static_cast<MainFunctions::SaveListColumn>(column));
    endResetModel();
}

int SaveListModel::rowCount(const QModelIndex& parent) const
{
    // A table row has no children, so only the invalid root index has rows.
    return parent.isValid() ? 0 : m_list.count();
}

int SaveListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant SaveListModel::data(const QModelIndex& index, int role) const
{
    // Only display text is given, and a row past the list's end gives nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_list.count())
        return {};
    const MainFunctions::SaveListRow& row = m_list.rows()[index.row()];
    switch (index.column()) {
    case 0:
        return row.name;
    case 1:
        return row.date;
    case 2:
        return row.time;
    case 3:
        return row.iniFile;
    default:
        return {};
    }
}

QVariant SaveListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return MainMsg::sColumnName.toString();
    case 1:
        return MainMsg::sColumnDate.toString();
    case 2:
        return MainMsg::sColumnTime.toString();
    case 3:
        return MainMsg::sColumnIniFile.toString();
    default:
        return {};
    }
}

Qt::ItemFlags SaveListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be selected but not edited, and declaring them childless lets the view skip asking
    // for children.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
