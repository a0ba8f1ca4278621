/*
 * Runs the command-line program's save, list and restore against settings files laid out as the
 * window writes them, in a temporary folder that holds one UTF-8 folder and one whose name is raw
 * bytes that are not UTF-8. The fixture builds both folders in its constructor and removes the raw
 * one in its destructor, which runs before QTemporaryDir's own cleanup. settings() writes the
 * Kalpenor.ini that each test hands to "save --settings", and files() reads back what landed in a
 * folder. The tests cover which options win over the file, which inputs give exit code 2, the keep
 * count, reuse of unchanged files, and the lock on a destination folder.
 */
#include "CliRun.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using TestFiles::writeFile;

// A name that is no UTF-8: the window keeps such a folder in its settings file as its bytes.
const QByteArray kRawName = "donn\xe9"
                            "es";

class CliSettings : public ::testing::Test
{
protected:
    // The "Données" folder is made through Qt. The raw one is made through POSIX calls on a byte
    // path, because kRawName is not valid UTF-8 and so cannot pass through a QString path.
    CliSettings()
    {
        writeFile(m_work.filePath("Données/a.txt"), "alpha");
        const QByteArray raw = QFile::encodeName(m_work.path()) + '/' + kRawName;
        ::mkdir(raw.constData(), 0700);
        const QByteArray file = raw + "/b.txt";
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
        // Exactly 4 bytes are expected, the length of "beta".
        EXPECT_EQ(::write(fd, "beta", 4), 4);
        ::close(fd);
    }
    // Qt's removal cannot name a folder that is no UTF-8.
    ~CliSettings() override
    {
        // Rebuilds the same byte path as the constructor, so both the file and the folder are
        // removed before m_work is destroyed.
        const QByteArray raw = QFile::encodeName(m_work.path()) + '/' + kRawName;
        ::unlink((raw + "/b.txt").constData());
        ::rmdir(raw.constData());
    }
    // A settings file as the window writes it: UTF-8 with its mark, CR LF, lists in sections of their own.
    QString settings(const QByteArray& main, const QByteArray& extra = {})
    {
        const QByteArray work = QFile::encodeName(m_work.path());
        // The lines passed in main are spliced in just before the list section, so they must end
        // with CR LF, as in "seKeepSaves_Value=1\r\n". The lines passed in extra come after the
        // list's blank line, where whole new sections can go. The destination is always
        // work/saves, and the list always names both test folders, so Count=2.
        QByteArray text = "\xEF\xBB\xBF[Main]\r\nFormVersion=0\r\neNameForSave_Text=Été à la mer\r\n"
                          "eDirDestinationSave_Text=" +
                          work + "/saves\r\nseCompressLevel_Value=3\r\n" + main +
                          "\r\n[Main\\lbDirForSave_Items]\r\nCount=2\r\nItem0=" + work + "/Données\r\nItem1=" + work +
                          '/' + kRawName + "\r\n\r\n" + extra;
        // Every call writes to the same path and truncates it, so a second call replaces the first
        // file rather than adding one.
        const QString path = m_work.filePath("Kalpenor.ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }
    QStringList files(const QString& folder, const QString& pattern = "*") const
    {
        // Returns bare names of plain files only, sorted by name. The result is empty when the
        // folder does not exist, which lets the tests check that nothing was written.
        return QDir(m_work.filePath(folder)).entryList({pattern}, QDir::Files, QDir::Name);
    }

    // Declared before m_work, so it is constructed first and destroyed last.
    TempRegistry m_registry;
    QTemporaryDir m_work;
};

TEST_F(CliSettings, MakesTheWindowsSaveWithAccentsAndRawNames)
{
    const ToolRun run = cli({"save", "--settings", settings({})});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(files("saves", "*.ini").size(), 1);
    // One archive per folder in the list section: 2 folders give 2 zips beside a single
    // descriptor.
    EXPECT_EQ(files("saves", "*.zip").size(), 2);
    const ToolRun listed = cli({"list", m_work.filePath("saves")});
    EXPECT_TRUE(listed.out.startsWith("Été à la mer\t")) << listed.out.toStdString();
    // Both archives restore to their folders, the one whose name is no UTF-8 too.
    const QByteArray rawFile = QFile::encodeName(m_work.path()) + '/' + kRawName + "/b.txt";
    // Both sources are deleted first, so their presence after the restore can only come from the
    // archives.
    ASSERT_EQ(::unlink(rawFile.constData()), 0);
    ASSERT_TRUE(QFile::remove(m_work.filePath("Données/a.txt")));
    const ToolRun restored = cli({"restore", m_work.filePath("saves"), files("saves", "*.ini").first()});
    EXPECT_EQ(restored.exitCode, 0) << restored.out.toStdString();
    EXPECT_EQ(::access(rawFile.constData(), F_OK), 0);
    EXPECT_TRUE(QFile::exists(m_work.filePath("Données/a.txt")));
}

TEST_F(CliSettings, OptionsBesideTheFileTakePrecedence)
{
    const QString file = settings({});
    // --dest, --name and --dir each replace the file's value. --dir also replaces the two-folder
    // list, hence exactly one zip.
    const ToolRun run = cli({"save", "--settings", file, "--dest", m_work.filePath("other"), "--name", "Autre", "--dir",
                             m_work.filePath("Données")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    // An empty "saves" proves that the destination written in the file was not used.
    EXPECT_TRUE(files("saves").isEmpty());
    EXPECT_EQ(files("other", "*.zip").size(), 1);
    EXPECT_TRUE(files("other", "*.ini").first().startsWith("Autre-"));
}

TEST_F(CliSettings, RefusesWhatCannotBeRead)
{
    // In order: a missing file, a folder given as the file, a negative keep count and a keep count
    // that is not a number. Each must end with exit code 2.
    const QList<QStringList> wrong = {
        {"save", "--settings", m_work.filePath("absent.ini")},
        {"save", "--settings", m_work.path()},
        {"save", "--settings", settings({}), "--keep", "-1"},
        {"save", "--settings", settings({}), "--keep", "many"},
    };
    for (const QStringList& args : wrong) {
        const ToolRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    }
    writeFile(m_work.filePath("empty.ini"), "[Main]\r\n");
    // Even with --dest supplied, a file holding only its section header is refused with 2.
    EXPECT_EQ(cli({"save", "--settings", m_work.filePath("empty.ini"), "--dest", m_work.filePath("x")}).exitCode, 2);
    EXPECT_TRUE(files("saves").isEmpty());
}

// A settings file is named by its bytes: a name that is no UTF-8 is read as any other.
TEST_F(CliSettings, ReadsAFileWhoseNameIsNoUtf8)
{
    const QByteArray content = TestFiles::readAll(settings({}));
    ASSERT_TRUE(QDir().mkpath(m_work.filePath("réglages")));
    const QByteArray file = QFile::encodeName(m_work.filePath("réglages")) + '/' + kRawName + ".ini";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);

    // The shell hands the name over as its bytes.
    QProcess p;
    p.setProgram("/bin/sh");
    // The program path is passed as $0, and exec replaces the shell, so the exit code read below
    // is the program's own. The settings hold absolute paths, so the save still lands in
    // m_work/saves.
    p.setArguments(
        {"-c", "exec \"$0\" save --settings ./*.ini", QCoreApplication::applicationDirPath() + "/kalpenor-cli"});
    p.setWorkingDirectory(m_work.filePath("réglages"));
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    // Waits at most 120000 ms, that is two minutes.
    ASSERT_TRUE(p.waitForFinished(120000));
    ::unlink(file.constData());

    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(files("saves", "*.ini").size(), 1);
}

TEST_F(CliSettings, WithoutAFileReadsTheWindowsFileBesideTheProgram)
{
    // A copy of the program in a folder of its own, as a portable copy beside the window's program.
    const QString program = m_work.filePath("bin/kalpenor-cli");
    QDir().mkpath(m_work.filePath("bin"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/kalpenor-cli", program));
    ASSERT_TRUE(QFile::rename(settings({}), m_work.filePath("bin/Kalpenor.ini")));
    // A decoy named after the program: if the program read this file instead of Kalpenor.ini, the
    // save's name would start with "Faux".
    writeFile(m_work.filePath("bin/kalpenor-cli.ini"), "[Main]\r\neNameForSave_Text=Faux\r\n");
    QProcess p;
    p.setProgram(program);
    // --settings is given with no file name.
    p.setArguments({"save", "--settings"});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    ASSERT_EQ(files("saves", "*.ini").size(), 1);
    // Spaces in the name become underscores in the file name: "Été à la mer" gives
    // "Été_à_la_mer-…".
    EXPECT_TRUE(files("saves", "*.ini").first().startsWith("Été_à_la_mer-"));
}

TEST_F(CliSettings, KeepsTheNewestSavesOnlyAfterASaveWithoutError)
{
    const QString file = settings("seKeepSaves_Value=1\r\n");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(cli({"save", "--settings", file, "--keep", "0"}).exitCode, 0);
    ASSERT_EQ(files("saves", "*.ini").size(), 2);

    // A key that cannot be saved: the save has an error, and the older saves all stay.
    ToolRun run =
        cli({"save", "--settings", file, "--key", "HKCU\\Software\\Absent", "--dir", m_work.filePath("Données")});
    // The unreadable key makes the run end with 1. No pruning happens, so the third descriptor
    // joins the two older ones, and no "seule…" notice is printed.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(files("saves", "*.ini").size(), 3);
    EXPECT_FALSE(run.out.contains("seule"));

    // The file's count, with the trash choice of the command line.
    run = cli({"save", "--settings", file, "--no-trash"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    // With the file's count of 1, there are 3 older saves plus the new one, so 3 are removed, one
    // notice each. The 2 remaining zips belong to the new save's two folders.
    EXPECT_EQ(files("saves", "*.ini").size(), 1);
    EXPECT_EQ(files("saves", "*.zip").size(), 2);
    EXPECT_EQ(run.out.count("seule la dernière de ce nom est conservée"), 3);
}

// A second save takes each folder's unchanged files from the first, unless the command line or the options
// say to compress everything again.
struct ReuseCase
{
    // Printed by PrintTo and used as the test-name suffix, so it must be a valid test-name part.
    const char* title;
    // Extra [Main] lines passed to settings().
    QByteArray settingsLine;
    // Extra arguments for the second save only.
    QStringList options;
    // When true, the second save must print the reuse message once per folder, that is 2 times.
    bool reused;
};

// gtest calls this to show a parameter, so failures show only the case's title.
void PrintTo(const ReuseCase& c, std::ostream* os)
{
    *os << c.title;
}

class CliReuse : public CliSettings, public ::testing::WithParamInterface<ReuseCase>
{};

TEST_P(CliReuse, TheSecondSaveTakesFromTheFirstUnlessTold)
{
    const ReuseCase& c = GetParam();
    const QString file = settings(c.settingsLine);
    // The first save creates the previous archives that the second save may reuse.
    ASSERT_EQ(cli({"save", "--settings", file}).exitCode, 0);
    const ToolRun run = cli(QStringList{"save", "--settings", file} + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out.count("Les fichiers inchangés seront repris de l'archive précédente : "), c.reused ? 2 : 0)
        << run.out.toStdString();
    // Two saves of two folders each give 4 archives, whether or not reuse happened.
    EXPECT_EQ(files("saves", "*.zip").size(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, CliReuse,
    ::testing::Values(ReuseCase{"ByDefault", {}, {}, true}, ReuseCase{"NoReuseOption", {}, {"--no-reuse"}, false},
                      ReuseCase{"RecompressAllInTheOptions", "cbRecompressAll_Checked=TRUE\r\n", {}, false},
                      ReuseCase{"RecompressAllOff", "cbRecompressAll_Checked=FALSE\r\n", {}, true}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) { return info.param.title; });

TEST_F(CliSettings, RefusesASecondSaveIntoAFolderInUse)
{
    const QString dest = m_work.filePath("saves");
    QDir().mkpath(dest);
    // The destination folder is opened as a directory so flock can hold an exclusive lock on it
    // for the save to meet.
    const int fd = ::open(QFile::encodeName(dest).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ToolRun run = cli({"save", "--settings", settings({})});
    // The save meets the lock, exits with 1 and writes nothing in the folder.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("ERREUR : Une sauvegarde est déjà en cours dans « " + dest + " »"))
        << run.out.toStdString();
    EXPECT_TRUE(files("saves").isEmpty());
    ::close(fd);

    // The lock is released after close, so the same save now succeeds.
    run = cli({"save", "--settings", settings({})});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(files("saves", "*.ini").size(), 1);
}

} // namespace
