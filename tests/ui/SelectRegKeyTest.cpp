/*
 * Tests the registry key picker, opened with the save tab's button. The fixture creates a key
 * under kBase through the reg tool. withPicker starts a 5 ms timer before clicking the button;
 * while the picker is up, the timer finds it as the active modal widget and runs the test's action
 * on it. find walks the tree from its single root node by labels, expanding each level on the way.
 * select clicks the node's on-screen rectangle. Once the picker is closed, each test checks the
 * main window's key field, the key list or a save's descriptor.
 */
#include "MainWindowFixture.h"
#include "platform/RegistryLocation.h"
#include "ui/TfmSelectRegKey.h"

#include <QComboBox>
#include <QScopeGuard>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

using TestFiles::writeFile;

namespace {

// Parent of every key these tests create; expected field texts are built from it.
const QString kBase = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor");

} // namespace

// The registry key picker, opened from the save tab's key list as the user does.
class SelectRegKeyTest : public MainWindowFixture
{
protected:
    SelectRegKeyTest()
    {
        // Tab 0 holds the key field, the picker button and the key list.
        tabs()->setCurrentIndex(0);
        // Gives find a path down to Essai, and makes Essai a key with a sub-key; the reg tool
        // returns 0 on success.
        EXPECT_EQ(TestFiles::reg("ADD \"" + kBase + "\\Essai\\Sous\" /f"), 0);
    }

    // The main window's field that the picker fills on Ok and leaves alone on cancel.
    QLineEdit* keyEdit() const { return child<QLineEdit>("eKeyForAddToSaveList"); }

    // Widgets taken from the picker once it is visible; model() is read from the tree on each
    // call.
    struct Picker
    {
        TfmSelectRegKey* dialog;
        QTreeView* tree;
        QLineEdit* field;
        QAbstractItemModel* model() const { return tree->model(); }
    };

    // Opens the picker with its button and runs action while it is up; action closes it.
    void withPicker(const std::function<void(const Picker&)>& action)
    {
        // The timer keeps firing after the action; this flag makes the action run once.
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Null while no picker is the active modal widget, and the poll then tries again on
            // the next tick.
            auto* dialog = qobject_cast<TfmSelectRegKey*>(QApplication::activeModalWidget());
            if (ran || !dialog || !dialog->isVisible())
                return;
            ran = true;
            const Picker picker{dialog, dialog->findChild<QTreeView*>("JvRegistryTreeView"),
                                dialog->findChild<QLineEdit*>("eKeyToSave")};
            EXPECT_TRUE(picker.tree && picker.field);
            action(picker);
            // An action that leaves the picker up is a failure. Rejecting the picker lets the
            // button's click return instead of hanging the test.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the picker was left open";
                dialog->reject();
            }
        });
        // Started before the click, because the click returns only once the picker has closed.
        poll.start(5);
        click("btSelectKeyForSave");
        EXPECT_TRUE(ran);
        // No picker is left among the window's children after it closes.
        EXPECT_FALSE(window->findChild<TfmSelectRegKey*>());
    }

    // The node at the end of path (labels below "Poste de travail"), its parents expanded on the way.
    static QModelIndex find(const Picker& picker, const QStringList& path)
    {
        // Row 0 at the top is "Poste de travail"; the path's labels start below it.
        QModelIndex at = picker.model()->index(0, 0);
        for (const QString& label : path) {
            // Expanded before rows are counted, because a key shows no rows until its first
            // expansion.
            picker.tree->expand(at);
            QModelIndex next;
            // Stops at the first matching label. A missing label is reported with its name, and
            // the steps after it then run from an invalid index.
            for (int row = 0; row < picker.model()->rowCount(at) && !next.isValid(); ++row) {
                if (picker.model()->index(row, 0, at).data().toString() == label)
                    next = picker.model()->index(row, 0, at);
            }
            EXPECT_TRUE(next.isValid()) << label.toStdString();
            at = next;
        }
        return at;
    }
    // Selects the node with the mouse, as the user does.
    static void select(const Picker& picker, const QModelIndex& index)
    {
        // Scrolled into view first, so that visualRect lies inside the viewport; in the
        // ten-thousand-key test the target row starts far out of view.
        picker.tree->scrollTo(index);
        QTest::mouseClick(picker.tree->viewport(), Qt::LeftButton, {}, picker.tree->visualRect(index).center());
        // Checks that the click reached the node and did not land on a neighbour.
        EXPECT_EQ(picker.tree->currentIndex(), index);
    }
    static void click(const Picker& picker, const char* button)
    {
        QTest::mouseClick(picker.dialog->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    }
    using MainWindowFixture::click;
};

// At every opening: the root expanded and selected, its four root keys in order, collapsed; root then Ok
// empties the main window's field.
TEST_F(SelectRegKeyTest, OpensAtItsRootAndRootGivesNothing)
{
    // Filled beforehand so that the final check shows that root plus Ok empties it.
    keyEdit()->setText("HKEY_CURRENT_USER\\Avant");
    // Opened twice: the first opening expands and selects a deep key, and the second must show the
    // same starting state again.
    for (int opening = 0; opening < 2; ++opening) {
        withPicker([&](const Picker& p) {
            EXPECT_EQ(p.dialog->windowTitle(), "Rechercher une clef registre");
            EXPECT_EQ(p.dialog->findChild<QLabel*>("Label1")->text(), "Choisissez une clef de registre à sauvegarder");
            const QModelIndex root = p.model()->index(0, 0);
            EXPECT_EQ(p.model()->rowCount(), 1);
            EXPECT_EQ(root.data().toString(), "Poste de travail");
            EXPECT_TRUE(p.tree->isExpanded(root));
            EXPECT_EQ(p.tree->currentIndex(), root);
            EXPECT_TRUE(p.field->text().isEmpty());
            QStringList roots;
            for (int row = 0; row < p.model()->rowCount(root); ++row) {
                roots << p.model()->index(row, 0, root).data().toString();
                EXPECT_FALSE(p.tree->isExpanded(p.model()->index(row, 0, root))) << opening;
            }
            EXPECT_EQ(roots,
                      QStringList({"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"}));
            // Neither button is default or auto-default, so Return in the field does not press Ok;
            // the cancel test relies on this.
            for (const char* button : {"btOk", "btCancel"}) {
                auto* b = p.dialog->findChild<QPushButton*>(QLatin1String(button));
                EXPECT_FALSE(b->isDefault() || b->autoDefault()) << button;
            }
            EXPECT_EQ(p.dialog->findChild<QPushButton*>("btOk")->text(), "Ok");
            EXPECT_EQ(p.dialog->findChild<QPushButton*>("btCancel")->text(), "Annuler");
            if (opening == 0) {
                // Open something, so that the second opening shows it starts over.
                select(p, find(p, {"HKEY_CURRENT_USER", "Software", "Kalpenor", "Essai"}));
                click(p, "btCancel");
            } else {
                select(p, find(p, {"HKEY_CURRENT_USER"}));
                // Going back to the root after a key must leave the field empty again.
                select(p, root);
                EXPECT_TRUE(p.field->text().isEmpty());
                click(p, "btOk");
            }
        });
    }
    EXPECT_TRUE(keyEdit()->text().isEmpty());
}

// A root key gives its bare name, which "Ajouter" refuses.
TEST_F(SelectRegKeyTest, RootKeyNodeGivesItsBareName)
{
    withPicker([&](const Picker& p) {
        select(p, find(p, {"HKEY_CURRENT_USER"}));
        EXPECT_EQ(p.field->text(), "HKEY_CURRENT_USER");
        click(p, "btOk");
    });
    EXPECT_EQ(keyEdit()->text(), "HKEY_CURRENT_USER");
    // The picker accepts a bare root name, but "Ajouter" refuses it with the box shown, and the
    // list stays empty.
    click("btAddKey");
    EXPECT_EQ(boxes.texts(), QStringList{"Cette clef de registre n'existe pas"});
    EXPECT_EQ(child<QListWidget>("lbKeyForSave")->count(), 0);
}

// Typed text goes back on Ok; a later selection writes over it.
TEST_F(SelectRegKeyTest, TypedTextThenOk)
{
    withPicker([&](const Picker& p) {
        select(p, find(p, {"HKEY_CURRENT_USER", "Software"}));
        EXPECT_EQ(p.field->text(), "HKEY_CURRENT_USER\\Software");
        // The typed text replaces the selected key's text. The next selection then overwrites it
        // with the new key's full path.
        p.field->selectAll();
        QTest::keyClicks(p.field, "HKEY_USERS\\Ecrit");
        select(p, find(p, {"HKEY_CURRENT_USER", "Software", "Kalpenor"}));
        EXPECT_EQ(p.field->text(), kBase);
        // Text typed last, with no selection after it, is what Ok hands back.
        p.field->clear();
        QTest::keyClicks(p.field, "HKEY_USERS\\Tape");
        click(p, "btOk");
    });
    EXPECT_EQ(keyEdit()->text(), "HKEY_USERS\\Tape");
}

// Annuler, the close box and Esc leave the field as it was; Enter does not close the picker.
TEST_F(SelectRegKeyTest, AnnulerAndCloseBoxLeaveTheField)
{
    // Two ways of closing without Ok. Before each, Esc in the tree and Return in the field must
    // both leave the picker open.
    const struct
    {
        const char* name;
        std::function<void(const Picker&)> leave;
    } ways[] = {
        {"Annuler", [](const Picker& p) { click(p, "btCancel"); }},
        {"closeBox", [](const Picker& p) { p.dialog->close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        keyEdit()->setText("avant");
        withPicker([&](const Picker& p) {
            select(p, find(p, {"HKEY_CURRENT_USER", "Software"}));
            QTest::keyClick(p.tree, Qt::Key_Escape);
            QTest::keyClick(p.field, Qt::Key_Return);
            EXPECT_TRUE(p.dialog->isVisible());
            way.leave(p);
        });
        EXPECT_EQ(keyEdit()->text(), "avant");
    }
}

// Sub-keys are read on the first expansion; the mark shows only where a key has sub-keys.
TEST_F(SelectRegKeyTest, AKeyOfTenThousandSubKeysExpands)
{
    // REGEDIT4 text with CRLF ends. Names are zero-padded to five digits, for example i = 42 gives
    // Clef00042, so that row 9999 is Clef09999.
    QByteArray file = "REGEDIT4\r\n\r\n";
    for (int i = 0; i < 10000; ++i)
        file += QStringLiteral("[%1\\Grande\\Clef%2]\r\n\r\n").arg(kBase).arg(i, 5, 10, QLatin1Char('0')).toLatin1();
    // Only Clef00042 gets a sub-key, so the expansion mark is expected at row 42 and not at row
    // 41.
    file += QStringLiteral("[%1\\Grande\\Clef00042\\Dessous]\r\n\r\n").arg(kBase).toLatin1();
    ASSERT_TRUE(writeFile(path("grande.reg"), file));
    ASSERT_EQ(TestFiles::reg("IMPORT \"" + path("grande.reg") + "\""), 0);

    withPicker([&](const Picker& p) {
        const QModelIndex large = find(p, {"HKEY_CURRENT_USER", "Software", "Kalpenor", "Grande"});
        // The mark shows before any expansion while rowCount is still 0: sub-keys are read only
        // when the key is expanded.
        EXPECT_TRUE(p.model()->hasChildren(large));
        EXPECT_EQ(p.model()->rowCount(large), 0);
        p.tree->expand(large);
        ASSERT_EQ(p.model()->rowCount(large), 10000);
        EXPECT_EQ(p.model()->index(9999, 0, large).data().toString(), "Clef09999");
        EXPECT_TRUE(p.model()->hasChildren(p.model()->index(42, 0, large)));
        EXPECT_FALSE(p.model()->hasChildren(p.model()->index(41, 0, large)));
        const QModelIndex last = p.model()->index(9999, 0, large);
        select(p, last);
        EXPECT_EQ(p.field->text(), kBase + "\\Grande\\Clef09999");
        click(p, "btOk");
    });
    EXPECT_EQ(keyEdit()->text(), kBase + "\\Grande\\Clef09999");
}

// Names beyond ASCII reach the field and the list unchanged, and the save holds what was picked, in order.
TEST_F(SelectRegKeyTest, NonAsciiNamesRoundTripIntoTheList)
{
    // A Latin name with an accent and a CJK name, each created with one value.
    const QStringList names = {QStringLiteral("Réglages"), QStringLiteral("日本")};
    for (const QString& name : names)
        ASSERT_EQ(TestFiles::reg("ADD \"" + kBase + "\\" + name + "\" /v v /d un /f"), 0);
    // Picked and added one at a time, so the list and the save must keep this order.
    for (const QString& name : names) {
        withPicker([&](const Picker& p) {
            select(p, find(p, {"HKEY_CURRENT_USER", "Software", "Kalpenor", name}));
            click(p, "btOk");
        });
        EXPECT_EQ(keyEdit()->text(), kBase + "\\" + name);
        click("btAddKey");
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    auto* keys = child<QListWidget>("lbKeyForSave");
    ASSERT_EQ(keys->count(), 2);
    EXPECT_EQ(keys->item(0)->text(), kBase + "\\Réglages");
    EXPECT_EQ(keys->item(1)->text(), kBase + "\\日本");

    child<QLineEdit>("eNameForSave")->setText("Clefs");
    child<QLineEdit>("eDirDestinationSave")->setText(path("saves"));
    click("btMakeSave");
    // The save runs asynchronously; the test waits up to 20 s for the window to be idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
    const QStringList inis = QDir(path("saves")).entryList({"*.ini"}, QDir::Files);
    ASSERT_EQ(inis.size(), 1);
    const QString descriptor = QString::fromUtf8(TestFiles::readAll(path("saves/") + inis[0]));
    // Each key appears as "=key" followed by CRLF. The second key's position after the first's
    // shows the order was kept.
    const qsizetype first = descriptor.indexOf("=" + kBase + "\\Réglages\r\n");
    const qsizetype second = descriptor.indexOf("=" + kBase + "\\日本\r\n");
    EXPECT_GE(first, 0) << descriptor.toStdString();
    EXPECT_GT(second, first) << descriptor.toStdString();
    EXPECT_TRUE(boxes.texts().filter("ERREUR").isEmpty());
}

// With a Wine prefix chosen in the options tab, the picker shows that prefix's keys and no longer the store's.
TEST_F(SelectRegKeyTest, ShowsTheKeysOfTheChosenPrefix)
{
    // A Wine prefix written by hand: three registry files, where only user.reg holds a key,
    // Software\MonJeu\Options, with one dword value.
    const QString prefix = path("prefixe");
    const QByteArray header = "WINE REGISTRY Version 2\n;; All keys relative to ";
    ASSERT_TRUE(writeFile(prefix + "/system.reg", header + "\\\\Machine\n\n#arch=win32\n"));
    ASSERT_TRUE(writeFile(prefix + "/userdef.reg", header + "\\\\User\\\\.Default\n\n#arch=win32\n"));
    ASSERT_TRUE(writeFile(prefix + "/user.reg", header + "\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win32\n\n"
                                                         "[Software\\\\MonJeu\\\\Options] 1700000000\n"
                                                         "#time=1da1a1a1a1a1a1a\n\"Volume\"=dword:00000005\n"));
    // Calls Platform::useRegistry({}) when the test ends, so the chosen prefix does not carry into
    // later tests.
    const auto ownStoreBack = qScopeGuard([] { Platform::useRegistry({}); });
    // The folder dialog is replaced by one that returns the prefix at once, without user input.
    window->setFolderDialog([&](QWidget*, const FolderRequest&) { return std::optional(prefix); });
    tabs()->setCurrentIndex(2);
    auto* registries = child<QComboBox>("cbRegistry");
    registries->setFocus();
    // End selects the last registry entry, which asks for a folder. The replaced dialog's answer
    // turns the entry into "Wine : " plus the prefix.
    QTest::keyClick(registries, Qt::Key_End); // "Autre préfixe Wine..."
    ASSERT_EQ(registries->currentText(), "Wine : " + prefix);
    tabs()->setCurrentIndex(0);

    withPicker([&](const Picker& p) {
        const QModelIndex software = find(p, {"HKEY_CURRENT_USER", "Software"});
        p.tree->expand(software);
        QStringList names;
        for (int row = 0; row < p.model()->rowCount(software); ++row)
            names << p.model()->index(row, 0, software).data().toString();
        // Software lists only MonJeu, from user.reg, and not the Kalpenor keys the fixture created
        // in the other store.
        EXPECT_EQ(names, QStringList{"MonJeu"});
        select(p, find(p, {"HKEY_CURRENT_USER", "Software", "MonJeu", "Options"}));
        click(p, "btOk");
    });
    EXPECT_EQ(keyEdit()->text(), "HKEY_CURRENT_USER\\Software\\MonJeu\\Options");
}
