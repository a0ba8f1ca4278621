#pragma once

#include "FolderPicker.h"
#include "skin/SkinData.h"
#include "widgets/MessageBoxPrompter.h"
#include "zip/ZipMaster.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <initializer_list>

class DesignTabWidget;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class RegistryChoice;
class SaveListView;
class ScheduleChoice;
class SettingsStore;
class SpinEdit;

// The main window: the save, restore and options tabs, the busy states and the status panel. Every engine
// operation runs inside the handler of its button, on this thread, with the window in a busy state.
class TfmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // Un-minimises, raises and activates the window: what a second start of the program asks for.
    void bringToFront();

    // The two busy states, each called in pairs around a piece of work (the second call on the way out,
    // see BusyState). The wait state shows "Merci de patienter" for short work that cannot be cancelled;
    // the work state shows the status panel with its progress bars and cancel button.
    void ToggleWaitState();
    void ToggleWorkState();
    // True when no work runs: the answer to every close request.
    bool ReadyToClose() const { return m_readyToClose; }

    // The folder picker: asks for a folder, starting in the one Edit names when it exists. On OK writes the
    // folder into Edit and returns true; on Cancel leaves Edit as it is and returns false.
    bool SelectDirIntoEdit(const QString& Title, QLineEdit* Edit, FolderOptions Options);
    // Replaces the folder dialog (tests answer it); an empty function brings the real one back.
    void setFolderDialog(FolderDialog dialog);

    // The settings of both windows, read from the settings file when the window is created and written to
    // it when the window goes.
    SettingsStore& settingsStore() { return *JvAppIniFileStorage; }

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The folder dialog, or what replaces it; a name it spelt lossily is found again or refused with a box.
    std::optional<QString> askFolder(const FolderRequest& request);
    QWidget* createSaveTab();
    QWidget* createRestoreTab();
    QWidget* createSettingsTab();
    // One of the two lists with its edit field and buttons, laid out in its group box.
    void layOutListGroup(QGroupBox* box, QListWidget* list, QLineEdit* edit, QPushButton* select,
                         std::initializer_list<QPushButton*> buttons, QPushButton* up, QPushButton* down);
    QMenu* createListMenu(QListWidget* list, const char* menuName, QAction*& delItem, const char* delName,
                          QAction*& delAll, const char* delAllName);
    void createPanels();
    void createRestoreMenu();
    void placePanels();
    void updateMinimumSize();
    // Once the window manager has told the frame: the rectangle the settings gave, set again with it, and the
    // window first shown kept whole on its screen.
    void settlePlacement();
    void keepWholeOnce();
    // The settings file: the window's placement and stored properties, restored on the first showing and
    // saved on closing.
    void restoreSettings();
    void saveSettings();

    // The engine's reporting callbacks.
    void StatusProc(const QString& text);
    void ProgressProc(int position, int maximum);
    void TotalProgressProc(int position, int maximum);
    // Sets a bar and repaints it at once, unless neither value changes; a maximum of 0 keeps the bar's.
    static void UpdateProgressBar(int position, int maximum, QProgressBar* bar);

    // Runs an engine call; an error it raises ends up in an "Erreur" box once the busy state is left.
    void runGuarded(const std::function<void()>& work);
    // LoadSaveList on the restore tab's folder, shown in the list.
    void loadSaveList(bool quiet);
    // A deletion: the cancel button hidden, in the work state, the list refilled when files went.
    void deleteSaves(const std::function<bool()>& deletion);

    // Handlers.
    void btMakeSaveClick();
    void eSelectDestinationSaveClick();
    void PageControlChange(int index);
    void tsRestoreShow();
    void btSelectWhereSaveClick();
    void pmmiSaveRefreshClick();
    void pmmiDelSelectedSaveClick();
    void pmmiDelAllSaveClick();
    void btRestoreSaveClick();
    void pmmiVerifySaveClick();
    // The selected save in its browser, and the restore of what the user chose there.
    void pmmiBrowseSaveClick();
    void pmmiUndoRestoreClick();
    void updateUndoAction();
    void btPreviewRestoreClick();
    void btCancelClick();
    void cbUseCorbeilleClick(bool checked);
    void cbSkinSelectedChange();
    void seCompressLevelChange();
    void btCheckUpdateClick();
    // The automatic save: the choice shown as the timer in place has it, put in place a moment after the
    // user's last change (or at closing), and a warning at start when it has not saved for too long.
    void showSchedule();
    void applySchedule();
    void warnIfScheduleOverdue();
    // The about block: a click opens the label's address, the pointer over it changes its colour.
    bool creditLabelEvent(QLabel* label, QEvent* event);
    void JvListViewContextPopup(const QPoint& pos);
    // Folder and key lists.
    bool eDirForAddToSaveListKeyPress(QKeyEvent* event);
    bool eKeyForAddToSaveListKeyPress(QKeyEvent* event);
    void btAddDirClick();
    void btReplaceDirClick();
    void btDelDirClick();
    void btDelDirDoesntExistClick();
    void btUpDirClick();
    void btDownDirClick();
    void btSelectDirForSaveClick();
    void lbDirForSaveDblClick();
    void lbDirForSaveContextPopup(const QPoint& pos);
    void pmmiDelDirClick();
    void pmmiDelAllDirClick();
    void btAddKeyClick();
    void btReplaceKeyClick();
    void btDelKeyClick();
    void btDelKeyDoesntExistClick();
    void btUpKeyClick();
    void btDownKeyClick();
    void btSelectKeyForSaveClick();
    void lbKeyForSaveDblClick();
    void lbKeyForSaveContextPopup(const QPoint& pos);
    void pmmiDelKeyClick();
    void pmmiDelAllKeyClick();
    // Shared by the two lists: the wait state around a removal, the question before emptying one.
    void removeSelectedLine(QListWidget* list);
    void emptyList(QListWidget* list);
    void ZipMasterProgress(int totalPerCent);
    void ZipMasterSkipped(const QString& name, SkipReason reason);

    // Controls, under their design names.
    DesignTabWidget* PageControl = nullptr;
    QWidget* tsSave = nullptr;
    QWidget* tsRestore = nullptr;
    QWidget* tsSettings = nullptr;
    // Save tab.
    QGroupBox* gbDirToSave = nullptr;
    QListWidget* lbDirForSave = nullptr;
    QLineEdit* eDirForAddToSaveList = nullptr;
    QPushButton* btSelectDirForSave = nullptr;
    QPushButton* btReplaceDir = nullptr;
    QPushButton* btAddDir = nullptr;
    QPushButton* btDelDir = nullptr;
    QPushButton* btDelDirDoesntExist = nullptr;
    QPushButton* btUpDir = nullptr;
    QPushButton* btDownDir = nullptr;
    QMenu* pmSaveDir = nullptr;
    QAction* pmmiDelDir = nullptr;
    QAction* pmmiDelAllDir = nullptr;
    QGroupBox* gbKeyToSave = nullptr;
    QListWidget* lbKeyForSave = nullptr;
    QLineEdit* eKeyForAddToSaveList = nullptr;
    QPushButton* btSelectKeyForSave = nullptr;
    QPushButton* btReplaceKey = nullptr;
    QPushButton* btAddKey = nullptr;
    QPushButton* btDelKey = nullptr;
    QPushButton* btDelKeyDoesntExist = nullptr;
    QPushButton* btUpKey = nullptr;
    QPushButton* btDownKey = nullptr;
    QMenu* pmSaveKey = nullptr;
    QAction* pmmiDelKey = nullptr;
    QAction* pmmiDelAllKey = nullptr;
    QLineEdit* eDirDestinationSave = nullptr;
    QPushButton* eSelectDestinationSave = nullptr;
    QLineEdit* eNameForSave = nullptr;
    QPushButton* btMakeSave = nullptr;
    // Restore tab.
    QLineEdit* eDirWhereSave = nullptr;
    QPushButton* btSelectWhereSave = nullptr;
    SaveListView* JvListView = nullptr;
    QPushButton* btSaveRefresh = nullptr;
    QPushButton* nbtDelSaveSelected = nullptr;
    QPushButton* btDelAllSave = nullptr;
    QPushButton* btVerifySave = nullptr;
    QPushButton* btBrowseSave = nullptr;
    QCheckBox* cbCleanDirBeforeRestore = nullptr;
    QCheckBox* cbEraseFileOnRestore = nullptr;
    QCheckBox* cbCleanKeyBeforeRestore = nullptr;
    QCheckBox* cbEraseKeyOnRestore = nullptr;
    QPushButton* btRestoreSave = nullptr;
    QPushButton* btPreviewRestore = nullptr;
    QMenu* pmRestoreSave = nullptr;
    QAction* pmmiSaveRefresh = nullptr;
    QAction* pmmiDelSelectedSave = nullptr;
    QAction* pmmiDelAllSave = nullptr;
    QAction* pmmiVerifySave = nullptr;
    QAction* pmmiBrowseSave = nullptr;
    QAction* pmmiUndoRestore = nullptr;
    // Options tab.
    QComboBox* cbSkinSelected = nullptr;
    SpinEdit* seCompressLevel = nullptr;
    QCheckBox* cbRecompressAll = nullptr;
    SpinEdit* seKeepSaves = nullptr;
    ScheduleChoice* gbSchedule = nullptr;
    QTimer* m_scheduleApply = nullptr;
    QCheckBox* cbCheckUpdate = nullptr;
    QPushButton* btCheckUpdate = nullptr;
    QCheckBox* cbUseCorbeille = nullptr;
    RegistryChoice* gbRegistry = nullptr;
    QList<QLabel*> m_creditLabels; // Label8 to Label11, then lLink
    QLabel* lVersion = nullptr;
    QLabel* lLink = nullptr;
    // Panels over the tabs.
    QFrame* pWait = nullptr;
    QFrame* pStatus = nullptr;
    QLabel* lStatus = nullptr;
    QProgressBar* pbStatus = nullptr;
    QProgressBar* pbStatusTotal = nullptr;
    QPushButton* btCancel = nullptr;

    ZipMaster m_zip;
    ::SkinData SkinData;
    SettingsStore* JvAppIniFileStorage = nullptr;
    bool m_settingsRestored = false;
    // The outer rectangle the settings gave, kept until the window manager tells the frame's size.
    QRect m_restoredOuter;
    MessageBoxPrompter m_prompter;
    FolderDialog m_folderDialog;
    bool m_readyToClose = true;
    bool m_quietCancel = false; // a verify or an undo stopped changes nothing: its cancel needs no question
    bool m_shown = false;
    // Until the window manager has told the frame of the window first shown.
    bool m_keepWhole = false;
    // Where the program placed the window first shown.
    QPoint m_placedAt;
    // Where the keyboard was before a busy state took it away.
    QPointer<QWidget> m_focusBeforeBusy;
};
