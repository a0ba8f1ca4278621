#include "RecordingLog.h"
#include "ScriptedPrompter.h"
#include "SmallDisk.h"
#include "TempTrash.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace MainFunctions;
using Utils::MsgButton;

namespace {

using TestFiles::writeFile;

auto* const g_trash = ::testing::AddGlobalTestEnvironment(new TempTrashEnvironment);

void descriptor(const QString& path, const QString& name)
{
    IniFile ini(path);
    ini.writeString("General", "Name", name);
    ini.writeString("General", "Date", "21/02/2011 10:28:41");
    ASSERT_TRUE(ini.save());
}

class DeleteSavesTest : public ::testing::Test
{
protected:
    DeleteSavesTest()
    {
        // Save "P" and save "P-1700000000", whose base name begins with the first one's.
        descriptor(file("P-1700000000.ini"), "P");
        writeFile(file("P-17000000000.zip"));
        writeFile(file("P-17000000001.REG"));
        writeFile(file("P-17000000009.zip")); // a leftover of a failed item
        descriptor(file("P-1700000000-1700000500.ini"), "P-1700000000");
        writeFile(file("P-1700000000-17000005000.zip"));
        writeFile(file("Other.txt"));
        SetUseRecycleBin(false);
    }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }
    SaveList listed()
    {
        SaveList list;
        LoadSaveList(list, m_dir.path(), true);
        return list;
    }
    void selectName(SaveList& list, const QString& name)
    {
        for (int i = 0; i < list.count(); ++i) {
            if (list.rows()[i].name == name)
                list.select(i);
        }
    }

    QTemporaryDir m_dir;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
};

TEST_F(DeleteSavesTest, DeletesOneSaveAndNoFileOfAnother)
{
    SaveList list = listed();
    selectName(list, "P");
    const QStringList before = files();

    m_prompter.answerNext(MsgButton::No);
    EXPECT_FALSE(DeleteSelectedSaves(list, m_dir.path(), true));
    EXPECT_EQ(files(), before);
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text,
              "Êtes-vous sûr de vouloir effacer la sauvegarde \"P\" du 21/02/2011 à 10:28:41? ");
    EXPECT_EQ(m_prompter.shown()[0].defaultButton, MsgButton::No);

    m_prompter.answerNext(MsgButton::Yes);
    EXPECT_TRUE(DeleteSelectedSaves(list, m_dir.path(), true));
    EXPECT_EQ(files(), (QStringList{"Other.txt", "P-1700000000-1700000500.ini", "P-1700000000-17000005000.zip"}));
    EXPECT_EQ(m_log.statuses.last(), "P-1700000000");

    // Nothing left to match: false.
    EXPECT_FALSE(DeleteSelectedSaves(list, m_dir.path(), false));
}

TEST_F(DeleteSavesTest, IntoTheTrashWithATrashInfoPerFile)
{
    writeFile(file("P-1700000000dir/inside.txt")); // a folder of the save's name goes along into the trash
    SaveList list = listed();
    selectName(list, "P");
    SetUseRecycleBin(true);
    EXPECT_TRUE(DeleteSelectedSaves(list, m_dir.path(), false));
    SetUseRecycleBin(false);

    const QString trash = TempTrashEnvironment::trashPath();
    for (const char* name : {"P-1700000000.ini", "P-17000000000.zip", "P-17000000001.REG", "P-1700000000dir"}) {
        EXPECT_TRUE(QFileInfo::exists(trash + "/files/" + name)) << name;
        EXPECT_TRUE(QFileInfo::exists(trash + "/info/" + name + ".trashinfo")) << name;
    }
    EXPECT_TRUE(QFile::exists(file("P-1700000000-17000005000.zip")));
}

TEST_F(DeleteSavesTest, DeleteAllAsksOnceAndGoesThroughEveryRow)
{
    SaveList empty;
    EXPECT_FALSE(DeleteAllSaves(empty, m_dir.path()));
    EXPECT_TRUE(m_prompter.shown().isEmpty());

    SaveList list = listed();
    m_prompter.answerNext(MsgButton::Yes);
    EXPECT_TRUE(DeleteAllSaves(list, m_dir.path()));
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text, "Êtes-vous sûrs de vouloir effacer toutes les sauvegardes ?");
    EXPECT_EQ(files(), QStringList{"Other.txt"});
    const std::vector<RecordingLog::Progress> total{{0, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(m_log.totalProgress, total);
}

// On a file system that tells letter cases apart, "projet" and "Projet" are two saves.
TEST_F(DeleteSavesTest, LetterCaseTellsSavesApart)
{
    descriptor(file("projet-1800000000.ini"), "projet");
    writeFile(file("projet-18000000000.zip"));
    descriptor(file("Projet-1800000000.ini"), "Projet");
    writeFile(file("Projet-18000000000.zip"));
    SaveList list = listed();
    selectName(list, "projet");
    EXPECT_TRUE(DeleteSelectedSaves(list, m_dir.path(), false));
    EXPECT_TRUE(QFile::exists(file("Projet-1800000000.ini")));
    EXPECT_TRUE(QFile::exists(file("Projet-18000000000.zip")));
    EXPECT_FALSE(QFile::exists(file("projet-18000000000.zip")));
}

// A row whose descriptor has no base name would take every file of the folder.
TEST_F(DeleteSavesTest, EmptyBaseNameDeletesNothing)
{
    const QStringList before = files();
    SaveList list;
    list.fill({{"x", "21/02/2011", "10:28:41", ".ini", {}}});
    EXPECT_FALSE(DeleteSelectedSaves(list, m_dir.path(), false));
    EXPECT_EQ(files(), before);
}

// A file the trash refuses stays, and the deletion says it failed.
TEST_F(DeleteSavesTest, FilesTheTrashRefusesAreAFailure)
{
    SmallDisk disk(64 * 1024);
    REQUIRE_SMALL_DISK(disk);
    descriptor(disk.filePath("S-1700000000.ini"), "S");
    writeFile(disk.filePath("S-17000000000.zip"));
    SaveList list;
    LoadSaveList(list, disk.path(), true);
    ASSERT_EQ(list.count(), 1);

    SetUseRecycleBin(true);
    ClearRunFlags();
    EXPECT_TRUE(DeleteSelectedSaves(list, disk.path(), false));
    SetUseRecycleBin(false);
    if (!QFile::exists(disk.filePath("S-1700000000.ini")))
        GTEST_SKIP() << "this system's trash takes files from a tmpfs";
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(QFile::exists(disk.filePath("S-17000000000.zip")));
    ASSERT_FALSE(m_prompter.shown().isEmpty());
    EXPECT_TRUE(m_prompter.shown()[0].text.startsWith("Impossible de placer \"" + disk.filePath("S-1700000000")));
}

} // namespace
