/*
 * Runs restores limited by --only through kalpenor-cli and checks that only the selected files,
 * folders, keys or values come back. The fixture points XDG_DATA_HOME and XDG_STATE_HOME into a
 * temporary home, so each test has its own trash and undo history. makeSave builds a save of a
 * data folder and a key and then changes every item, so each restored item shows by its content.
 * restore() hands the save through cliRaw, which starts the program from the data folder with its
 * arguments as raw bytes and its input on /dev/null or on a terminal. The tests check exit codes
 * 0, 2 and 3, the messages, and the files and registry values that result.
 */
#include "CliRun.h"
#include "EnvironmentOverride.h"
#include "FolderState.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

// posix_spawn is given this process's environment, so the child sees what the fixture set with
// qputenv and EnvironmentOverride.
extern char** environ;

namespace {

using TestFiles::readAll;
using TestFiles::writeFile;

// The key that is saved and restored; its blank must survive being passed as a single argument.
// Sous and Valeur below it are the items that the tests select.
const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor Choix";
// A file name that is not UTF-8 (Latin-1 "é").
const QByteArray kRawName = "r\xe9sum\xe9.txt";

// Creates or truncates the file through its byte path, so a name that is not UTF-8 is made exactly
// as given.
bool writeRaw(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed open or a short write both count as failure; a short write is not retried, and the
    // descriptor is closed either way.
    const bool ok = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Runs kalpenor-cli with arguments as bytes, as a shell passes them (QProcess would re-encode those that are not
// UTF-8), with nothing on its input.
// With typed, its input is a terminal on which the user typed that.
ToolRun cliRaw(const QList<QByteArray>& args, const QString& outputFolder, const QByteArray& workingFolder,
               const QByteArray& typed = {})
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + "/kalpenor-cli");
    // Standard output and error go to files in outputFolder and are truncated on each run, so a
    // result never mixes with the one before.
    const QByteArray out = QFile::encodeName(outputFolder + "/out");
    const QByteArray err = QFile::encodeName(outputFolder + "/err");
    // words owns the bytes and argv points into their buffers, so words must not change until
    // posix_spawn has run; data() on a non-const QByteArray gives each word its own writable
    // buffer.
    std::vector<QByteArray> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    // argv ends with a null pointer, as exec requires.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child starts in workingFolder, so relative --only paths such as "a.txt" resolve against
    // it.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.constData());
    int master = -1;
    if (!typed.isEmpty()) {
        // A pseudo-terminal whose slave side becomes the child's standard input, so the program
        // sees a terminal and asks its questions. The answers are written to the master before the
        // child starts and are held there until it reads them. If any step fails, a default
        // ToolRun is returned and the program is never run.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::write(master, typed.constData(), size_t(typed.size())) != typed.size())
            return {};
        // With O_NOCTTY the terminal is opened as input only and does not become the child's
        // controlling terminal.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, ::ptsname(master), O_RDWR | O_NOCTTY, 0);
    } else {
        // Without typed answers the child reads /dev/null, which is not a terminal, so it cannot
        // ask anything.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ToolRun result;
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status, and its exitCode is reported as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The master stays open until the child has exited; closing it earlier would hang up the
    // terminal under the child.
    if (master >= 0)
        ::close(master);
    result.out = QString::fromUtf8(FolderState::readNative(out));
    result.err = QString::fromUtf8(FolderState::readNative(err));
    return result;
}

// Returns the whole printed QUERY output, which holds more than the data itself, so callers only
// check whether it contains a value.
QString queryValue(const QString& key, const QString& name)
{
    return run("kalpenor-reg", {"QUERY", key, "/v", name}).out;
}

// The members are built in declaration order: registry, then work and home folders, then the
// environment override. The constructor then directs data (and with it the trash) and state (and
// with it undo) into the home folder.
class CliRestoreOnly : public ::testing::Test
{
protected:
    CliRestoreOnly()
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        m_environment.set("XDG_STATE_HOME", QFile::encodeName(m_home.filePath("state")));
    }
    ~CliRestoreOnly() override
    {
        qunsetenv("XDG_DATA_HOME");
        // Both trees are removed through their byte names before the QTemporaryDir members go, so
        // the file whose name is not UTF-8 is removed as well.
        std::filesystem::remove_all(QFile::encodeName(m_work.path()).toStdString());
        std::filesystem::remove_all(QFile::encodeName(m_home.path()).toStdString());
    }

    // A save of a folder and a key, then each of them changed.
    void makeSave()
    {
        // Every call starts from nothing, so each table row can rebuild the save and change the
        // same items again.
        for (const char* name : {"data", "saves", "ailleurs"})
            std::filesystem::remove_all(QFile::encodeName(path(name)).toStdString());
        // The exit code is ignored because the key does not exist on the first call.
        run("kalpenor-reg", {"DELETE", kKey, "/f"});
        writeFile(path("data/a.txt"), "alpha");
        writeFile(path("data/dossier à blancs/b.txt"), "beta");
        writeFile(path("data/autre.txt"), "autre");
        ASSERT_TRUE(writeRaw(work() + "data/" + kRawName, "latin-1"));
        ASSERT_EQ(run("kalpenor-reg", {"ADD", kKey, "/v", "Valeur", "/d", "ancienne", "/f"}).exitCode, 0);
        ASSERT_EQ(run("kalpenor-reg", {"ADD", kKey + "\\Sous", "/v", "n", "/d", "x", "/f"}).exitCode, 0);
        ASSERT_EQ(
            cli({"save", "--dest", path("saves"), "--name", "Choix", "--dir", path("data"), "--key", kKey}).exitCode,
            0);
        // The descriptor is the fourth tab-separated column of list; value(3) is empty when the
        // line has fewer columns, and the next line catches that.
        m_descriptor = cli({"list", path("saves")}).out.trimmed().split('\t').value(3);
        ASSERT_FALSE(m_descriptor.isEmpty());

        // Each item is now different from the save: a.txt and autre.txt are rewritten, the folder
        // with blanks is gone, the raw-named file is changed, Valeur holds "nouvelle" and Sous is
        // deleted.
        writeFile(path("data/a.txt"), "changée");
        std::filesystem::remove_all(QFile::encodeName(path("data/dossier à blancs")).toStdString());
        writeFile(path("data/autre.txt"), "autre changée");
        ASSERT_TRUE(writeRaw(work() + "data/" + kRawName, "changée"));
        ASSERT_EQ(run("kalpenor-reg", {"ADD", kKey, "/v", "Valeur", "/d", "nouvelle", "/f"}).exitCode, 0);
        ASSERT_EQ(run("kalpenor-reg", {"DELETE", kKey + "\\Sous", "/f"}).exitCode, 0);
    }

    // restore, the save folder and the descriptor come first, followed by the row's options;
    // output lands in the home folder and the program starts in data.
    ToolRun restore(const QList<QByteArray>& more, const QByteArray& typed = {})
    {
        // From the folder that holds the data, as a user in it would type relative paths.
        return cliRaw(QList<QByteArray>{"restore", raw("saves"), m_descriptor.toUtf8()} + more, m_home.path(),
                      raw("data"), typed);
    }

    QString path(const QString& name) const { return m_work.filePath(name); }
    QByteArray raw(const QString& name) const { return QFile::encodeName(path(name)); }
    // Ends with '/', so "@/data/a.txt" becomes work() + "data/a.txt" once mid(2) has dropped the
    // "@/".
    QByteArray work() const { return QFile::encodeName(m_work.path()) + '/'; }

    TempRegistry m_registry;
    QTemporaryDir m_work;
    QTemporaryDir m_home;
    EnvironmentOverride m_environment;
    QString m_descriptor;
};

// Each kind of item through the command line, in place or into another folder; what was not selected stays
// as it was changed.
TEST_F(CliRestoreOnly, OnlyTheGivenPathsComeBack)
{
    const struct
    {
        const char* name;
        QList<QByteArray> args;                     // "@" stands for the work folder
        QList<QPair<QByteArray, QByteArray>> files; // below the work folder: content after
        QString value;                              // Valeur's data after
        bool subKey;                                // whether Sous is back
    } rows[] = {
        {"a file",
         {"--only", "@/data/a.txt"},
         {{"data/a.txt", "alpha"}, {"data/autre.txt", "autre changée"}},
         "nouvelle",
         false},
        {"a folder with accents and blanks",
         {"--only", "@/data/dossier à blancs"},
         {{"data/dossier à blancs/b.txt", "beta"}, {"data/a.txt", "changée"}},
         "nouvelle",
         false},
        {"a name not in UTF-8", {"--only", "@/data/" + kRawName}, {{"data/" + kRawName, "latin-1"}}, "nouvelle", false},
        {"relative paths",
         {"--only", "a.txt", "--only", "./dossier à blancs/"},
         {{"data/a.txt", "alpha"}, {"data/dossier à blancs/b.txt", "beta"}, {"data/autre.txt", "autre changée"}},
         "nouvelle",
         false},
        {"a key", {"--only", kKey.toUtf8() + "\\Sous"}, {{"data/a.txt", "changée"}}, "nouvelle", true},
        {"a key by its short root, as ls takes it",
         {"--only", "HKCU\\Software\\Kalpenor Choix\\Sous"},
         {{"data/a.txt", "changée"}},
         "nouvelle",
         true},
        {"a value", {"--only", kKey.toUtf8() + "\\Valeur"}, {{"data/a.txt", "changée"}}, "ancienne", false},
        {"two files into another folder",
         {"--only", "@/data/a.txt", "--only", "@/data/" + kRawName, "--to", "@/ailleurs"},
         {{"ailleurs/a.txt", "alpha"},
          {"ailleurs/" + kRawName, "latin-1"},
          {"data/a.txt", "changée"},
          {"data/" + kRawName, "changée"}},
         "nouvelle",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeSave();
        // Both overwrite options are given because input is /dev/null: without them an item that
        // exists would be kept rather than replaced.
        QList<QByteArray> args{"--overwrite-files", "--overwrite-keys"};
        for (QByteArray arg : row.args)
            args << (arg.startsWith('@') ? work() + arg.mid(2) : arg);

        const ToolRun restored = restore(args);

        EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
        for (const auto& [file, content] : row.files)
            EXPECT_EQ(FolderState::readNative(work() + file), content) << file.toStdString();
        // A value that was not selected still reads "nouvelle", which shows that the restore did
        // not touch it.
        EXPECT_TRUE(queryValue(kKey, "Valeur").contains(row.value)) << queryValue(kKey, "Valeur").toStdString();
        // Sous is present exactly when QUERY on it exits with 0.
        EXPECT_EQ(run("kalpenor-reg", {"QUERY", kKey + "\\Sous"}).exitCode == 0, row.subKey);
    }
}

// What cannot be restored as asked is refused before anything changes, with the usage error's code.
TEST_F(CliRestoreOnly, WhatCannotBeDoneIsRefusedWithCode2)
{
    // A single save serves every row, because a refused restore changes nothing.
    makeSave();
    const struct
    {
        const char* name;
        QList<QByteArray> args;
        QString said;
        bool usage; // the whole usage follows; a path the save does not hold is one line, as ls says it
    } rows[] = {
        {"a path not in the save",
         {"--only", "@/data/a.txt", "--only", "@/data/absent.txt"},
         "kalpenor-cli : « " + path("data/absent.txt") + " » n'est pas dans la sauvegarde « Choix »\n",
         false},
        {"a key not in the save",
         {"--only", "HKEY_CURRENT_USER\\Software\\Autre"},
         "kalpenor-cli : « HKEY_CURRENT_USER\\Software\\Autre » n'est pas dans la sauvegarde « Choix »\n",
         false},
        {"a value into a folder",
         {"--only", kKey.toUtf8() + "\\Valeur", "--to", "@/ailleurs"},
         "est une clef ou une valeur : elle ne peut être restaurée que dans le registre",
         true},
        {"a selection with emptying", {"--only", "@/data/a.txt", "--clean-dirs"}, "sans rien effacer", true},
        {"a folder without a selection", {"--to", "@/ailleurs"}, "ne vaut qu'avec --only", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QList<QByteArray> args{"--overwrite-files", "--overwrite-keys"};
        for (QByteArray arg : row.args)
            args << (arg.startsWith('@') ? work() + arg.mid(2) : arg);

        const ToolRun refused = restore(args);

        EXPECT_EQ(refused.exitCode, 2);
        // Rows that print the usage are checked by a fragment of it; the others must match the
        // whole of standard error.
        EXPECT_TRUE(row.usage ? refused.err.contains(row.said) : refused.err == row.said) << refused.err.toStdString();
        EXPECT_EQ(refused.err.contains("Utilisation :"), row.usage) << refused.err.toStdString();
        // After each refusal, none of the items has changed, no target folder was made and no
        // restore was recorded for undo.
        EXPECT_EQ(readAll(path("data/a.txt")), "changée");
        EXPECT_FALSE(QFileInfo::exists(path("ailleurs")));
        EXPECT_TRUE(queryValue(kKey, "Valeur").contains("nouvelle"));
        EXPECT_EQ(cli({"undo", "--list"}).out, QString());
    }
}

// A save that cannot be read is no usage error: nothing was done (code 3), and the line says why.
TEST_F(CliRestoreOnly, ASaveThatCannotBeReadEndsWithCode3)
{
    makeSave();
    // The single archive of the save, found by its "0.zip" ending; cutting it to half its size
    // makes it unreadable.
    const QStringList archives = QDir(path("saves")).entryList({"*0.zip"});
    ASSERT_EQ(archives.size(), 1);
    QFile archive(path("saves/" + archives[0]));
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    ASSERT_TRUE(archive.resize(archive.size() / 2));
    archive.close();

    const ToolRun damaged = restore({"--only", raw("data/a.txt"), "--overwrite-files"});
    // A descriptor that the save folder does not hold.
    const ToolRun missing =
        cliRaw({"restore", raw("saves"), "absente.ini", "--only", raw("data/a.txt")}, m_home.path(), raw("data"));

    EXPECT_EQ(damaged.exitCode, 3);
    EXPECT_TRUE(damaged.err.contains("« " + path("data/a.txt") + " » ne peut pas être lu dans la sauvegarde"))
        << damaged.err.toStdString();
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(missing.err.contains("absente.ini")) << missing.err.toStdString();
    EXPECT_EQ(readAll(path("data/a.txt")), "changée");
}

// Without an overwrite option and without a terminal to ask on, what exists is kept, as by the full restore;
// what is missing comes back.
TEST_F(CliRestoreOnly, WithoutATerminalWhatExistsIsKept)
{
    // No overwrite option and input on /dev/null: a.txt and Valeur exist and are kept, while the
    // removed folder comes back.
    makeSave();
    const ToolRun restored = restore(
        {"--only", raw("data/a.txt"), "--only", raw("data/dossier à blancs"), "--only", kKey.toUtf8() + "\\Valeur"});

    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(readAll(path("data/a.txt")), "changée");
    EXPECT_EQ(readAll(path("data/dossier à blancs/b.txt")), "beta");
    EXPECT_TRUE(queryValue(kKey, "Valeur").contains("nouvelle"));
    EXPECT_TRUE(restored.out.contains("Conservé tel quel : " + path("data/a.txt"))) << restored.out.toStdString();
}

// On a terminal, each thing that exists is asked about; the answers are typed.
TEST_F(CliRestoreOnly, OnATerminalEachConflictIsAsked)
{
    makeSave();
    // Three answers for the three items that exist, in the order a.txt, autre.txt, Valeur: no
    // keeps a.txt as changed, and yes brings back autre.txt and the old value.
    const ToolRun restored = restore({"--only", raw("data/a.txt"), "--only", raw("data/autre.txt"), "--only",
                                      raw("data/dossier à blancs"), "--only", kKey.toUtf8() + "\\Valeur"},
                                     "non\noui\noui\n");

    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(readAll(path("data/a.txt")), "changée");
    EXPECT_EQ(readAll(path("data/autre.txt")), "autre");
    EXPECT_EQ(readAll(path("data/dossier à blancs/b.txt")), "beta"); // gone since: no question
    EXPECT_TRUE(queryValue(kKey, "Valeur").contains("ancienne"));
    EXPECT_EQ(restored.err.count("Annuler / Oui / Oui pour tout / Non / Non pour tout [Non] ?"), 3)
        << restored.err.toStdString();
}

// The preview of a selection prints its changes only, and changes nothing.
TEST_F(CliRestoreOnly, ADryRunPrintsOnlyTheSelection)
{
    makeSave();
    const ToolRun planned = restore({"--only", raw("data/a.txt"), "--only", kKey.toUtf8() + "\\Valeur",
                                     "--overwrite-files", "--overwrite-keys", "--dry-run"});

    EXPECT_EQ(planned.exitCode, 0) << planned.err.toStdString();
    // Only the two selected items are listed, each with "~" for a replacement; a value shows as
    // old → new.
    EXPECT_EQ(planned.out, "~ " + path("data/a.txt") + "\n~ " + kKey + "\\Valeur \"nouvelle\" → \"ancienne\"\n");
    EXPECT_EQ(readAll(path("data/a.txt")), "changée");
    EXPECT_TRUE(queryValue(kKey, "Valeur").contains("nouvelle"));
}

// undo takes a selection restore back, and only it.
TEST_F(CliRestoreOnly, UndoTakesASelectionBack)
{
    makeSave();
    ASSERT_EQ(restore({"--only", raw("data/a.txt"), "--only", kKey.toUtf8() + "\\Valeur", "--overwrite-files",
                       "--overwrite-keys"})
                  .exitCode,
              0);
    // The restore did run, so the undo below has something to take back.
    ASSERT_EQ(readAll(path("data/a.txt")), "alpha");

    const ToolRun undone = cli({"undo"});

    EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
    EXPECT_EQ(readAll(path("data/a.txt")), "changée");
    // autre.txt and Sous were outside the selection; undo leaves them as the change left them.
    EXPECT_EQ(readAll(path("data/autre.txt")), "autre changée");
    EXPECT_TRUE(queryValue(kKey, "Valeur").contains("nouvelle"));
    EXPECT_NE(run("kalpenor-reg", {"QUERY", kKey + "\\Sous"}).exitCode, 0);
}

} // namespace
