// A save's browser from the restore tab: the tree against now, the differences alone, and one file and one
// value brought back with nothing else changed.
#include "../engine/RegistryState.h"
#include "MainWindowFixture.h"
#include "engine/RestorePlan.h"
#include "ui/SaveListView.h"
#include "ui/TfmSaveBrowser.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor\\Essai");

// The rows shown, depth-first, indented by two spaces a level: name and state.
QStringList shownTree(QTreeView* tree)
{
    QStringList out;
    const QAbstractItemModel* model = tree->model();
    const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            QString line = QString(depth * 2, u' ') + index.data().toString();
            if (const QString state = index.siblingAtColumn(1).data().toString(); !state.isEmpty())
                line += " | " + state;
            out << line;
            walk(index, depth + 1);
        }
    };
    walk({}, 0);
    return out;
}

// Opens every saved folder and key, then all below them.
void openAll(QTreeView* tree)
{
    for (int row = 0; row < tree->model()->rowCount(); ++row)
        tree->expand(tree->model()->index(row, 0));
    tree->expandAll();
}

QModelIndex find(QTreeView* tree, const QString& name)
{
    const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

class BrowseWindowTest : public MainWindowFixture
{
protected:
    BrowseWindowTest()
    {
        TestFiles::writeFile(path("docs/a.txt"), "alpha");
        TestFiles::writeFile(path("docs/b.txt"), "beta");
        TestFiles::writeFile(path("docs/sub/c.txt"), "gamma");
        EXPECT_EQ(TestFiles::reg("ADD \"" + kKey + "\" /v Langue /d fr /f"), 0);
        EXPECT_EQ(TestFiles::reg("ADD \"" + kKey + "\" /v Niveau /d 9 /f"), 0);
        makeSave("Semaine", {path("docs")}, path("saves"), {kKey});
        EXPECT_TRUE(idle());
        showRestoreTab(path("saves"));
        EXPECT_EQ(child<SaveListView>("JvListView")->list().count(), 1);
        boxes.clear();
    }

    // Opens the browser with the picture button and runs action in it once it is shown.
    void browse(const std::function<void(TfmSaveBrowser*)>& action)
    {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TfmSaveBrowser*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            seen = true;
            action(dialog);
        });
        poll.start(10);
        click("btBrowseSave");
        EXPECT_TRUE(seen);
    }
};

// A week after the save three things changed: the tree says which, the filter keeps them alone, and one file and
// one value come back while everything else stays as it is now.
TEST_F(BrowseWindowTest, ShowsWhatChangedAndBringsBackOneFileAndOneValue)
{
    TestFiles::writeFile(path("docs/a.txt"), "alpha, changed");
    QFile::remove(path("docs/b.txt"));
    TestFiles::writeFile(path("docs/new.txt"), "new");
    ASSERT_EQ(TestFiles::reg("ADD \"" + kKey + "\" /v Langue /d en /f"), 0);
    const auto dataText = [](const Platform::RegistryValue& v) { return MainFunctions::ReadableRegistryData(v); };
    const QMap<QString, QString> registryBefore = registryState("Software\\Kalpenor", dataText);

    browse([&](TfmSaveBrowser* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("tvContents");
        EXPECT_EQ(dialog->windowTitle().left(21), "Sauvegarde \"Semaine\" ");
        openAll(tree);
        EXPECT_EQ(shownTree(tree), (QStringList{path("docs/") + " | modifié", "  a.txt | modifié", "  b.txt | absent",
                                                "  sub | identique", "    c.txt | identique", "  new.txt | nouveau",
                                                kKey + " | modifié", "  Langue | modifié", "  Niveau | identique"}));
        dialog->findChild<QCheckBox*>("cbOnlyDifferences")->setChecked(true);
        openAll(tree);
        EXPECT_EQ(shownTree(tree), (QStringList{path("docs/") + " | modifié", "  a.txt | modifié", "  b.txt | absent",
                                                "  new.txt | nouveau", kKey + " | modifié", "  Langue | modifié"}));
        auto* restore = dialog->findChild<QPushButton*>("btRestoreSelection");
        EXPECT_FALSE(restore->isEnabled());
        for (const char* name : {"a.txt", "Langue"})
            tree->selectionModel()->select(find(tree, name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ASSERT_TRUE(restore->isEnabled());
        boxes.answerNext("Oui");
        boxes.answerNext("Oui");
        QTest::mouseClick(restore, Qt::LeftButton);
    });
    ASSERT_TRUE(idle());
    EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "alpha");
    EXPECT_FALSE(QFile::exists(path("docs/b.txt")));
    EXPECT_EQ(TestFiles::readAll(path("docs/new.txt")), "new");
    EXPECT_EQ(TestFiles::readAll(path("docs/sub/c.txt")), "gamma");
    QMap<QString, QString> registryAfter = registryBefore;
    registryAfter[kKey + "\\Langue"] = "\"fr\"";
    EXPECT_EQ(registryState("Software\\Kalpenor", dataText), registryAfter);
    // A question for each thing that exists, then the end of the run.
    ASSERT_EQ(boxes.boxes().size(), 3) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(boxes.boxes()[0].text,
              "Le fichier \"" + path("docs/a.txt") + "\" existe déjà.\nLe remplacer par celui de la sauvegarde ?");
    EXPECT_TRUE(boxes.boxes()[1].text.startsWith("La valeur \"" + kKey + "\\Langue\" existe déjà (\"en\")."));
    EXPECT_TRUE(boxes.boxes()[2].text.startsWith("Restauration terminé en"));
    EXPECT_TRUE(child<QAction>("pmmiUndoRestore")->isEnabled());
}

// With the filter on first, the saved folders and keys open on their differences.
TEST_F(BrowseWindowTest, TheFilterFirstThenTheFoldersOpen)
{
    TestFiles::writeFile(path("docs/sub/c.txt"), "gamma, changed");
    browse([&](TfmSaveBrowser* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("tvContents");
        dialog->findChild<QCheckBox*>("cbOnlyDifferences")->setChecked(true);
        EXPECT_EQ(shownTree(tree), (QStringList{path("docs/") + " | modifié"}));
        openAll(tree);
        EXPECT_EQ(shownTree(tree),
                  (QStringList{path("docs/") + " | modifié", "  sub | modifié", "    c.txt | modifié"}));
        QTest::mouseClick(dialog->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    });
}

// A comparison stopped before its end leaves no entry told identical that was not read.
TEST_F(BrowseWindowTest, AStoppedComparisonClaimsNothing)
{
    browse([&](TfmSaveBrowser* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("tvContents");
        openAll(tree);
        ASSERT_EQ(shownTree(tree).first(), path("docs/") + " | identique");
        // Annuler, as soon as the first file is read.
        MainFunctions::SetProgressCallbacks([](const QString&) {}, [](int, int) { MainFunctions::RequestCancel(); },
                                            [](int, int) {});
        dialog->findChild<QCheckBox*>("cbCompareContent")->setChecked(true);
        openAll(tree);
        const QStringList shown = shownTree(tree);
        EXPECT_EQ(shown.first(), path("docs/")) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown.contains("  a.txt")) << shown.join('\n').toStdString();
        // The filter keeps what could not be compared.
        dialog->findChild<QCheckBox*>("cbOnlyDifferences")->setChecked(true);
        openAll(tree);
        EXPECT_TRUE(shownTree(tree).contains("  a.txt"));
        EXPECT_TRUE(dialog->findChild<QPushButton*>("btClose")->isEnabled());
        EXPECT_FALSE(dialog->findChild<QPushButton*>("btCancelCompare")->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    });
}

// An archive spoilt since the save: its folder says so, in the tree and in the log, and the rest opens.
TEST_F(BrowseWindowTest, AnArchiveThatCannotBeReadIsSaid)
{
    const QStringList archives = QDir(path("saves")).entryList({"*.zip"});
    ASSERT_EQ(archives.size(), 1);
    TestFiles::writeFile(path("saves/") + archives.first(), "not an archive");
    browse([&](TfmSaveBrowser* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("tvContents");
        openAll(tree);
        const QStringList shown = shownTree(tree);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), path("docs/") + " | illisible");
        EXPECT_EQ(shown.mid(1), (QStringList{kKey + " | identique", "  Langue | identique", "  Niveau | identique"}));
        EXPECT_FALSE(tree->model()->index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
        QTest::mouseClick(dialog->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    });
    EXPECT_EQ(log.messages()
                  .filter("ERREUR : « " + path("docs/") + " » ne peut pas être lu dans la sauvegarde (" +
                          path("saves/") + archives.first() + ") : ")
                  .size(),
              1)
        << log.messages().join('\n').toStdString();
}

// A name holding a line break or a tab keeps to its one row.
TEST_F(BrowseWindowTest, ANameKeepsToItsRow)
{
    TestFiles::writeFile(path("docs/deux\nlignes\tici.txt"), "x");
    browse([&](TfmSaveBrowser* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("tvContents");
        openAll(tree);
        EXPECT_TRUE(shownTree(tree).contains("  deux\\x0alignes\\x09ici.txt | nouveau"))
            << shownTree(tree).join('\n').toStdString();
        QTest::mouseClick(dialog->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    });
}

// Closed, the browser changes nothing; the menu item opens it as the button does.
TEST_F(BrowseWindowTest, ClosingChangesNothing)
{
    TestFiles::writeFile(path("docs/a.txt"), "alpha, changed");
    browse(
        [](TfmSaveBrowser* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("btClose"), Qt::LeftButton); });
    EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "alpha, changed");
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(child<QAction>("pmmiBrowseSave")->text(), "Parcourir la sauvegarde sélectionnée");
}

} // namespace
