#include "engine/EarlierSave.h"
#include "TestFiles.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace MainFunctions;

namespace {

using TestFiles::writeFile;

enum class Archive
{
    File,
    Missing,
    Link, // to a regular file beside it
    Fifo,
};

// One save in the destination: its descriptor with one folder, and that folder's archive.
struct Saved
{
    QString base;
    QString name;
    QString date;
    QString item;
    QString folder; // below the sources: "A", "B", "AB", or "viaLink" (a link to A)
    Archive archive = Archive::File;
};

struct EarlierCase
{
    const char* title;
    QList<Saved> saves;
    QString excluded; // the base name of the save being made
    QString expected; // the item whose archive is found; empty: none
};

void PrintTo(const EarlierCase& c, std::ostream* os)
{
    *os << c.title;
}

class EarlierArchiveTest : public ::testing::TestWithParam<EarlierCase>
{
protected:
    EarlierArchiveTest()
    {
        for (const char* folder : {"A", "B", "AB"})
            QDir().mkpath(source(folder));
        EXPECT_EQ(::symlink(QFile::encodeName(source("A")).constData(),
                            QFile::encodeName(m_sources.filePath("viaLink")).constData()),
                  0);
        writeFile(dest() + "real.zip", "archive");
    }

    QString dest() const { return m_dest.path() + '/'; }
    QString source(const QString& folder) const { return m_sources.path() + '/' + folder + '/'; }

    void write(const Saved& save)
    {
        IniFile ini(dest() + save.base + ".ini");
        ini.writeString("Dirs", save.item, source(save.folder));
        ini.writeString("General", "Name", save.name);
        ini.writeString("General", "Date", save.date);
        ASSERT_TRUE(ini.save());
        const QString archive = dest() + save.item + ".zip";
        QDir().mkpath(QFileInfo(archive).path());
        const QByteArray native = QFile::encodeName(archive);
        switch (save.archive) {
        case Archive::File:
            ASSERT_TRUE(writeFile(archive, "archive"));
            break;
        case Archive::Missing:
            break;
        case Archive::Link:
            ASSERT_EQ(::symlink(QFile::encodeName(dest() + "real.zip").constData(), native.constData()), 0);
            break;
        case Archive::Fifo:
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        }
    }

    QTemporaryDir m_dest;
    QTemporaryDir m_sources;
};

TEST_P(EarlierArchiveTest, FindsTheNewestSaveOfTheFolder)
{
    const EarlierCase& c = GetParam();
    for (const Saved& save : c.saves)
        write(save);
    const QString found = EarlierArchive(dest(), "P", source("A"), c.excluded);
    EXPECT_EQ(found, c.expected.isEmpty() ? QString() : dest() + c.expected + ".zip");
}

const EarlierCase kCases[] = {
    // Sorted as text, the first date would pass for the newest; a newer save of another name does not count.
    {"SameNameNewest",
     {{"P-1", "P", "31/12/2019 10:00:00", "P-10", "A"},
      {"P-2", "P", "02/01/2020 09:00:00", "P-20", "A"},
      {"Q-3", "Q", "03/01/2020 09:00:00", "Q-30", "A"}},
     {},
     "P-20"},
    {"TwoOfOneSecondByDescriptorName",
     {{"P-1298284025", "P", "21/02/2011 10:27:05", "P-12982840250", "A"},
      {"P-1298284026", "P", "21/02/2011 10:27:05", "P-12982840260", "A"}},
     {},
     "P-12982840260"},
    {"OlderSameNameWhenTheNewestLacksTheFolder",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A"},
      {"P-2", "P", "02/01/2020 09:00:00", "P-20", "B"},
      {"Q-3", "Q", "03/01/2020 09:00:00", "Q-30", "A"}},
     {},
     "P-10"},
    {"NewestOfAnotherNameAsFallback",
     {{"P-1", "P", "03/01/2020 09:00:00", "P-10", "B"},
      {"Q-1", "Q", "01/01/2020 09:00:00", "Q-10", "A"},
      {"R-1", "R", "02/01/2020 09:00:00", "R-10", "A"}},
     {},
     "R-10"},
    // "AB" begins with the folder's text but is another folder.
    {"DirsNamingOtherFolders",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "B"}, {"Q-1", "Q", "01/01/2020 09:00:00", "Q-10", "AB"}},
     {},
     {}},
    {"ArchiveThatIsALink",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A"},
      {"P-2", "P", "02/01/2020 09:00:00", "P-20", "A", Archive::Link}},
     {},
     "P-10"},
    {"ArchiveThatIsAFifo",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A"},
      {"P-2", "P", "02/01/2020 09:00:00", "P-20", "A", Archive::Fifo}},
     {},
     "P-10"},
    {"ArchiveMissing",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A"},
      {"P-2", "P", "02/01/2020 09:00:00", "P-20", "A", Archive::Missing}},
     {},
     "P-10"},
    {"ArchivesOfTheFolderAllUnusable",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A", Archive::Missing},
      {"Q-2", "Q", "02/01/2020 09:00:00", "Q-20", "A", Archive::Fifo}},
     {},
     {}},
    // An entry naming a file in a sub-folder is no item of the save's own folder.
    {"EntryThatIsNoItemName",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A"}, {"P-2", "P", "02/01/2020 09:00:00", "sub/P-20", "A"}},
     {},
     "P-10"},
    // The save being made, and an older descriptor naming one of its archives, are no source.
    {"TheSaveBeingMade",
     {{"Q-0", "Q", "01/01/2020 09:00:00", "Q-00", "A"},
      {"Q-1", "Q", "02/01/2020 09:00:00", "P-31", "A"},
      {"P-3", "P", "03/01/2020 09:00:00", "P-30", "A"}},
     "P-3",
     "Q-00"},
    {"AnotherSpellingOfTheFolder",
     {{"P-1", "P", "01/01/2020 09:00:00", "P-10", "A"}, {"P-2", "P", "02/01/2020 09:00:00", "P-20", "viaLink"}},
     {},
     "P-20"},
};

INSTANTIATE_TEST_SUITE_P(Saves, EarlierArchiveTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EarlierCase>& info) { return info.param.title; });

TEST_F(EarlierArchiveTest, NoneInAnEmptyOrMissingDestination)
{
    EXPECT_TRUE(EarlierArchive(dest(), "P", source("A"), {}).isEmpty());
    EXPECT_TRUE(EarlierArchive(dest() + "absent", "P", source("A"), {}).isEmpty());
}

} // namespace
