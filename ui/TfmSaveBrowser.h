#pragma once

#include "engine/SaveContents.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;
class SaveContentsModel;

// What the user asked of a save from its browser: restore the paths chosen, in place or into a folder.
struct BrowseRequest
{
    QStringList paths; // as the user knows them: full paths, key paths, "KEY\value"
    QString toFolder;  // empty: in place
};

// A save as a tree: each saved folder and key, read when opened, each entry marked against what is there now
// (identique, modifié, absent, and nouveau for what the save does not hold), a filter of the differences, the
// comparison of contents, and the restore of a selection in place or into another folder.
class TfmSaveBrowser : public QDialog
{
    Q_OBJECT

public:
    // askFolder: the folder dialog of the main window (title), empty when the user gave none.
    TfmSaveBrowser(const QString& folder, const QString& descriptorName,
                   std::function<QString(const QString& title)> askFolder, QWidget* parent = nullptr);
    ~TfmSaveBrowser() override;

    // False, with the reason, when the save could not be opened.
    bool opened(QString* problem) const;
    // Once accepted: what to restore.
    const BrowseRequest& request() const { return m_request; }

private:
    void updateButtons();
    void showComparing(bool running);
    void onlyDifferencesToggled(bool on);
    void restoreSelection(bool elsewhere);

    MainFunctions::SaveContents m_contents;
    QString m_problem;
    std::function<QString(const QString&)> m_askFolder;
    SaveContentsModel* m_model = nullptr;
    QSortFilterProxyModel* m_filter = nullptr;
    QTreeView* tvContents = nullptr;
    QCheckBox* cbOnlyDifferences = nullptr;
    QCheckBox* cbCompareContent = nullptr;
    QPushButton* btRestoreSelection = nullptr;
    QPushButton* btRestoreTo = nullptr;
    QPushButton* btClose = nullptr;
    QProgressBar* pbCompare = nullptr;
    QPushButton* btCancelCompare = nullptr;
    BrowseRequest m_request;
};

// Opens the save in its browser, modal; what the user asked to restore, nullopt when closed. A save that
// cannot be opened is said in a box.
std::optional<BrowseRequest> BrowseSave(const QString& folder, const QString& descriptorName,
                                        std::function<QString(const QString& title)> askFolder, QWidget* parent);
