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

#include <sys/stat.h>
#include <unistd.h>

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
    writeFile(file("P-1700000000dir/inside.txt")); // a folder is no file of the save: it stays
    SaveList list = listed();
    selectName(list, "P");
    SetUseRecycleBin(true);
    EXPECT_TRUE(DeleteSelectedSaves(list, m_dir.path(), false));
    SetUseRecycleBin(false);

    const QString trash = TempTrashEnvironment::trashPath();
    for (const char* name : {"P-1700000000.ini", "P-17000000000.zip", "P-17000000001.REG"}) {
        EXPECT_TRUE(QFileInfo::exists(trash + "/files/" + name)) << name;
        EXPECT_TRUE(QFileInfo::exists(trash + "/info/" + name + ".trashinfo")) << name;
    }
    EXPECT_TRUE(QFile::exists(file("P-1700000000-17000005000.zip")));
    EXPECT_TRUE(QFile::exists(file("P-1700000000dir/inside.txt")));
    EXPECT_FALSE(QFileInfo::exists(trash + "/files/P-1700000000dir"));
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

// Only what the save wrote goes, for good here: its descriptor, the archives and exports of its naming (listed
// or left by a failed item) and the temporary files written beside them. A user's file or folder that begins
// with the base name stays and is named in the log, and so do the files of a save whose base name is longer.
TEST(DeleteSaveFilesTest, OnlyTheSavesOwnFilesGo)
{
    enum Kind
    {
        File,
        Folder,
        Link,
        Fifo
    };
    const struct
    {
        const char* name;
        Kind kind;
        bool goes;
    } rows[] = {
        {"X-12.ini", File, true},
        {"X-120.zip", File, true},
        {"X-121.REG", File, true},
        {"X-129.zip", File, true},  // a failed item's archive, not listed
        {"X-1210.Zip", File, true}, // the eleventh folder
        {"X-123.zip", File, true},  // the fourth folder: no digits follow the longer save's base name
        {"X-12.ini.Ab12Cd", File, true},
        {"X-120.zip.x9Y8z7", File, true},
        {"X-121.reg.000aaa", File, true},
        {"X-122.zip", Link, true}, // as a link: its target stays
        {"X-12_notes.txt", File, false},
        {"X-12\nERREUR : 0.zip", File, false}, // named on one line of the log
        {"X-12.ini.bak", File, false},
        {"X-12.INI.Ab12Cd7", File, false},
        {"X-12.ini.Ab_2Cd", File, false},
        {"X-12.zip", File, false},
        {"X-120.zip.tmp", File, false},
        {"X-120.zipx", File, false},
        {"X-120.txt", File, false},
        {"X-12-photos", Folder, false},
        {"X-124.zip", Folder, false},
        {"X-125.zip", Fifo, false},
        {"X-123.ini", File, false},  // another save's descriptor
        {"X-1230.zip", File, false}, // and its archive
        {"X-1231.zip.Ab12Cd", File, false},
        {"x-120.zip", File, false}, // another name on a file system that tells cases apart
    };
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt");
    writeFile(target, "kept");
    for (const auto& row : rows) {
        const QString path = dir.filePath(row.name);
        const QByteArray native = QFile::encodeName(path);
        switch (row.kind) {
        case File:
            writeFile(path, "x");
            break;
        case Folder:
            writeFile(path + "/inside.txt", "x");
            break;
        case Link:
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), native.constData()), 0);
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        }
    }
    descriptor(dir.filePath("X-12.ini"), "X");
    descriptor(dir.filePath("X-123.ini"), "X");
    SaveList list;
    LoadSaveList(list, dir.path(), true);
    for (int i = 0; i < list.count(); ++i) {
        if (list.rows()[i].iniFile == "X-12.ini")
            list.select(i);
    }
    ASSERT_EQ(list.selectedRow()->iniFile, "X-12.ini");

    RecordingLog log;
    ScriptedPrompter prompter;
    ClearRunFlags();
    SetUseRecycleBin(false);
    EXPECT_TRUE(DeleteSelectedSaves(list, dir.path(), false));
    EXPECT_FALSE(WorkFailed());

    QStringList left;
    for (const auto& row : rows) {
        EXPECT_EQ(QFileInfo(dir.filePath(row.name)).isSymLink() || QFileInfo::exists(dir.filePath(row.name)), !row.goes)
            << row.name;
        if (!row.goes && QByteArray(row.name).startsWith("X-12"))
            left << "« " + dir.filePath(QString(row.name).replace('\n', QChar::ReplacementCharacter)) +
                        " » laissé : ne fait pas partie de la sauvegarde";
    }
    EXPECT_EQ(TestFiles::readAll(target), "kept");
    QStringList logged = log.messages();
    logged.sort();
    left.sort();
    EXPECT_EQ(logged, left);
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
