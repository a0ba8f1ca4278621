/*
 * Builds and runs the main window: three tabs for what to save, restoring saves and the options,
 * plus a wait panel and a status panel laid over the tabs while engine work runs. Each handler
 * that does engine work runs it through runGuarded inside a BusyState that toggles one of the
 * panels, so an error box appears only once the busy state is over. The engine reports back
 * through the progress callbacks set in the constructor. The settings store is read into the
 * controls by restoreSettings on the first setVisible(true), and written back by saveSettings on
 * close and before a schedule is applied. Placement, minimum size and the first-show actions
 * settle in setVisible, showEvent and moveEvent as the window manager reports the frame.
 */
#include "TfmMain.h"

#include "BusyState.h"
#include "DesignTabWidget.h"
#include "EqualRowsLayout.h"
#include "ListEditing.h"
#include "RegistryChoice.h"
#include "SaveListView.h"
#include "ScheduleChoice.h"
#include "SettingsStore.h"
#include "SpinEdit.h"
#include "TfmRestorePreview.h"
#include "TfmSaveBrowser.h"
#include "TfmSelectRegKey.h"
#include "WindowPlacement.h"
#include "engine/DeleteSaves.h"
#include "engine/FolderRestore.h"
#include "engine/MakeSave.h"
#include "engine/Reporting.h"
#include "engine/RestoreSave.h"
#include "engine/RestoreSelection.h"
#include "engine/Retention.h"
#include "engine/SaveList.h"
#include "engine/SaveSettings.h"
#include "engine/Schedule.h"
#include "engine/UndoRestore.h"
#include "engine/VerifySave.h"
#include "update/UpdateCheck.h"
#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"
#include "util/Pump.h"
#include "util/Utils.h"
#include "widgets/WindowAccessible.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <climits>
#include <utility>

namespace {

// Design values, in pixels.
constexpr QSize kDesignClientSize(531, 477);
// Least outer size of the window; updateMinimumSize subtracts the frame from it to get the client
// minimum.
constexpr QSize kMinimumOuterSize(539, 511);
constexpr int kPanelMargin = 8;
// Least heights of the wait and status panels; placePanels takes the larger of this and the
// panel's size hint.
constexpr int kWaitPanelHeight = 61;
constexpr int kStatusPanelHeight = 189;
constexpr int kPictureButtonWidth = 30;
constexpr int kCancelButtonWidth = 125;
// Pixel size of the bold "please wait" text shown in both panels.
constexpr int kPleaseWaitPixels = 27;
constexpr int kListGroupGap = 6;
constexpr int kOptionGroupWidth = 438;
constexpr int kSkinComboWidth = 159;
constexpr int kCompressFieldWidth = 40;
constexpr int kKeepFieldWidth = 56;
// How long the schedule choice must stay unchanged before applySchedule runs, in milliseconds.
constexpr int kScheduleSettleMs = 1500;
constexpr int kCheckUpdateWidth = 152;
// Selected in the combo box at construction and kept unless the settings file names a valid index.
constexpr int kDesignSkinIndex = 3; // "Green purple"
// Tab indexes.
constexpr int kSaveTab = 0;
// These indexes follow the order in which the constructor calls addTab; reordering the tabs means
// changing them too.
constexpr int kRestoreTab = 1;
constexpr int kSettingsTab = 2;

// The settings file: the window's section, its layout version, and the key of each stored property.
const QString kMainSection = QStringLiteral("Main");
// Key under the Main section whose number gates restoreSettings and is always rewritten by
// saveSettings.
const QString kFormVersion = QStringLiteral("FormVersion");
constexpr int kMainFormVersion = 0;

#ifndef KALPENOR_PROJECT_URL
// Empty when the build defines no project page, which hides the link label in createSettingsTab.
#define KALPENOR_PROJECT_URL ""
#endif

// Turns a message view into a QString for the Qt calls that need one.
QString text(QStringView s)
{
    return s.toString();
}

// The desktop theme's icon by name, or the style's standard pixmap when the theme has none.
QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback, nullptr, widget));
}

// A button that shows a picture and no text: its hint is its tooltip (when it has one) and, for screen readers,
// its name. A button that a menu item doubles is named by the item's short label, as a screen reader reads the
// item, and described by the hint.
QPushButton* pictureButton(QWidget* parent, const char* objectName, QStringView hint, const char* iconName,
                           QStyle::StandardPixmap fallback, bool hintAsTooltip = true, QStringView name = {})
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(themeIcon(parent, iconName, fallback));
    if (hintAsTooltip)
        button->setToolTip(hint.toString());
    button->setAccessibleName(name.isEmpty() ? hint.toString() : name.toString());
    if (!name.isEmpty())
        button->setAccessibleDescription(hint.toString());
    // Fixed size policy: the button keeps its hinted width, never less than kPictureButtonWidth.
    button->setMinimumWidth(kPictureButtonWidth);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A button with a picture and a caption: the caption names it, the hint describes it.
QPushButton* captionButton(QWidget* parent, const char* objectName, QStringView caption, QStringView hint,
                           const char* iconName, QStyle::StandardPixmap fallback)
{
    auto* button = new QPushButton(themeIcon(parent, iconName, fallback), caption.toString(), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setToolTip(hint.toString());
    button->setAccessibleDescription(hint.toString());
    return button;
}

QListWidget* listBox(QWidget* parent, const char* objectName, QStringView name, QStringView hint)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(objectName));
    list->setAccessibleName(name.toString());
    list->setToolTip(hint.toString());
    // Single selection; the context menu is left to the owner through customContextMenuRequested.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

QLineEdit* editField(QWidget* parent, const char* objectName, QStringView name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    edit->setAccessibleName(name.toString());
    return edit;
}

// With a buddy, the label's mnemonic moves the focus to that control.
QLabel* label(QWidget* parent, const char* objectName, QStringView caption, QWidget* buddy = nullptr)
{
    auto* l = new QLabel(caption.toString(), parent);
    l->setObjectName(QLatin1String(objectName));
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QCheckBox* checkBox(QWidget* parent, const char* objectName, QStringView caption, QStringView hint)
{
    auto* box = new QCheckBox(caption.toString(), parent);
    box->setObjectName(QLatin1String(objectName));
    box->setToolTip(hint.toString());
    return box;
}

QGroupBox* groupBox(QWidget* parent, const char* objectName, QStringView caption)
{
    auto* box = new QGroupBox(caption.toString(), parent);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

// Both panels use this look; only the parent and the object name differ between them.
QLabel* pleaseWaitLabel(QWidget* parent, const char* objectName)
{
    QLabel* l = label(parent, objectName, MainMsg::sPleaseWait);
    QFont font = l->font();
    font.setPixelSize(kPleaseWaitPixels);
    font.setBold(true);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QFrame* panel(QWidget* parent, const char* objectName)
{
    auto* p = new QFrame(parent);
    p->setObjectName(QLatin1String(objectName));
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p->setLineWidth(2);
    p->setAutoFillBackground(true);
    // Hidden until ToggleWaitState or ToggleWorkState shows it; its geometry comes from
    // placePanels.
    p->hide();
    return p;
}

} // namespace

TfmMain::TfmMain(QWidget* parent)
    : QWidget(parent)
    , m_prompter(this)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(text(MainMsg::sMainCaption));
    WindowAccessible::present(this);

    PageControl = new DesignTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(createSaveTab(), themeIcon(this, "document-save", QStyle::SP_DialogSaveButton),
                        text(MainMsg::sTabSave));
    PageControl->addTab(createRestoreTab(), themeIcon(this, "document-revert", QStyle::SP_BrowserReload),
                        text(MainMsg::sTabRestore));
    PageControl->addTab(createSettingsTab(), themeIcon(this, "preferences-system", QStyle::SP_FileDialogDetailedView),
                        text(MainMsg::sTabSettings));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    layout->addWidget(PageControl);
    // The panels are created after the tabs and raised again each time they are shown, so they
    // cover the tabs.
    createPanels();
    createRestoreMenu();

    // The create handler.
    m_readyToClose = true;
    // The engine's message boxes go through this window's prompter; the destructor removes it only
    // if it is still this one.
    Utils::setPrompter(&m_prompter);
    // Building the version text may throw; the error's message then takes the label's place.
    try {
        lVersion->setText(Utils::GetVersionText() + QLatin1Char(' ') + text(MainMsg::sVersionBy) +
                          text(MainMsg::sVersionAuthor));
    } catch (const KalpenorError& e) {
        lVersion->setText(e.message());
    }
    // The settings place gives both the default destination folder and the settings file to read.
    const SettingsPlace::Place place = SettingsPlace::current();
    eDirDestinationSave->setText(place.defaultSaveFolder);
    PageControl->setCurrentIndex(kSettingsTab);
    // setFileName reads the file now, but its values reach the controls only in restoreSettings,
    // at the first showing; the store writes the file when it is destroyed with this window.
    JvAppIniFileStorage = new SettingsStore(this);
    JvAppIniFileStorage->setFileName(place.settingsFile);
    // The engine reports status and both progress bars through these; the destructor replaces them
    // with empty callbacks.
    MainFunctions::SetProgressCallbacks([this](const QString& s) { StatusProc(s); },
                                        [this](int position, int maximum) { ProgressProc(position, maximum); },
                                        [this](int position, int maximum) { TotalProgressProc(position, maximum); });

    // Archive progress drives the per-item bar as a percentage; skipped entries may be logged,
    // depending on a restore option.
    m_zip.onProgress = [this](int percent) { ZipMasterProgress(percent); };
    m_zip.onSkipped = [this](const QString& name, SkipReason reason) { ZipMasterSkipped(name, reason); };

    connect(PageControl, &QTabWidget::currentChanged, this, &TfmMain::PageControlChange);
    connect(btMakeSave, &QPushButton::clicked, this, &TfmMain::btMakeSaveClick);
    connect(eSelectDestinationSave, &QPushButton::clicked, this, &TfmMain::eSelectDestinationSaveClick);
    connect(btSelectWhereSave, &QPushButton::clicked, this, &TfmMain::btSelectWhereSaveClick);
    connect(btSaveRefresh, &QPushButton::clicked, this, &TfmMain::pmmiSaveRefreshClick);
    connect(nbtDelSaveSelected, &QPushButton::clicked, this, &TfmMain::pmmiDelSelectedSaveClick);
    connect(btDelAllSave, &QPushButton::clicked, this, &TfmMain::pmmiDelAllSaveClick);
    connect(pmmiSaveRefresh, &QAction::triggered, this, &TfmMain::pmmiSaveRefreshClick);
    connect(pmmiDelSelectedSave, &QAction::triggered, this, &TfmMain::pmmiDelSelectedSaveClick);
    connect(pmmiDelAllSave, &QAction::triggered, this, &TfmMain::pmmiDelAllSaveClick);
    connect(btRestoreSave, &QPushButton::clicked, this, &TfmMain::btRestoreSaveClick);
    connect(btVerifySave, &QPushButton::clicked, this, &TfmMain::pmmiVerifySaveClick);
    connect(pmmiVerifySave, &QAction::triggered, this, &TfmMain::pmmiVerifySaveClick);
    connect(pmmiUndoRestore, &QAction::triggered, this, &TfmMain::pmmiUndoRestoreClick);
    connect(btBrowseSave, &QPushButton::clicked, this, &TfmMain::pmmiBrowseSaveClick);
    connect(pmmiBrowseSave, &QAction::triggered, this, &TfmMain::pmmiBrowseSaveClick);
    connect(JvListView, &QAbstractItemView::doubleClicked, this, &TfmMain::pmmiBrowseSaveClick);
    connect(btPreviewRestore, &QPushButton::clicked, this, &TfmMain::btPreviewRestoreClick);
    connect(btCancel, &QPushButton::clicked, this, &TfmMain::btCancelClick);
    connect(cbUseCorbeille, &QCheckBox::toggled, this, &TfmMain::cbUseCorbeilleClick);
    // Only a choice of the user's: a skin index set by code (the settings file) is applied by the show handler.
    connect(cbSkinSelected, &QComboBox::activated, this, &TfmMain::cbSkinSelectedChange);
    connect(seCompressLevel, &QSpinBox::valueChanged, this, &TfmMain::seCompressLevelChange);
    // Both value changes and every keystroke reach the handler, so a number below the range is
    // corrected as it is typed.
    connect(seCompressLevel->editor(), &QLineEdit::textChanged, this, &TfmMain::seCompressLevelChange);
    connect(btCheckUpdate, &QPushButton::clicked, this, &TfmMain::btCheckUpdateClick);
    // A folder typed relative to where the program runs is shown, used and kept as the absolute folder it means.
    for (QLineEdit* edit : {eDirDestinationSave, eDirWhereSave}) {
        // Runs on Enter and on focus loss; only a non-empty text that does not start with '/' is
        // rewritten.
        connect(edit, &QLineEdit::editingFinished, this, [edit] {
            if (!edit->text().isEmpty() && !edit->text().startsWith(u'/'))
                ListEditing::setFolderField(edit, ListEditing::folderField(edit));
        });
    }
    // The event filter gives these labels their hover colour and click behaviour through
    // creditLabelEvent.
    for (QLabel* l : m_creditLabels)
        l->installEventFilter(this);
    connect(JvListView, &QWidget::customContextMenuRequested, this, &TfmMain::JvListViewContextPopup);
    // The filter turns Enter in this field into Add; the key field below is treated the same way.
    eDirForAddToSaveList->installEventFilter(this);
    connect(btAddDir, &QPushButton::clicked, this, &TfmMain::btAddDirClick);
    connect(btReplaceDir, &QPushButton::clicked, this, &TfmMain::btReplaceDirClick);
    connect(btDelDir, &QPushButton::clicked, this, &TfmMain::btDelDirClick);
    connect(btDelDirDoesntExist, &QPushButton::clicked, this, &TfmMain::btDelDirDoesntExistClick);
    connect(btUpDir, &QPushButton::clicked, this, &TfmMain::btUpDirClick);
    connect(btDownDir, &QPushButton::clicked, this, &TfmMain::btDownDirClick);
    connect(btSelectDirForSave, &QPushButton::clicked, this, &TfmMain::btSelectDirForSaveClick);
    connect(lbDirForSave, &QListWidget::itemDoubleClicked, this, &TfmMain::lbDirForSaveDblClick);
    connect(lbDirForSave, &QWidget::customContextMenuRequested, this, &TfmMain::lbDirForSaveContextPopup);
    connect(pmmiDelDir, &QAction::triggered, this, &TfmMain::pmmiDelDirClick);
    connect(pmmiDelAllDir, &QAction::triggered, this, &TfmMain::pmmiDelAllDirClick);
    eKeyForAddToSaveList->installEventFilter(this);
    connect(btAddKey, &QPushButton::clicked, this, &TfmMain::btAddKeyClick);
    connect(btReplaceKey, &QPushButton::clicked, this, &TfmMain::btReplaceKeyClick);
    connect(btDelKey, &QPushButton::clicked, this, &TfmMain::btDelKeyClick);
    connect(btDelKeyDoesntExist, &QPushButton::clicked, this, &TfmMain::btDelKeyDoesntExistClick);
    connect(btUpKey, &QPushButton::clicked, this, &TfmMain::btUpKeyClick);
    connect(btDownKey, &QPushButton::clicked, this, &TfmMain::btDownKeyClick);
    connect(btSelectKeyForSave, &QPushButton::clicked, this, &TfmMain::btSelectKeyForSaveClick);
    connect(lbKeyForSave, &QListWidget::itemDoubleClicked, this, &TfmMain::lbKeyForSaveDblClick);
    connect(lbKeyForSave, &QWidget::customContextMenuRequested, this, &TfmMain::lbKeyForSaveContextPopup);
    connect(pmmiDelKey, &QAction::triggered, this, &TfmMain::pmmiDelKeyClick);
    connect(pmmiDelAllKey, &QAction::triggered, this, &TfmMain::pmmiDelAllKeyClick);

    // Centred on the screen at first; the settings file places it afterwards.
    resize(kDesignClientSize.expandedTo(layout->totalMinimumSize()));
    // The frame is not known yet, so the minimum is computed with the assumed frame until
    // moveEvent computes it again.
    updateMinimumSize();
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

TfmMain::~TfmMain()
{
    // Empty callbacks, so engine work that runs after this window has gone reports nowhere.
    MainFunctions::SetProgressCallbacks({}, {}, {});
    // Only cleared when no other object has installed its own prompter since.
    if (&Utils::prompter() == &m_prompter)
        Utils::setPrompter(nullptr);
}

QWidget* TfmMain::createSaveTab()
{
    // No parent here: addTab reparents the page to the tab widget.
    tsSave = new QWidget;
    tsSave->setObjectName(QStringLiteral("tsSave"));

    gbDirToSave = groupBox(tsSave, "gbDirToSave", MainMsg::sDirToSave);
    lbDirForSave = listBox(gbDirToSave, "lbDirForSave", MainMsg::sDirToSave, MainMsg::sDirForSaveHint);
    lbDirForSave->setItemDelegate(new ListEditing::FolderNameDelegate(lbDirForSave));
    eDirForAddToSaveList = editField(gbDirToSave, "eDirForAddToSaveList", MainMsg::sDirToSave);
    btSelectDirForSave = pictureButton(gbDirToSave, "btSelectDirForSave", MainMsg::sSelectDirForSaveHint, "folder-open",
                                       QStyle::SP_DirOpenIcon);
    btReplaceDir = captionButton(gbDirToSave, "btReplaceDir", MainMsg::sReplace, MainMsg::sReplaceDirHint,
                                 "edit-find-replace", QStyle::SP_BrowserReload);
    btAddDir = captionButton(gbDirToSave, "btAddDir", MainMsg::sAdd, MainMsg::sAddDirHint, "list-add",
                             QStyle::SP_FileDialogNewFolder);
    btDelDir = captionButton(gbDirToSave, "btDelDir", MainMsg::sDelete, MainMsg::sDelItemHint, "list-remove",
                             QStyle::SP_TrashIcon);
    btDelDirDoesntExist = captionButton(gbDirToSave, "btDelDirDoesntExist", MainMsg::sDelDirDoesntExist,
                                        MainMsg::sDelDirDoesntExistHint, "edit-clear", QStyle::SP_DialogDiscardButton);
    // false: the arrows get no tooltip, only the accessible name.
    btUpDir = pictureButton(gbDirToSave, "btUpDir", MainMsg::sMoveUpName, "go-up", QStyle::SP_ArrowUp, false);
    btDownDir = pictureButton(gbDirToSave, "btDownDir", MainMsg::sMoveDownName, "go-down", QStyle::SP_ArrowDown, false);
    layOutListGroup(gbDirToSave, lbDirForSave, eDirForAddToSaveList, btSelectDirForSave,
                    {btReplaceDir, btAddDir, btDelDir, btDelDirDoesntExist}, btUpDir, btDownDir);

    gbKeyToSave = groupBox(tsSave, "gbKeyToSave", MainMsg::sKeyToSave);
    lbKeyForSave = listBox(gbKeyToSave, "lbKeyForSave", MainMsg::sKeyToSave, MainMsg::sKeyForSaveHint);
    eKeyForAddToSaveList = editField(gbKeyToSave, "eKeyForAddToSaveList", MainMsg::sKeyToSave);
    // No hint in the design: the picker's caption names the button for screen readers.
    btSelectKeyForSave = pictureButton(gbKeyToSave, "btSelectKeyForSave", MainMsg::sSelectRegKeyCaption,
                                       "document-open", QStyle::SP_FileDialogContentsView, false);
    btReplaceKey = captionButton(gbKeyToSave, "btReplaceKey", MainMsg::sReplace, MainMsg::sReplaceKeyHint,
                                 "edit-find-replace", QStyle::SP_BrowserReload);
    btAddKey = captionButton(gbKeyToSave, "btAddKey", MainMsg::sAdd, MainMsg::sAddKeyHint, "list-add",
                             QStyle::SP_FileDialogNewFolder);
    btDelKey = captionButton(gbKeyToSave, "btDelKey", MainMsg::sDelete, MainMsg::sDelItemHint, "list-remove",
                             QStyle::SP_TrashIcon);
    btDelKeyDoesntExist = captionButton(gbKeyToSave, "btDelKeyDoesntExist", MainMsg::sDelKeyDoesntExist,
                                        MainMsg::sDelKeyDoesntExistHint, "edit-clear", QStyle::SP_DialogDiscardButton);
    btUpKey = pictureButton(gbKeyToSave, "btUpKey", MainMsg::sMoveUpName, "go-up", QStyle::SP_ArrowUp, false);
    btDownKey = pictureButton(gbKeyToSave, "btDownKey", MainMsg::sMoveDownName, "go-down", QStyle::SP_ArrowDown, false);
    layOutListGroup(gbKeyToSave, lbKeyForSave, eKeyForAddToSaveList, btSelectKeyForSave,
                    {btReplaceKey, btAddKey, btDelKey, btDelKeyDoesntExist}, btUpKey, btDownKey);

    // The action pointers are written into the members through the reference arguments; the
    // constructor connects them afterwards.
    pmSaveDir = createListMenu(lbDirForSave, "pmSaveDir", pmmiDelDir, "pmmiDelDir", pmmiDelAllDir, "pmmiDelAllDir");
    pmSaveKey = createListMenu(lbKeyForSave, "pmSaveKey", pmmiDelKey, "pmmiDelKey", pmmiDelAllKey, "pmmiDelAllKey");

    // The two lists share the tab's height equally; what is below them stays at the bottom.
    auto* lists = new EqualRowsLayout;
    lists->setSpacing(kListGroupGap);
    lists->addWidget(gbDirToSave);
    lists->addWidget(gbKeyToSave);

    eDirDestinationSave = new QLineEdit(tsSave);
    eDirDestinationSave->setObjectName(QStringLiteral("eDirDestinationSave"));
    eSelectDestinationSave = pictureButton(tsSave, "eSelectDestinationSave", MainMsg::sSelectDestinationHint,
                                           "folder-open", QStyle::SP_DirOpenIcon);
    // Its buddy is the destination field, so the label's mnemonic focuses that field.
    QLabel* label1 = label(tsSave, "Label1", MainMsg::sDestinationLabel, eDirDestinationSave);
    auto* destination = new QHBoxLayout;
    destination->addWidget(eDirDestinationSave);
    destination->addWidget(eSelectDestinationSave);

    // Starts with the default save name; the settings file may replace it.
    eNameForSave = new QLineEdit(text(MainMsg::sDefaultSaveName), tsSave);
    eNameForSave->setObjectName(QStringLiteral("eNameForSave"));
    eNameForSave->setToolTip(text(MainMsg::sNameForSaveHint));
    auto* name = new QHBoxLayout;
    name->addWidget(label(tsSave, "Label3", MainMsg::sNameForSaveLabel, eNameForSave));
    name->addWidget(eNameForSave, 1);

    btMakeSave = new QPushButton(text(MainMsg::sMakeSave), tsSave);
    btMakeSave->setObjectName(QStringLiteral("btMakeSave"));
    btMakeSave->setToolTip(text(MainMsg::sMakeSaveHint));
    btMakeSave->setIcon(themeIcon(this, "document-save", QStyle::SP_DialogSaveButton));
    // The picture right of the text.
    btMakeSave->setLayoutDirection(Qt::RightToLeft);

    auto* tab = new QVBoxLayout(tsSave);
    // Stretch 1: only the two lists grow with the tab's height.
    tab->addLayout(lists, 1);
    tab->addWidget(label1);
    tab->addLayout(destination);
    tab->addLayout(name);
    tab->addWidget(btMakeSave);
    return tsSave;
}

void TfmMain::layOutListGroup(QGroupBox* box, QListWidget* list, QLineEdit* edit, QPushButton* select,
                              std::initializer_list<QPushButton*> buttons, QPushButton* up, QPushButton* down)
{
    // The list takes what height the group has; the edit field and the buttons stay at the bottom, the arrows
    // at the top right.
    auto* arrows = new QVBoxLayout;
    arrows->addWidget(up);
    arrows->addWidget(down);
    arrows->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    // Column 1 holds the arrows beside the list and the browse button beside the edit field; the
    // button row spans both columns.
    auto* grid = new QGridLayout(box);
    grid->addWidget(list, 0, 0);
    grid->addLayout(arrows, 0, 1);
    grid->addWidget(edit, 1, 0);
    grid->addWidget(select, 1, 1);
    grid->addLayout(row, 2, 0, 1, 2);
    grid->setRowStretch(0, 1);
    // Tab goes from the list to the edit field, its browse button, the buttons below, then the arrows.
    QWidget* previous = list;
    for (QWidget* next : std::initializer_list<QWidget*>{edit, select})
        QWidget::setTabOrder(std::exchange(previous, next), next);
    for (QWidget* next : buttons)
        QWidget::setTabOrder(std::exchange(previous, next), next);
    for (QWidget* next : {up, down})
        QWidget::setTabOrder(std::exchange(previous, next), next);
}

QMenu* TfmMain::createListMenu(QListWidget* list, const char* menuName, QAction*& delItem, const char* delName,
                               QAction*& delAll, const char* delAllName)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QLatin1String(menuName));
    const auto item = [&](const char* objectName, QStringView caption, const QKeySequence& keys, const char* iconName,
                          QStyle::StandardPixmap fallback) {
        auto* action = new QAction(themeIcon(this, iconName, fallback), caption.toString(), this);
        action->setObjectName(QLatin1String(objectName));
        action->setShortcut(keys);
        // Only while the list has the keyboard: in the edit field Del keeps its editing meaning.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        menu->addAction(action);
        // Added to the list as well, so that the shortcut works while the list has the focus; the
        // menu alone would only show it.
        list->addAction(action);
        return action;
    };
    // Del for the selected line, Ctrl+Del for the whole list.
    delItem = item(delName, MainMsg::sDelSelection, QKeySequence(Qt::Key_Delete), "edit-delete", QStyle::SP_TrashIcon);
    delAll = item(delAllName, MainMsg::sDelAll, QKeySequence(Qt::CTRL | Qt::Key_Delete), "edit-clear",
                  QStyle::SP_DialogDiscardButton);
    return menu;
}

QWidget* TfmMain::createRestoreTab()
{
    tsRestore = new QWidget;
    tsRestore->setObjectName(QStringLiteral("tsRestore"));

    QGroupBox* gbWhereSave = groupBox(tsRestore, "gbWhereSave", MainMsg::sWhereSave);
    eDirWhereSave = new QLineEdit(gbWhereSave);
    eDirWhereSave->setObjectName(QStringLiteral("eDirWhereSave"));
    eDirWhereSave->setAccessibleName(text(MainMsg::sWhereSave));
    btSelectWhereSave = pictureButton(gbWhereSave, "btSelectWhereSave", MainMsg::sSelectWhereSaveHint, "folder-open",
                                      QStyle::SP_DirOpenIcon);
    auto* where = new QHBoxLayout(gbWhereSave);
    where->addWidget(eDirWhereSave);
    where->addWidget(btSelectWhereSave);

    QGroupBox* gbListSave = groupBox(tsRestore, "gbListSave", MainMsg::sListSave);
    JvListView = new SaveListView(gbListSave);
    JvListView->setObjectName(QStringLiteral("JvListView"));
    JvListView->setAccessibleName(text(MainMsg::sListSave));
    // The view's context menu is pmRestoreSave, popped up by JvListViewContextPopup.
    JvListView->setContextMenuPolicy(Qt::CustomContextMenu);
    btSaveRefresh =
        pictureButton(gbListSave, "btSaveRefresh", MainMsg::sSaveRefreshHint, "view-refresh", QStyle::SP_BrowserReload);
    nbtDelSaveSelected = pictureButton(gbListSave, "nbtDelSaveSelected", MainMsg::sDelSaveSelectedHint, "edit-delete",
                                       QStyle::SP_TrashIcon);
    btDelAllSave = pictureButton(gbListSave, "btDelAllSave", MainMsg::sDelAllSaveHint, "edit-clear",
                                 QStyle::SP_DialogDiscardButton);
    // With a name given, the tooltip and description carry the hint while the accessible name is
    // the menu item's label.
    btVerifySave = pictureButton(gbListSave, "btVerifySave", MainMsg::sVerifySaveHint, "system-search",
                                 QStyle::SP_FileDialogContentsView, true, MainMsg::sVerifySave);
    btBrowseSave = pictureButton(gbListSave, "btBrowseSave", MainMsg::sBrowseSaveHint, "document-open",
                                 QStyle::SP_DirOpenIcon, true, MainMsg::sBrowseSave);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(btSaveRefresh);
    listButtons->addWidget(nbtDelSaveSelected);
    listButtons->addWidget(btDelAllSave);
    listButtons->addWidget(btVerifySave);
    listButtons->addWidget(btBrowseSave);
    listButtons->addStretch();
    auto* list = new QHBoxLayout(gbListSave);
    list->addWidget(JvListView, 1);
    list->addLayout(listButtons);

    QGroupBox* gbSettingsRestore = groupBox(tsRestore, "gbSettingsRestore", MainMsg::sSettingsRestore);
    cbCleanDirBeforeRestore = checkBox(gbSettingsRestore, "cbCleanDirBeforeRestore", MainMsg::sCleanDirBeforeRestore,
                                       MainMsg::sCleanDirBeforeRestoreHint);
    cbEraseFileOnRestore = checkBox(gbSettingsRestore, "cbEraseFileOnRestore", MainMsg::sEraseFileOnRestore,
                                    MainMsg::sEraseFileOnRestoreHint);
    cbCleanKeyBeforeRestore = checkBox(gbSettingsRestore, "cbCleanKeyBeforeRestore", MainMsg::sCleanKeyBeforeRestore,
                                       MainMsg::sCleanKeyBeforeRestoreHint);
    cbEraseKeyOnRestore = checkBox(gbSettingsRestore, "cbEraseKeyOnRestore", MainMsg::sEraseKeyOnRestore,
                                   MainMsg::sEraseKeyOnRestoreHint);
    auto* options = new QVBoxLayout(gbSettingsRestore);
    for (QCheckBox* box : {cbCleanDirBeforeRestore, cbEraseFileOnRestore, cbCleanKeyBeforeRestore, cbEraseKeyOnRestore})
        options->addWidget(box);

    btRestoreSave = new QPushButton(text(MainMsg::sRestoreSave), tsRestore);
    btRestoreSave->setObjectName(QStringLiteral("btRestoreSave"));
    btRestoreSave->setToolTip(text(MainMsg::sRestoreSaveHint));
    btRestoreSave->setIcon(themeIcon(this, "document-revert", QStyle::SP_BrowserReload));
    // Picture to the right of the text, as on btMakeSave.
    btRestoreSave->setLayoutDirection(Qt::RightToLeft);
    btPreviewRestore = new QPushButton(text(MainMsg::sPreviewRestore), tsRestore);
    btPreviewRestore->setObjectName(QStringLiteral("btPreviewRestore"));
    btPreviewRestore->setToolTip(text(MainMsg::sPreviewRestoreHint));
    auto* restoreButtons = new QHBoxLayout;
    // The restore button takes the row's spare width; the preview button keeps its own.
    restoreButtons->addWidget(btRestoreSave, 1);
    restoreButtons->addWidget(btPreviewRestore);

    auto* tab = new QVBoxLayout(tsRestore);
    tab->addWidget(gbWhereSave);
    tab->addWidget(gbListSave, 1);
    tab->addWidget(gbSettingsRestore);
    tab->addLayout(restoreButtons);
    return tsRestore;
}

QWidget* TfmMain::createSettingsTab()
{
    tsSettings = new QWidget;
    tsSettings->setObjectName(QStringLiteral("tsSettings"));

    QGroupBox* gbSkin = groupBox(tsSettings, "gbSkin", MainMsg::sSkinGroup);
    cbSkinSelected = new QComboBox(gbSkin);
    cbSkinSelected->setObjectName(QStringLiteral("cbSkinSelected"));
    // A stored index refers to a position in this list, so it names the same skin only while the
    // order of the names stays.
    for (QStringView name : MainMsg::sSkinNames)
        cbSkinSelected->addItem(name.toString());
    cbSkinSelected->setCurrentIndex(kDesignSkinIndex);
    cbSkinSelected->setToolTip(text(MainMsg::sSkinSelectedHint));
    cbSkinSelected->setMinimumWidth(kSkinComboWidth);
    auto* skin = new QHBoxLayout(gbSkin);
    skin->addStretch();
    skin->addWidget(label(gbSkin, "Label2", MainMsg::sSkinLabel, cbSkinSelected));
    skin->addWidget(cbSkinSelected);
    skin->addStretch();

    QGroupBox* gbSettingsSave = groupBox(tsSettings, "gbSettingsSave", MainMsg::sSettingsSave);
    seCompressLevel = new SpinEdit(gbSettingsSave);
    seCompressLevel->setObjectName(QStringLiteral("seCompressLevel"));
    // Levels 0 to 9, starting at 9; a typed number below 0 is corrected at once by
    // seCompressLevelChange, one above 9 when the field loses the focus.
    seCompressLevel->setRange(0, 9);
    seCompressLevel->setSingleStep(1);
    seCompressLevel->setValue(9);
    seCompressLevel->setToolTip(text(MainMsg::sCompressLevelHint));
    seCompressLevel->setMinimumWidth(kCompressFieldWidth);
    auto* rows = new QVBoxLayout(gbSettingsSave);
    auto* level = new QHBoxLayout;
    rows->addLayout(level);
    level->addStretch();
    level->addWidget(label(gbSettingsSave, "Label4", MainMsg::sCompressLevelLabel, seCompressLevel));
    level->addWidget(seCompressLevel);
    level->addStretch();
    cbRecompressAll = checkBox(gbSettingsSave, "cbRecompressAll", MainMsg::sRecompressAll, MainMsg::sRecompressAllHint);
    auto* recompress = new QHBoxLayout;
    rows->addLayout(recompress);
    recompress->addStretch();
    recompress->addWidget(cbRecompressAll);
    recompress->addStretch();
    seKeepSaves = new SpinEdit(gbSettingsSave);
    seKeepSaves->setObjectName(QStringLiteral("seKeepSaves"));
    // From 0 to 9999 saves kept; the number goes to the pruning after each save.
    seKeepSaves->setRange(0, 9999);
    seKeepSaves->setSingleStep(1);
    seKeepSaves->setValue(0);
    seKeepSaves->setToolTip(text(MainMsg::sKeepSavesHint));
    seKeepSaves->setMinimumWidth(kKeepFieldWidth);
    auto* keep = new QHBoxLayout;
    rows->addLayout(keep);
    keep->addStretch();
    keep->addWidget(label(gbSettingsSave, "lKeepSaves", MainMsg::sKeepSavesLabel, seKeepSaves));
    keep->addWidget(seKeepSaves);
    keep->addStretch();
    gbSchedule = new ScheduleChoice(gbSettingsSave);
    rows->addWidget(gbSchedule);
    // Each change of hour would otherwise rewrite the timer: it is put in place once the user has settled.
    m_scheduleApply = new QTimer(this);
    m_scheduleApply->setSingleShot(true);
    m_scheduleApply->setInterval(kScheduleSettleMs);
    connect(m_scheduleApply, &QTimer::timeout, this, &TfmMain::applySchedule);
    // Each change restarts the timer, so only the last change of a burst is applied.
    connect(gbSchedule, &ScheduleChoice::scheduleChanged, m_scheduleApply, qOverload<>(&QTimer::start));

    QGroupBox* gbUpdateProgram = groupBox(tsSettings, "gbUpdateProgram", MainMsg::sUpdateProgram);
    cbCheckUpdate =
        checkBox(gbUpdateProgram, "cbCheckUpdate", MainMsg::sCheckUpdateAtStart, MainMsg::sCheckUpdateAtStartHint);
    // Checked by default; the settings file may clear it.
    cbCheckUpdate->setChecked(true);
    btCheckUpdate = captionButton(gbUpdateProgram, "btCheckUpdate", MainMsg::sCheckUpdateNow,
                                  MainMsg::sCheckUpdateNowHint, "system-software-update", QStyle::SP_BrowserReload);
    btCheckUpdate->setMinimumWidth(kCheckUpdateWidth);
    auto* update = new QHBoxLayout(gbUpdateProgram);
    update->addStretch();
    update->addWidget(cbCheckUpdate);
    update->addWidget(btCheckUpdate);
    update->addStretch();

    // The registry group asks for folders through askFolder, starting in the given folder only
    // when it exists as one.
    gbRegistry = new RegistryChoice(
        [this](const QString& title, const QString& start) {
            return askFolder({title, NativeName::isDir(start) ? start : QString(), {}});
        },
        tsSettings);

    QGroupBox* gbDivers = groupBox(tsSettings, "gbDivers", MainMsg::sDivers);
    cbUseCorbeille = checkBox(gbDivers, "cbUseCorbeille", MainMsg::sUseCorbeille, MainMsg::sUseCorbeilleHint);
    // Checked by default; the engine is told the box's state at the first showing and on every
    // toggle.
    cbUseCorbeille->setChecked(true);
    auto* divers = new QHBoxLayout(gbDivers);
    divers->addStretch();
    divers->addWidget(cbUseCorbeille);
    divers->addStretch();

    // The about block, in the button-shadow colour; the pointer over a label shows it in the button-text one.
    const auto link = [this](const char* objectName, QStringView caption, const QString& address) {
        QLabel* l = label(tsSettings, objectName, caption);
        // The tooltip doubles as the address that creditLabelEvent opens, so it must stay the
        // address.
        l->setToolTip(address);
        l->setForegroundRole(QPalette::Dark);
        l->setCursor(Qt::PointingHandCursor);
        l->setAccessibleDescription(address);
        // Collected so that the constructor can install the event filter on each of them.
        m_creditLabels << l;
        return l;
    };
    auto* credits = new QVBoxLayout;
    credits->setSpacing(1);
    credits->addWidget(link("Label8", MainMsg::sCreditQt, QStringLiteral("https://www.qt.io/")));
    credits->addWidget(link("Label9", MainMsg::sCreditLibzip, QStringLiteral("https://libzip.org/")));
    credits->addWidget(
        link("Label10", MainMsg::sCreditLibdeflate, QStringLiteral("https://github.com/ebiggers/libdeflate")));
    credits->addWidget(link("Label11", MainMsg::sCreditZlib, QStringLiteral("https://zlib.net/")));

    lVersion = new QLabel(tsSettings);
    lVersion->setObjectName(QStringLiteral("lVersion"));
    QFont bold = lVersion->font();
    bold.setBold(true);
    lVersion->setFont(bold);
    lLink = link("lLink", MainMsg::sProjectLink, QStringLiteral(KALPENOR_PROJECT_URL));
    // A build that names no page links none.
    lLink->setVisible(!QStringLiteral(KALPENOR_PROJECT_URL).isEmpty());
    auto* version = new QHBoxLayout;
    version->addWidget(lVersion);
    version->addSpacing(2 * kPanelMargin);
    version->addWidget(lLink);
    version->addStretch();

    // No anchors: as the tab grows the groups keep their place about its centre, the extra room going
    // half above and half below them; the about block stays at the bottom left.
    auto* groups = new QVBoxLayout;
    // The registry group is cast only to share the list; every group gets the same least width.
    for (QGroupBox* box : {gbSkin, gbSettingsSave, static_cast<QGroupBox*>(gbRegistry), gbUpdateProgram, gbDivers}) {
        box->setMinimumWidth(kOptionGroupWidth);
        groups->addWidget(box);
    }
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addLayout(groups);
    centred->addStretch();
    auto* tab = new QVBoxLayout(tsSettings);
    tab->addStretch(1);
    tab->addLayout(centred);
    tab->addStretch(1);
    tab->addSpacing(3 * kPanelMargin);
    tab->addLayout(credits);
    tab->addLayout(version);
    return tsSettings;
}

void TfmMain::createPanels()
{
    pWait = panel(this, "pWait");
    auto* waitLayout = new QVBoxLayout(pWait);
    waitLayout->addWidget(pleaseWaitLabel(pWait, "Label7"));

    pStatus = panel(this, "pStatus");
    lStatus = new QLabel(pStatus);
    lStatus->setObjectName(QStringLiteral("lStatus"));
    lStatus->setAlignment(Qt::AlignCenter);
    lStatus->setWordWrap(true);
    // Room for two lines even while the text is empty, so the panel does not change height as
    // messages come and go.
    lStatus->setMinimumHeight(2 * lStatus->fontMetrics().lineSpacing());
    // Long paths must not widen the panel: they wrap, or are cut at the panel's edge.
    lStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pbStatus = new QProgressBar(pStatus);
    pbStatus->setObjectName(QStringLiteral("pbStatus"));
    pbStatusTotal = new QProgressBar(pStatus);
    pbStatusTotal->setObjectName(QStringLiteral("pbStatusTotal"));
    for (QProgressBar* bar : {pbStatus, pbStatusTotal}) {
        // Percent range at first; UpdateProgressBar takes the engine's maximum whenever it reports
        // one.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    btCancel = new QPushButton(text(MainMsg::sCancel), pStatus);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setIcon(themeIcon(this, "process-stop", QStyle::SP_DialogCancelButton));
    btCancel->setMinimumWidth(kCancelButtonWidth);

    auto* total = new QHBoxLayout;
    total->addWidget(label(pStatus, "Label5", MainMsg::sTotalProgress, pbStatusTotal));
    total->addWidget(pbStatusTotal, 1);
    auto* cancel = new QHBoxLayout;
    cancel->addStretch();
    cancel->addWidget(btCancel);
    cancel->addStretch();
    auto* statusLayout = new QVBoxLayout(pStatus);
    statusLayout->setContentsMargins(19, 11, 19, 11);
    statusLayout->addWidget(pleaseWaitLabel(pStatus, "lWait"));
    statusLayout->addWidget(lStatus);
    statusLayout->addWidget(pbStatus);
    statusLayout->addLayout(total);
    statusLayout->addLayout(cancel);
}

void TfmMain::createRestoreMenu()
{
    pmRestoreSave = new QMenu(this);
    pmRestoreSave->setObjectName(QStringLiteral("pmRestoreSave"));
    pmRestoreSave->setToolTipsVisible(true);
    const auto item = [this](const char* objectName, QStringView caption, QStringView hint, const QKeySequence& keys,
                             const char* iconName, QStyle::StandardPixmap fallback) {
        auto* action = new QAction(themeIcon(this, iconName, fallback), caption.toString(), this);
        action->setObjectName(QLatin1String(objectName));
        action->setToolTip(hint.toString());
        action->setStatusTip(hint.toString());
        action->setShortcut(keys);
        // The shortcuts act while the list has the keyboard.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        pmRestoreSave->addAction(action);
        JvListView->addAction(action);
        return action;
    };
    pmmiSaveRefresh = item("pmmiSaveRefresh", MainMsg::sSaveRefresh, MainMsg::sSaveRefreshHint,
                           QKeySequence(Qt::Key_F5), "view-refresh", QStyle::SP_BrowserReload);
    pmmiDelSelectedSave = item("pmmiDelSelectedSave", MainMsg::sDelSelectedSave, MainMsg::sDelSelectedSaveHint,
                               QKeySequence(Qt::Key_Delete), "edit-delete", QStyle::SP_TrashIcon);
    pmmiDelAllSave = item("pmmiDelAllSave", MainMsg::sDelAllSave, MainMsg::sDelAllSaveHint,
                          QKeySequence(Qt::CTRL | Qt::Key_Delete), "edit-clear", QStyle::SP_DialogDiscardButton);
    pmmiVerifySave = item("pmmiVerifySave", MainMsg::sVerifySave, MainMsg::sVerifySaveHint, QKeySequence(),
                          "system-search", QStyle::SP_FileDialogContentsView);
    pmmiBrowseSave = item("pmmiBrowseSave", MainMsg::sBrowseSave, MainMsg::sBrowseSaveHint, QKeySequence(),
                          "document-open", QStyle::SP_DirOpenIcon);
    pmRestoreSave->addSeparator();
    pmmiUndoRestore = item("pmmiUndoRestore", MainMsg::sUndoMenu, MainMsg::sUndoMenuHint, QKeySequence::Undo,
                           "edit-undo", QStyle::SP_ArrowBack);
    // Another restore, or one taken back from the command line, changes what there is to take back.
    connect(pmRestoreSave, &QMenu::aboutToShow, this, &TfmMain::updateUndoAction);
    updateUndoAction();
}

void TfmMain::bringToFront()
{
    // Clears a minimised state but keeps a maximised one.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// Busy states.

void TfmMain::ToggleWaitState()
{
    // closeEvent refuses while this is false, that is between an entering and a leaving call.
    m_readyToClose = !m_readyToClose;
    // Whether this call enters or leaves is read from the tabs' state, so calls must come in
    // pairs: the first disables the tabs, the second enables them again.
    const bool entering = PageControl->isEnabled();
    // The focus is remembered on entry and given back on leaving, if that widget is still enabled.
    if (entering)
        m_focusBeforeBusy = QApplication::focusWidget();
    PageControl->setEnabled(!entering);
    // Shown by the entering call, hidden by the leaving one.
    pWait->setVisible(pWait->isHidden());
    pWait->raise();
    if (!entering && m_focusBeforeBusy && m_focusBeforeBusy->isEnabled())
        m_focusBeforeBusy->setFocus();
    // Lets the panel paint before the work takes over the thread.
    Utils::ProcessMessages();
}

void TfmMain::ToggleWorkState()
{
    m_readyToClose = !m_readyToClose;
    const bool entering = PageControl->isEnabled();
    if (entering)
        m_focusBeforeBusy = QApplication::focusWidget();
    PageControl->setEnabled(!entering);
    // Both the entering and the leaving call start from an empty label and bars at zero.
    lStatus->clear();
    // With a maximum of 0 the bar keeps its own maximum and only the position goes back to 0.
    UpdateProgressBar(0, 0, pbStatus);
    UpdateProgressBar(0, 0, pbStatusTotal);
    pStatus->setVisible(pStatus->isHidden());
    // Disabled by a cancel, the button stays so until the panel is shown again.
    if (entering)
        btCancel->setEnabled(true);
    pStatus->raise();
    // When a deletion has hidden the button, the focus is not moved.
    if (entering && btCancel->isVisibleTo(pStatus))
        btCancel->setFocus();
    if (!entering && m_focusBeforeBusy && m_focusBeforeBusy->isEnabled())
        m_focusBeforeBusy->setFocus();
    Utils::ProcessMessages();
}

// Reporting callbacks.

void TfmMain::StatusProc(const QString& text)
{
    lStatus->setText(text);
    // The engine holds this thread: the label would not be painted before the work ends.
    lStatus->repaint();
}

void TfmMain::ProgressProc(int position, int maximum)
{
    UpdateProgressBar(position, maximum, pbStatus);
}

void TfmMain::TotalProgressProc(int position, int maximum)
{
    UpdateProgressBar(position, maximum, pbStatusTotal);
}

void TfmMain::UpdateProgressBar(int position, int maximum, QProgressBar* bar)
{
    // A maximum of 0 or less keeps the bar's own: (5, 0) on a 0 to 100 bar only moves the position
    // to 5.
    const int newMaximum = maximum > 0 ? maximum : bar->maximum();
    // The position is clamped into the range: (150, 100) shows a full bar, (-3, 100) an empty one.
    const int newPosition = qBound(bar->minimum(), position, newMaximum);
    // Nothing changed, so no repaint; frequent callbacks stay cheap.
    if (newMaximum == bar->maximum() && newPosition == bar->value())
        return;
    // One paint for both values: the bar would otherwise paint itself on setValue, and again here.
    bar->setUpdatesEnabled(false);
    bar->setMaximum(newMaximum);
    bar->setValue(newPosition);
    bar->setUpdatesEnabled(true);
    // Painted at once, since the engine holds the thread and no paint event would be processed.
    bar->repaint();
}

void TfmMain::ZipMasterProgress(int totalPerCent)
{
    // The archive's percentage drives the per-item bar on a 0 to 100 scale.
    ProgressProc(totalPerCent, 100);
}

void TfmMain::ZipMasterSkipped(const QString& name, SkipReason)
{
    // The box is read as it stands at this moment, during saves as well as restores.
    if (cbEraseFileOnRestore->isChecked())
        MainFunctions::LogFileNotOverwritten(name);
}

// Folder picker.

bool TfmMain::SelectDirIntoEdit(const QString& Title, QLineEdit* Edit, FolderOptions Options)
{
    const QString current = Edit->text();
    // The dialog starts in the field's folder only when that folder exists.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QString();
    const std::optional<QString> folder = askFolder({Title, start, Options});
    // Cancelled: the field is left untouched and false is returned.
    if (!folder)
        return false;
    ListEditing::setFolderField(Edit, *folder);
    return true;
}

std::optional<QString> TfmMain::askFolder(const FolderRequest& request)
{
    // A dialog set through setFolderDialog replaces the standard one.
    const std::optional<QString> chosen =
        m_folderDialog ? m_folderDialog(this, request) : showFolderDialog(this, request);
    if (!chosen)
        return std::nullopt;
    // The dialog spells a name that is not UTF-8 with U+FFFD in place of its bytes: the folder is the one
    // name of its parent that reads so, or the pick is refused rather than changed into another folder.
    QString folder = *chosen;
    if (folder.contains(QChar(QChar::ReplacementCharacter))) {
        const std::optional<QString> real = NativeName::resolveLossy(folder);
        if (!real) {
            Utils::ShowErrorBox(text(MainMsg::sDirNotExists));
            return std::nullopt;
        }
        folder = *real;
    }
    return folder;
}

void TfmMain::setFolderDialog(FolderDialog dialog)
{
    m_folderDialog = std::move(dialog);
}

// Handlers.

void TfmMain::runGuarded(const std::function<void()>& work)
{
    QString error;
    try {
        work();
    } catch (const KalpenorError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        // Standard exceptions carry their text in the local encoding.
        error = QString::fromLocal8Bit(e.what());
    }
    // Shown here, once the work and its busy state are over, never thrown through the event loop.
    if (!error.isNull())
        Utils::ShowErrorBox(error);
}

void TfmMain::loadSaveList(bool quiet)
{
    // Filled apart and handed over whole, so that the view never shows a list in the middle of a refill.
    MainFunctions::SaveList list = JvListView->list();
    // The tab's own showing and a deletion pass true; a refresh and a folder choice pass false.
    MainFunctions::LoadSaveList(list, ListEditing::folderField(eDirWhereSave), quiet);
    JvListView->setList(std::move(list));
}

void TfmMain::btMakeSaveClick()
{
    runGuarded([this] {
        // A copy the engine may change; the guard below writes changed entries back to the list,
        // even when the save throws.
        QStringList folders = ListEditing::lines(lbDirForSave);
        const QStringList keys = ListEditing::lines(lbKeyForSave);
        // The engine completes the folder entries with their trailing delimiter: the list keeps them so.
        const auto keepEntries = qScopeGuard([&] {
            // Only as many rows as both hold, and only the rows that differ are rewritten.
            for (int i = 0; i < folders.size() && i < lbDirForSave->count(); ++i) {
                if (lbDirForSave->item(i)->text() != folders[i])
                    lbDirForSave->item(i)->setText(folders[i]);
            }
        });
        // Declared after the guard, so the busy state ends before the list entries are written
        // back.
        const BusyState work([this] { ToggleWorkState(); });
        const QString dest = ListEditing::folderField(eDirDestinationSave);
        // Never two saves at once into one folder, from this window or from a scheduled run.
        MainFunctions::DestinationLock lock(dest);
        // When the folder cannot be locked nothing is saved and no error box comes from here.
        if (!MainFunctions::LockDestination(lock, dest))
            return;
        QStringList missing;
        // missing is filled by the save and handed to the pruning along with the new save's
        // descriptor.
        const QString descriptor =
            MainFunctions::MakeSave(eNameForSave->text(), dest, folders, seCompressLevel->value(), m_zip, keys,
                                    !cbRecompressAll->isChecked(), &missing);
        // Runs only when MakeSave returned, while the destination lock is still held, with the
        // keep count from seKeepSaves.
        MainFunctions::PruneAfterSave(lock, dest, eNameForSave->text(), seKeepSaves->value(), descriptor, missing);
    });
}

void TfmMain::eSelectDestinationSaveClick()
{
    SelectDirIntoEdit(text(MainMsg::sSelectDestinationTitle), eDirDestinationSave,
                      FolderOption::NewFolderButton | FolderOption::EditBox);
}

void TfmMain::PageControlChange(int index)
{
    // Before the first showing (the settings file selecting the tab) the show handler lists the saves.
    if (index == kRestoreTab && m_shown)
        tsRestoreShow();
    // A game installed since the window opened has its prefix listed.
    if (index == kSettingsTab && m_shown) {
        gbRegistry->findPrefixes();
        // An automatic save may have run since: the last one's result is read again.
        if (!m_scheduleApply->isActive())
            showSchedule();
    }
}

void TfmMain::tsRestoreShow()
{
    runGuarded([this] { loadSaveList(true); });
}

void TfmMain::btSelectWhereSaveClick()
{
    // The list is read again only when a folder was chosen.
    if (SelectDirIntoEdit(text(MainMsg::sSelectWhereSaveTitle), eDirWhereSave, {}))
        runGuarded([this] { loadSaveList(false); });
}

void TfmMain::pmmiSaveRefreshClick()
{
    runGuarded([this] {
        // A refresh shows the wait panel, unlike the listing done when the tab is shown.
        const BusyState wait([this] { ToggleWaitState(); });
        loadSaveList(false);
    });
}

void TfmMain::deleteSaves(const std::function<bool()>& deletion)
{
    runGuarded([&] {
        // A deletion cannot be cancelled.
        btCancel->hide();
        // Declared before the busy state, so the button is shown again after the panel has gone,
        // even when the deletion throws.
        const auto showCancel = qScopeGuard([this] { btCancel->show(); });
        const BusyState work([this] { ToggleWorkState(); });
        // A deletion that returns true lists the saves again; otherwise the current selection is
        // shown.
        if (deletion())
            loadSaveList(true);
        else
            JvListView->showSelection();
    });
}

void TfmMain::pmmiDelSelectedSaveClick()
{
    deleteSaves([this] {
        return MainFunctions::DeleteSelectedSaves(JvListView->list(), ListEditing::folderField(eDirWhereSave), true);
    });
}

void TfmMain::pmmiDelAllSaveClick()
{
    deleteSaves(
        [this] { return MainFunctions::DeleteAllSaves(JvListView->list(), ListEditing::folderField(eDirWhereSave)); });
}

void TfmMain::btRestoreSaveClick()
{
    // Without a selected row nothing happens; the question names the row's save name, date and
    // time.
    const MainFunctions::SaveListRow* row = JvListView->list().selectedRow();
    if (!row)
        return;
    if (!Utils::AskYesNo(MainMsg::Format(MainMsg::sAskRestore, {row->name, row->date, row->time})))
        return;
    runGuarded([this] {
        const BusyState work([this] { ToggleWorkState(); });
        // The four boxes are handed to the engine just before the restore starts.
        MainFunctions::SetRestoreOptions(cbCleanDirBeforeRestore->isChecked(), cbEraseFileOnRestore->isChecked(),
                                         cbCleanKeyBeforeRestore->isChecked(), cbEraseKeyOnRestore->isChecked());
        MainFunctions::RestoreSave(JvListView->list(), ListEditing::folderField(eDirWhereSave), m_zip);
    });
    // Refreshed whatever the restore's outcome.
    updateUndoAction();
}

void TfmMain::updateUndoAction()
{
    pmmiUndoRestore->setEnabled(!MainFunctions::UndoableRestores().isEmpty());
}

void TfmMain::pmmiUndoRestoreClick()
{
    // Read again now: the item's state was set when the menu last opened or a restore ended, and
    // may no longer hold.
    updateUndoAction();
    if (!pmmiUndoRestore->isEnabled())
        return;
    runGuarded([this] {
        // While set, btCancelClick asks no question before cancelling; the guard clears it whether
        // the undo ends or throws.
        m_quietCancel = true;
        const auto undone = qScopeGuard([this] { m_quietCancel = false; });
        const BusyState work([this] { ToggleWorkState(); });
        MainFunctions::UndoLastRestore(true);
    });
    updateUndoAction();
}

void TfmMain::pmmiVerifySaveClick()
{
    if (!JvListView->list().selectedRow())
        return;
    runGuarded([this] {
        m_quietCancel = true;
        const auto verified = qScopeGuard([this] { m_quietCancel = false; });
        const BusyState work([this] { ToggleWorkState(); });
        MainFunctions::VerifySave(JvListView->list(), ListEditing::folderField(eDirWhereSave), m_zip);
    });
}

void TfmMain::pmmiBrowseSaveClick()
{
    const MainFunctions::SaveListRow* row = JvListView->list().selectedRow();
    if (!row)
        return;
    const QString folder = ListEditing::folderField(eDirWhereSave);
    const QString descriptor = NativeName::fromNative(row->nativeFileName());
    // BrowseSave lets the user choose entries and may ask for a target folder through askFolder;
    // an empty string stands for no folder chosen.
    const std::optional<BrowseRequest> request = BrowseSave(
        folder, descriptor,
        [this](const QString& title) {
            return askFolder({title, QString(), FolderOption::NewFolderButton | FolderOption::EditBox})
                .value_or(QString());
        },
        this);
    // No request: the browser was closed without asking for a restore.
    if (!request)
        return;
    runGuarded([&] {
        const BusyState work([this] { ToggleWorkState(); });
        MainFunctions::Selection selection;
        QStringList errors;
        // Entries that cannot be resolved are logged one by one and shown together in one box.
        if (!MainFunctions::ResolveSelection(folder, descriptor, request->paths, &selection, &errors)) {
            for (const QString& error : errors)
                MainFunctions::AddLog(error);
            Utils::ShowErrorBox(errors.join(u'\n'));
            return;
        }
        MainFunctions::SelectionOptions options;
        options.toFolder = request->toFolder;
        // A selection the options refuse is logged and shown, and nothing is restored.
        if (const QString refusal = MainFunctions::SelectionRefusal(selection, options); !refusal.isEmpty()) {
            MainFunctions::AddLog(refusal);
            Utils::ShowErrorBox(refusal);
            return;
        }
        MainFunctions::RestoreSelection(selection, options, m_zip);
    });
    updateUndoAction();
}

void TfmMain::btPreviewRestoreClick()
{
    if (!JvListView->list().selectedRow())
        return;
    // The preview gets the same four options that the restore would use.
    const MainFunctions::RestoreOptions options{cbCleanDirBeforeRestore->isChecked(), cbEraseFileOnRestore->isChecked(),
                                                cbCleanKeyBeforeRestore->isChecked(), cbEraseKeyOnRestore->isChecked()};
    // Confirmed in the preview, the restore goes through btRestoreSaveClick, which asks its own
    // question as well.
    if (PreviewRestore(JvListView->list(), ListEditing::folderField(eDirWhereSave), options, this))
        btRestoreSaveClick();
}

void TfmMain::btCancelClick()
{
    // At once, so that a second click cannot come in while the question is open.
    btCancel->setEnabled(false);
    QString question;
    // No question while quiet, and none on the settings tab, where the question stays empty.
    if (m_quietCancel)
        question.clear();
    else if (PageControl->currentIndex() == kRestoreTab)
        question = text(MainMsg::sAskCancelRestore);
    else if (PageControl->currentIndex() == kSaveTab)
        question = text(MainMsg::sAskCancelSave);
    // Answered no: the button is enabled again and the work goes on.
    if (!question.isEmpty() && !Utils::AskYesNo(question)) {
        btCancel->setEnabled(true);
        return;
    }
    // The engine and the archive object each get the request.
    MainFunctions::RequestCancel();
    m_zip.setCancel(true);
    // The status line says the cancel is under way until the work ends.
    StatusProc(text(MainMsg::sCancelling));
}

void TfmMain::cbUseCorbeilleClick(bool checked)
{
    MainFunctions::SetUseRecycleBin(checked);
}

void TfmMain::cbSkinSelectedChange()
{
    // Kept so that, after the skin, only a window that grew is checked against the screen.
    const QSize before = size();
    runGuarded([this] {
        const BusyState wait([this] { ToggleWaitState(); });
        // "Normal" would switch the window's glass frame on, a skin off: Linux has no glass frame.
        ApplySkin(SkinData, cbSkinSelected->currentIndex());
    });
    // A skin's margins and fonts change what the controls need: the window never stays smaller than that, and
    // grown, it stays whole on the screen.
    layout()->activate();
    updateMinimumSize();
    if (isVisible() && (width() > before.width() || height() > before.height()))
        WindowPlacement::keepOnScreen(this);
}

void TfmMain::seCompressLevelChange()
{
    // Below the range at once; beyond it, when the field loses the focus.
    if (seCompressLevel->typedValue() < seCompressLevel->minimum()) {
        // When the value already was the minimum, setValue changes nothing, so the text is
        // rewritten too: "-3" becomes "0".
        seCompressLevel->setValue(seCompressLevel->minimum());
        seCompressLevel->editor()->setText(QString::number(seCompressLevel->minimum()));
    }
}

void TfmMain::btCheckUpdateClick()
{
    Update::CheckUpdateNow(cbSkinSelected->currentIndex());
}

bool TfmMain::creditLabelEvent(QLabel* label, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // Hovering shows the label in the button-text colour; leaving brings back the shadow
        // colour.
        label->setForegroundRole(QPalette::ButtonText);
        break;
    case QEvent::Leave:
        label->setForegroundRole(QPalette::Dark);
        break;
    case QEvent::MouseButtonRelease:
        // Only a left release inside the label opens it; pressing and then dragging off does not.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            // What the shell makes of it is not looked at.
            QDesktopServices::openUrl(QUrl(label->toolTip()));
            // Handled: the release goes no further.
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

namespace {

// The automatic save's timer serves one settings file for the user; it is this window's when it names it.
bool scheduleServes(const QString& settingsFile)
{
    const QString installed = MainFunctions::InstalledSettingsFile();
    // Absolute paths are compared without resolving links, so a link to the same file counts as
    // another file.
    return !installed.isEmpty() && !settingsFile.isEmpty() &&
           QFileInfo(installed).absoluteFilePath() == QFileInfo(settingsFile).absoluteFilePath();
}

} // namespace

void TfmMain::showSchedule()
{
    // The timer in place is the truth, whatever set it (this window, "kalpenor-cli schedule"): one for
    // another settings file is not this window's, which shows none.
    const QString settingsFile = JvAppIniFileStorage->fileName();
    // An empty schedule when the timer serves another file, or no timer is installed.
    gbSchedule->setSchedule(scheduleServes(settingsFile) ? MainFunctions::InstalledSchedule()
                                                         : MainFunctions::SaveSchedule{});
    // The last run's result is shown whichever file the timer serves.
    gbSchedule->showLastRun(MainFunctions::ReadScheduledRun());
}

void TfmMain::applySchedule()
{
    // Not in the middle of a save or a restore, whose log and boxes are its own: once it has ended.
    if (!m_readyToClose) {
        // Busy: tried again after another settle interval, until the work has ended.
        m_scheduleApply->start();
        return;
    }
    const MainFunctions::SaveSchedule wanted = gbSchedule->schedule();
    const bool never = wanted.kind == MainFunctions::SaveSchedule::Kind::Never;
    // Made absolute so that the timer and scheduleServes compare the same path; empty when no file
    // is named.
    const QString settingsFile = JvAppIniFileStorage->fileName().isEmpty()
                                     ? QString()
                                     : QFileInfo(JvAppIniFileStorage->fileName()).absoluteFilePath();
    // Turning it off removes only a timer of this window's; another's stays as it is.
    if (never && !scheduleServes(settingsFile)) {
        // Nothing is changed; the group shows the timer in place again.
        showSchedule();
        return;
    }
    // The command-line tool is looked for next to this program.
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/kalpenor-cli");
    QString refusal;
    // Only turning a schedule on is refused; turning it off needs neither a settings file nor the
    // tool.
    if (!never && settingsFile.isEmpty())
        refusal = text(MainMsg::sScheduleNoSettingsFile);
    else if (!never && !QFileInfo(cli).isExecutable())
        refusal = MainMsg::Format(MainMsg::sScheduleNoCli, {NativeName::display(cli)});
    if (!refusal.isEmpty()) {
        MainFunctions::AddLog(refusal);
        Utils::ShowErrorBox(refusal);
        showSchedule();
        return;
    }
    // The timer saves from the settings file: it holds what the window shows now.
    saveSettings();
    // Written to disk at once; with a read-only store nothing is written and the timer reads the
    // file as it already was.
    JvAppIniFileStorage->write();
    QString message;
    switch (MainFunctions::ApplySchedule(wanted, cli, settingsFile, &message)) {
    case MainFunctions::ScheduleApplied::Enabled:
        break;
    // Without a timer manager the message is shown only when a schedule was wanted.
    case MainFunctions::ScheduleApplied::NoManager:
        if (!never)
            Utils::ShowInformationBox(message);
        break;
    case MainFunctions::ScheduleApplied::Failed:
        Utils::ShowErrorBox(message);
        break;
    }
    // The group shows whatever is in place afterwards, whether the change worked or not.
    showSchedule();
}

void TfmMain::warnIfScheduleOverdue()
{
    const QString warning = MainFunctions::ScheduleOverdueWarning(MainFunctions::Now());
    // Empty when no run is overdue; otherwise the warning is logged and shown with one OK button.
    if (warning.isEmpty())
        return;
    MainFunctions::AddLog(warning);
    Utils::prompter().show({text(MainMsg::sCaptionWarning), warning, Utils::MsgIcon::Warning,
                            static_cast<unsigned>(Utils::MsgButton::Ok), Utils::MsgButton::Ok});
}

void TfmMain::JvListViewContextPopup(const QPoint& pos)
{
    // The position comes in the view's viewport coordinates.
    pmRestoreSave->popup(JvListView->viewport()->mapToGlobal(pos));
}

// Folder and key lists.

bool TfmMain::eDirForAddToSaveListKeyPress(QKeyEvent* event)
{
    // Other keys go on to the field as usual.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    btAddDirClick();
    return true;
}

bool TfmMain::eKeyForAddToSaveListKeyPress(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    btAddKeyClick();
    return true;
}

void TfmMain::btAddDirClick()
{
    ListEditing::AddDirToList(eDirForAddToSaveList, lbDirForSave);
}

void TfmMain::btReplaceDirClick()
{
    ListEditing::ReplaceDirInList(eDirForAddToSaveList, lbDirForSave);
}

void TfmMain::btDelDirClick()
{
    ListEditing::DelSelectedItem(lbDirForSave);
}

void TfmMain::btDelDirDoesntExistClick()
{
    runGuarded([this] {
        const BusyState wait([this] { ToggleWaitState(); });
        // Checking every folder may take a while, so the wait panel shows meanwhile.
        ListEditing::DelDirsDoesntExist(lbDirForSave);
    });
}

void TfmMain::btUpDirClick()
{
    ListEditing::MoveItemUp(lbDirForSave);
}

void TfmMain::btDownDirClick()
{
    ListEditing::MoveItemDown(lbDirForSave);
}

void TfmMain::btSelectDirForSaveClick()
{
    SelectDirIntoEdit(text(MainMsg::sSelectDirForSaveTitle), eDirForAddToSaveList, {});
}

void TfmMain::lbDirForSaveDblClick()
{
    const QList<QListWidgetItem*> selected = lbDirForSave->selectedItems();
    // Folders go through setFolderField, while a key picked from its list is set as plain text.
    if (!selected.isEmpty())
        ListEditing::setFolderField(eDirForAddToSaveList, selected.first()->text());
}

void TfmMain::lbDirForSaveContextPopup(const QPoint& pos)
{
    pmSaveDir->popup(lbDirForSave->viewport()->mapToGlobal(pos));
}

void TfmMain::pmmiDelDirClick()
{
    // Unlike btDelDirClick, the menu's deletion runs under the wait panel and through runGuarded.
    removeSelectedLine(lbDirForSave);
}

void TfmMain::pmmiDelAllDirClick()
{
    emptyList(lbDirForSave);
}

void TfmMain::btAddKeyClick()
{
    ListEditing::AddKeyToList(eKeyForAddToSaveList, lbKeyForSave);
}

void TfmMain::btReplaceKeyClick()
{
    ListEditing::ReplaceKeyInList(eKeyForAddToSaveList, lbKeyForSave);
}

void TfmMain::btDelKeyClick()
{
    ListEditing::DelSelectedItem(lbKeyForSave);
}

void TfmMain::btDelKeyDoesntExistClick()
{
    runGuarded([this] {
        const BusyState wait([this] { ToggleWaitState(); });
        ListEditing::DelKeysDoesntExist(lbKeyForSave);
    });
}

void TfmMain::btUpKeyClick()
{
    ListEditing::MoveItemUp(lbKeyForSave);
}

void TfmMain::btDownKeyClick()
{
    ListEditing::MoveItemDown(lbKeyForSave);
}

void TfmMain::btSelectKeyForSaveClick()
{
    SelectRegKeyIntoEdit(eKeyForAddToSaveList);
}

void TfmMain::lbKeyForSaveDblClick()
{
    const QList<QListWidgetItem*> selected = lbKeyForSave->selectedItems();
    if (!selected.isEmpty())
        eKeyForAddToSaveList->setText(selected.first()->text());
}

void TfmMain::lbKeyForSaveContextPopup(const QPoint& pos)
{
    pmSaveKey->popup(lbKeyForSave->viewport()->mapToGlobal(pos));
}

void TfmMain::pmmiDelKeyClick()
{
    removeSelectedLine(lbKeyForSave);
}

void TfmMain::pmmiDelAllKeyClick()
{
    emptyList(lbKeyForSave);
}

void TfmMain::removeSelectedLine(QListWidget* list)
{
    runGuarded([&] {
        const BusyState wait([this] { ToggleWaitState(); });
        ListEditing::DelSelectedItem(list);
    });
}

void TfmMain::emptyList(QListWidget* list)
{
    // The question that deleting all saves asks; only the list is emptied here.
    if (!Utils::AskYesNo(text(MainMsg::sAskDeleteAllSaves)))
        return;
    runGuarded([&] {
        const BusyState wait([this] { ToggleWaitState(); });
        list->clear();
    });
}

// Window events.

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in an edit field adds its text, and goes no further.
    if (auto* l = qobject_cast<QLabel*>(watched); l && m_creditLabels.contains(l))
        return creditLabelEvent(l, event);
    // Only key presses in the two add fields are taken; everything else goes to QWidget.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == eDirForAddToSaveList)
            return eDirForAddToSaveListKeyPress(key);
        if (watched == eKeyForAddToSaveList)
            return eKeyForAddToSaveListKeyPress(key);
    }
    return QWidget::eventFilter(watched, event);
}

void TfmMain::setVisible(bool visible)
{
    // The settings file places the window and fills its controls before it is first shown.
    if (visible && !m_settingsRestored)
        restoreSettings();
    QWidget::setVisible(visible);
    settlePlacement();
}

void TfmMain::settlePlacement()
{
    const bool pending = m_restoredOuter.isValid();
    WindowPlacement::settleOuterRect(this, m_restoredOuter);
    // A rectangle pending before and cleared now has just been applied, so the program's placement
    // becomes its position.
    if (pending && !m_restoredOuter.isValid())
        m_placedAt = geometry().topLeft();
    keepWholeOnce();
}

void TfmMain::keepWholeOnce()
{
    // With its frame, the window first shown may reach past the screen's edge: it is brought back once, when
    // the window manager has told the frame.
    const std::optional<QMargins> frame = WindowPlacement::shownFrame(this);
    const QScreen* s = screen();
    if (m_keepWhole && frame && !frame->isNull() && s) {
        // Cleared first, so the check runs once in the window's life, after the first showing has
        // set it.
        m_keepWhole = false;
        // Where the program placed it: the window manager first reports the window at the place its frame
        // starts from (the screen's corner), and moving it from there would undo the window manager's placing.
        const QRect outer = QRect(m_placedAt, size()).marginsAdded(*frame);
        // Only a rectangle that keptOn changed is applied.
        const QRect kept = WindowPlacement::keptOn(s->availableGeometry(), outer);
        if (kept != outer)
            WindowPlacement::setOuterRect(this, kept);
    }
}

void TfmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as after un-minimising, and is not the
    // program's first showing.
    if (!m_shown && !event->spontaneous()) {
        // From now on PageControlChange lists the saves and reads the schedule itself.
        m_shown = true;
        // The restore tab, selected by the settings file, lists its folder's saves.
        if (PageControl->currentIndex() == kRestoreTab)
            tsRestoreShow();
        // The options' start-up actions, in their order.
        cbSkinSelectedChange();
        // The engine gets the box's state as the settings file left it.
        MainFunctions::SetUseRecycleBin(cbUseCorbeille->isChecked());
        Update::CheckUpdateAtStart(cbSkinSelected->currentIndex(), cbCheckUpdate->isChecked());
        // Once the window is on the screen.
        QTimer::singleShot(0, this, &TfmMain::warnIfScheduleOverdue);
        // The window manager takes the window only after this, and reports other places while it frames it.
        m_placedAt = geometry().topLeft();
        // keepWholeOnce acts once the frame is known, from this position.
        m_keepWhole = true;
    }
    // Recomputed on every showing, since the screen or the frame may have changed.
    updateMinimumSize();
    // The panels are laid over the tabs at the shown size.
    placePanels();
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // Refused silently while work runs: the work holds this window's state.
    if (!m_readyToClose) {
        // The close is ignored and no box is shown.
        event->ignore();
        return;
    }
    // A schedule chosen just now is put in place before the window goes.
    if (m_scheduleApply->isActive()) {
        // Stopped first so that it cannot fire after the window has closed.
        m_scheduleApply->stop();
        // m_readyToClose is true here, so applySchedule does not postpone itself.
        applySchedule();
    }
    // Into the store only; the file is written when the store is destroyed.
    saveSettings();
    QWidget::closeEvent(event);
}

// Settings file.

namespace {

QString listSection(const QString& key)
{
    // For example "Main\lbDirForSave_Items": its own section for the list that writeList fills.
    return kMainSection + QLatin1Char('\\') + key;
}

} // namespace

void TfmMain::restoreSettings()
{
    // Set first, so that setVisible calls this only once, even when the version check below
    // returns early.
    m_settingsRestored = true;
    const IniStore& ini = JvAppIniFileStorage->ini();
    // Each reads from the Main section; an absent or unreadable value gives nullopt and leaves the
    // control as it is.
    const auto value = [&](const char* key) { return ini.value(kMainSection, QLatin1String(key)); };
    const auto integer = [&](const char* key) -> std::optional<int> {
        const std::optional<QString> v = value(key);
        return v ? IniStore::toInteger(*v) : std::nullopt;
    };
    const auto boolean = [&](const char* key) -> std::optional<bool> {
        const std::optional<QString> v = value(key);
        return v ? IniStore::toBoolean(*v) : std::nullopt;
    };

    // The store's notice about where the settings are kept reaches the log once, at the first
    // showing.
    if (!JvAppIniFileStorage->notice().isEmpty())
        MainFunctions::AddLog(JvAppIniFileStorage->notice());
    // With kMainFormVersion 0, only a negative stored number stops here; an absent one reads as 0
    // and goes on.
    if (integer("FormVersion").value_or(0) < kMainFormVersion)
        return;
    // Only the outer rectangle is kept; settlePlacement applies it once the frame is known.
    m_restoredOuter = WindowPlacement::restore(ini, kMainSection, this, false).outer;

    // Every text stored is a folder, a key or a name: one longer than a path can be is no such thing, and
    // would cost the window minutes to show. It is left out, and the log says so.
    const auto fits = [](const QString& key, const QString& v) { return MainFunctions::SettingFits(key, v); };
    // The stored properties, in their order; what is absent or unreadable keeps the control's value.
    if (const std::optional<QString> v = value("eNameForSave_Text"); v && fits(QStringLiteral("eNameForSave_Text"), *v))
        eNameForSave->setText(*v);
    for (const auto& [edit, key] :
         {std::pair{eDirDestinationSave, "eDirDestinationSave_Text"}, std::pair{eDirWhereSave, "eDirWhereSave_Text"}}) {
        if (const std::optional<QString> v = value(key); v && fits(QLatin1String(key), *v))
            ListEditing::setFolderField(edit, *v);
    }
    for (const auto& [list, key] :
         {std::pair{lbDirForSave, "lbDirForSave_Items"}, std::pair{lbKeyForSave, "lbKeyForSave_Items"}}) {
        // The old form too: one text under the window's own section.
        if (const std::optional<QStringList> lines = MainFunctions::ReadSettingsList(ini, QLatin1String(key))) {
            // A list that is found replaces the design's entries entirely; when none is found the
            // entries stay.
            list->clear();
            list->addItems(*lines);
        }
    }
    // An index outside the tabs is ignored: 3 with three tabs leaves the tab as it was.
    if (const std::optional<int> tab = integer("PageControl_TabIndex"); tab && *tab >= 0 && *tab < PageControl->count())
        PageControl->setCurrentIndex(*tab);
    for (const auto& [box, key] :
         {std::pair{cbCleanDirBeforeRestore, "cbCleanDirBeforeRestore_Checked"},
          std::pair{cbEraseFileOnRestore, "cbEraseFileOnRestore_Checked"},
          std::pair{cbCleanKeyBeforeRestore, "cbCleanKeyBeforeRestore_Checked"},
          std::pair{cbEraseKeyOnRestore, "cbEraseKeyOnRestore_Checked"},
          std::pair{cbCheckUpdate, "cbCheckUpdate_Checked"}, std::pair{cbUseCorbeille, "cbUseCorbeille_Checked"}}) {
        if (const std::optional<bool> checked = boolean(key))
            box->setChecked(*checked);
    }
    // An index outside the list would leave no look selected: the design's stays.
    if (const std::optional<int> skin = integer("cbSkinSelected_ItemIndex");
        skin && *skin >= 0 && *skin < cbSkinSelected->count())
        cbSkinSelected->setCurrentIndex(*skin);
    // Not checked against the range here: setValue clamps it into 0 to 9.
    if (const std::optional<int> level = integer("seCompressLevel_Value"))
        seCompressLevel->setValue(*level);
    // These two keys are named by the engine's constants rather than by literal strings here.
    if (const std::optional<QString> v = ini.value(kMainSection, MainFunctions::kKeepSavesKey)) {
        if (const std::optional<int> keep = IniStore::toInteger(*v))
            seKeepSaves->setValue(*keep);
    }
    if (const std::optional<QString> v = ini.value(kMainSection, MainFunctions::kRecompressAllKey)) {
        if (const std::optional<bool> checked = IniStore::toBoolean(*v))
            cbRecompressAll->setChecked(*checked);
    }
    // The registry is used from now on; Kalpenor's own, when none was chosen, goes without a log line.
    std::optional<QString> registry = value("cbRegistry_Folder");
    if (registry && !fits(QStringLiteral("cbRegistry_Folder"), *registry))
        registry.reset();
    // An empty folder is passed when none is stored or the stored one is too long.
    gbRegistry->choose(registry.value_or(QString()), true);
    // After the registry choice, the schedule group reads the timer now in place.
    showSchedule();
}

void TfmMain::saveSettings()
{
    // No writable store: nothing is saved at all.
    IniStore* ini = JvAppIniFileStorage->forWriting();
    if (!ini)
        return;
    // The version is written even before the first showing.
    ini->setValue(kMainSection, kFormVersion, QString::number(kMainFormVersion));
    // Never shown, the controls still hold the design's values, which must not overwrite the
    // stored ones.
    if (!m_settingsRestored)
        return;
    WindowPlacement::save(*ini, kMainSection, this, false);
    const auto set = [&](const char* key, const QString& v) { ini->setValue(kMainSection, QLatin1String(key), v); };
    set("eNameForSave_Text", eNameForSave->text());
    set("eDirDestinationSave_Text", ListEditing::folderField(eDirDestinationSave));
    set("eDirWhereSave_Text", ListEditing::folderField(eDirWhereSave));
    // The lists go to their own sections, not to the one-text form that restoreSettings also
    // reads.
    ini->writeList(listSection(QStringLiteral("lbDirForSave_Items")), ListEditing::lines(lbDirForSave));
    ini->writeList(listSection(QStringLiteral("lbKeyForSave_Items")), ListEditing::lines(lbKeyForSave));
    set("PageControl_TabIndex", QString::number(PageControl->currentIndex()));
    set("cbCleanDirBeforeRestore_Checked", IniStore::fromBoolean(cbCleanDirBeforeRestore->isChecked()));
    set("cbEraseFileOnRestore_Checked", IniStore::fromBoolean(cbEraseFileOnRestore->isChecked()));
    set("cbCleanKeyBeforeRestore_Checked", IniStore::fromBoolean(cbCleanKeyBeforeRestore->isChecked()));
    set("cbEraseKeyOnRestore_Checked", IniStore::fromBoolean(cbEraseKeyOnRestore->isChecked()));
    set("cbCheckUpdate_Checked", IniStore::fromBoolean(cbCheckUpdate->isChecked()));
    set("cbUseCorbeille_Checked", IniStore::fromBoolean(cbUseCorbeille->isChecked()));
    set("cbSkinSelected_ItemIndex", QString::number(cbSkinSelected->currentIndex()));
    set("seCompressLevel_Value", QString::number(seCompressLevel->value()));
    set("cbRegistry_Folder", gbRegistry->folder());
    ini->setValue(kMainSection, MainFunctions::kKeepSavesKey, QString::number(seKeepSaves->value()));
    ini->setValue(kMainSection, MainFunctions::kRecompressAllKey, IniStore::fromBoolean(cbRecompressAll->isChecked()));
}

void TfmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panels follow the window's new size.
    placePanels();
}

void TfmMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window manager's frame becomes known once the window is placed; the stored rectangle is the outer one,
    // and is set again with it.
    updateMinimumSize();
    settlePlacement();
}

void TfmMain::placePanels()
{
    // Over the tabs, as wide as the window less the margins, centred vertically at their own height.
    for (const auto& [p, designHeight] : {std::pair{pWait, kWaitPanelHeight}, std::pair{pStatus, kStatusPanelHeight}}) {
        // The panel's hint wins when its content needs more than the design height.
        const int h = qMax(designHeight, p->sizeHint().height());
        // Centred vertically: with a client 477 high and a 189 panel, the top is at (477 - 189) /
        // 2 = 144.
        p->setGeometry(kPanelMargin, (height() - h) / 2, width() - 2 * kPanelMargin, h);
    }
}

void TfmMain::updateMinimumSize()
{
    // The design's least outer size, less the frame the window manager draws; before the window is shown
    // the frame is not known, and the design's is taken. Never less than the layout needs.
    const QMargins frame = WindowPlacement::shownFrame(this).value_or(QMargins(4, 30, 4, 4));
    QSize least(kMinimumOuterSize.width() - frame.left() - frame.right(),
                kMinimumOuterSize.height() - frame.top() - frame.bottom());
    least = least.expandedTo(layout()->totalMinimumSize());
    // Tall enough for the status panel and its margins: at least 189 + 2 * 8 = 205.
    least.setHeight(qMax(least.height(), qMax(kStatusPanelHeight, pStatus->sizeHint().height()) + 2 * kPanelMargin));
    // Nor larger than the screen can show: a window that must be cut off is squeezed instead.
    if (const QScreen* s = screen())
        least = least.boundedTo(s->availableGeometry().size().shrunkBy(frame));
    // Set only on a change, since moveEvent calls this on every move.
    if (minimumSize() != least)
        setMinimumSize(least);
}
