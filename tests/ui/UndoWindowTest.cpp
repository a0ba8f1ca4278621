/*
 * Tests the main window's undo-restore menu item through MainWindowFixture. The fixture makes a
 * save of one file and shows it in the restore tab, and the test runs a restore that cleans the
 * folder first. The item then takes that restore back after a yes/no question. The fixture's boxes
 * driver answers message boxes in order and records their text, so each step clears it and queues
 * the answer for the next box.
 */
#include "MainWindowFixture.h"
#include "TestFiles.h"
#include "ui/SaveListView.h"

#include <QAction>
#include <QCheckBox>

namespace {

class UndoWindowTest : public MainWindowFixture
{
protected:
    UndoWindowTest()
    {
        TestFiles::writeFile(path("docs/a.txt"), "alpha");
        makeSave("Ma sauvegarde", {path("docs")}, path("saves"));
        showRestoreTab(path("saves"));
        EXPECT_EQ(child<SaveListView>("JvListView")->list().count(), 1);
        // Drops the boxes the save produced, so each test counts from zero.
        boxes.clear();
    }
};

// The menu item is there only when a restore can be taken back; it asks first, and takes back the last one.
TEST_F(UndoWindowTest, TheMenuItemTakesBackTheLastRestore)
{
    auto* undo = child<QAction>("pmmiUndoRestore");
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isEnabled());

    TestFiles::writeFile(path("docs/a.txt"), "mine");
    TestFiles::writeFile(path("docs/new.txt"), "new");
    // Cleaning before the restore removes new.txt; the undo must bring it back along with a.txt's
    // local content.
    child<QCheckBox>("cbCleanDirBeforeRestore")->setChecked(true);
    boxes.answerNext("Oui");
    click("btRestoreSave");
    ASSERT_TRUE(idle());
    EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "alpha");
    EXPECT_FALSE(QFile::exists(path("docs/new.txt")));
    EXPECT_TRUE(undo->isEnabled());

    // Non leaves everything as the restore left it.
    boxes.clear();
    boxes.answerNext("Non");
    undo->trigger();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Annuler la restauration de la sauvegarde \"Ma sauvegarde\" du "))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "alpha");
    EXPECT_TRUE(undo->isEnabled());

    boxes.clear();
    boxes.answerNext("Oui");
    // Counts Show events on the status panel; the undo must run in the work state, shown exactly
    // once.
    EventCounter statusPanel(child("pStatus"), QEvent::Show);
    undo->trigger();
    EXPECT_EQ(statusPanel.count, 1);
    ASSERT_TRUE(idle());
    ASSERT_EQ(boxes.boxes().size(), 2);
    EXPECT_TRUE(boxes.boxes()[1].text.endsWith("tout est revenu comme avant la restauration"))
        << boxes.boxes()[1].text.toStdString();
    EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "mine");
    EXPECT_EQ(TestFiles::readAll(path("docs/new.txt")), "new");
    // Once the restore is taken back, there is none left to undo.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(log.messages().filter("Dossier remis comme avant la restauration : " + path("docs")).isEmpty())
        << log.messages().join('\n').toStdString();
}

} // namespace
