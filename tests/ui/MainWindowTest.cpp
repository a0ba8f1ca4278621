#include "MainWindowFixture.h"
#include "engine/Reporting.h"
#include "engine/SaveList.h"
#include "ui/SaveListView.h"
#include "util/Utils.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

using TestFiles::readAll;
using TestFiles::writeFile;

namespace {

auto* const g_trash = ::testing::AddGlobalTestEnvironment(new TempTrashEnvironment);

// The files of a folder, without "." and "..".
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class MainWindowTest : public MainWindowFixture
{
protected:
    SaveListView* list() const { return child<SaveListView>("JvListView"); }

    // Two folders, "first" and "second", of 40 files of 64 KiB that do not compress: enough work for an
    // archive to let events through many times.
    void writeBusyFolders(quint32 seed)
    {
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        for (char& c : noise) {
            seed = seed * 1103515245 + 12345;
            c = static_cast<char>(seed >> 24);
        }
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(writeFile(path(QString("first/f%1.bin").arg(i)), noise));
            ASSERT_TRUE(writeFile(path(QString("second/f%1.bin").arg(i)), noise));
        }
    }
};

TEST_F(MainWindowTest, StartsAsDesigned)
{
    EXPECT_EQ(window->objectName(), "fmMain");
    EXPECT_EQ(window->windowTitle(), "Kalpenor");
    ASSERT_EQ(tabs()->count(), 3);
    EXPECT_EQ(tabs()->tabText(0), "  Sauvegarder");
    EXPECT_EQ(tabs()->tabText(1), "  Restaurer");
    EXPECT_EQ(tabs()->tabText(2), "  Options");
    EXPECT_EQ(tabs()->currentIndex(), 2);
    EXPECT_EQ(child<QLineEdit>("eDirDestinationSave")->text(), Utils::GetProgramDir() + "Sauvegardes/");
    EXPECT_EQ(child<QLineEdit>("eNameForSave")->text(), "Sauvegarde-Ostrel");
    EXPECT_TRUE(child<QLineEdit>("eDirWhereSave")->text().isEmpty());
    EXPECT_EQ(child<QSpinBox>("seCompressLevel")->minimum(), 0);
    EXPECT_EQ(child<QSpinBox>("seCompressLevel")->maximum(), 9);
    EXPECT_EQ(child<QSpinBox>("seCompressLevel")->value(), 9);
    EXPECT_TRUE(child<QCheckBox>("cbUseCorbeille")->isChecked());
    EXPECT_TRUE(child<QLabel>("lVersion")->text().startsWith("Version "));
    EXPECT_TRUE(child<QLabel>("lVersion")->text().endsWith(" par Zorvane"));
    EXPECT_TRUE(idle());
    for (const char* box :
         {"cbCleanDirBeforeRestore", "cbEraseFileOnRestore", "cbCleanKeyBeforeRestore", "cbEraseKeyOnRestore"})
        EXPECT_FALSE(child<QCheckBox>(box)->isChecked()) << box;

    // Captions and hints, letter for letter.
    const struct
    {
        const char* name;
        const char* caption;
        const char* hint;
    } controls[] = {
        {"btMakeSave", "Créer la sauvegarde",
         "En cliquant ici vous lancerez la sauvegarde des éléments contenus dans les listes ci-dessus"},
        {"eSelectDestinationSave", "", "Permet de sélectionner l'emplacement ou seront créés les sauvegardes"},
        {"btSelectWhereSave", "",
         "Permet de sélectionner un dossier contenant des sauvegardes créées avec ce logiciel"},
        {"btSaveRefresh", "", "Rafraîchir la liste des sauvegardes"},
        {"nbtDelSaveSelected", "", "Effacer la sauvegarde sélectionnée"},
        {"btDelAllSave", "", "Effacer toutes les sauvegardes"},
        {"btVerifySave", "",
         "Relit chaque archive et chaque clef de la sauvegarde sélectionnée, sans rien changer, et dit si elle est "
         "intacte"},
        {"btRestoreSave", "Restaurer la sauvegarde sélectionnée",
         "En cliquant ici vous lancerez la restauration de la sauvegarde sélectionnée dans la liste ci-dessus"},
        {"cbCleanDirBeforeRestore", "Vider les dossiers de destination avant la restauration",
         "Si coché cela permet d'avoir des dossiers identiques à la sauvegarde"},
        {"cbEraseFileOnRestore", "Écraser les fichiers existants lors de la restauration",
         "Si coché les fichiers sur votre ordinateur seront automatiquement écrasés"},
        {"cbCleanKeyBeforeRestore", "Vider les clefs de registre de destination avant la restauration",
         "Si coché cela permet d'avoir des clés de registre identique à la sauvegarde"},
        {"cbEraseKeyOnRestore", "Écraser les clefs de registre existantes lors de la restauration",
         "Si coché les clés et leur contenu seront écrasés automatiquement"},
        {"cbUseCorbeille", "Ne pas effacer directement, envoyer les fichiers effacés dans la corbeille",
         "lorsque vous effacer des sauvegardes ou vider les dossier avant restauration"},
        {"btCancel", "Annuler", ""},
    };
    for (const auto& c : controls) {
        const auto* control = child<QAbstractButton>(c.name);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.hint)) << c.name;
        // A picture without text is named for screen readers by its hint, unless a menu item doubles it (below).
        if (control->text().isEmpty() && qstrcmp(c.name, "btVerifySave") != 0 && qstrcmp(c.name, "btBrowseSave") != 0) {
            EXPECT_EQ(control->accessibleName(), control->toolTip()) << c.name;
        }
        EXPECT_FALSE(control->icon().isNull() && control->text().isEmpty()) << c.name;
    }
    EXPECT_EQ(child<QLineEdit>("eNameForSave")->toolTip(),
              "Permet de spécifier un nom qui sera ajouté à la sauvegarde afin de l'identifier plus facilement");
    EXPECT_EQ(child<QSpinBox>("seCompressLevel")->toolTip(),
              "9 est le maximum et donc le plus lent, à 0 aucune compression n'est effectuée");
    const struct
    {
        const char* name;
        const char* text;
    } labels[] = {{"Label1", "Emplacement de la sauvegarde :"},
                  {"Label3", "Nom de la sauvegarde :"},
                  {"Label5", "Progression total :"},
                  {"Label7", "Merci de patienter"},
                  {"lWait", "Merci de patienter"}};
    for (const auto& l : labels)
        EXPECT_EQ(child<QLabel>(l.name)->text(), QString::fromUtf8(l.text)) << l.name;
    const struct
    {
        const char* name;
        const char* title;
    } groups[] = {{"gbDirToSave", "Dossiers à sauvegarder :"},
                  {"gbKeyToSave", "Clefs de registre à sauvegarder :"},
                  {"gbWhereSave", "Emplacement contenant une ou plusieurs sauvegardes :"},
                  {"gbListSave", "Liste des sauvegardes trouvées :"},
                  {"gbSettingsRestore", "Options diverses :"}};
    for (const auto& g : groups)
        EXPECT_EQ(child<QGroupBox>(g.name)->title(), QString::fromUtf8(g.title)) << g.name;
    EXPECT_TRUE(child<QListWidget>("lbDirForSave")->parentWidget() == child("gbDirToSave"));
    EXPECT_TRUE(child<QListWidget>("lbKeyForSave")->parentWidget() == child("gbKeyToSave"));

    // The save list: four columns at least as wide as designed.
    const QHeaderView* header = list()->header();
    const struct
    {
        const char* caption;
        int width;
    } columns[] = {{"Nom", 250}, {"Date", 100}, {"Heure", 60}, {"Fichier INI", 300}};
    ASSERT_EQ(list()->model()->columnCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list()->model()->headerData(i, Qt::Horizontal).toString(), columns[i].caption);
        EXPECT_GE(header->sectionSize(i), columns[i].width) << columns[i].caption;
    }
    EXPECT_EQ(list()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Every control that takes input can be reached with the Tab key.
// A picture button that a menu item doubles is read as the item is: its short label as its name, its hint as
// its description.
TEST_F(MainWindowTest, PictureButtonsWithAMenuItemAreNamedByItsLabel)
{
    const struct
    {
        const char* button;
        const char* item;
    } rows[] = {
        {"btVerifySave", "pmmiVerifySave"},
        {"btBrowseSave", "pmmiBrowseSave"},
    };
    for (const auto& row : rows) {
        auto* button = child<QPushButton>(row.button);
        const auto* item = child<QAction>(row.item);
        ASSERT_TRUE(button && item) << row.button;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(face) << row.button;
        EXPECT_EQ(face->text(QAccessible::Name), item->text().remove(u'&')) << row.button;
        EXPECT_EQ(face->text(QAccessible::Description), button->toolTip()) << row.button;
        EXPECT_NE(face->text(QAccessible::Name), face->text(QAccessible::Description)) << row.button;
    }
}

TEST_F(MainWindowTest, EveryControlTakesTheKeyboard)
{
    for (int tab = 0; tab < 3; ++tab) {
        tabs()->setCurrentIndex(tab);
        for (QWidget* w : tabs()->widget(tab)->findChildren<QWidget*>()) {
            if (!w->isVisible() || qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) ||
                w->focusPolicy() == Qt::NoFocus)
                continue;
            EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
        }
    }
    for (const char* name :
         {"lbDirForSave", "lbKeyForSave", "eDirDestinationSave", "eSelectDestinationSave", "eNameForSave", "btMakeSave",
          "eDirWhereSave", "btSelectWhereSave", "JvListView", "btSaveRefresh", "nbtDelSaveSelected", "btDelAllSave",
          "btVerifySave", "btRestoreSave", "seCompressLevel", "cbUseCorbeille", "btCancel"})
        EXPECT_TRUE(child(name)->focusPolicy() & Qt::TabFocus) << name;
}

// The two list groups share the save tab's height to the pixel, whatever the window's size; what lies below
// them stays at the bottom; the window never gets smaller than designed, and no caption is cut.
TEST_F(MainWindowTest, ResizeRule)
{
    tabs()->setCurrentIndex(0);
    window->resize(1, 1);
    QCoreApplication::processEvents();
    const QSize least = window->size();
    EXPECT_EQ(least, window->minimumSize());
    // The least outer size, frame included.
    EXPECT_GE(window->frameGeometry().width(), 539);
    EXPECT_GE(window->frameGeometry().height(), 511);

    const QWidget* dirs = child("gbDirToSave");
    const QWidget* keys = child("gbKeyToSave");
    const QWidget* makeSave = child("btMakeSave");
    int lastHeight = -1;
    int lastWindowHeight = 0;
    for (const QSize size : {least, QSize(600, 700), QSize(601, 701), QSize(602, 702), QSize(800, 1001), least}) {
        window->resize(size);
        QCoreApplication::processEvents();
        const std::string at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
        EXPECT_EQ(dirs->height(), keys->height()) << at;
        EXPECT_EQ(keys->y() - (dirs->y() + dirs->height()), 6) << at;
        EXPECT_EQ(dirs->width(), keys->width()) << at;
        // Anchored to the bottom: the button keeps its distance to the tab's lower edge.
        EXPECT_LE(makeSave->parentWidget()->height() - (makeSave->y() + makeSave->height()), 15) << at;
        EXPECT_GT(keys->y() + keys->height(), 0);
        EXPECT_LE(keys->y() + keys->height(), makeSave->y()) << at;
        // Each group takes half of what the window gains, to within the pixel that cannot be shared.
        if (lastHeight >= 0 && size.height() - lastWindowHeight >= 2) {
            EXPECT_NEAR(dirs->height() - lastHeight, (size.height() - lastWindowHeight) / 2.0, 1.0) << at;
        }
        lastHeight = dirs->height();
        lastWindowHeight = size.height();
    }

    // At the least size, every caption fits its control on every tab.
    window->resize(least);
    for (int tab = 0; tab < 3; ++tab) {
        tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        for (QWidget* w : tabs()->widget(tab)->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
            }
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
                EXPECT_GE(b->height(), b->sizeHint().height()) << b->objectName().toStdString();
            }
            if (auto* g = qobject_cast<QGroupBox*>(w)) {
                EXPECT_GE(g->width(), g->minimumSizeHint().width()) << g->objectName().toStdString();
            }
        }
    }
    // The tabs keep the design's size.
    const QTabBar* bar = tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_GE(bar->tabRect(i).width(), 110);
        EXPECT_GE(bar->tabRect(i).height(), 30);
    }

    // The panels lie over the tabs, centred, at their own height whatever the window's.
    for (const char* name : {"pWait", "pStatus"}) {
        QWidget* panel = child(name);
        int panelHeight = -1;
        for (const QSize size : {least, QSize(700, 900)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            EXPECT_EQ(panel->x(), 8) << name;
            EXPECT_EQ(panel->width(), window->width() - 16) << name;
            EXPECT_NEAR(panel->y() + panel->height() / 2.0, window->height() / 2.0, 1.0) << name;
            EXPECT_GE(panel->height(), panel->sizeHint().height()) << name;
            if (panelHeight >= 0) {
                EXPECT_EQ(panel->height(), panelHeight) << name;
            }
            panelHeight = panel->height();
        }
    }
}

// A busy state disables the tabs and refuses the close, and the second toggle gives everything back.
TEST_F(MainWindowTest, BusyStatesToggle)
{
    tabs()->setCurrentIndex(1);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const auto& [toggle, panel] :
         {std::pair{&TfmMain::ToggleWaitState, "pWait"}, std::pair{&TfmMain::ToggleWorkState, "pStatus"}}) {
        list()->setFocus();
        (window.get()->*toggle)();
        EXPECT_FALSE(window->ReadyToClose()) << panel;
        EXPECT_FALSE(tabs()->isEnabled()) << panel;
        EXPECT_TRUE(child(panel)->isVisible()) << panel;
        EXPECT_FALSE(window->close()) << panel;
        EXPECT_TRUE(window->isVisible()) << panel;
        // The list's shortcuts are shut too.
        QTest::keyClick(list(), Qt::Key_F5);
        EXPECT_TRUE(boxes.boxes().isEmpty()) << panel;
        (window.get()->*toggle)();
        EXPECT_TRUE(idle()) << panel;
        EXPECT_EQ(tabs()->currentIndex(), 1) << panel;
        // The keyboard is back where it was.
        EXPECT_TRUE(list()->hasFocus()) << panel;
    }
    EXPECT_TRUE(window->close());
}

// The engine's callbacks paint the status panel at once, since the engine holds the thread; a bar is not
// painted again when nothing changed, and a maximum of 0 keeps the bar's.
TEST_F(MainWindowTest, CallbacksPaintTheStatusPanelAtOnce)
{
    window->ToggleWorkState();
    // The panel's layout and its first paints settle before counting; on a busy machine that takes more
    // than one round of events.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    auto* status = child<QLabel>("lStatus");
    auto* current = child<QProgressBar>("pbStatus");
    auto* total = child<QProgressBar>("pbStatusTotal");
    EventCounter statusPaints(status, QEvent::Paint);
    EventCounter currentPaints(current, QEvent::Paint);
    EventCounter totalPaints(total, QEvent::Paint);

    MainFunctions::StatusProc("Sauvegarde dossier : /d/");
    EXPECT_EQ(status->text(), "Sauvegarde dossier : /d/");
    EXPECT_EQ(statusPaints.count, 1);

    const struct
    {
        void (*proc)(int, int);
        QProgressBar* bar;
        EventCounter* paints;
        int position;
        int maximum;
        int shownPosition;
        int shownMaximum;
        int paintCount;
    } calls[] = {
        {MainFunctions::ProgressProc, current, &currentPaints, 40, 100, 40, 100, 1},
        {MainFunctions::ProgressProc, current, &currentPaints, 40, 100, 40, 100, 1}, // nothing changed
        {MainFunctions::ProgressProc, current, &currentPaints, 41, 0, 41, 100, 2},   // 0 keeps the maximum
        {MainFunctions::TotalProgressProc, total, &totalPaints, 0, 3, 0, 3, 1},
        {MainFunctions::TotalProgressProc, total, &totalPaints, 2, 0, 2, 3, 2},
        {MainFunctions::TotalProgressProc, total, &totalPaints, 2, 0, 2, 3, 2},
        {MainFunctions::TotalProgressProc, total, &totalPaints, 7, 0, 3, 3, 3}, // beyond the end: full
    };
    for (const auto& call : calls) {
        call.proc(call.position, call.maximum);
        EXPECT_EQ(call.bar->value(), call.shownPosition) << call.position << "/" << call.maximum;
        EXPECT_EQ(call.bar->maximum(), call.shownMaximum) << call.position << "/" << call.maximum;
        EXPECT_EQ(call.paints->count, call.paintCount) << call.position << "/" << call.maximum;
    }

    // Leaving the work state and entering it again starts from empty.
    window->ToggleWorkState();
    window->ToggleWorkState();
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_EQ(current->value(), 0);
    EXPECT_EQ(total->value(), 0);
    window->ToggleWorkState();
}

TEST_F(MainWindowTest, RecycleBinOptionFollowsTheBox)
{
    // Set when the window was shown, then on each change.
    EXPECT_TRUE(MainFunctions::UseRecycleBin());
    child<QCheckBox>("cbUseCorbeille")->click();
    EXPECT_FALSE(MainFunctions::UseRecycleBin());
    child<QCheckBox>("cbUseCorbeille")->setChecked(true);
    EXPECT_TRUE(MainFunctions::UseRecycleBin());
}

// A save made on the save tab is found on the restore tab and restored from there, folders and keys.
TEST_F(MainWindowTest, SaveAndRestore)
{
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(path("docs/sub/b.txt"), "beta"));
    const QString key = "HKEY_CURRENT_USER\\Software\\Kalpenor\\Essai";
    ASSERT_EQ(TestFiles::reg("ADD \"" + key + "\" /v v /d un /f"), 0);
    const QString dest = path("saves/deeper"); // created by the save

    // What the status panel showed while the engine worked.
    bool sawWorkState = false;
    int totalMaximum = 0; // as last seen in the work state
    int totalReached = 0;
    int currentReached = 0;
    QStringList statuses;
    // The user makes the window larger meanwhile: the panel follows.
    QSize larger;
    bool panelFollowed = false;
    ActionPump pump([&](int) {
        if (!window->ReadyToClose() && larger.isEmpty()) {
            larger = window->size() + QSize(40, 60);
            window->resize(larger);
        } else if (!window->ReadyToClose()) {
            panelFollowed = panelFollowed ||
                            (window->size() == larger && child("pStatus")->width() == larger.width() - 16 &&
                             std::abs(child("pStatus")->y() - (larger.height() - child("pStatus")->height()) / 2) <= 1);
        }
        sawWorkState =
            sawWorkState || (!window->ReadyToClose() && !tabs()->isEnabled() && child("pStatus")->isVisible() &&
                             child("btCancel")->isVisible() && child("btCancel")->isEnabled());
        if (!window->ReadyToClose())
            totalMaximum = child<QProgressBar>("pbStatusTotal")->maximum();
        totalReached = qMax(totalReached, child<QProgressBar>("pbStatusTotal")->value());
        currentReached = qMax(currentReached, child<QProgressBar>("pbStatus")->value());
        const QString status = child<QLabel>("lStatus")->text();
        if (!status.isEmpty() && !statuses.contains(status))
            statuses << status;
    });
    makeSave("Ma sauvegarde", {path("docs")}, dest, {key});
    EXPECT_TRUE(sawWorkState);
    EXPECT_TRUE(panelFollowed);
    EXPECT_EQ(totalMaximum, 2);
    EXPECT_EQ(totalReached, 2);
    EXPECT_EQ(currentReached, 100);
    EXPECT_TRUE(statuses.contains("Sauvegarde dossier : " + path("docs/"))) << statuses.join('\n').toStdString();
    EXPECT_TRUE(idle());
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, "Information");
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Sauvegarde terminé en")) << boxes.boxes()[0].text.toStdString();
    // The engine completed the folder entry; the list keeps it so.
    EXPECT_EQ(child<QListWidget>("lbDirForSave")->item(0)->text(), path("docs/"));
    EXPECT_EQ(entries(dest).filter(".ini").size(), 1);

    // The restore tab lists it.
    showRestoreTab(dest);
    ASSERT_EQ(list()->list().count(), 1);
    const MainFunctions::SaveListRow row = list()->list().rows()[0];
    EXPECT_EQ(row.name, "Ma sauvegarde");
    EXPECT_EQ(row.date.size(), 10);
    EXPECT_EQ(row.time.size(), 8);
    EXPECT_EQ(row.iniFile, entries(dest).filter(".ini").value(0));
    EXPECT_EQ(list()->model()->data(list()->model()->index(0, 3)).toString(), row.iniFile);
    EXPECT_EQ(list()->selectionModel()->selectedRows().value(0).row(), 0);

    // The user changes things, then thinks better of restoring: nothing moves, no status panel.
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "changed"));
    ASSERT_TRUE(QFile::remove(path("docs/sub/b.txt")));
    ASSERT_EQ(TestFiles::reg("DELETE \"" + key + "\" /f"), 0);
    EventCounter statusPanel(child("pStatus"), QEvent::Show);
    boxes.clear();
    boxes.answerNext("Non");
    click("btRestoreSave");
    ASSERT_EQ(boxes.boxes().size(), 1);
    const BoxDriver::Box question = boxes.boxes()[0];
    EXPECT_EQ(question.caption, "Confirmation");
    EXPECT_EQ(question.text, "Êtes-vous sûr de vouloir restaurer la sauvegarde \"Ma sauvegarde\" du " + row.date +
                                 " à " + row.time + " ?");
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.defaultButton, "Non");
    EXPECT_EQ(statusPanel.count, 0);
    EXPECT_EQ(readAll(path("docs/a.txt")), "changed");
    EXPECT_FALSE(QFile::exists(path("docs/sub/b.txt")));

    // Yes, with files overwritten: the folder and the key come back.
    child<QCheckBox>("cbEraseFileOnRestore")->setChecked(true);
    boxes.clear();
    boxes.answerNext("Oui");
    click("btRestoreSave");
    EXPECT_EQ(statusPanel.count, 1);
    EXPECT_TRUE(idle());
    EXPECT_EQ(readAll(path("docs/a.txt")), "alpha");
    EXPECT_EQ(readAll(path("docs/sub/b.txt")), "beta");
    EXPECT_EQ(TestFiles::reg("QUERY \"" + key + "\" /v v"), 0);
    ASSERT_EQ(boxes.boxes().size(), 2) << boxes.texts().join('\n').toStdString();
    EXPECT_TRUE(boxes.boxes()[1].text.startsWith("Restauration terminé en")) << boxes.boxes()[1].text.toStdString();
    EXPECT_EQ(tabs()->currentIndex(), 1);
    // The list is not refilled after a restore: the row is still the one selected.
    EXPECT_EQ(list()->list().selected(), 0);

    // No row selected: nothing at all.
    list()->selectionModel()->clear();
    EXPECT_EQ(list()->list().selected(), -1);
    boxes.clear();
    click("btRestoreSave");
    QTest::qWait(20);
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(statusPanel.count, 1);
}

// Files the extraction leaves out are logged as not overwritten only while the overwrite box is ticked.
TEST_F(MainWindowTest, SkippedFilesLoggedWhileOverwriteIsTicked)
{
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(path("docs/b.txt"), "beta"));
    makeSave("s", {path("docs")}, path("saves"));
    showRestoreTab(path("saves"));
    ASSERT_EQ(list()->list().count(), 1);
    const QString line = "ERREUR : Impossible d'écraser le fichier \"a.txt\"";

    // Kept because it exists, box unticked: not logged.
    boxes.answerNext("Oui");
    click("btRestoreSave");
    EXPECT_FALSE(log.lines.contains(line));

    // A folder where the file goes cannot be overwritten: with the box ticked, the raw line is logged.
    ASSERT_TRUE(QFile::remove(path("docs/a.txt")));
    ASSERT_TRUE(QDir().mkpath(path("docs/a.txt/inside")));
    child<QCheckBox>("cbEraseFileOnRestore")->setChecked(true);
    boxes.answerNext("Oui");
    click("btRestoreSave");
    EXPECT_TRUE(log.lines.contains(line)) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(idle());
}

// Annuler asks first: No lets the save go on, Yes stops it and takes back every file it wrote. The button
// stays disabled until the next operation; meanwhile the window refuses to close.
TEST_F(MainWindowTest, CancelARunningSave)
{
    ASSERT_NO_FATAL_FAILURE(writeBusyFolders(12345));
    const QString dest = path("saves");

    enum class Step
    {
        AskNo,
        AskYes,
        Done
    } step = Step::AskNo;
    bool closeRefused = false;
    bool enabledAfterNo = false;
    QString statusAfterYes;
    bool disabledAfterYes = false;
    ActionPump pump([&](int) {
        if (window->ReadyToClose())
            return;
        if (!closeRefused) {
            closeRefused = !window->close() && window->isVisible();
            return;
        }
        const QString status = child<QLabel>("lStatus")->text();
        if (step == Step::AskNo && status.startsWith("Sauvegarde dossier : ")) {
            boxes.answerNext("Non");
            click("btCancel");
            enabledAfterNo = child<QPushButton>("btCancel")->isEnabled();
            step = Step::AskYes;
        } else if (step == Step::AskYes && status == "Sauvegarde dossier : " + path("second/")) {
            boxes.answerNext("Oui");
            click("btCancel");
            statusAfterYes = child<QLabel>("lStatus")->text();
            disabledAfterYes = !child<QPushButton>("btCancel")->isEnabled();
            step = Step::Done;
        }
    });
    makeSave("annulée", {path("first"), path("second")}, dest);

    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(enabledAfterNo);
    ASSERT_EQ(step, Step::Done);
    EXPECT_EQ(statusAfterYes, "Annulation en cours...");
    EXPECT_TRUE(disabledAfterYes);
    ASSERT_EQ(boxes.boxes().size(), 2) << boxes.texts().join('\n').toStdString();
    for (const BoxDriver::Box& box : boxes.boxes()) {
        EXPECT_EQ(box.caption, "Confirmation");
        EXPECT_EQ(box.text, "Êtes-vous sûrs de vouloir annuler la sauvegarde ?");
        EXPECT_EQ(box.defaultButton, "Non");
    }
    // Nothing left behind, and no final box.
    EXPECT_EQ(entries(dest), QStringList());
    EXPECT_TRUE(log.messages().contains("Sauvegarde annulée"));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(child<QPushButton>("btCancel")->isEnabled());

    // The next operation enables it again; the save then goes through.
    bool enabledAtNextStart = false;
    ActionPump next([&](int call) {
        if (call == 1)
            enabledAtNextStart = child<QPushButton>("btCancel")->isEnabled();
    });
    boxes.clear();
    makeSave("suivante", {path("first")}, dest);
    EXPECT_TRUE(enabledAtNextStart);
    EXPECT_EQ(entries(dest).filter(".ini").size(), 1);
    EXPECT_TRUE(window->close());
}

// During a restore Annuler asks the restore's own question; Yes stops before the next folder, without a
// final box.
TEST_F(MainWindowTest, CancelARunningRestore)
{
    ASSERT_NO_FATAL_FAILURE(writeBusyFolders(777));
    makeSave("deux dossiers", {path("first"), path("second")}, path("saves"));
    ASSERT_TRUE(QDir(path("first")).removeRecursively());
    ASSERT_TRUE(QDir(path("second")).removeRecursively());
    showRestoreTab(path("saves"));
    ASSERT_EQ(list()->list().count(), 1);

    bool clicked = false;
    ActionPump pump([&](int) {
        if (!clicked && child<QLabel>("lStatus")->text().startsWith("Restauration dossier : " + path("first"))) {
            clicked = true;
            boxes.answerNext("Oui");
            click("btCancel");
        }
    });
    boxes.clear();
    boxes.answerNext("Oui"); // the restore question
    click("btRestoreSave");
    ASSERT_TRUE(clicked);
    ASSERT_EQ(boxes.boxes().size(), 2) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(boxes.boxes()[1].caption, "Confirmation");
    EXPECT_EQ(boxes.boxes()[1].text,
              "Êtes-vous sûrs de vouloir annuler la restauration ? \nLes dossiers déjà effacés et/ou restaurés ne "
              "reviendront pas à leur état initial.\ncela est fortement déconseillé.");
    EXPECT_EQ(boxes.boxes()[1].defaultButton, "Non");
    // The second folder was never started.
    EXPECT_FALSE(QFile::exists(path("second")));
    EXPECT_TRUE(idle());
}

// Deletions run with the cancel button hidden and refill the list; the list's keys act while it has the
// keyboard.
TEST_F(MainWindowTest, DeleteOneAndAllSaves)
{
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "alpha"));
    const QString dest = path("saves");
    for (const char* name : {"Charlie", "Alpha", "Bravo"})
        makeSave(name, {path("docs")}, dest);
    ASSERT_EQ(entries(dest).size(), 6);
    showRestoreTab(dest);
    ASSERT_EQ(list()->list().count(), 3);
    EXPECT_EQ(list()->list().rows()[0].name, "Alpha");

    // The user picks Bravo with the mouse.
    const QModelIndex bravo = list()->model()->index(1, 0);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(bravo).center());
    ASSERT_EQ(list()->list().selected(), 1);
    const MainFunctions::SaveListRow row = list()->list().rows()[1];

    // Declined: nothing goes.
    boxes.clear();
    boxes.answerNext("Non");
    click("nbtDelSaveSelected");
    EXPECT_EQ(entries(dest).size(), 6);

    bool cancelHiddenDuringWork = false;
    ActionPump pump([&](int) {
        if (!window->ReadyToClose())
            cancelHiddenDuringWork = child("pStatus")->isVisible() && child("btCancel")->isHidden();
    });
    boxes.clear();
    boxes.answerNext("Oui");
    click("nbtDelSaveSelected");
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text,
              "Êtes-vous sûr de vouloir effacer la sauvegarde \"Bravo\" du " + row.date + " à " + row.time + "? ");
    EXPECT_TRUE(cancelHiddenDuringWork);
    EXPECT_FALSE(child("btCancel")->isHidden());
    EXPECT_TRUE(idle());
    ASSERT_EQ(list()->list().count(), 2);
    EXPECT_EQ(list()->list().rows()[0].name, "Alpha");
    EXPECT_EQ(list()->list().rows()[1].name, "Charlie");
    EXPECT_EQ(entries(dest).size(), 4);
    EXPECT_EQ(entries(TempTrashEnvironment::trashPath() + "/files").filter(row.iniFile).size(), 1);

    // Del on the list deletes the selected save, Ctrl+Del all of them. (Offscreen, no window manager gives the
    // window back its activation when a box closes: the test does.)
    const auto activate = [this] {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    };
    activate();
    list()->setFocus();
    boxes.clear();
    boxes.answerNext("Oui");
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(list()->list().count(), 1);

    // The keyboard went back to the list when the work was over.
    activate();
    EXPECT_TRUE(list()->hasFocus());
    cancelHiddenDuringWork = false;
    boxes.clear();
    boxes.answerNext("Oui");
    QTest::keyClick(list(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, "Êtes-vous sûrs de vouloir effacer toutes les sauvegardes ?");
    EXPECT_TRUE(cancelHiddenDuringWork);
    // The refill is quiet: an empty list, no word about it.
    EXPECT_EQ(list()->list().count(), 0);
    EXPECT_EQ(entries(dest), QStringList());
    EXPECT_TRUE(idle());

    // F5 refreshes with its messages, in the wait state.
    activate();
    bool waited = false;
    ActionPump refresh([&](int) { waited = waited || child("pWait")->isVisible(); });
    boxes.clear();
    QTest::keyClick(list(), Qt::Key_F5);
    EXPECT_TRUE(waited);
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier contient aucune sauvegarde"});
    EXPECT_TRUE(idle());
}

// MakeSave throws when the save's descriptor cannot be written: the window leaves its work state, then says
// why in an error box; the save's files are gone.
TEST_F(MainWindowTest, EngineErrorLeavesTheBusyState)
{
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "alpha"));
    const QString dest = path("saves");
    ASSERT_TRUE(QDir().mkpath(dest));
    bool blocked = false;
    ActionPump pump([&](int) {
        if (blocked || !child<QLabel>("lStatus")->text().startsWith("Sauvegarde dossier"))
            return;
        // A folder takes the place of the descriptor's name: it cannot be written there.
        const QString placeholder = entries(dest).filter(QRegularExpression("\\.ini$")).value(0);
        ASSERT_FALSE(placeholder.isEmpty());
        ASSERT_TRUE(QFile::remove(dest + "/" + placeholder));
        ASSERT_TRUE(writeFile(dest + "/" + placeholder + "/in-the-way.txt", "x"));
        blocked = true;
    });
    bool idleWhenShown = false;
    boxes.onBox([&](QMessageBox*) { idleWhenShown = idle(); });
    makeSave("bloquée", {path("docs")}, dest);
    ASSERT_TRUE(blocked);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, "Erreur");
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith("ERREUR : Impossible d'écrire le fichier de la sauvegarde"))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_TRUE(idleWhenShown);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(entries(dest).filter(".zip").isEmpty());
    EXPECT_TRUE(window->close());
}

// Input the engine refuses: its box, nothing lost, the window back to idle.
TEST_F(MainWindowTest, BadInput)
{
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(path("a-file"), "not a folder"));

    // A destination that cannot be created.
    makeSave("x", {path("docs")}, path("a-file/saves"));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, "Erreur");
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(
        "ERREUR : Impossible de créer le dossier de destination pour la sauvegarde !"));
    EXPECT_EQ(child<QListWidget>("lbDirForSave")->count(), 1);
    EXPECT_EQ(readAll(path("docs/a.txt")), "alpha");
    EXPECT_TRUE(idle());

    // A search folder that does not exist: the list keeps the rows it had.
    makeSave("gardée", {path("docs")}, path("saves"));
    showRestoreTab(path("saves"));
    ASSERT_EQ(list()->list().count(), 1);
    child<QLineEdit>("eDirWhereSave")->setText(path("nowhere"));
    boxes.clear();
    click("btSaveRefresh");
    EXPECT_EQ(boxes.texts(), QStringList{"Le dossier \"" + path("nowhere/") + "\" n'existe pas"});
    EXPECT_EQ(list()->list().count(), 1);
    EXPECT_TRUE(idle());

    // A descriptor that went since the list was filled.
    child<QLineEdit>("eDirWhereSave")->setText(path("saves"));
    const QString ini = path("saves/") + list()->list().rows()[0].iniFile;
    ASSERT_TRUE(QFile::remove(ini));
    const QStringList left = entries(path("saves"));
    boxes.clear();
    boxes.answerNext("Oui");
    click("btRestoreSave");
    ASSERT_EQ(boxes.boxes().size(), 2);
    EXPECT_EQ(boxes.boxes()[1].caption, "Erreur");
    EXPECT_EQ(boxes.boxes()[1].text, "Ce fichier \"" + ini + "\" est introuvable");
    EXPECT_EQ(entries(path("saves")), left);
    EXPECT_EQ(readAll(path("docs/a.txt")), "alpha");
    EXPECT_TRUE(idle());
}

// The folder buttons ask through the folder picker with their titles and options; Cancel changes nothing.
TEST_F(MainWindowTest, FolderButtons)
{
    QList<FolderRequest> requests;
    std::optional<QString> answer;
    window->setFolderDialog([&](QWidget* owner, const FolderRequest& request) {
        EXPECT_EQ(owner, window.get());
        requests << request;
        return answer;
    });
    QLineEdit* where = child<QLineEdit>("eDirWhereSave");
    QLineEdit* destination = child<QLineEdit>("eDirDestinationSave");

    // Cancelled: the fields stay as they were; a field that names no folder starts the dialog nowhere.
    tabs()->setCurrentIndex(0);
    destination->setText(path("not-yet"));
    click("eSelectDestinationSave");
    tabs()->setCurrentIndex(1);
    where->setText(m_dir.path());
    click("btSelectWhereSave");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].title, "Ou enregistrer vos sauvegardes");
    EXPECT_EQ(requests[0].options, FolderOption::NewFolderButton | FolderOption::EditBox);
    EXPECT_EQ(requests[0].startFolder, QString());
    EXPECT_EQ(requests[1].title, "Choisissez un dossier ou il y a des sauvegardes");
    EXPECT_EQ(requests[1].options, FolderOptions());
    EXPECT_EQ(requests[1].startFolder, m_dir.path());
    EXPECT_EQ(destination->text(), path("not-yet"));
    EXPECT_EQ(where->text(), m_dir.path());
    EXPECT_TRUE(boxes.boxes().isEmpty());

    // A folder chosen for the saves is listed with its messages.
    ASSERT_TRUE(QDir().mkpath(path("empty")));
    answer = path("empty");
    click("btSelectWhereSave");
    EXPECT_EQ(where->text(), path("empty"));
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier contient aucune sauvegarde"});
    tabs()->setCurrentIndex(0);
    click("eSelectDestinationSave");
    EXPECT_EQ(destination->text(), path("empty"));
}

// The real dialog: folders only, its options honoured, opened on the field's folder.
TEST_F(MainWindowTest, RealFolderDialog)
{
    ASSERT_TRUE(QDir().mkpath(path("start")));
    ASSERT_TRUE(QDir().mkpath(path("start/chosen")));
    const struct
    {
        const char* button;
        const char* field;
        const char* title;
        bool newFolder;
        bool editBox;
        bool accept;
    } rows[] = {
        {"eSelectDestinationSave", "eDirDestinationSave", "Ou enregistrer vos sauvegardes", true, true, true},
        {"btSelectWhereSave", "eDirWhereSave", "Choisissez un dossier ou il y a des sauvegardes", false, false, false},
    };
    for (const auto& row : rows) {
        tabs()->setCurrentIndex(row.button[0] == 'e' ? 0 : 1);
        child<QLineEdit>(row.field)->setText(path("start"));
        bool inspected = false;
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            inspected = true;
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(row.title));
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(path("start")).absolutePath());
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            const QWidget* newFolder = dialog->findChild<QWidget*>("newFolderButton");
            QWidget* edit = dialog->findChild<QWidget*>("fileNameEdit");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(newFolder && edit && buttons);
            EXPECT_EQ(newFolder->isVisible(), row.newFolder) << row.button;
            EXPECT_EQ(edit->isVisible(), row.editBox) << row.button;
            if (row.accept) {
                // Typed into the edit box.
                qobject_cast<QLineEdit*>(edit)->setText(path("start/chosen"));
                QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
            } else {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            }
        });
        click(row.button);
        EXPECT_TRUE(inspected) << row.button;
        EXPECT_EQ(child<QLineEdit>(row.field)->text(), row.accept ? path("start/chosen") : path("start")) << row.button;
    }
}
