/*
 * Runs the built kalpenor-cli save command as a separate process and checks what it leaves in a
 * temporary folder. It covers which files a second save takes over from the previous archive and
 * the exit codes: 0 for a whole save, 1 for a save with errors, 2 for a refused command line and 3
 * for a save that wrote nothing. It also checks the cleanup after a killed save, and how folder
 * names that are not UTF-8 and registry keys end up in the save's descriptor. Each test gets a
 * fresh fixture, so no folder or registry content carries over between tests.
 */
#include "CliRun.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace {

using TestFiles::writeFile;

// Gives each test its own registry folder and work folder; saves go to the work folder's saves
// subfolder, which saveFiles reads.
class CliSave : public ::testing::Test
{
protected:
    // Lists only the non-hidden files of the saves folder, sorted by name, and gives an empty list
    // while the folder does not exist. A finished save adds two files here, an archive and a
    // descriptor, as the counts below expect.
    QStringList saveFiles() const { return QDir(m_work.filePath("saves")).entryList(QDir::Files, QDir::Name); }

    // Folder standing in for the registry; DamagedHiveIsToldApartFromAMissingKey overwrites its
    // user.reg.
    TempRegistry m_registry;
    QTemporaryDir m_work;
};

TEST_F(CliSave, ASecondSaveTakesUnchangedFilesButNeverAFilesOldContent)
{
    const QString src = m_work.filePath("src");
    writeFile(src + "/a.txt", QByteArray("le contenu du premier soir\n").repeated(200));
    writeFile(src + "/b.txt", QByteArray("rien ne change ici\n").repeated(300));
    writeFile(src + "/sous-dossier/c.txt", "c");
    // Files written a moment ago prove nothing by their times: a write in the same tick would keep them.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    // Both runs use the same command line, so the second save finds the first archive in the same
    // destination under the same name.
    const QStringList save = {"save", "--dest", m_work.filePath("saves"), "--name", "Soir", "--dir", src};
    ToolRun run = cli(save);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    // With no earlier save in the destination, nothing can be taken over.
    EXPECT_FALSE(run.out.contains("repris")) << run.out.toStdString();

    // The same size, the time put back: only the change time tells.
    const QByteArray a = QFile::encodeName(src + "/a.txt");
    struct stat before
    {};
    // Keeps the first file's size and times so they can be put back after the rewrite.
    ASSERT_EQ(::stat(a.constData(), &before), 0);
    // left cuts the new text to at most the old file's size, and the old times are then set back.
    // Only the change time, which utimensat cannot set, still shows the rewrite.
    writeFile(src + "/a.txt", QByteArray("le contenu du second soir\n").repeated(200).left(before.st_size));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.constData(), times, 0), 0);

    run = cli(save);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Les fichiers inchangés seront repris de l'archive précédente : "))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("2 fichiers repris de la sauvegarde précédente")) << run.out.toStdString();
    const QStringList archives = saveFiles().filter(".zip");
    ASSERT_EQ(archives.size(), 2);
    // Named by the time of day: the second is last.
    const QString second = m_work.filePath("saves/" + archives.last());
    // Reads each entry of the second archive with unzip -p and compares it with the file now on
    // disk. a.txt must therefore hold the second evening's text and not the copy from the first
    // archive.
    for (const QString name : {"a.txt", "b.txt", "sous-dossier/c.txt"}) {
        QProcess unzip;
        unzip.start("unzip", {"-p", second, name});
        ASSERT_TRUE(unzip.waitForFinished());
        QFile file(src + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(unzip.readAllStandardOutput(), file.readAll()) << name.toStdString();
    }
}

TEST_F(CliSave, UsageErrors)
{
    // Each line is wrong in one way: no command, an unknown command, no --dest, no --dir, a level
    // out of range, an unknown --on-limit value and a stray argument. /tmp exists, so only the
    // arguments are at fault.
    const QList<QStringList> wrong = {
        {},
        {"frobnicate"},
        {"save", "--dir", "/tmp"},
        {"save", "--dest", m_work.path()},
        {"save", "--dest", m_work.path(), "--dir", "/tmp", "--level", "10"},
        {"save", "--dest", m_work.path(), "--dir", "/tmp", "--on-limit", "maybe"},
        {"save", "--dest", m_work.path(), "--dir", "/tmp", "extra"},
    };
    for (const QStringList& args : wrong) {
        const ToolRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Utilisation")) << args.join(' ').toStdString();
    }
    // A refused command line creates nothing, not even the destination.
    EXPECT_TRUE(QDir(m_work.path()).isEmpty());
}

TEST_F(CliSave, ExitCodesTellWhatWasWritten)
{
    writeFile(m_work.filePath("src/a.txt"), "alpha");
    const QString dest = m_work.filePath("saves");

    // The space in --name becomes an underscore in the file names, as the startsWith check below
    // shows.
    ToolRun run =
        cli({"save", "--dest", dest, "--name", "Mes projets", "--level", "6", "--dir", m_work.filePath("src")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(" : Démarrage de la sauvegarde\n"));
    // The log begins with a line holding a single dash.
    EXPECT_TRUE(run.out.startsWith("-\n"));
    EXPECT_EQ(saveFiles().size(), 2);
    EXPECT_TRUE(saveFiles().first().startsWith("Mes_projets-"));

    // A key that cannot be saved makes the run end with 1, yet it still writes its two files. They
    // carry the default name, since --name is absent, and the message spells the short root HKCU
    // out in full.
    run = cli({"save", "--dest", dest, "--dir", m_work.filePath("src"), "--key", "HKCU\\Software\\X"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        run.out.contains("ERREUR : Impossible de sauvegarder la clef de registre \"HKEY_CURRENT_USER\\Software\\X\""));
    EXPECT_TRUE(saveFiles().filter("Sauvegarde-Ostrel-").size() == 2); // the default name

    // A folder that does not exist ends the save with 3 and adds no file: the count stays at four.
    run = cli({"save", "--dest", dest, "--dir", m_work.filePath("absent")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(saveFiles().size(), 4);

    // A plain file named file makes file/sub impossible to create, which is another way to end
    // with 3.
    writeFile(m_work.filePath("file"), "");
    run = cli({"save", "--dest", m_work.filePath("file/sub"), "--dir", m_work.filePath("src")});
    EXPECT_EQ(run.exitCode, 3);
    // The box's caption is not said again before a text that says it.
    EXPECT_TRUE(run.err.startsWith("ERREUR : Impossible de créer le dossier de destination")) << run.err.toStdString();
}

TEST_F(CliSave, NamesThatCannotMakeAFileAreRefused)
{
    writeFile(m_work.filePath("src/a.txt"), "alpha");
    const QString dest = m_work.filePath("saves");
    // An equals sign, an empty name and a name that climbs out of the destination are each refused
    // with exit code 2.
    for (const QString& name : {QString("a=b"), QString(""), QString("../outside")}) {
        const ToolRun run = cli({"save", "--dest", dest, "--name", name, "--dir", m_work.filePath("src")});
        EXPECT_EQ(run.exitCode, 2) << name.toStdString();
        EXPECT_TRUE(run.err.contains("ERREUR : Le nom de sauvegarde \"" + name + "\" ne peut pas servir"))
            << run.err.toStdString();
    }
    // The name is refused before the destination is made, so the work folder still holds only src.
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"src"});
}

// A save killed in the middle leaves no save behind, and the next save into the folder takes away what it
// left there.
TEST_F(CliSave, KilledSaveLeavesNothingThatLasts)
{
    // 48 << 20 bytes is 48 MiB, filled as 12,582,912 random 32-bit words from a fixed seed. Random
    // data barely compresses, which keeps the save writing long enough to be killed.
    QByteArray noise(48 << 20, '\0');
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    writeFile(m_work.filePath("src/noise.bin"), noise);
    const QString dest = m_work.filePath("saves");

    QProcess save;
    save.setProgram(QCoreApplication::applicationDirPath() + "/kalpenor-cli");
    save.setArguments({"save", "--dest", dest, "--name", "Tué", "--dir", m_work.filePath("src")});
    save.start();
    // A file named like an archive followed by a dot and six more characters is taken as the sign
    // of a save still writing.
    const auto writing = [&] { return !QDir(dest).entryList({"*.zip.??????"}).isEmpty(); };
    ASSERT_TRUE(TestFiles::waitFor(writing, 30000));
    ::kill(static_cast<pid_t>(save.processId()), SIGKILL);
    // SIGKILL leaves the tool no chance to clean up; waiting reaps the process before the folder
    // is looked at.
    save.waitForFinished();

    // list shows no save for the folder, yet the killed save's leftovers are still there.
    EXPECT_TRUE(cli({"list", dest}).out.isEmpty());
    ASSERT_FALSE(saveFiles().isEmpty());
    writeFile(m_work.filePath("small/a.txt"), "a");
    const ToolRun next = cli({"save", "--dest", dest, "--name", "Suivante", "--dir", m_work.filePath("small")});
    EXPECT_EQ(next.exitCode, 0) << next.out.toStdString();
    // The next save removes what the killed one left: nothing named Tué remains, and with hidden
    // files counted only the new save's two files are present.
    EXPECT_EQ(saveFiles().filter("Tué").size(), 0) << saveFiles().join(' ').toStdString();
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_TRUE(next.out.contains("Fichier laissé par une sauvegarde interrompue effacé : Tué-"));
}

// Folder arguments keep their bytes: a folder whose name is not UTF-8 is saved under its real name into a
// destination whose name is not UTF-8 either, listed and restored from there to the same bytes, and named
// readably on the terminal.
TEST_F(CliSave, FolderNamesNotUtf8KeepTheirBytes)
{
    const QByteArray work = QFile::encodeName(m_work.path());
    // Both names end in a byte that is not valid UTF-8, so they are made through POSIX calls on
    // the raw bytes rather than through QString paths.
    const QByteArray folder = work + "/caf\xE9";
    const QByteArray dest = work + "/sauv\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    {
        QFile file;
        // QFile takes over the descriptor and closes it at the end of the block, before the tool
        // runs.
        const int fd = ::open((folder + "/a.txt").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        ASSERT_EQ(file.write("alpha"), 5);
    }
    // The arguments' bytes are made by the shell: QProcess would pass them as UTF-8 text.
    const auto run = [&](const QString& script) {
        QProcess p;
        // The shell gets the program as $0 and the work folder as $1, and rebuilds both names with
        // printf before running the script. Standard output and error are joined, output first.
        p.start("/bin/sh", {"-c", "folder=\"$1/$(printf 'caf\\351')\"; dest=\"$1/$(printf 'sauv\\351')\"; " + script,
                            QCoreApplication::applicationDirPath() + "/kalpenor-cli", m_work.path()});
        p.waitForFinished(60000);
        return std::make_pair(p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError());
    };
    // QTemporaryDir cannot remove what it cannot name.
    const auto cleanUp = qScopeGuard([&] { run("rm -rf \"$folder\" \"$dest\""); });

    // exec makes the shell's exit code the tool's own.
    auto [code, out] = run("exec \"$0\" save --dest \"$dest\" --dir \"$folder\"");
    EXPECT_EQ(code, 0) << out.constData();
    // The terminal shows the replacement character in place of the bad byte, never the raw byte.
    EXPECT_TRUE(out.contains("caf\xEF\xBF\xBD")) << out.constData();
    EXPECT_FALSE(out.contains("caf\xE9")) << out.constData();

    std::tie(code, out) = run("exec \"$0\" list \"$dest\"");
    EXPECT_EQ(code, 0) << out.constData();
    // The last tab-separated field of list's output is the descriptor's file name.
    const QByteArray ini = out.trimmed().split('\t').last();
    ASSERT_TRUE(ini.endsWith(".ini")) << out.constData();
    QFile descriptor;
    const int fd = ::open((dest + '/' + ini).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(descriptor.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // The descriptor records the folder with its raw bytes, a trailing slash and a CRLF line end.
    EXPECT_TRUE(descriptor.readAll().contains("=" + folder + "/\r\n"));

    // The folder is removed first, so restore must create it again.
    run("rm -rf \"$folder\"");
    std::tie(code, out) = run("exec \"$0\" restore \"$dest\" " + QString::fromUtf8(ini));
    EXPECT_EQ(code, 0) << out.constData();
    struct stat st;
    EXPECT_EQ(::stat((folder + "/a.txt").constData(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
}

// Folders given relative to the working folder are saved under their full path, bytes that are not UTF-8
// included, so that the save restores from anywhere.
TEST_F(CliSave, RelativeFoldersBecomeAbsolute)
{
    const QByteArray work = QFile::encodeName(m_work.path());
    const QByteArray folder = work + "/caf\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((work + "/plain").constData(), 0755), 0);
    writeFile(m_work.filePath("plain/b.txt"), "beta");
    {
        QFile file;
        const int fd = ::open((folder + "/a.txt").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        ASSERT_EQ(file.write("alpha"), 5);
    }
    // Runs the script in the work folder, so ./saves, ./plain/ and the bare name that is not UTF-8
    // are all taken relative to it.
    const auto run = [&](const QString& script) {
        QProcess p;
        p.setWorkingDirectory(m_work.path());
        p.start("/bin/sh", {"-c", script, QCoreApplication::applicationDirPath() + "/kalpenor-cli"});
        p.waitForFinished(60000);
        return std::make_pair(p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError());
    };
    const auto cleanUp = qScopeGuard([&] { run("rm -rf \"$(printf 'caf\\351')\""); });

    auto [code, out] = run("exec \"$0\" save --dest ./saves --dir \"$(printf 'caf\\351')\" --dir ./plain/");
    ASSERT_EQ(code, 0) << out.constData();
    const QStringList descriptors = QDir(m_work.filePath("saves")).entryList({"*.ini"});
    ASSERT_EQ(descriptors.size(), 1);
    const QByteArray ini = TestFiles::readAll(m_work.filePath("saves/" + descriptors.first()));
    // Both folders are stored as absolute paths with one trailing slash; ./plain/ becomes the work
    // folder followed by /plain/.
    EXPECT_TRUE(ini.contains("=" + folder + "/\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("=" + work + "/plain/\r\n")) << ini.constData();

    // From another working folder, by the save folder's relative name from there.
    run("rm -rf \"$(printf 'caf\\351')\" plain");
    // Restore runs inside the saves folder and names it as ".", so only the stored absolute paths
    // tell where the files go.
    QProcess restore;
    restore.setWorkingDirectory(m_work.filePath("saves"));
    restore.start(QCoreApplication::applicationDirPath() + "/kalpenor-cli", {"restore", ".", descriptors.first()});
    restore.waitForFinished(60000);
    EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardOutput().constData();
    struct stat st;
    EXPECT_EQ(::stat((folder + "/a.txt").constData(), &st), 0);
    EXPECT_EQ(TestFiles::readAll(m_work.filePath("plain/b.txt")), "beta");
}

// A key is taken with the root names kalpenor-reg takes, and written in full in the save.
TEST_F(CliSave, ShortRootsAreTakenAsKalpenorRegTakesThem)
{
    // Sets a value so the key exists in the test registry.
    ASSERT_EQ(TestFiles::reg("ADD \"HKEY_CURRENT_USER\\Software\\Keep\" /v v /d garde /f"), 0);
    const QString dest = m_work.filePath("saves");
    // The lower-case short root is accepted.
    const ToolRun run = cli({"save", "--dest", dest, "--key", "hkcu\\Software\\Keep"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList descriptors = QDir(dest).entryList({"*.ini"});
    ASSERT_EQ(descriptors.size(), 1);
    EXPECT_TRUE(
        TestFiles::readAll(dest + "/" + descriptors.first()).contains("=HKEY_CURRENT_USER\\Software\\Keep\r\n"));
}

// A key whose hive is damaged is not "not found": the log names the damaged file.
TEST_F(CliSave, DamagedHiveIsToldApartFromAMissingKey)
{
    ASSERT_EQ(TestFiles::reg("ADD \"HKEY_CURRENT_USER\\Software\\Keep\" /v v /d garde /f"), 0);
    // Replaces the user hive with text that is not a registry file.
    ASSERT_TRUE(writeFile(m_registry.path() + "/user.reg", "pas un registre\n"));
    const ToolRun run = cli({"save", "--dest", m_work.filePath("saves"), "--key", "HKEY_CURRENT_USER\\Software\\Keep"});
    // The run ends with 3, the same as a save that wrote nothing.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.contains("user.reg")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("endommagé")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("clef introuvable")) << run.out.toStdString();
}

} // namespace
