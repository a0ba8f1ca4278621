#pragma once

#include "engine/SaveList.h"

#include <QAbstractTableModel>

// The engine's save list as a table of four columns: name, date, time and descriptor file. The model holds
// the list; the engine's routines work on it through list(), and a refill hands the model a new one.
class SaveListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SaveListModel(QObject* parent = nullptr);

    MainFunctions::SaveList& list() { return m_list; }
    const MainFunctions::SaveList& list() const { return m_list; }

    // Takes a list whose rows may differ from the present ones.
    void replace(MainFunctions::SaveList list);
    // A click on a column's header: the list orders its rows, the model shows the new order.
    void sortByColumnClick(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    MainFunctions::SaveList m_list;
};
