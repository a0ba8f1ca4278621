/*
 * Checks how saves are listed. LoadSaveList reads the descriptor files of one folder into a
 * SaveList, writeDescriptor makes those descriptors, and names pulls the Name column back out.
 * ScriptedPrompter records what would have been shown to the user, so each test can check the
 * messages as well as the rows. The SaveList tests drive sorting and selection directly through
 * fill and header clicks.
 */
#include "engine/SaveList.h"
#include "ScriptedPrompter.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <QTemporaryDir>
#include <sys/stat.h>

using namespace MainFunctions;

namespace {

// A Dirs entry is always written; a null name or date leaves that key out entirely, which the
// listing test uses for descriptors that must be skipped.
void writeDescriptor(const QString& path, const QString& name, const QString& date)
{
    IniFile ini(path);
    ini.writeString("Dirs", "x0", "/x/");
    if (!name.isNull())
        ini.writeString("General", "Name", name);
    if (!date.isNull())
        ini.writeString("General", "Date", date);
    ASSERT_TRUE(ini.save());
}

QStringList names(const SaveList& list)
{
    QStringList out;
    for (const SaveListRow& row : list.rows())
        out << row.name;
    return out;
}

TEST(LoadSaveList, ListsTheDescriptorsOfTheFolderOnly)
{
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    writeDescriptor(dir.filePath("b-1.ini"), "beta", "21/02/2011 10:28:41");
    writeDescriptor(dir.filePath("Renamed.INI"), "Alpha", "01/02/2011");
    writeDescriptor(dir.filePath("noname.ini"), QString(), "21/02/2011 10:28:41");
    writeDescriptor(dir.filePath("nodate.ini"), "x", QString());
    writeDescriptor(dir.filePath("a.txt"), "not ini", "21/02/2011 10:28:41");
    QDir(dir.path()).mkpath("folder.ini");
    QDir(dir.path()).mkpath("sub");
    writeDescriptor(dir.filePath("sub/c-1.ini"), "gamma", "21/02/2011 10:28:41");

    SaveList list;
    LoadSaveList(list, dir.path(), false);
    // Only the two .ini files that carry both Name and Date are listed, matched whatever the
    // extension's case. a.txt, the folder named folder.ini and the file in sub are not listed.
    ASSERT_EQ(list.count(), 2);
    // Rows come sorted by name, with Alpha before beta. A date with no time leaves the time column
    // empty, and a full date is split into date and time.
    EXPECT_EQ(list.rows()[0], (SaveListRow{"Alpha", "01/02/2011", "", "Renamed.INI", {}}));
    EXPECT_EQ(list.rows()[1], (SaveListRow{"beta", "21/02/2011", "10:28:41", "b-1.ini", {}}));
    EXPECT_NE(list.selected(), -1);
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST(LoadSaveList, MissingFolderKeepsTheRowsAndEmptyFolderSaysSo)
{
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    writeDescriptor(dir.filePath("b-1.ini"), "beta", "21/02/2011 10:28:41");
    SaveList list;
    LoadSaveList(list, dir.path() + "/", true);
    ASSERT_EQ(list.count(), 1);

    // A folder that does not exist leaves the earlier rows in place. With true nothing is
    // reported; with false one error names the folder with a delimiter added.
    LoadSaveList(list, dir.filePath("absent"), true);
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(prompter.shown().isEmpty());
    LoadSaveList(list, dir.filePath("absent"), false);
    EXPECT_EQ(list.count(), 1);
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.shown()[0].text, "Le dossier \"" + dir.filePath("absent") + "/\" n'existe pas");
    EXPECT_EQ(prompter.shown()[0].caption, "Erreur");

    QDir(dir.path()).mkpath("empty");
    prompter.clear();
    // An existing folder with no descriptor clears both the list and the selection, and says so as
    // information rather than as an error.
    LoadSaveList(list, dir.filePath("empty"), false);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.selected(), -1);
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.shown()[0].text, "Ce dossier contient aucune sauvegarde");
    EXPECT_EQ(prompter.shown()[0].caption, "Information");
}

// Only regular files are read, and at most a descriptor's worth of them: a pipe or a device named like a
// descriptor used to hold the list forever.
TEST(LoadSaveList, ReadsNeitherPipesNorDevicesNorHugeFiles)
{
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    writeDescriptor(dir.filePath("b-1.ini"), "beta", "21/02/2011 10:28:41");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("x.ini")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.ini")));
    QFile huge(dir.filePath("huge.ini"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("\xEF\xBB\xBF[General]\r\nName=huge\r\nDate=21/02/2011 10:28:41\r\n");
    // The header written first plus this padding exceed kMaxDescriptorSize, so the file is too big
    // to be read.
    huge.write(QByteArray(kMaxDescriptorSize, ';'));
    huge.close();
    ASSERT_TRUE(QFile::link(dir.filePath("b-1.ini"), dir.filePath("lien.ini")));

    SaveList list;
    LoadSaveList(list, dir.path(), true);
    EXPECT_EQ(names(list), (QStringList{"beta", "beta"})); // a link to a descriptor is one
}

// A descriptor whose name is not UTF-8 is listed, and keeps its name as the folder holds it.
TEST(LoadSaveList, NamesThatAreNotUtf8)
{
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xE9-1.ini";
    writeDescriptor(dir.filePath("tmp.ini"), "café", "21/02/2011 10:28:41");
    // The byte-level rename gives the file a name that is not valid UTF-8, which is why the native
    // calls are used here.
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("tmp.ini")).constData(), name.constData()), 0);

    SaveList list;
    LoadSaveList(list, dir.path(), true);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.rows()[0].name, "café");
    // nativeFileName gives back the name's bytes as the folder stores them, not a re-encoding of
    // the displayed text.
    EXPECT_EQ(list.rows()[0].nativeFileName(), QByteArray("caf\xE9-1.ini"));
}

TEST(SaveList, FillSortsByNameAndTheFirstFoundRowStaysSelected)
{
    SaveList list;
    list.fill({{"Été", "", "", "e.ini", {}},
               {"beta", "", "", "b.ini", {}},
               {"Beta", "", "", "B.ini", {}},
               {"alpha", "", "", "a.ini", {}},
               {"Zoé", "", "", "z.ini", {}}});
    // Sorting ignores case and places accented letters beside their plain ones, so Été falls
    // between Beta and Zoé. The first row given, e.ini, is still the selected one after the sort.
    EXPECT_EQ(names(list), (QStringList{"alpha", "beta", "Beta", "Été", "Zoé"}));
    ASSERT_NE(list.selectedRow(), nullptr);
    EXPECT_EQ(list.selectedRow()->iniFile, "e.ini");
}

TEST(SaveList, HeaderClicksSortByWhatTheColumnHolds)
{
    SaveList list;
    list.fill({{"a", "28/02/2011", "9:00:00", "s-100.ini", {}},
               {"b", "01/03/2011", "10:00:00", "s-20.ini", {}},
               {"c", "", "", "s-3.ini", {}},
               {"d", "05/01/2012", "08:30:15", "s-1000.ini", {}}});
    // The selected row is remembered here to check that the selection follows that row through
    // every reordering below.
    const QString selectedFile = list.selectedRow()->iniFile;

    list.sortByColumnClick(SaveListColumn::Date);
    EXPECT_EQ(names(list), (QStringList{"c", "a", "b", "d"})); // by date, not by day of the month
    list.sortByColumnClick(SaveListColumn::Date);
    // A second click on the same column reverses the order, and a third click restores ascending.
    EXPECT_FALSE(list.sortAscending());
    EXPECT_EQ(names(list), (QStringList{"d", "b", "a", "c"}));
    list.sortByColumnClick(SaveListColumn::Date);
    EXPECT_TRUE(list.sortAscending());

    list.sortByColumnClick(SaveListColumn::Time);
    EXPECT_EQ(names(list), (QStringList{"c", "a", "d", "b"})); // texts that are no time ("9:00:00") sort first
    list.sortByColumnClick(SaveListColumn::IniFile);
    EXPECT_EQ(names(list), (QStringList{"c", "b", "a", "d"})); // numbers inside names compare as numbers
    EXPECT_EQ(list.selectedRow()->iniFile, selectedFile);
}

} // namespace
