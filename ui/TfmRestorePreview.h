#pragma once

#include "engine/RestorePlan.h"

#include <QDialog>
#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What a restore would change, as a tree of folders and keys: counts per kind of change, a filter by kind and
// by text, and a way on to the restore (accepted) or out (rejected). Created for one plan and destroyed after.
class TfmRestorePreview : public QDialog
{
    Q_OBJECT

public:
    explicit TfmRestorePreview(const MainFunctions::RestorePlan& plan, QWidget* parent = nullptr);

    // The kinds, in the order of the filter's list after "every change".
    static constexpr int kKindCount = 5;

private:
    void fill(const MainFunctions::RestorePlan& plan);
    QTreeWidgetItem* folderItem(const QString& path, QChar separator);
    void collapseChains();
    void applyFilter();

    QLabel* lCounts = nullptr;
    QComboBox* cbKind = nullptr;
    QLineEdit* eFilter = nullptr;
    QTreeWidget* tvChanges = nullptr;
    QPushButton* btGoOn = nullptr;
    QPushButton* btClose = nullptr;
    QHash<QString, QTreeWidgetItem*> m_folders;
};

// Plans the restore of the list's selected row with options and shows the plan, modal; true when the user
// chose to go on with the restore. What could not be planned goes to the log.
bool PreviewRestore(const MainFunctions::SaveList& list, const QString& folder,
                    const MainFunctions::RestoreOptions& options, QWidget* parent);
