#pragma once

#include "engine/SaveList.h"

#include <QTreeView>

class SaveListModel;

// The save list of the restore tab: a report of the engine's rows with grid lines, one whole row selected
// at a time, no editing, sorted by a click on a column header. The engine's selected row and the view's
// are kept in step both ways.
class SaveListView : public QTreeView
{
    Q_OBJECT

public:
    explicit SaveListView(QWidget* parent = nullptr);

    // The rows the engine works on. After a routine that moves the selection, call showSelection().
    MainFunctions::SaveList& list();
    const MainFunctions::SaveList& list() const;

    // Shows a refilled list, sorted by name.
    void setList(MainFunctions::SaveList list);
    // Selects in the view the engine's selected row.
    void showSelection();

private:
    void headerSectionClicked(int column);
    void rowSelectionChanged();
    void showSortIndicator();

    SaveListModel* m_model;
    bool m_showingSelection = false;
};
