/*
 * Tests kalpenor-cli's save, list, restore, delete and undo from end to end, against a temporary
 * registry and temporary work and home folders. The CliRestore fixture points XDG_DATA_HOME at the
 * home folder, where the trash lives, and XDG_STATE_HOME beneath it, where undo keeps its state.
 * Tests change a folder and a key after saving them, then compare the results against a cp -a copy
 * with diff -r, and against registry output captured with QUERY /s. The parameterised
 * CliRestoreOddExport replaces a key export with a FIFO, a link or a sparse file of zeros, and
 * runs the restore under a memory limit.
 */
#include "ChildProcess.h"
#include "CliRun.h"
#include "EnvironmentOverride.h"
#include "SmallDisk.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestFiles::writeFile;

// The printed key with all of its subkeys, as text to compare before and after.
QString queryAll(const QString& key)
{
    return run("kalpenor-reg", {"QUERY", key, "/s"}).out;
}

// diff -r, as a user would check a restored tree.
bool sameTree(const QString& a, const QString& b)
{
    // With --no-dereference, a symbolic link is compared as a link, not through its target; diff
    // exits with 0 only when the trees are the same.
    return QProcess::execute("diff", {"-r", "--no-dereference", a, b}) == 0;
}

class CliRestore : public ::testing::Test
{
protected:
    CliRestore()
    {
        // The trash used by restores and deletes is then home/Trash.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        // The restores of each test are taken back only by that test.
        m_environment.set("XDG_STATE_HOME", QFile::encodeName(m_home.filePath("state")));
    }
    ~CliRestore() override { qunsetenv("XDG_DATA_HOME"); }

    QString path(const QString& name) const { return m_work.filePath(name); }
    // Laid out with files/ and info/ folders, as the freedesktop trash specification has it.
    QString trash() const { return m_home.filePath("Trash"); }

    TempRegistry m_registry;
    QTemporaryDir m_work;
    QTemporaryDir m_home;
    EnvironmentOverride m_environment;
};

TEST_F(CliRestore, ASaveIsListedRestoredIdenticallyAndDeletedIntoTheTrash)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\Kalpenor Essai";
    writeFile(path("data/a.txt"), "alpha");
    writeFile(path("data/sub/b.bin"), QByteArray(100000, 'b'));
    // A relative link, which the restore must bring back as a link and not as a copy.
    ASSERT_TRUE(QFile::link("a.txt", path("data/lien")));
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "valeur \"été\"", "/f"}).exitCode, 0);
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key + "\\Sous", "/v", "B", "/t", "REG_BINARY", "/d", "00ff", "/f"}).exitCode,
              0);
    // cp -a keeps the link and the times, so the later diff checks these too.
    QProcess::execute("cp", {"-a", path("data"), path("reference")});
    const QString keyBefore = queryAll(key);

    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--name", "Essai", "--dir", path("data"), "--key", key}).exitCode,
              0);
    ToolRun listed = cli({"list", path("saves")});
    ASSERT_EQ(listed.exitCode, 0);
    // list prints one line per save with four tab-separated columns: the name first, the
    // descriptor last.
    const QStringList columns = listed.out.trimmed().split('\t');
    ASSERT_EQ(columns.size(), 4);
    EXPECT_EQ(columns[0], "Essai");
    const QString descriptor = columns[3];

    // The first pass sends what --clean-dirs removes to the trash; the second deletes it with
    // --no-trash. Both passes start from the same changes.
    for (const bool intoTrash : {true, false}) {
        writeFile(path("data/a.txt"), "changed");
        writeFile(path("data/new.txt"), "new");
        ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Autre", "/d", "x", "/f"}).exitCode, 0);
        // --clean-dirs removes new.txt and --clean-keys removes Autre, so the folder and the key
        // match the state before the save exactly.
        QStringList args{"restore", path("saves"), descriptor, "--clean-dirs", "--clean-keys"};
        if (!intoTrash)
            args << "--no-trash";
        const ToolRun restored = cli(args);
        EXPECT_EQ(restored.exitCode, 0) << restored.out.toStdString() << restored.err.toStdString();
        EXPECT_TRUE(restored.out.contains(" : Restauration terminé en"));
        EXPECT_TRUE(sameTree(path("data"), path("reference")));
        EXPECT_EQ(queryAll(key), keyBefore);
    }
    EXPECT_TRUE(QFile::exists(trash() + "/files/data/new.txt")); // the emptied folder, from the first restore

    ASSERT_EQ(cli({"delete", path("saves"), descriptor}).exitCode, 0);
    EXPECT_TRUE(QDir(path("saves")).isEmpty());
    // Every trashed file must have its .trashinfo under info/, as the specification requires.
    const QStringList trashed = QDir(trash() + "/files").entryList(QDir::Files);
    EXPECT_EQ(trashed.size(), 3); // descriptor, archive, export
    for (const QString& name : trashed)
        EXPECT_TRUE(QFile::exists(trash() + "/info/" + name + ".trashinfo")) << name.toStdString();
    // A folder with no save lists nothing.
    EXPECT_EQ(cli({"list", path("saves")}).out, "");
}

// --dry-run prints each change with its marker and changes nothing.
TEST_F(CliRestore, DryRunPrintsTheChangesAndChangesNothing)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\Essai";
    writeFile(path("data/a.txt"), "alpha");
    writeFile(path("data/b.txt"), "beta");
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "avant", "/f"}).exitCode, 0);
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "N", "/t", "REG_DWORD", "/d", "5", "/f"}).exitCode, 0);
    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--dir", path("data"), "--key", key}).exitCode, 0);
    const QString descriptor = cli({"list", path("saves")}).out.trimmed().section('\t', 3);
    // The folder's times at the moment of the save.
    struct stat saved;
    ASSERT_EQ(stat(QFile::encodeName(path("data")).constData(), &saved), 0);

    writeFile(path("data/a.txt"), "changed");
    QFile::remove(path("data/b.txt"));
    writeFile(path("data/new.txt"), "new");
    // The folder's time as saved, which the restore would set again: no change of the folder to list.
    const timespec times[2] = {{0, UTIME_OMIT}, saved.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path("data")).constData(), times, 0), 0);
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "après", "/f"}).exitCode, 0);
    ASSERT_EQ(run("kalpenor-reg", {"DELETE", key, "/v", "N", "/f"}).exitCode, 0);
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Autre", "/d", "x", "/f"}).exitCode, 0);
    // The reference is taken after the changes, because a preview must leave exactly this state.
    QProcess::execute("cp", {"-a", path("data"), path("reference")});
    const QString keyBefore = queryAll(key);

    const QString data = path("data") + "/";
    const struct
    {
        QStringList options;
        QStringList lines;
    } rows[] = {
        {{}, {"= " + data + "a.txt", "+ " + data + "b.txt"}},
        {{"--overwrite-files", "--overwrite-keys"},
         {"~ " + data + "a.txt", "+ " + data + "b.txt", "+ " + key + "\\N dword:00000005 (5)",
          "~ " + key + "\\Nom \"après\" → \"avant\""}},
        {{"--clean-dirs", "--clean-keys"},
         {"- " + data + "new.txt", "~ " + data + "a.txt", "+ " + data + "b.txt", "- " + key + "\\Autre \"x\"",
          "+ " + key + "\\N dword:00000005 (5)", "~ " + key + "\\Nom \"après\" → \"avant\""}},
    };
    for (const auto& row : rows) {
        const ToolRun planned = cli(QStringList{"restore", path("saves"), descriptor, "--dry-run"} + row.options);
        EXPECT_EQ(planned.exitCode, 0) << planned.err.toStdString();
        // Empty lines are skipped, so the trailing newline does not matter, while the order of
        // lines is compared as it stands.
        EXPECT_EQ(planned.out.split('\n', Qt::SkipEmptyParts), row.lines) << row.options.join(' ').toStdString();
        EXPECT_TRUE(sameTree(path("data"), path("reference")));
        EXPECT_EQ(queryAll(key), keyBefore);
    }
    EXPECT_TRUE(cli({"--help"}).out.contains("--dry-run"));
}

// An archive the restore cannot take whole ends the preview as it would end the restore: with errors, what is
// wrong said.
TEST_F(CliRestore, DryRunOfASaveTheRestoreFailsOnEndsAsTheRestore)
{
    const struct
    {
        const char* name;
        // The replacement has the same length as the original, so no offset in the archive moves.
        // QByteArray::replace changes every occurrence, so a name that appears in several headers
        // changes everywhere.
        QByteArray from; // bytes of the archive, each replaced by to (of the same length)
        QByteArray to;
        QString said; // on standard output or error
    } rows[] = {
        {"an entry outside the folder", "zz/x.txt", "../x.txt", "! " + path("data/../x.txt")},
        {"two entries of one name", "b.txt", "a.txt", "décompression de"},
        {"a damaged central directory", QByteArray("PK\x01\x02", 4), QByteArray("PK\x01\x09", 4), "décompression de"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(path("saves")).removeRecursively();
        QDir(path("data")).removeRecursively();
        writeFile(path("data/a.txt"), "alpha");
        writeFile(path("data/b.txt"), "beta");
        writeFile(path("data/zz/x.txt"), "x");
        // Each row rebuilds the data and the save from scratch, so the damage of an earlier row
        // never carries over.
        ASSERT_EQ(cli({"save", "--dest", path("saves"), "--level", "0", "--dir", path("data")}).exitCode, 0);
        const QString descriptor = cli({"list", path("saves")}).out.trimmed().section('\t', 3);
        const QString archive = path("saves/") + QDir(path("saves")).entryList({"*.zip"}).value(0);
        QByteArray bytes = TestFiles::readAll(archive);
        ASSERT_TRUE(bytes.contains(row.from));
        bytes.replace(row.from, row.to);
        ASSERT_TRUE(writeFile(archive, bytes));

        const ToolRun planned = cli({"restore", path("saves"), descriptor, "--dry-run"});
        const ToolRun restored = cli({"restore", path("saves"), descriptor});

        // The real restore must fail with 1, and the preview must end with the same code.
        EXPECT_EQ(restored.exitCode, 1) << restored.out.toStdString();
        EXPECT_EQ(planned.exitCode, restored.exitCode) << planned.out.toStdString() << planned.err.toStdString();
        EXPECT_TRUE((planned.out + planned.err).contains(row.said))
            << planned.out.toStdString() << planned.err.toStdString();
    }

    // Keys whose registry is gone stop the restore before it starts.
    const QString prefix = path("prefix");
    const QString key = "HKEY_CURRENT_USER\\Software\\Kalpenor Préfixe";
    // kalpenor-reg writes into the prefix folder for this call alone. The variable is set back
    // before the ASSERT, so a failure cannot leave the remaining steps pointing at the prefix.
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(prefix));
    const int added = run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "x", "/f"}).exitCode;
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(m_registry.path()));
    ASSERT_EQ(added, 0);
    // The hives that kalpenor-reg did not write are added, so the folder looks like a complete
    // prefix when it is saved.
    for (const char* hive : {"/system.reg", "/userdef.reg"})
        if (!QFileInfo::exists(prefix + hive))
            writeFile(prefix + hive, "WINE REGISTRY Version 2\n");
    ASSERT_EQ(cli({"save", "--dest", path("prefix-saves"), "--registry", prefix, "--key", key}).exitCode, 0);
    const QString descriptor = QDir(path("prefix-saves")).entryList({"*.ini"}).value(0);
    // The registry named by the save is removed, so neither a restore nor its preview can reach it
    // and both must end with 3.
    ASSERT_TRUE(QDir(prefix).removeRecursively());

    const ToolRun planned = cli({"restore", path("prefix-saves"), descriptor, "--dry-run"});
    const ToolRun restored = cli({"restore", path("prefix-saves"), descriptor});

    EXPECT_EQ(restored.exitCode, 3) << restored.out.toStdString();
    EXPECT_EQ(planned.exitCode, restored.exitCode) << planned.out.toStdString() << planned.err.toStdString();
}

// What the system says stops a restore on its disk reaches the log in the program's words: a full disk as
// such, and a disk without a trash (the old contents of an emptied folder are then kept, as a deletion keeps
// what the trash refuses).
TEST_F(CliRestore, ASmallDisksRefusalsAreSaidInFrench)
{
    // A 512 KiB disk, which needs root to mount; without it the test is skipped.
    SmallDisk disk(512 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const QString data = disk.filePath("data");
    // 96 KiB of 'a', which no longer fits once the disk is filled.
    writeFile(data + "/a.bin", QByteArray(96 * 1024, 'a'));
    writeFile(data + "/b.txt", "beta");
    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--level", "0", "--dir", data}).exitCode, 0);
    const QString descriptor = cli({"list", path("saves")}).out.trimmed().section('\t', 3);
    const struct
    {
        const char* name;
        bool full;
        QStringList options;
        QString said;
    } rows[] = {
        {"a full disk", true, {}, "ERREUR : Impossible de restaurer le fichier \"a.bin\" (disque plein)"},
        {"a disk without a trash",
         false,
         {"--clean-dirs"},
         "ERREUR : Le contenu précédent du dossier est resté dans \"" + data + "/.kalpenor-avant-restauration-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row removes the filler and a.bin, so the restore has a.bin to write back.
        QFile::remove(disk.filePath(".filler"));
        QFile::remove(data + "/a.bin");
        if (row.full)
            disk.fill();

        const ToolRun restored = cli(QStringList{"restore", path("saves"), descriptor} + row.options);

        EXPECT_EQ(restored.exitCode, 1) << restored.out.toStdString();
        EXPECT_TRUE(restored.out.contains(row.said)) << restored.out.toStdString();
        if (!row.full) {
            EXPECT_TRUE(restored.out.contains("(la corbeille n'est pas disponible sur ce système de fichiers)"))
                << restored.out.toStdString();
        }
        // The system's own wording of the error must not reach the log, only the program's words.
        EXPECT_FALSE(restored.out.contains("écriture impossible")) << restored.out.toStdString();
        EXPECT_FALSE(restored.out.contains("Trashing")) << restored.out.toStdString();
    }
    // With the filler gone, the last row (no full disk) left a.bin restored whole.
    QFile::remove(disk.filePath(".filler"));
    EXPECT_EQ(TestFiles::readAll(data + "/a.bin"), QByteArray(96 * 1024, 'a'));
}

// A restore is taken back from the command line: --list names it, undo brings the folder and the key back as
// they were, and then there is nothing left to take back.
TEST_F(CliRestore, UndoTakesBackTheLastRestore)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\Annuler";
    writeFile(path("data/a.txt"), "saved");
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "v", "/d", "saved", "/f"}).exitCode, 0);
    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--name", "Essai", "--dir", path("data"), "--key", key}).exitCode,
              0);
    const QString descriptor = cli({"list", path("saves")}).out.trimmed().section('\t', 3);
    // Before any restore there is nothing to take back, and undo --list ends with 3.
    EXPECT_EQ(cli({"undo", "--list"}).exitCode, 3);

    writeFile(path("data/a.txt"), "mine");
    writeFile(path("data/b.txt"), "mine too");
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "v", "/d", "mine", "/f"}).exitCode, 0);
    QProcess::execute("cp", {"-a", path("data"), path("before")});
    const QString keyBefore = queryAll(key);
    ASSERT_EQ(cli({"restore", path("saves"), descriptor, "--clean-dirs", "--clean-keys"}).exitCode, 0);
    ASSERT_EQ(TestFiles::readAll(path("data/a.txt")), "saved");

    const ToolRun listed = cli({"undo", "--list"});
    EXPECT_EQ(listed.exitCode, 0);
    // undo --list prints three tab-separated fields, the second the save's name and the third its
    // descriptor path.
    const QStringList fields = listed.out.trimmed().split('\t');
    ASSERT_EQ(fields.size(), 3) << listed.out.toStdString();
    EXPECT_EQ(fields[1], "Essai");
    EXPECT_EQ(fields[2], path("saves/") + descriptor);

    const ToolRun undone = cli({"undo"});
    EXPECT_EQ(undone.exitCode, 0) << undone.out.toStdString() << undone.err.toStdString();
    EXPECT_TRUE(undone.out.contains("Clef remise comme avant la restauration : " + key)) << undone.out.toStdString();
    EXPECT_TRUE(sameTree(path("before"), path("data")));
    EXPECT_EQ(queryAll(key), keyBefore);

    const ToolRun nothing = cli({"undo"});
    EXPECT_EQ(nothing.exitCode, 3);
    EXPECT_TRUE(nothing.out.contains("Aucune restauration à annuler")) << nothing.out.toStdString();
    // An extra argument is a usage error.
    EXPECT_EQ(cli({"undo", "extra"}).exitCode, 2);
}

// An undo run as another user than the one whose state it reads (sudo -E) takes nothing from it: it fails,
// says why, and changes nothing; the owner's own undo still works.
TEST_F(CliRestore, UndoRefusesAStateFolderOfAnotherUser)
{
    // Only root can give the undo folder to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the state folder to another user";
    writeFile(path("data/a.txt"), "saved");
    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--name", "Essai", "--dir", path("data")}).exitCode, 0);
    const QString descriptor = cli({"list", path("saves")}).out.trimmed().section('\t', 3);
    writeFile(path("data/a.txt"), "mine");
    ASSERT_EQ(cli({"restore", path("saves"), descriptor, "--overwrite-files"}).exitCode, 0);
    const QByteArray undo = QFile::encodeName(m_home.filePath("state/Kalpenor/undo"));
    // uid and gid 65534, so the undo folder belongs to a user other than the root running the
    // test.
    ASSERT_EQ(::chown(undo.constData(), 65534, 65534), 0);

    const ToolRun refused = cli({"undo"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains("ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la "
                                     "restauration : \"" +
                                     QFile::decodeName(undo) + "\" n'appartient pas à l'utilisateur qui annule"))
        << refused.out.toStdString();
    // The refused undo left the restored content in place.
    EXPECT_EQ(TestFiles::readAll(path("data/a.txt")), "saved");

    // Given back to root, the same undo state now works.
    ASSERT_EQ(::chown(undo.constData(), 0, 0), 0);
    EXPECT_EQ(cli({"undo"}).exitCode, 0);
    EXPECT_EQ(TestFiles::readAll(path("data/a.txt")), "mine");
}

// While another restore or undo of the user is at work, kalpenor-cli refuses to start one at once, and says why.
TEST_F(CliRestore, ARestoreOrUndoWaitsForNoOther)
{
    writeFile(path("data/a.txt"), "saved");
    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--dir", path("data")}).exitCode, 0);
    const QString descriptor = cli({"list", path("saves")}).out.trimmed().section('\t', 3);
    writeFile(path("data/a.txt"), "mine");
    ASSERT_EQ(cli({"restore", path("saves"), descriptor, "--overwrite-files"}).exitCode, 0);
    writeFile(path("data/a.txt"), "mine again");

    QDir().mkpath(m_home.filePath("state/Kalpenor"));
    // An exclusive lock held on the lock file, as a running restore or undo would hold it.
    const int fd = ::open(QFile::encodeName(m_home.filePath("state/Kalpenor/restauration.lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QString busy = "une autre restauration ou annulation est en cours : attendez qu'elle se termine";
    const ToolRun undone = cli({"undo"});
    EXPECT_EQ(undone.exitCode, 1);
    EXPECT_TRUE((undone.out + undone.err).contains(busy)) << undone.out.toStdString() << undone.err.toStdString();
    const ToolRun restored = cli({"restore", path("saves"), descriptor, "--overwrite-files"});
    // The two commands end differently while locked: undo with 1, restore with 3.
    EXPECT_EQ(restored.exitCode, 3);
    EXPECT_TRUE((restored.out + restored.err).contains(busy)) << restored.out.toStdString();
    // Neither command touched the file while the lock was held.
    EXPECT_EQ(TestFiles::readAll(path("data/a.txt")), "mine again");
    ::close(fd);

    // Once the lock is released, undo takes back the restore from before, which puts "mine" back
    // over "mine again".
    EXPECT_EQ(cli({"undo"}).exitCode, 0);
    EXPECT_EQ(TestFiles::readAll(path("data/a.txt")), "mine");
}

TEST_F(CliRestore, UsageAndNothingDone)
{
    // Each command is missing an argument, has an unknown option, or combines a descriptor with
    // --all; each must end with 2.
    for (const QStringList& args : QList<QStringList>{{"list"},
                                                      {"restore", path("x")},
                                                      {"restore", path("x"), "a.ini", "--bogus"},
                                                      {"delete", path("x")},
                                                      {"delete", path("x"), "a.ini", "--all"}})
        EXPECT_EQ(cli(args).exitCode, 2) << args.join(' ').toStdString();

    EXPECT_EQ(cli({"list", path("absent")}).exitCode, 3);
    QDir().mkpath(path("saves"));
    const ToolRun missing = cli({"restore", path("saves"), "absent.ini"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(missing.out.contains("est introuvable"));
    // An unknown descriptor is a usage error for delete (2) but code 3 for restore.
    EXPECT_EQ(cli({"delete", path("saves"), "absent.ini"}).exitCode, 2);
    EXPECT_EQ(cli({"delete", path("saves"), "--all"}).exitCode, 3);
}

// delete acts on a save the folder lists, as a row of the window would, and on nothing else.
TEST_F(CliRestore, DeleteTouchesNothingButSaves)
{
    writeFile(path("data/a.txt"), "a");
    ASSERT_EQ(cli({"save", "--dest", path("d"), "--name", "m", "--dir", path("data")}).exitCode, 0);
    writeFile(path("d/Mes_notes.txt"), "x");
    writeFile(path("d/m-notes.ini"), "[General]\r\nName=\r\n");
    const QStringList before = QDir(path("d")).entryList(QDir::Files);

    // The save's name, an empty name, a user's file and a .ini that is not one of the save's
    // descriptors are all refused as unknown saves.
    for (const QString& name : {QString("m"), QString(""), QString("Mes_notes.txt"), QString("m-notes.ini")}) {
        const ToolRun refused = cli({"delete", path("d"), name, "--no-trash"});
        EXPECT_EQ(refused.exitCode, 2) << name.toStdString();
        EXPECT_TRUE(refused.err.contains("aucune sauvegarde « " + name + " »")) << refused.err.toStdString();
    }
    EXPECT_EQ(QDir(path("d")).entryList(QDir::Files), before);
    EXPECT_TRUE(QDir(trash()).isEmpty() || !QDir(trash()).exists());
}

// For good, delete takes the save's own files: a user's file or folder whose name begins with the save's base
// name stays, and the output names it.
TEST_F(CliRestore, DeleteLeavesTheUsersFilesThatShareTheName)
{
    writeFile(path("data/a.txt"), "a");
    ASSERT_EQ(cli({"save", "--dest", path("d"), "--name", "m", "--dir", path("data")}).exitCode, 0);
    const QStringList descriptors = QDir(path("d")).entryList({"*.ini"}, QDir::Files);
    ASSERT_EQ(descriptors.size(), 1);
    // The descriptor's name without ".ini"; the save's own files start with it.
    const QString base = descriptors.first().chopped(4);
    // A file, a look-alike descriptor and a folder whose names all begin with the base name.
    const QStringList users{base + "_notes.txt", base + ".ini.bak", base + "-photos/photo.jpg"};
    for (const QString& name : users)
        writeFile(path("d/" + name), "mine");

    const ToolRun deleted = cli({"delete", path("d"), descriptors.first(), "--no-trash"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("d/" + base + ".ini")));
    EXPECT_FALSE(QFile::exists(path("d/" + base + "0.zip")));
    for (const QString& name : users)
        EXPECT_EQ(TestFiles::readAll(path("d/" + name)), "mine") << name.toStdString();
    EXPECT_TRUE(deleted.out.contains("« " + path("d/" + base + "_notes.txt") +
                                     " » laissé : ne fait pas partie de la sauvegarde"))
        << deleted.out.toStdString();
}

// An export is opened without waiting and read piece by piece: one that is no regular file, or no export,
// is refused at once and named, and the key keeps what it holds. A FIFO used to hold the restore forever,
// a file of zeros to fill the memory.
struct OddExportRow
{
    const char* label;
    // Replaces the export at exportPath with something odd; elsewhere is a free path the
    // replacement may use; false means the setup failed.
    std::function<bool(const QString& exportPath, const QString& elsewhere)> make;
    // The fragment of the refusal expected in the output.
    const char* reason;
};

// Names the row in test output.
void PrintTo(const OddExportRow& row, std::ostream* os)
{
    *os << row.label;
}

class CliRestoreOddExport : public CliRestore, public ::testing::WithParamInterface<OddExportRow>
{};

TEST_P(CliRestoreOddExport, IsRefusedAtOnce)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\Kalpenor Essai";
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "avant", "/f"}).exitCode, 0);
    // A save of the key alone, so its only data is the single .reg export.
    ASSERT_EQ(cli({"save", "--dest", path("saves"), "--name", "Essai", "--key", key}).exitCode, 0);
    const QFileInfoList exports = QDir(path("saves")).entryInfoList({"*.reg"});
    ASSERT_EQ(exports.size(), 1);
    const QString exportPath = exports.first().filePath();
    const QString descriptor = cli({"list", path("saves")}).out.trimmed().split('\t').last();
    // Changed after the save, so a restore that went through would show "avant" again.
    ASSERT_EQ(run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "après", "/f"}).exitCode, 0);
    ASSERT_TRUE(GetParam().make(exportPath, path("ailleurs.reg")));

    // Limited memory: a restore that reads the whole export fails there rather than taking the machine's.
    const ChildProcess::Result restored = ChildProcess::withMemoryLimit(
        QCoreApplication::applicationDirPath() + "/kalpenor-cli",
        {"restore", path("saves"), descriptor, "--clean-keys", "--overwrite-keys"}, rlim_t(1) << 30);
    const QString out = QString::fromUtf8(restored.output);
    EXPECT_EQ(restored.exitCode, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(exportPath)) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8(GetParam().reason))) << out.toStdString();
    // The refused restore left the key as it was changed.
    EXPECT_TRUE(queryAll(key).contains("après"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliRestoreOddExport,
    ::testing::Values(OddExportRow{"fifo",
                                   [](const QString& file, const QString&) {
                                       // A FIFO takes the export's name; opening it while waiting
                                       // for a writer would block.
                                       return QFile::remove(file) &&
                                              ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
                                   },
                                   "ce n'est pas un fichier ordinaire"},
                      OddExportRow{"link",
                                   [](const QString& file, const QString& elsewhere) {
                                       // The export is moved away and a symbolic link to it takes
                                       // its name, so the file behind the link is still a valid
                                       // export.
                                       return QFile::rename(file, elsewhere) && QFile::link(elsewhere, file);
                                   },
                                   "ce n'est pas un fichier ordinaire"},
                      OddExportRow{"zeros",
                                   [](const QString& file, const QString&) {
                                       // Sparse: eight gigabytes of zeros that take no room on the disk.
                                       return QFile::resize(file, 0) && QFile::resize(file, qint64(8) << 30);
                                   },
                                   "ligne 1 : en-tête de fichier de Registre absent"}),
    [](const ::testing::TestParamInfo<OddExportRow>& info) { return std::string(info.param.label); });

} // namespace
