#include "engine/Retention.h"
#include "RecordingLog.h"
#include "TempTrash.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace MainFunctions;

namespace {

using TestFiles::writeFile;

void save(const QString& folder, const QString& base, const QString& name, const QString& date)
{
    IniFile ini(folder + '/' + base + ".ini");
    ini.writeString("General", "Name", name);
    ini.writeString("General", "Date", date);
    ASSERT_TRUE(ini.save());
    writeFile(folder + '/' + base + "0.zip", "archive");
}

struct PruneCase
{
    int keep;
    QStringList left; // the descriptors of "P" still in the folder
};

class PruneSavesTest : public ::testing::TestWithParam<PruneCase>
{
protected:
    PruneSavesTest()
    {
        ClearRunFlags();
        SetUseRecycleBin(false);
        // Sorted as text, the first date would pass for the newest.
        save(m_dir.path(), "P-a", "P", "31/12/2019 10:00:00");
        save(m_dir.path(), "P-b", "P", "02/01/2020 23:00:00");
        save(m_dir.path(), "P-c", "P", "03/01/2020"); // midnight: the time is left out
        save(m_dir.path(), "P-d", "P", "04/01/2020 09:00:00");
        save(m_dir.path(), "Q-a", "Q", "01/01/2018 10:00:00");
        save(m_dir.path(), "Pa-a", "Pa", "01/01/2018 10:00:00");
        QDir().mkpath(m_dir.filePath("sub"));
        save(m_dir.filePath("sub"), "P-s", "P", "01/01/2018 10:00:00");
        save(m_other.path(), "P-o", "P", "01/01/2018 10:00:00");
    }
    QStringList descriptors(const QString& folder, const QString& pattern) const
    {
        return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_other;
    RecordingLog m_log;
};

TEST_P(PruneSavesTest, KeepsTheNewestOfTheNameAndTouchesNothingElse)
{
    const PruneCase& c = GetParam();
    const int before = descriptors(m_dir.path(), "P-*.ini").size();
    const int pruned = PruneSaves(m_dir.path(), "P", c.keep, m_dir.filePath("P-d.ini"));

    EXPECT_EQ(descriptors(m_dir.path(), "P-*.ini"), c.left);
    EXPECT_EQ(pruned, before - c.left.size());
    // Whole saves: no archive outlives its descriptor.
    for (const QString base : {"P-a", "P-b", "P-c", "P-d"})
        EXPECT_EQ(QFile::exists(m_dir.filePath(base + ".ini")), QFile::exists(m_dir.filePath(base + "0.zip")))
            << base.toStdString();
    EXPECT_EQ(descriptors(m_dir.path(), "Q-*"), (QStringList{"Q-a.ini", "Q-a0.zip"}));
    EXPECT_EQ(descriptors(m_dir.path(), "Pa-*"), (QStringList{"Pa-a.ini", "Pa-a0.zip"}));
    EXPECT_EQ(descriptors(m_dir.filePath("sub"), "*"), (QStringList{"P-s.ini", "P-s0.zip"}));
    EXPECT_EQ(descriptors(m_other.path(), "*"), (QStringList{"P-o.ini", "P-o0.zip"}));
    EXPECT_EQ(m_log.messages().filter(QRegularExpression(" effacée : seules? l")).size(), pruned);
    EXPECT_FALSE(WorkFailed());
}

INSTANTIATE_TEST_SUITE_P(Counts, PruneSavesTest,
                         ::testing::Values(PruneCase{0, {"P-a.ini", "P-b.ini", "P-c.ini", "P-d.ini"}},
                                           PruneCase{1, {"P-d.ini"}}, PruneCase{3, {"P-b.ini", "P-c.ini", "P-d.ini"}},
                                           PruneCase{4, {"P-a.ini", "P-b.ini", "P-c.ini", "P-d.ini"}}));

TEST_F(PruneSavesTest, TheSaveJustMadeStaysEvenWhenOthersLookNewer)
{
    save(m_dir.path(), "P-z", "P", "01/01/2030 10:00:00"); // a clock that was ahead
    EXPECT_EQ(PruneSaves(m_dir.path(), "P", 2, m_dir.filePath("P-a.ini")), 3);
    EXPECT_EQ(descriptors(m_dir.path(), "P-*.ini"), (QStringList{"P-a.ini", "P-z.ini"}));
}

TEST_F(PruneSavesTest, PrunedSavesGoToTheTrashAndAreLogged)
{
    SetUseRecycleBin(true);
    EXPECT_EQ(PruneSaves(m_dir.path(), "P", 3, m_dir.filePath("P-d.ini")), 1);
    EXPECT_TRUE(QFile::exists(TempTrashEnvironment::trashPath() + "/files/P-a.ini"));
    EXPECT_TRUE(QFile::exists(TempTrashEnvironment::trashPath() + "/files/P-a0.zip"));
    EXPECT_TRUE(m_log.messages().contains(
        "Sauvegarde \"P\" du 31/12/2019 10:00:00 effacée : seules les 3 dernières de ce nom sont conservées"));
    SetUseRecycleBin(false);
}

// For good: a pruned save takes its own files only, never a user's that begins with its base name.
TEST_F(PruneSavesTest, PruningLeavesWhatIsNotTheSaves)
{
    writeFile(m_dir.filePath("P-a_notes.txt"), "notes");
    writeFile(m_dir.filePath("P-a.ini.bak"), "copy");
    writeFile(m_dir.filePath("P-a-photos/photo.jpg"), "photo");
    EXPECT_EQ(PruneSaves(m_dir.path(), "P", 1, m_dir.filePath("P-d.ini")), 3);
    EXPECT_EQ(descriptors(m_dir.path(), "P-*.ini"), QStringList{"P-d.ini"});
    EXPECT_FALSE(QFile::exists(m_dir.filePath("P-a0.zip")));
    for (const char* name : {"P-a_notes.txt", "P-a.ini.bak", "P-a-photos/photo.jpg"})
        EXPECT_TRUE(QFile::exists(m_dir.filePath(name))) << name;
    EXPECT_TRUE(m_log.messages().contains("« " + m_dir.filePath("P-a_notes.txt") +
                                          " » laissé : ne fait pas partie de la sauvegarde"));
    EXPECT_FALSE(WorkFailed());
}

// A save that skipped a listed folder that did not exist (an external disk unplugged) lacks its data: the older
// saves that hold it all stay, and the log says why.
TEST_F(PruneSavesTest, ASaveThatMissedAFolderPrunesNothing)
{
    const QStringList all{"P-a.ini", "P-b.ini", "P-c.ini", "P-d.ini"};
    DestinationLock lock(m_dir.path());
    ASSERT_TRUE(lock.acquired());
    PruneAfterSave(lock, m_dir.path(), "P", 1, m_dir.filePath("P-d.ini"), {"/media/disque/Photos/", "/mnt/b/"});
    EXPECT_EQ(descriptors(m_dir.path(), "P-*.ini"), all);
    EXPECT_EQ(m_log.messages(), QStringList{"Aucune ancienne sauvegarde effacée : dossier(s) absent(s) de cette "
                                            "sauvegarde : « /media/disque/Photos/ », « /mnt/b/ »"});

    PruneAfterSave(lock, m_dir.path(), "P", 1, m_dir.filePath("P-d.ini"), {});
    EXPECT_EQ(descriptors(m_dir.path(), "P-*.ini"), QStringList{"P-d.ini"});
}

TEST(DestinationLockTest, OneHolderPerFolderAcrossOpenings)
{
    QTemporaryDir dir;
    {
        DestinationLock first(dir.path());
        ASSERT_TRUE(first.acquired());
        EXPECT_FALSE(DestinationLock(dir.path()).acquired());
        EXPECT_FALSE(DestinationLock(dir.path() + "/").acquired());
        // A folder still to be made is held through the parent it will be made in.
        EXPECT_FALSE(DestinationLock(dir.filePath("new/deeper")).acquired());

        RecordingLog log;
        ClearRunFlags();
        DestinationLock second(dir.path());
        EXPECT_FALSE(LockDestination(second, dir.path()));
        EXPECT_TRUE(WorkFailed());
        EXPECT_EQ(log.messages(), QStringList{"ERREUR : Une sauvegarde est déjà en cours dans « " + dir.path() + " »"});
        ClearRunFlags();
    }
    EXPECT_TRUE(DestinationLock(dir.path()).acquired());
    // Another folder is no concern of the lock.
    QTemporaryDir other;
    DestinationLock first(dir.path());
    EXPECT_TRUE(DestinationLock(other.path()).acquired());
}

// A save into a folder still to be made holds its parent, then the folder it made: a second save that came
// into the new folder meanwhile keeps the first from pruning there, and none comes in after.
TEST(DestinationLockTest, AFolderMadeByTheSaveIsHeldForThePruning)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("new");
    DestinationLock first(folder);
    ASSERT_TRUE(first.acquired());
    ASSERT_TRUE(QDir().mkdir(folder));
    {
        DestinationLock second(folder);
        ASSERT_TRUE(second.acquired());
        EXPECT_FALSE(first.holdFolder());

        RecordingLog log;
        ClearRunFlags();
        PruneAfterSave(first, folder, "P", 1, folder + "/P-x.ini", {});
        EXPECT_EQ(log.messages(), QStringList{"ERREUR : Une sauvegarde est déjà en cours dans « " + folder + " »"});
        ClearRunFlags();
    }
    EXPECT_TRUE(first.holdFolder());
    EXPECT_FALSE(DestinationLock(folder).acquired());
    EXPECT_FALSE(DestinationLock(dir.path()).acquired());
}

} // namespace
