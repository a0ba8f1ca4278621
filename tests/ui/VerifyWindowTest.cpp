/*
 * Tests verifying a save from the restore tab. The fixture makes an uncompressed save of two
 * files, and damage() changes one byte of a stored file's data inside the zip. A verify started by
 * the button or by the list's menu item must show the status panel once and return to idle. It
 * must then end with one box whose icon and text say the save is intact or damaged, while a
 * cancelled verify ends with no box.
 */
#include "MainWindowFixture.h"
#include "TestFiles.h"
#include "ui/SaveListView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSpinBox>

namespace {

class VerifyWindowTest : public MainWindowFixture
{
protected:
    VerifyWindowTest()
    {
        TestFiles::writeFile(path("docs/a.txt"), "alpha");
        // 50000 'f' bytes give damage() a long run of one byte to find inside the archive.
        TestFiles::writeFile(path("docs/sub/f20.txt"), QByteArray(50000, 'f'));
        // Level 0 keeps the stored bytes as they are, so the run of 'f' appears unchanged in the
        // zip.
        child<QSpinBox>("seCompressLevel")->setValue(0);
        makeSave("Ma sauvegarde", {path("docs")}, path("saves"));
        showRestoreTab(path("saves"));
        EXPECT_EQ(child<SaveListView>("JvListView")->list().count(), 1);
        boxes.clear();
    }

    // Changes one byte of the stored file's data.
    void damage()
    {
        const QString archive = path("saves/") + QDir(path("saves")).entryList({"*.zip"}).value(0);
        QByteArray bytes = TestFiles::readAll(archive);
        // The run found lies inside f20.txt's stored data. Changing one byte there keeps the zip
        // readable, but the data no longer matches its CRC, which the log then reports; position 0
        // would be the archive's start.
        const qsizetype at = bytes.indexOf(QByteArray(100, 'f'));
        ASSERT_GT(at, 0);
        bytes[at] = 'g';
        ASSERT_TRUE(TestFiles::writeFile(archive, bytes));
    }
};

// The button and the list's menu item each run a verify in the work state and end with its box.
TEST_F(VerifyWindowTest, ButtonAndMenuItemVerifyTheSelectedSave)
{
    const struct
    {
        const char* what;
        bool damaged;
        std::function<void()> trigger;
    } runs[] = {
        {"button, whole", false, [this] { click("btVerifySave"); }},
        {"menu item, damaged", true, [this] { child<QAction>("pmmiVerifySave")->trigger(); }},
    };
    // The damaged run comes second, so the first run sees an intact archive.
    for (const auto& run : runs) {
        if (run.damaged)
            damage();
        EventCounter statusPanel(child("pStatus"), QEvent::Show);
        boxes.clear();
        run.trigger();
        EXPECT_EQ(statusPanel.count, 1) << run.what;
        EXPECT_TRUE(idle()) << run.what;
        ASSERT_EQ(boxes.boxes().size(), 1) << run.what;
        const BoxDriver::Box& box = boxes.boxes()[0];
        if (run.damaged) {
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_TRUE(box.text.endsWith("la sauvegarde est endommagée, regarder la fenêtre de log."))
                << box.text.toStdString();
            EXPECT_FALSE(log.messages().filter(" : sub/f20.txt : données endommagées (CRC)").isEmpty())
                << log.messages().join('\n').toStdString();
        } else {
            EXPECT_EQ(box.icon, QMessageBox::Information);
            EXPECT_TRUE(box.text.endsWith("la sauvegarde est intacte.")) << box.text.toStdString();
        }
    }
}

// Annuler stops a verify at once, without the question a restore asks, and without a final box.
TEST_F(VerifyWindowTest, CancelStopsWithoutQuestion)
{
    bool clicked = false;
    // The callback clicks Annuler at most once. It waits until the button is visible and enabled
    // and the log shows the archive check has begun, so the cancel falls during the verify.
    ActionPump pump([&](int) {
        auto* cancel = child<QAbstractButton>("btCancel");
        if (!clicked && cancel->isVisible() && cancel->isEnabled() &&
            !log.messages().filter("Vérification archive").isEmpty()) {
            clicked = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    click("btVerifySave");
    EXPECT_TRUE(clicked);
    // Neither a question nor a final box: a cancelled verify shows none.
    EXPECT_TRUE(boxes.boxes().isEmpty()) << boxes.texts().join('\n').toStdString();
    EXPECT_TRUE(log.messages().contains("Opération annulée")) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(idle());
}

} // namespace
