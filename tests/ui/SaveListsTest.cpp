#include "MainWindowFixture.h"

#include "engine/FolderAside.h"
#include "engine/SaveDestination.h"
#include "engine/SaveList.h"
#include "platform/RegistryLocation.h"
#include "ui/SaveListView.h"
#include "util/NativeName.h"
#include "zip/ZipMaster.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyledItemDelegate>

#include <fcntl.h>
#include <sys/stat.h>

using TestFiles::readAll;
using TestFiles::writeFile;

namespace {

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor\\Essai");
const QString kOtherKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor\\Autre");

// The values of one section of a descriptor, in their order.
QStringList sectionValues(const QString& iniPath, const QString& section)
{
    QString content = QString::fromUtf8(readAll(iniPath));
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    QStringList values;
    bool inside = false;
    for (const QString& line : content.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        if (line.startsWith(u'['))
            inside = line == u'[' + section + u']';
        else if (inside && line.contains(u'='))
            values << line.section(u'=', 1);
    }
    return values;
}

} // namespace

// The folder and key lists of the save tab, driven through their own controls.
class SaveListsTest : public MainWindowFixture
{
protected:
    SaveListsTest()
    {
        tabs()->setCurrentIndex(0);
        for (const char* folder : {"Data", "DATA", "Autre",
                                   "Ligne\nbris\xC3\xA9"
                                   "e"})
            QDir().mkpath(path(QString::fromUtf8(folder)));
        EXPECT_EQ(TestFiles::reg("ADD \"" + kKey + "\" /f"), 0);
        EXPECT_EQ(TestFiles::reg("ADD \"" + kOtherKey + "\" /f"), 0);
    }

    QListWidget* dirs() const { return child<QListWidget>("lbDirForSave"); }
    QListWidget* keys() const { return child<QListWidget>("lbKeyForSave"); }
    QLineEdit* dirEdit() const { return child<QLineEdit>("eDirForAddToSaveList"); }
    QLineEdit* keyEdit() const { return child<QLineEdit>("eKeyForAddToSaveList"); }

    static QStringList lines(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    static int selectedRow(const QListWidget* list)
    {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->row(selected.first());
    }
    static void fill(QListWidget* list, const QStringList& entries, int selected)
    {
        list->clear();
        list->addItems(entries);
        if (selected >= 0)
            list->setCurrentRow(selected);
    }
    // Presses keys with the list focused, as the user does.
    void pressOn(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        window->activateWindow();
        widget->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 1000));
        QTest::keyClick(widget, key, modifiers);
    }
};

TEST_F(SaveListsTest, ControlsAsDesigned)
{
    const struct
    {
        const char* name;
        const char* caption;
        const char* hint;
        const char* accessibleName; // nullptr: the caption names it
    } buttons[] = {
        {"btSelectDirForSave", "", "Permet de sélectionner un dossier à sauvegarder",
         "Permet de sélectionner un dossier à sauvegarder"},
        {"btReplaceDir", "Remplacer",
         "Remplace la ligne sélectionnée dans la liste par le dossier contenu dans la case ci-dessus", nullptr},
        {"btAddDir", "Ajouter", "Ajoute dans la liste le dossier contenu dans la case ci-dessus", nullptr},
        {"btDelDir", "Supprimer", "Supprime de la liste la ligne sélectionnée", nullptr},
        {"btDelDirDoesntExist", "Suppr. dossiers incorrects",
         "Cela supprime automatiquement de la liste les dossiers qui n'existe pas", nullptr},
        {"btUpDir", "", "", "Monter la ligne sélectionnée"},
        {"btDownDir", "", "", "Descendre la ligne sélectionnée"},
        {"btSelectKeyForSave", "", "", "Rechercher une clef registre"},
        {"btReplaceKey", "Remplacer",
         "Remplace la lignée sélectionnée dans la liste par la clé de registre contenu dans la case ci-dessus",
         nullptr},
        {"btAddKey", "Ajouter", "Ajoute dans la liste la clé de registre contenu dans la case ci-dessus", nullptr},
        {"btDelKey", "Supprimer", "Supprime de la liste la ligne sélectionnée", nullptr},
        {"btDelKeyDoesntExist", "Suppr. clefs incorrectes",
         "Cela supprime automatiquement de la liste les clés de registre qui n'existe pas", nullptr},
        {"btUpKey", "", "", "Monter la ligne sélectionnée"},
        {"btDownKey", "", "", "Descendre la ligne sélectionnée"},
    };
    for (const auto& b : buttons) {
        auto* button = child<QPushButton>(b.name);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption)) << b.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.hint)) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
        EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << b.name;
        if (b.accessibleName)
            EXPECT_EQ(button->accessibleName(), QString::fromUtf8(b.accessibleName)) << b.name;
        else
            EXPECT_EQ(button->accessibleDescription(), QString::fromUtf8(b.hint)) << b.name;
    }
    EXPECT_EQ(dirs()->toolTip(), "Liste des dossiers qui seront sauvegardés");
    EXPECT_EQ(keys()->toolTip(), "Liste des clés de registres qui seront sauvegardés");
    for (QListWidget* list : {dirs(), keys()})
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(dirEdit()->text().isEmpty());
    EXPECT_TRUE(keyEdit()->text().isEmpty());

    const struct
    {
        const char* menu;
        const char* item;
        const char* caption;
        QKeySequence keys;
    } items[] = {
        {"pmSaveDir", "pmmiDelDir", "Enlever sélection", QKeySequence(Qt::Key_Delete)},
        {"pmSaveDir", "pmmiDelAllDir", "Tout vider", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {"pmSaveKey", "pmmiDelKey", "Enlever sélection", QKeySequence(Qt::Key_Delete)},
        {"pmSaveKey", "pmmiDelAllKey", "Tout vider", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
    };
    for (const auto& i : items) {
        auto* menu = child<QMenu>(i.menu);
        auto* action = window->findChild<QAction*>(QLatin1String(i.item));
        ASSERT_TRUE(menu && action) << i.item;
        EXPECT_TRUE(menu->actions().contains(action)) << i.item;
        EXPECT_EQ(action->text(), QString::fromUtf8(i.caption)) << i.item;
        EXPECT_EQ(action->shortcut(), i.keys) << i.item;
    }
}

// Every way an edit of the lists is refused or does nothing, on both lists.
TEST_F(SaveListsTest, RefusalsLeaveTheListAsItWas)
{
    const QString data = path("Data");
    const QString lineBreak = QString::fromUtf16(u"Ce dossier ne peut pas être ajouté à la liste : son nom contient un "
                                                 u"saut de ligne, qui ne peut pas être enregistré dans les réglages");
    const struct
    {
        const char* name;
        bool keyList;
        QStringList entries;
        int selected;
        QString edit;
        const char* button;
        QStringList boxes; // error boxes, in order
    } cases[] = {
        {"addEmptyFolder", false, {data}, 0, "", "btAddDir", {}},
        {"replaceByEmptyFolder", false, {data}, 0, "", "btReplaceDir", {}},
        {"addMissingFolder", false, {data}, 0, path("nowhere"), "btAddDir", {"Ce dossier n'existe pas"}},
        {"replaceByMissingFolder", false, {data}, 0, path("nowhere"), "btReplaceDir", {"Ce dossier n'existe pas"}},
        {"replaceMissingWithoutSelection",
         false,
         {data},
         -1,
         path("nowhere"),
         "btReplaceDir",
         {"Ce dossier n'existe pas"}},
        {"addFolderOtherCase",
         false,
         {data},
         -1,
         path("DATA"),
         "btAddDir",
         {"Ce dossier est déjà présent dans la liste"}},
        {"addSameFolder", false, {data}, -1, data, "btAddDir", {"Ce dossier est déjà présent dans la liste"}},
        // The settings file could not give the name back: refused now rather than lost at the next start.
        {"addFolderWithLineBreak",
         false,
         {data},
         0,
         path(QString::fromUtf16(u"Ligne\nbrisée")),
         "btAddDir",
         {lineBreak}},
        {"replaceByFolderWithLineBreak",
         false,
         {data},
         0,
         path(QString::fromUtf16(u"Ligne\nbrisée")),
         "btReplaceDir",
         {lineBreak}},
        {"replaceWithoutSelection", false, {data}, -1, path("Autre"), "btReplaceDir", {}},
        {"removeWithoutSelection", false, {data}, -1, "", "btDelDir", {}},
        {"upWithoutSelection", false, {data, path("Autre")}, -1, "", "btUpDir", {}},
        {"downWithoutSelection", false, {data, path("Autre")}, -1, "", "btDownDir", {}},
        {"addEmptyKey", true, {kKey}, 0, "", "btAddKey", {}},
        {"replaceByEmptyKey", true, {kKey}, 0, "", "btReplaceKey", {}},
        {"addMissingKey", true, {kKey}, 0, kKey + "\\Absente", "btAddKey", {"Cette clef de registre n'existe pas"}},
        {"replaceByMissingKey",
         true,
         {kKey},
         0,
         kKey + "\\Absente",
         "btReplaceKey",
         {"Cette clef de registre n'existe pas"}},
        {"addLowerCaseRoot",
         true,
         {},
         -1,
         "hkey_current_user\\Software\\Kalpenor",
         "btAddKey",
         {"Cette clef de registre n'existe pas"}},
        {"addShortRoot", true, {}, -1, "HKCU\\Software\\Kalpenor", "btAddKey", {"Cette clef de registre n'existe pas"}},
        {"addRootAlone", true, {}, -1, "HKEY_CURRENT_USER", "btAddKey", {"Cette clef de registre n'existe pas"}},
        {"addKeyOtherCase",
         true,
         {kKey},
         -1,
         kKey.toLower().replace("hkey_current_user", "HKEY_CURRENT_USER"),
         "btAddKey",
         {"Cette clef est déjà présent dans la liste"}},
        {"replaceKeyWithoutSelection", true, {kKey}, -1, kOtherKey, "btReplaceKey", {}},
        {"removeKeyWithoutSelection", true, {kKey}, -1, "", "btDelKey", {}},
        {"downKeyWithoutSelection", true, {kKey, kOtherKey}, -1, "", "btDownKey", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QListWidget* list = c.keyList ? keys() : dirs();
        fill(list, c.entries, c.selected);
        (c.keyList ? keyEdit() : dirEdit())->setText(c.edit);
        boxes.clear();
        click(c.button);
        EXPECT_EQ(boxes.texts(), c.boxes);
        for (const BoxDriver::Box& box : boxes.boxes()) {
            EXPECT_EQ(box.caption, "Erreur");
            EXPECT_EQ(box.icon, QMessageBox::Critical);
        }
        EXPECT_EQ(lines(list), c.entries);
        EXPECT_EQ(selectedRow(list), c.selected);
        EXPECT_EQ((c.keyList ? keyEdit() : dirEdit())->text(), c.edit);
        EXPECT_TRUE(idle());
    }
    // Each refusal of a folder that cannot be listed is also in the log, its line break shown as a sign.
    const QString refused =
        QString::fromUtf16(u"Dossier refusé dans la liste : \"") + path("Ligne") +
        QString::fromUtf16(u"↵brisée\" (un saut de ligne dans le chemin ne peut pas être enregistré)");
    EXPECT_EQ(log.messages().filter(QString::fromUtf16(u"Dossier refusé")), (QStringList{refused, refused}));
}

// A folder typed relative to where the program runs means the folder there: the list and the fields hold it
// whole, so that a save made from them can be restored.
TEST_F(SaveListsTest, RelativeFoldersBecomeAbsolute)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });

    dirEdit()->setText("Data");
    click("btAddDir");
    EXPECT_EQ(lines(dirs()), QStringList{path("Data")});
    dirEdit()->setText("Data");
    click("btAddDir");
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier est déjà présent dans la liste"});
    fill(dirs(), {path("Data")}, 0);
    dirEdit()->setText("Autre/");
    click("btReplaceDir");
    EXPECT_EQ(lines(dirs()), QStringList{path("Autre/")});

    for (const char* field : {"eDirDestinationSave", "eDirWhereSave"}) {
        SCOPED_TRACE(field);
        tabs()->setCurrentIndex(QByteArray(field) == "eDirWhereSave" ? 1 : 0);
        auto* edit = child<QLineEdit>(field);
        edit->setText("Sorties");
        pressOn(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), path("Sorties"));
    }

    // A save made with a relative destination lands in the folder it names and lists the folder whole.
    ASSERT_TRUE(writeFile(path("Data/a.txt"), "a"));
    tabs()->setCurrentIndex(0);
    dirs()->clear();
    dirEdit()->setText("Data");
    click("btAddDir");
    child<QLineEdit>("eDirDestinationSave")->setText("Sorties");
    child<QLineEdit>("eNameForSave")->setText("rel");
    click("btMakeSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
    const QStringList saves = QDir(path("Sorties")).entryList({"rel-*.ini"}, QDir::Files);
    ASSERT_EQ(saves.size(), 1) << log.messages().join('|').toStdString();
    EXPECT_EQ(sectionValues(path("Sorties/") + saves[0], "Dirs"), QStringList{path("Data/")});
}

// Lines are kept as typed; only a whole-string match without regard to case is a duplicate.
TEST_F(SaveListsTest, AddKeepsTheTextAsTyped)
{
    fill(dirs(), {path("Data")}, 0);
    for (const QString& entry : {path("Data") + "/", path("Autre") + "//", path("DATA") + "/."}) {
        dirEdit()->setText(entry);
        click("btAddDir");
        EXPECT_EQ(dirEdit()->text(), entry);
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(lines(dirs()),
              QStringList({path("Data"), path("Data") + "/", path("Autre") + "//", path("DATA") + "/."}));
    EXPECT_EQ(selectedRow(dirs()), 0);

    keyEdit()->setText(kKey);
    click("btAddKey");
    keyEdit()->setText(kKey + "\\");
    click("btAddKey");
    EXPECT_EQ(lines(keys()), QStringList({kKey, kKey + "\\"}));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

TEST_F(SaveListsTest, ReplaceMayLeaveADuplicate)
{
    fill(dirs(), {path("Data"), path("Autre")}, 1);
    dirEdit()->setText(path("DATA"));
    click("btReplaceDir");
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(lines(dirs()), QStringList({path("Data"), path("DATA")}));
    EXPECT_EQ(selectedRow(dirs()), 1);

    fill(keys(), {kKey, kOtherKey}, 0);
    keyEdit()->setText(kOtherKey);
    click("btReplaceKey");
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(lines(keys()), QStringList({kOtherKey, kOtherKey}));
    EXPECT_EQ(selectedRow(keys()), 0);
}

// The lines that name nothing any more go, the first and the third of three, inside the wait state.
TEST_F(SaveListsTest, RemovesMissingFoldersAndKeys)
{
    for (const char* folder : {"un", "deux", "trois"})
        QDir().mkpath(path(QLatin1String(folder)));
    fill(dirs(), {path("un"), path("deux"), path("trois")}, -1);
    ASSERT_TRUE(QDir(path("un")).removeRecursively());
    ASSERT_TRUE(QDir(path("trois")).removeRecursively());
    const QString third = kKey + "\\Trois";
    ASSERT_EQ(TestFiles::reg("ADD \"" + third + "\" /f"), 0);
    fill(keys(), {kKey + "\\Un", kOtherKey, third}, -1);
    ASSERT_EQ(TestFiles::reg("DELETE \"" + third + "\" /f"), 0);

    EventCounter shown(child("pWait"), QEvent::Show);
    click("btDelDirDoesntExist");
    EXPECT_EQ(lines(dirs()), QStringList{path("deux")});
    click("btDelKeyDoesntExist");
    EXPECT_EQ(lines(keys()), QStringList{kOtherKey});
    EXPECT_EQ(shown.count, 2);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(idle());

    // Nothing left to remove, or nothing at all: no change.
    click("btDelDirDoesntExist");
    EXPECT_EQ(lines(dirs()), QStringList{path("deux")});
    keys()->clear();
    click("btDelKeyDoesntExist");
    EXPECT_EQ(keys()->count(), 0);
}

// A registry that cannot be read tells nothing of its keys: "Suppr. clefs incorrectes" keeps them all.
TEST_F(SaveListsTest, KeysOfARegistryThatCannotBeReadStayInTheList)
{
    const QStringList listed = {kKey + "\\Un", kOtherKey};
    fill(keys(), listed, -1);

    // A prefix chosen in the options, on a disk that is not there now.
    Platform::useRegistry(path("disque absent/pfx"));
    const auto ownStoreBack = qScopeGuard([] { Platform::useRegistry({}); });
    click("btDelKeyDoesntExist");
    EXPECT_EQ(lines(keys()), listed);
    EXPECT_EQ(boxes.texts(), QStringList{"Le registre « " + path("disque absent/pfx") +
                                         " » n'existe plus : aucune clef n'est retirée de la liste."});

    // The own store with a damaged user hive: its keys stay, each said why in the log.
    Platform::useRegistry({});
    ASSERT_TRUE(writeFile(registry.path() + "/user.reg", "pas un registre\n"));
    boxes.clear();
    click("btDelKeyDoesntExist");
    EXPECT_EQ(lines(keys()), listed);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(log.messages().filter("reste dans la liste").size(), 2) << log.messages().join('\n').toStdString();
}

TEST_F(SaveListsTest, MovesCarryTheSelection)
{
    const QStringList abc = {path("Data"), path("DATA"), path("Autre")};
    const struct
    {
        const char* name;
        int selected;
        std::vector<const char*> clicks;
        QStringList result;
        int selectedAfter;
    } cases[] = {
        {"firstUp", 0, {"btUpDir"}, abc, 0},
        {"lastDown", 2, {"btDownDir"}, abc, 2},
        {"noneDown", -1, {"btDownDir", "btUpDir"}, abc, -1},
        {"lastUpTwice", 2, {"btUpDir", "btUpDir"}, {abc[2], abc[0], abc[1]}, 0},
        {"firstDownTwice", 0, {"btDownDir", "btDownDir"}, {abc[1], abc[2], abc[0]}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(dirs(), abc, c.selected);
        for (const char* button : c.clicks)
            click(button);
        EXPECT_EQ(lines(dirs()), c.result);
        EXPECT_EQ(selectedRow(dirs()), c.selectedAfter);
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(SaveListsTest, DelAndCtrlDelWithTheListFocused)
{
    fill(dirs(), {path("Data"), path("Autre")}, 0);
    EventCounter waits(child("pWait"), QEvent::Show);
    pressOn(dirs(), Qt::Key_Delete);
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(lines(dirs()), QStringList{path("Autre")});
    EXPECT_EQ(selectedRow(dirs()), -1);
    EXPECT_EQ(waits.count, 1);
    // With no selection, Del removes nothing.
    pressOn(dirs(), Qt::Key_Delete);
    EXPECT_EQ(lines(dirs()), QStringList{path("Autre")});

    // In the edit field Del edits the text and leaves the list alone.
    fill(keys(), {kKey}, 0);
    keyEdit()->setText("abc");
    keyEdit()->setCursorPosition(0);
    pressOn(keyEdit(), Qt::Key_Delete);
    EXPECT_EQ(keyEdit()->text(), "bc");
    pressOn(keyEdit(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(lines(keys()), QStringList{kKey});
    EXPECT_TRUE(boxes.boxes().isEmpty());

    // Ctrl+Del asks first, then empties the list answered Oui.
    boxes.answerNext("Non");
    pressOn(keys(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(lines(keys()), QStringList{kKey});
    EXPECT_EQ(selectedRow(keys()), 0);
    boxes.answerNext("Oui");
    pressOn(keys(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.boxes().size(), 2);
    EXPECT_EQ(keys()->count(), 0);
    EXPECT_EQ(selectedRow(keys()), -1);
    for (const BoxDriver::Box& box : boxes.boxes()) {
        EXPECT_EQ(box.caption, "Confirmation");
        EXPECT_EQ(box.text, "Êtes-vous sûrs de vouloir effacer toutes les sauvegardes ?");
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.defaultButton, "Non");
    }
    EXPECT_TRUE(idle());
}

// "Tout vider" from the menu item, answered Non then Oui; no save file is touched.
TEST_F(SaveListsTest, EmptyAllFromTheMenu)
{
    fill(dirs(), {path("Data"), path("Autre")}, 1);
    auto* emptyAll = window->findChild<QAction*>("pmmiDelAllDir");
    ASSERT_TRUE(emptyAll);
    boxes.answerNext("Non");
    emptyAll->trigger();
    EXPECT_EQ(lines(dirs()), QStringList({path("Data"), path("Autre")}));
    EXPECT_EQ(selectedRow(dirs()), 1);
    boxes.answerNext("Oui");
    emptyAll->trigger();
    EXPECT_EQ(dirs()->count(), 0);
    EXPECT_EQ(boxes.boxes().size(), 2);
    EXPECT_TRUE(QDir(path("Data")).exists());
    EXPECT_TRUE(idle());
}

// Enter adds and goes no further; the field keeps its text, so a second Enter finds the duplicate.
TEST_F(SaveListsTest, EnterTwiceInTheFolderField)
{
    dirEdit()->setText(path("Data"));
    pressOn(dirEdit(), Qt::Key_Return);
    EXPECT_EQ(lines(dirs()), QStringList{path("Data")});
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(dirEdit()->text(), path("Data"));
    pressOn(dirEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier est déjà présent dans la liste"});
    EXPECT_EQ(lines(dirs()), QStringList{path("Data")});
    EXPECT_EQ(dirEdit()->text(), path("Data"));

    keyEdit()->setText(kKey);
    pressOn(keyEdit(), Qt::Key_Return);
    EXPECT_EQ(lines(keys()), QStringList{kKey});
}

// Double-click copies the line into the field; changed there, "Remplacer" edits it in place.
TEST_F(SaveListsTest, EditInPlace)
{
    fill(dirs(), {path("Data"), path("DATA")}, -1);
    QListWidget* list = dirs();
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(dirEdit()->text(), path("DATA"));
    dirEdit()->setText(path("Autre"));
    click("btReplaceDir");
    EXPECT_EQ(lines(dirs()), QStringList({path("Data"), path("Autre")}));
    EXPECT_EQ(selectedRow(dirs()), 1);
}

// The folder picker fills the field only; its title and options are the design's.
TEST_F(SaveListsTest, PickedFolderGoesThroughTheField)
{
    QList<FolderRequest> requests;
    window->setFolderDialog([&](QWidget*, const FolderRequest& request) {
        requests << request;
        return std::optional<QString>(path("Autre"));
    });
    click("btSelectDirForSave");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].title, "Choisissez un dossier à sauvegarder");
    EXPECT_EQ(requests[0].options, FolderOptions());
    EXPECT_EQ(dirEdit()->text(), path("Autre"));
    EXPECT_EQ(dirs()->count(), 0);
}

// A folder whose name is not UTF-8 on disk keeps its bytes: the dialog's answer (as Qt decodes it, U+FFFD in
// place of such bytes) leads back to the folder, the field and the list show it readably, and the save holds
// it under its real name. A decoded name that two folders share is refused: no way to tell which was picked.
TEST_F(SaveListsTest, FolderNameNotUtf8IsKeptAsPicked)
{
    const QByteArray native = QFile::encodeName(path("caf")) + "\xE9";
    const QList<QByteArray> alike = {QFile::encodeName(path("un")) + "\xE8", QFile::encodeName(path("un")) + "\xE9"};
    // QTemporaryDir cannot remove what it cannot name.
    const auto cleanUp = qScopeGuard([&] {
        int error = 0;
        for (const QByteArray& folder : alike + QList<QByteArray>{native})
            MainFunctions::RemoveTreeAt(AT_FDCWD, folder, &error);
    });
    for (const QByteArray& folder : alike + QList<QByteArray>{native})
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    {
        QFile file;
        const int fd = ::open((native + "/a.txt").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        ASSERT_EQ(file.write("contenu"), 7);
    }
    QString picked;
    window->setFolderDialog([&](QWidget*, const FolderRequest&) { return std::optional(picked); });
    const auto shownLine = [&](int row) {
        const QModelIndex index = dirs()->model()->index(row, 0);
        return static_cast<QStyledItemDelegate*>(dirs()->itemDelegate())->displayText(index.data(), QLocale());
    };

    picked = QFile::decodeName(native);
    click("btSelectDirForSave");
    const QString shown = path("caf") + QChar(QChar::ReplacementCharacter);
    EXPECT_EQ(dirEdit()->text(), shown);
    click("btAddDir");
    EXPECT_EQ(boxes.texts(), QStringList());
    ASSERT_EQ(dirs()->count(), 1);
    EXPECT_EQ(NativeName::toNative(dirs()->item(0)->text()), native);
    EXPECT_EQ(shownLine(0), shown);
    dirs()->addItem(shown); // the name as Qt spells it names no folder
    click("btDelDirDoesntExist");
    ASSERT_EQ(dirs()->count(), 1);
    EXPECT_EQ(NativeName::toNative(dirs()->item(0)->text()), native);

    picked = QFile::decodeName(alike[1]);
    click("btSelectDirForSave");
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier n'existe pas"});
    EXPECT_EQ(dirEdit()->text(), shown);
    boxes.clear();
    click("btAddDir");
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier est déjà présent dans la liste"});
    boxes.clear();

    child<QLineEdit>("eNameForSave")->setText("Accents");
    child<QLineEdit>("eDirDestinationSave")->setText(path("saves"));
    click("btMakeSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
    const QStringList inis = QDir(path("saves")).entryList({"*.ini"}, QDir::Files);
    ASSERT_EQ(inis.size(), 1);
    EXPECT_TRUE(readAll(path("saves/") + inis[0]).contains("=" + native + "/\r\n"));
    ZipMaster zip;
    zip.setZipFileName(path("saves/") + inis[0].chopped(4) + "0.zip");
    zip.setExtrBaseDir(path("extrait"));
    ASSERT_TRUE(zip.extract());
    EXPECT_EQ(readAll(path("extrait/a.txt")), "contenu");
    // The list keeps the real name, completed with its delimiter, and still shows it readably.
    EXPECT_EQ(NativeName::toNative(dirs()->item(0)->text()), native + "/");
    EXPECT_EQ(shownLine(0), shown + "/");

    // A double click copies the line into the field as it shows it; put back, it is still the same folder.
    const QRect line = dirs()->visualItemRect(dirs()->item(0));
    QTest::mouseClick(dirs()->viewport(), Qt::LeftButton, {}, line.center());
    QTest::mouseDClick(dirs()->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_EQ(dirEdit()->text(), shown + "/");
    click("btReplaceDir");
    EXPECT_EQ(NativeName::toNative(dirs()->item(0)->text()), native + "/");
}

// The destination and the folder of saves, picked with names that are not UTF-8, are used as picked: the save
// lands in the real folder, never in a new one named with U+FFFD, and is listed from there.
TEST_F(SaveListsTest, SaveFoldersNotUtf8AreUsedAsPicked)
{
    const QByteArray dest = QFile::encodeName(path("sauv")) + "\xE9";
    const auto cleanUp = qScopeGuard([&] {
        int error = 0;
        MainFunctions::RemoveTreeAt(AT_FDCWD, dest, &error);
    });
    ASSERT_EQ(::mkdir(dest.constData(), 0755), 0);
    ASSERT_TRUE(writeFile(path("Data/a.txt"), "a"));
    window->setFolderDialog([&](QWidget*, const FolderRequest&) { return std::optional(QFile::decodeName(dest)); });
    dirs()->addItem(path("Data"));
    child<QLineEdit>("eNameForSave")->setText("Ailleurs");
    click("eSelectDestinationSave");
    EXPECT_EQ(child<QLineEdit>("eDirDestinationSave")->text(), QFile::decodeName(dest));
    click("btMakeSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(dest)));

    tabs()->setCurrentIndex(1);
    click("btSelectWhereSave");
    const MainFunctions::SaveList& saves = child<SaveListView>("JvListView")->list();
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves.rows()[0].name, "Ailleurs");
    QByteArray descriptor;
    ASSERT_TRUE(MainFunctions::ReadDescriptorBytes(dest + '/' + saves.rows()[0].nativeFileName(), &descriptor));
    EXPECT_TRUE(descriptor.contains("=" + QFile::encodeName(path("Data")) + "/\r\n"));
}

// A save made from lists built through these controls holds those folders and keys, in their order.
TEST_F(SaveListsTest, SaveHoldsTheListsInTheirOrder)
{
    ASSERT_TRUE(writeFile(path("Data/a.txt"), "a"));
    ASSERT_TRUE(writeFile(path("Autre/b.txt"), "b"));
    ASSERT_EQ(TestFiles::reg("ADD \"" + kKey + "\" /v v /d un /f"), 0);
    QString picked;
    window->setFolderDialog([&](QWidget*, const FolderRequest&) { return std::optional(picked); });
    for (const char* folder : {"Autre", "Data", "DATA"}) {
        picked = path(QLatin1String(folder));
        click("btSelectDirForSave");
        click("btAddDir");
    }
    // "DATA" was refused as a duplicate of "Data"; moved up, "Data" goes first.
    dirs()->setCurrentRow(1);
    click("btUpDir");
    for (const QString& key : {kOtherKey, kKey}) {
        keyEdit()->setText(key);
        click("btAddKey");
    }
    EXPECT_EQ(boxes.texts(), QStringList{"Ce dossier est déjà présent dans la liste"});
    boxes.clear();

    child<QLineEdit>("eNameForSave")->setText("Listes");
    child<QLineEdit>("eDirDestinationSave")->setText(path("saves"));
    click("btMakeSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
    const QStringList inis = QDir(path("saves")).entryList({"*.ini"}, QDir::Files);
    ASSERT_EQ(inis.size(), 1);
    const QString ini = path("saves/") + inis[0];
    EXPECT_EQ(sectionValues(ini, "Dirs"), QStringList({path("Data") + "/", path("Autre") + "/"}));
    EXPECT_EQ(sectionValues(ini, "Keys"), QStringList({kOtherKey, kKey}));
    // The save completes the folder lines with their delimiter, in the list too.
    EXPECT_EQ(lines(dirs()), QStringList({path("Data") + "/", path("Autre") + "/"}));
}

// The count kept in the options: a save without error leaves only the newest of its name; one with an
// error, one into a folder another save holds, or one that found a listed folder missing takes nothing away.
TEST_F(SaveListsTest, SaveKeepsTheNewestOfItsNameOnlyWhenAllWent)
{
    ASSERT_TRUE(writeFile(path("Data/a.txt"), "a"));
    fill(dirs(), {path("Data")}, 0);
    child<QLineEdit>("eDirDestinationSave")->setText(path("Sorties"));
    child<QLineEdit>("eNameForSave")->setText("soir");
    child<QCheckBox>("cbUseCorbeille")->setChecked(false);
    const auto saves = [&] { return QDir(path("Sorties")).entryList({"soir-*.ini"}, QDir::Files); };
    const auto save = [&] {
        click("btMakeSave");
        return QTest::qWaitFor([&] { return idle(); }, 20000);
    };
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(save());
    ASSERT_EQ(saves().size(), 2) << log.messages().join('|').toStdString();
    child<QSpinBox>("seKeepSaves")->setValue(1);

    fill(keys(), {kKey + "\\Absente"}, 0);
    ASSERT_TRUE(save());
    EXPECT_EQ(saves().size(), 3);

    keys()->clear();
    {
        MainFunctions::DestinationLock other(path("Sorties"));
        ASSERT_TRUE(other.acquired());
        log.lines.clear();
        ASSERT_TRUE(save());
        EXPECT_EQ(saves().size(), 3);
        EXPECT_TRUE(
            log.messages().contains("ERREUR : Une sauvegarde est déjà en cours dans « " + path("Sorties") + " »"))
            << log.messages().join('|').toStdString();
    }

    // A listed folder gone (a disk unplugged): the older saves may be all that holds its data.
    fill(dirs(), {path("Data"), path("Débranché")}, 0);
    log.lines.clear();
    ASSERT_TRUE(save());
    EXPECT_EQ(saves().size(), 4);
    EXPECT_TRUE(log.messages().contains("Aucune ancienne sauvegarde effacée : dossier(s) absent(s) de cette "
                                        "sauvegarde : « " +
                                        path("Débranché") + "/ »"))
        << log.messages().join('|').toStdString();
    fill(dirs(), {path("Data")}, 0);

    ASSERT_TRUE(save());
    EXPECT_EQ(saves().size(), 1);
    EXPECT_EQ(log.messages().filter("seule la dernière de ce nom est conservée").size(), 4);
    child<QCheckBox>("cbUseCorbeille")->setChecked(true);
}

// The window's save takes unchanged files from the previous save of the folder, unless the options say to
// compress everything again.
TEST_F(SaveListsTest, SaveTakesFromThePreviousOneUnlessToldToRecompressAll)
{
    ASSERT_TRUE(writeFile(path("Data/a.txt"), "a"));
    fill(dirs(), {path("Data")}, 0);
    child<QLineEdit>("eDirDestinationSave")->setText(path("Sorties"));
    child<QLineEdit>("eNameForSave")->setText("soir");
    const auto save = [&] {
        log.lines.clear();
        click("btMakeSave");
        return QTest::qWaitFor([&] { return idle(); }, 20000);
    };
    const auto reuseLines = [&] { return log.messages().filter("seront repris de l'archive précédente"); };
    ASSERT_TRUE(save());
    EXPECT_TRUE(reuseLines().isEmpty());
    ASSERT_TRUE(save());
    EXPECT_EQ(reuseLines().size(), 1) << log.messages().join('|').toStdString();

    child<QCheckBox>("cbRecompressAll")->setChecked(true);
    ASSERT_TRUE(save());
    EXPECT_TRUE(reuseLines().isEmpty()) << log.messages().join('|').toStdString();
    EXPECT_EQ(QDir(path("Sorties")).entryList({"soir-*.ini"}, QDir::Files).size(), 3);
}
