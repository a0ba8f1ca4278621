/*
 * Tests for restoring saves. Each test builds folders, files and registry keys under a temporary
 * work folder and calls MakeSave into a saves folder. It loads the resulting list, changes or
 * damages what is on disk, then calls RestoreSave with the chosen restore and recycle-bin
 * settings. Results are checked against tree snapshots, registry query output, the recorded log
 * lines and progress, the prompter's boxes and WorkFailed. The fixture's registry, prompter, log,
 * temporary folder and zip object are shared within a test; the global settings are reset in the
 * fixture's constructor.
 */
#include "RecordingLog.h"
#include "ScriptedPrompter.h"
#include "ScriptedPump.h"
#include "SmallDisk.h"
#include "TempRegistry.h"
#include "TempTrash.h"
#include "TestFiles.h"
#include "engine/FolderAside.h"
#include "engine/MainFunctions.h"
#include "util/CommandLine.h"
#include "util/NativeName.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MainFunctions;

namespace {

using TestFiles::readAll;
using TestFiles::reg;
using TestFiles::writeFile;

// Registering the trash environment at static initialisation gives every test the same temporary
// trash, reached through TempTrashEnvironment::trashPath(); gtest owns the object once it is
// added.
auto* const g_trash = ::testing::AddGlobalTestEnvironment(new TempTrashEnvironment);

// Returns the registry tool's recursive listing of a key, or an empty string when the tool exits
// non-zero, so a missing key compares equal to an empty result. Tests either compare whole
// listings taken before and after, or look for "name    REG_SZ    value" inside them.
QString query(const QString& key)
{
    QProcess p;
    p.start(RegistryToolPath(), {"QUERY", key, "/s"});
    p.waitForFinished();
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Every file below a folder with its content, mode and modification time, for comparing trees.
QStringList snapshot(const QString& folder)
{
    QStringList out;
    // Only files are listed, hidden and system ones included, so folders that are empty (such as a
    // left-over mount point) never show up in a snapshot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat rather than stat, so a link is described by its own mode and time, not its
        // target's.
        lstat(QFile::encodeName(path).constData(), &st);
        // Each line is the path relative to the folder (starting with "/"), the mode in octal (so
        // a 0750 file shows its permission bits), the modification time in seconds and the content
        // in hex.
        out << QString("%1 %2 %3 %4")
                   .arg(path.mid(folder.size()))
                   .arg(st.st_mode, 0, 8)
                   .arg(st.st_mtime)
                   .arg(QString::fromLatin1(readAll(path).toHex()));
    }
    // Sorted because QDirIterator gives no fixed order, and two snapshots must compare equal line
    // by line.
    out.sort();
    return out;
}

class RestoreTest : public ::testing::Test
{
protected:
    // The restore options and recycle-bin choice are global settings, so every test starts with
    // all four restore options off and the trash unused, whatever the previous test left.
    RestoreTest()
    {
        SetRestoreOptions(false, false, false, false);
        SetUseRecycleBin(false);
    }

    // Makes a save of the given folders and keys; returns the list with its row selected.
    SaveList makeSave(QStringList folders, const QStringList& keys)
    {
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function with a value.
        // The save is named "Ma sauvegarde" and written into the saves folder.
        EXPECT_FALSE(MakeSave("Ma sauvegarde", saves(), folders, 6, m_zip, keys).isEmpty());
        SaveList list;
        LoadSaveList(list, saves(), true);
        // Clearing the prompter and log here means a test only sees what the restore itself shows
        // and writes, not the save's own messages.
        m_prompter.clear();
        m_log.lines.clear();
        m_log.totalProgress.clear();
        return list;
    }
    QString saves() const { return m_work.filePath("saves"); }
    QString path(const QString& name) const { return m_work.filePath(name); }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    QTemporaryDir m_work;
    ZipMaster m_zip;
};

TEST_F(RestoreTest, EmptiedFoldersAndKeysComeBackIdentical)
{
    writeFile(path("data/a.txt"), "alpha");
    writeFile(path("data/sous dossier/.cache"), "hidden");
    writeFile(path("data/exec.sh"), "#!/bin/sh\n");
    chmod(QFile::encodeName(path("data/exec.sh")).constData(), 0750);
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\Kalpenor\" /v Nom /d \"valeur été\" /f"), 0);
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\Kalpenor\\Sous\" /v n /t REG_DWORD /d 7 /f"), 0);
    const QStringList before = snapshot(path("data"));
    const QString keyBefore = query("HKEY_CURRENT_USER\\Software\\Kalpenor");
    SaveList list = makeSave({path("data")}, {"HKEY_CURRENT_USER\\Software\\Kalpenor"});

    // Runs the same restore twice, first emptying into the trash and then deleting for good; each
    // pass reintroduces an extra file, a changed file and an extra value, and all four options on
    // must bring back exactly the saved tree (modes and times included) and key.
    for (const bool trash : {true, false}) {
        writeFile(path("data/extra.txt"), "not in the save");
        writeFile(path("data/a.txt"), "changed");
        ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\Kalpenor\" /v Autre /d x /f"), 0);
        SetUseRecycleBin(trash);
        SetRestoreOptions(true, true, true, true);
        RestoreSave(list, saves(), m_zip);

        // The log lines are printed on failure so the reason is visible in the test output.
        EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
        EXPECT_EQ(snapshot(path("data")), before);
        EXPECT_EQ(query("HKEY_CURRENT_USER\\Software\\Kalpenor"), keyBefore);
        ASSERT_FALSE(m_prompter.shown().isEmpty());
        EXPECT_TRUE(m_prompter.shown().last().text.startsWith("Restauration terminé en "));
        m_prompter.clear();
    }
    // The emptied folder went to the trash once, with its .trashinfo.
    EXPECT_TRUE(QFile::exists(TempTrashEnvironment::trashPath() + "/files/data/extra.txt"));
    // Only the first pass used the trash, so a single data.trashinfo proves the emptied folder
    // went there once, under its own name.
    EXPECT_TRUE(QFile::exists(TempTrashEnvironment::trashPath() + "/info/data.trashinfo"));
}

TEST_F(RestoreTest, MessagesAndProgressOfARestore)
{
    writeFile(path("d1/a.txt"), "a");
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\K\" /f"), 0);
    // With every option off (from the fixture), the folder and key are removed after the save so
    // the restore has to recreate both.
    SaveList list = makeSave({path("d1")}, {"HKEY_CURRENT_USER\\Software\\K"});
    QDir(path("d1")).removeRecursively();
    ASSERT_EQ(reg("DELETE \"HKEY_CURRENT_USER\\Software\\K\" /f"), 0);

    RestoreSave(list, saves(), m_zip);
    // The restore's full message sequence in order; it starts with a "-" separator line and ends
    // with the completion message.
    const QStringList expected{
        "-",
        "Démarrage de la restauration",
        "Chargement information de sauvegarde",
        "Copie de sécurité de ce que la restauration va changer",
        "Copie de sécurité gardée : \"Annuler la dernière restauration\" remettra tout comme avant",
        "Chargement du module de décompression",
        "Création du dossier de destination",
        "Restauration dossier : " + path("d1/"),
        "Restauration clef : HKEY_CURRENT_USER\\Software\\K",
        "Restauration terminé en ",
    };
    EXPECT_EQ(m_log.messages(), expected);
    // The save holds one folder and one key, and the recorded total progress goes from 0 with 2,
    // through 1, to 2.
    const std::vector<RecordingLog::Progress> total{{0, 2}, {1, 0}, {2, 0}};
    EXPECT_EQ(m_log.totalProgress, total);
    EXPECT_EQ(readAll(path("d1/a.txt")), "a");
    EXPECT_TRUE(RegKeyExists("HKEY_CURRENT_USER\\Software\\K", false));
}

TEST_F(RestoreTest, KeyOptions)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\K";
    ASSERT_EQ(reg("ADD \"" + key + "\" /v saved /d old /f"), 0);
    // A save with no folders and one key; the key option rows below all restore from this single
    // export.
    SaveList list = makeSave({}, {key});

    // Before each restore the key holds "saved"=now and "extra", or is missing.
    const struct
    {
        bool clean, erase, existsBefore;
        const char* saved; // value of "saved" afterwards, "" when missing
        bool extraKept;
        bool imported;
    } rows[] = {
        {false, false, false, "old", false, true}, {false, false, true, "now", true, false},
        {false, true, true, "old", true, true},    {false, true, false, "old", false, true},
        {true, false, true, "old", false, true},   {true, true, true, "old", false, true},
    };
    // Rows traced: with the key missing, it is imported whatever the options. With it present and
    // both options off, nothing is imported and "now" and "extra" stay. With only the fourth
    // option, the saved value is imported over it and "extra" survives. With the third, the key is
    // erased first ("Effacement clef"), so "extra" is gone.
    for (const auto& row : rows) {
        // The delete's result is ignored because the key is already missing on some rows.
        reg("DELETE \"" + key + "\" /f");
        if (row.existsBefore) {
            reg("ADD \"" + key + "\" /v saved /d now /f");
            reg("ADD \"" + key + "\" /v extra /d x /f");
        }
        m_log.lines.clear();
        // The first two options are off for every row; the third and fourth are what the label
        // calls clean and erase.
        SetRestoreOptions(false, false, row.clean, row.erase);
        RestoreSave(list, saves(), m_zip);

        const QString state = query(key);
        const QString label =
            QString("clean=%1 erase=%2 exists=%3").arg(row.clean).arg(row.erase).arg(row.existsBefore);
        EXPECT_TRUE(state.contains(QString("saved    REG_SZ    ") + row.saved)) << label.toStdString();
        EXPECT_EQ(state.contains("extra"), row.extraKept) << label.toStdString();
        EXPECT_EQ(m_log.messages().contains("Restauration clef : " + key), row.imported) << label.toStdString();
        EXPECT_EQ(m_log.messages().contains("Effacement clef : " + key), row.clean) << label.toStdString();
        // A save without folders never loads the decompression module.
        EXPECT_FALSE(m_log.messages().contains("Chargement du module de décompression"));
        EXPECT_FALSE(WorkFailed());
    }
}

TEST_F(RestoreTest, MissingExportNeverCostsTheKey)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\K";
    ASSERT_EQ(reg("ADD \"" + key + "\" /v saved /d old /f"), 0);
    SaveList list = makeSave({}, {key});
    // The save holds exactly one key, so the only .reg file in the saves folder is its export.
    const QString exportFile = QDir(saves()).entryList({"*.reg"}).first();
    QFile::remove(saves() + "/" + exportFile);

    // Even with the key set to be cleaned and erased, a missing export must leave the key in place
    // and report exactly one error for it.
    SetRestoreOptions(false, false, true, true);
    RestoreSave(list, saves(), m_zip);
    EXPECT_TRUE(RegKeyExists(key, false));
    EXPECT_TRUE(WorkFailed());
    EXPECT_EQ(m_log.messages().filter("ERREUR : Impossible de restaurer la clef de registre \"" + key + "\" (").size(),
              1)
        << m_log.messages().join('\n').toStdString();
}

TEST_F(RestoreTest, UnreadableArchiveLeavesTheFolderAlone)
{
    writeFile(path("data/a.txt"), "a");
    SaveList list = makeSave({path("data")}, {});
    // Overwrites the only archive with bytes that are not a zip.
    const QString archive = saves() + "/" + QDir(saves()).entryList({"*.zip"}).first();
    writeFile(archive, "this is no zip archive");
    writeFile(path("data/mine.txt"), "precious");

    // With folder emptying on, the unreadable archive must be reported before anything is emptied:
    // "mine.txt" stays and no "Effacement de" line is logged.
    SetRestoreOptions(true, true, false, false);
    RestoreSave(list, saves(), m_zip);
    EXPECT_EQ(readAll(path("data/mine.txt")), "precious");
    EXPECT_TRUE(WorkFailed());
    // The decompression message holds a "\r\n" in the middle, so the joined log is searched rather
    // than single lines.
    EXPECT_TRUE(m_log.messages().join('\n').contains(
        "Il y a eu une ou plusieurs erreurs lors de la\r\ndécompression de \"" + archive + "\" ("));
    EXPECT_FALSE(m_log.messages().join('\n').contains("Effacement de"));
}

TEST_F(RestoreTest, FilesThatAllExistAreNoFailure)
{
    writeFile(path("data/a.txt"), "a");
    SaveList list = makeSave({path("data")}, {});
    writeFile(path("data/a.txt"), "newer");
    // All restore options are off, so a file already present keeps its newer content and that is
    // not counted as a failure.
    RestoreSave(list, saves(), m_zip);
    EXPECT_FALSE(WorkFailed());
    EXPECT_EQ(readAll(path("data/a.txt")), "newer");
}

TEST_F(RestoreTest, MissingDescriptorAndCancel)
{
    // Two 300000-byte folders keep extraction busy long enough for the pump's callback to see the
    // second folder's status.
    writeFile(path("d1/a.txt"), QByteArray(300000, 'a'));
    writeFile(path("d2/b.txt"), QByteArray(300000, 'b'));
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\K\" /f"), 0);
    SaveList list = makeSave({path("d1"), path("d2")}, {"HKEY_CURRENT_USER\\Software\\K"});
    ASSERT_EQ(reg("DELETE \"HKEY_CURRENT_USER\\Software\\K\" /f"), 0);

    // Cancelled while the last folder is extracted: no keys, no final box.
    ScriptedPump pump;
    // On each processed event, once the status names the second folder, the cancel is requested in
    // both the engine and the zip object so the current extraction stops too.
    pump.onEvents([this](int) {
        if (!m_log.statuses.isEmpty() && m_log.statuses.last() == "Restauration dossier : " + path("d2/")) {
            RequestCancel();
            m_zip.setCancel(true);
        }
    });
    RestoreSave(list, saves(), m_zip);
    // A cancelled restore shows no final box and never reaches the key, so the key removed before
    // the restore stays missing.
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    EXPECT_FALSE(RegKeyExists("HKEY_CURRENT_USER\\Software\\K", false));
    EXPECT_FALSE(m_log.messages().join('\n').contains("Restauration clef"));
    // Clears the callback so the next restore is not cancelled.
    pump.onEvents({});

    // The descriptor went away since the list was filled.
    QFile::remove(saves() + "/" + list.selectedRow()->iniFile);
    m_log.lines.clear();
    // Counters are reset so only the second restore's output is checked.
    m_log.shows = 0;
    RestoreSave(list, saves(), m_zip);
    const QString text = "Ce fichier \"" + saves() + "/" + list.selectedRow()->iniFile + "\" est introuvable";
    // The restore stops at the missing descriptor: the log holds just the separator and the
    // message, the log's shows count stays at zero, and the same text appears in a single box.
    EXPECT_EQ(m_log.messages(), (QStringList{"-", text}));
    EXPECT_EQ(m_log.shows, 0);
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text, text);
}

// The folder to restore is what its path names: through a link, its contents are emptied and filled
// again, and the link stays.
TEST_F(RestoreTest, DestinationFolderThatIsALink)
{
    writeFile(path("real/a.txt"), "a");
    // "docs" is a symbolic link to "real", and the save names the link path.
    ASSERT_TRUE(QFile::link(path("real"), path("docs")));
    SaveList list = makeSave({path("docs")}, {});

    // Both passes must keep "docs" a link and leave "real" holding only the saved "a.txt",
    // emptying for good and then into the trash.
    for (const bool trash : {false, true}) {
        writeFile(path("real/a.txt"), "changed");
        writeFile(path("real/extra.txt"), "extra");
        SetUseRecycleBin(trash);
        SetRestoreOptions(true, true, false, false);
        RestoreSave(list, saves(), m_zip);

        EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
        EXPECT_TRUE(QFileInfo(path("docs")).isSymLink());
        EXPECT_EQ(readAll(path("real/a.txt")), "a");
        EXPECT_FALSE(QFile::exists(path("real/extra.txt")));
        EXPECT_EQ(QDir(path("real")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"a.txt"});
    }
    // What was emptied can be brought back from the trash, under the folder's name.
    EXPECT_EQ(readAll(TempTrashEnvironment::trashPath() + "/files/docs/extra.txt"), "extra");
}

// Emptying before restoring never leaves the user with less than they had: what cannot be set aside, or an
// archive that cannot be put in place whole, brings the old contents back.
TEST_F(RestoreTest, EmptyingOrExtractionThatFailsPutsTheOldContentsBack)
{
    writeFile(path("data/a.txt"), "a");
    // Bytes built from the index so that the compressed data of "b.txt" stays about as long as the
    // file, giving room to damage it.
    QByteArray noise(4000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + i / 13) % 251); // barely compressible
    writeFile(path("data/b.txt"), noise);
    SaveList list = makeSave({path("data")}, {});
    // After the save the folder is replaced by other contents, which are what the failing restore
    // must put back.
    QDir(path("data")).removeRecursively();
    writeFile(path("data/mine.txt"), "precious");
    writeFile(path("data/sub/deep.txt"), "deep");
    const QStringList before = snapshot(path("data"));

    // A damaged file in the archive: "a.txt" comes out, "b.txt" does not.
    const QString archive = saves() + "/" + QDir(saves()).entryList({"*.zip"}).first();
    QByteArray bytes = readAll(archive);
    // The first occurrence of the name is in the entry's local header, which precedes its data in
    // a zip; 5 skips the name and 200 more lands inside the compressed bytes, whose flipped byte
    // makes "b.txt" fail while "a.txt" extracts.
    const qsizetype data = bytes.indexOf("b.txt") + 5 + 200;
    bytes[data] = char(bytes[data] ^ 0x55);
    writeFile(archive, bytes);

    // With emptying on, the damaged archive fails mid-extraction, and the folder must match the
    // earlier snapshot exactly.
    SetRestoreOptions(true, true, false, false);
    RestoreSave(list, saves(), m_zip);
    EXPECT_TRUE(WorkFailed());
    EXPECT_EQ(snapshot(path("data")), before);
    EXPECT_TRUE(m_log.messages().contains("Le contenu précédent de \"" + path("data/") + "\" a été remis en place"));
    EXPECT_EQ(QDir(path("data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"mine.txt", "sub"}));

    // A mount point inside is left in place, and what it holds: the rest is emptied, and comes back.
    SmallDisk mount(64 * 1024);
    REQUIRE_SMALL_DISK(mount);
    QDir().mkpath(path("data/zmnt"));
    // A 64k tmpfs mounted inside the folder being restored, holding a file of its own.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(path("data/zmnt")).constData(), "tmpfs", 0, "size=64k"), 0);
    writeFile(path("data/zmnt/mounted.txt"), "mounted");
    m_log.lines.clear();
    // Same options and the same damaged archive as before, now with the mount present.
    RestoreSave(list, saves(), m_zip);
    EXPECT_EQ(readAll(path("data/zmnt/mounted.txt")), "mounted");
    ::umount2(QFile::encodeName(path("data/zmnt")).constData(), MNT_DETACH);
    EXPECT_TRUE(WorkFailed());
    EXPECT_EQ(snapshot(path("data")), before);
    const QString messages = m_log.messages().join('\n');
    EXPECT_TRUE(messages.contains("Point de montage laissé tel quel : " + path("data/zmnt"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains("Le contenu précédent de \"" + path("data/") + "\" a été remis en place"));
    // The folder mount point must not end in a failed folder creation when the old contents come
    // back.
    EXPECT_FALSE(messages.contains("ERREUR : Impossible de créer le dossier"));
}

// A destination inside the saved folder: the saves are left out of the archive and never emptied.
TEST_F(RestoreTest, SavesInsideTheRestoredFolderStay)
{
    writeFile(path("home/doc.txt"), "doc");
    QStringList folders{path("home")};
    const QString backups = path("home/Backups");
    // The saves go inside the very folder that is saved, so the archive must leave them out and
    // the emptying must skip them.
    ASSERT_FALSE(MakeSave("Ma sauvegarde", backups, folders, 6, m_zip, {}).isEmpty());
    SaveList list;
    LoadSaveList(list, backups, true);
    const QStringList saveFiles = QDir(backups).entryList(QDir::Files);
    writeFile(path("home/doc.txt"), "changed");
    writeFile(path("home/new.txt"), "new");

    SetRestoreOptions(true, true, false, false);
    RestoreSave(list, backups, m_zip);
    EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
    // The saves folder holds the same files as right after the save, while the rest of the folder
    // is emptied and restored.
    EXPECT_EQ(QDir(backups).entryList(QDir::Files), saveFiles);
    EXPECT_EQ(readAll(path("home/doc.txt")), "doc");
    EXPECT_FALSE(QFile::exists(path("home/new.txt")));
}

// An export is read whole, and must name only the key it restores, before anything changes.
TEST_F(RestoreTest, DamagedOrForeignExportNeverTouchesTheRegistry)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\App";
    ASSERT_EQ(reg("ADD \"" + key + "\" /v v /d saved /f"), 0);
    SaveList list = makeSave({}, {key});
    const QString exportFile = saves() + "/" + QDir(saves()).entryList({"*.reg"}).first();
    // A UTF-16 export: the FF FE mark followed by the string's code units in host byte order,
    // which matches the mark on little-endian machines.
    const auto utf16 = [](const QString& text) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const QString header = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Rejected exports: an unterminated string, a key in another hive, a second key beside the
    // restored one, and a deletion of its parent key.
    const QByteArray rows[] = {
        utf16(header + "[" + key + "]\r\n\"v\"=\"saved\r\n"),                     // damaged
        utf16(header + "[HKEY_LOCAL_MACHINE\\Software\\Sys]\r\n\"v\"=\"x\"\r\n"), // elsewhere
        utf16(header + "[" + key + "]\r\n\r\n[HKEY_CURRENT_USER\\Software\\AppOther]\r\n"),
        utf16(header + "[-HKEY_CURRENT_USER\\Software]\r\n"),
    };
    for (const QByteArray& content : rows) {
        writeFile(exportFile, content);
        // The key is set to "now" before each restore so a partial import would show.
        ASSERT_EQ(reg("ADD \"" + key + "\" /v v /d now /f"), 0);
        m_log.lines.clear();
        // Cleaning and erasing are on, so the export must be refused before the key is touched:
        // the value stays "now", no other key appears, one error is logged and no "Effacement
        // clef" line.
        SetRestoreOptions(false, false, true, true);
        RestoreSave(list, saves(), m_zip);

        EXPECT_TRUE(WorkFailed());
        EXPECT_TRUE(query(key).contains("v    REG_SZ    now"));
        EXPECT_FALSE(RegKeyExists("HKEY_LOCAL_MACHINE\\Software\\Sys", false));
        EXPECT_FALSE(RegKeyExists("HKEY_CURRENT_USER\\Software\\AppOther", false));
        EXPECT_EQ(
            m_log.messages().filter("ERREUR : Impossible de restaurer la clef de registre \"" + key + "\" (").size(), 1)
            << m_log.messages().join('\n').toStdString();
        EXPECT_FALSE(m_log.messages().join('\n').contains("Effacement clef"));
    }
}

// A key emptied before an import that then fails comes back as it was.
TEST_F(RestoreTest, ImportThatFailsPutsTheKeyBack)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\App";
    // 100000 hex digits give a 50000-byte binary value, too large for the small disk below.
    ASSERT_EQ(reg("ADD \"" + key + "\" /v big /t REG_BINARY /d " + QString(100000, 'a') + " /f"), 0);
    SaveList list = makeSave({}, {key});

    // The registry on a disk with room for a small key, not for the saved one.
    SmallDisk disk(2 * 1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const QByteArray previous = qgetenv("KALPENOR_REGISTRY");
    // The registry tool works on the small disk from here; the key is recreated there holding only
    // the small value.
    qputenv("KALPENOR_REGISTRY", disk.path().toUtf8());
    ASSERT_EQ(reg("ADD \"" + key + "\" /v small /d now /f"), 0);
    disk.fill();
    // The disk is filled and then 8 units are left, so a small write can fit while the saved key
    // cannot.
    disk.leave(8);

    SetRestoreOptions(false, false, true, true);
    RestoreSave(list, saves(), m_zip);
    const QString state = query(key);
    // The previous registry location is put back right after the query, before the checks.
    qputenv("KALPENOR_REGISTRY", previous);

    EXPECT_TRUE(WorkFailed());
    // The failed import must leave the key as it was just before: "small" with "now".
    EXPECT_TRUE(state.contains("small    REG_SZ    now")) << state.toStdString();
    EXPECT_TRUE(m_log.messages().contains("La clef de registre \"" + key + "\" a été remise dans son état précédent"));
}

// When neither the saved key nor the copy of the emptied one can be imported (Wine started on the registry in
// between, say), the copy stays where the log says.
TEST_F(RestoreTest, ACopyThatCannotBePutBackIsKeptAndNamed)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\App";
    ASSERT_EQ(reg("ADD \"" + key + "\" /v v /d saved /f"), 0);
    SaveList list = makeSave({}, {key});
    // A registry tool that exports and deletes, and whose every import fails.
    QTemporaryDir tool;
    // The tool's EXPORT writes "copie" to its third argument, IMPORT prints an error and exits 1,
    // and any other command falls through the case and succeeds.
    writeFile(tool.filePath("kalpenor-reg"), "#!/bin/sh\n"
                                             "case \"$1\" in\n"
                                             "EXPORT) printf copie > \"$3\" ;;\n"
                                             "IMPORT) echo 'ERREUR : refus' >&2; exit 1 ;;\n"
                                             "esac\n");
    // Owner read and execute only, enough for the engine to run it.
    QFile::setPermissions(tool.filePath("kalpenor-reg"), QFile::ReadOwner | QFile::ExeOwner);
    // Points the engine's system folder at the fake tool; the scope guard resets it even when an
    // ASSERT returns early.
    Utils::SetSystemDirOverride(tool.path() + '/');
    const auto toolBack = qScopeGuard([] { Utils::SetSystemDirOverride({}); });

    SetRestoreOptions(false, false, true, true);
    RestoreSave(list, saves(), m_zip);

    EXPECT_TRUE(WorkFailed());
    const QStringList kept = m_log.messages().filter("n'a pas pu être remise dans son état précédent");
    ASSERT_EQ(kept.size(), 1) << m_log.lines.join('\n').toStdString();
    // 13 is the length of `gardée dans "`, so the copy's path runs from there to the next quote.
    const qsizetype open = kept[0].indexOf("gardée dans \"") + 13;
    const QString copy = kept[0].mid(open, kept[0].indexOf('"', open) - open);
    // The named file holds what the fake export wrote, proving it is the copy of the emptied key.
    EXPECT_EQ(readAll(copy), "copie");
    QFile::remove(copy);
    // Removes the copy and its folder, which live outside the test's temporary folder.
    QDir(QFileInfo(copy).path()).removeRecursively();
}

// The copy of a key emptied before its import is kept in the user's own temporary folder; when another
// user's folder stands there the key is left alone and the log says why.
TEST_F(RestoreTest, NoCopyOfAKeyWhereAnotherUserCouldReadIt)
{
    const QString key = "HKEY_CURRENT_USER\\Software\\App";
    ASSERT_EQ(reg("ADD \"" + key + "\" /v v /d saved /f"), 0);
    // The key is saved with "saved" and then set to "now".
    SaveList list = makeSave({}, {key});
    ASSERT_EQ(reg("ADD \"" + key + "\" /v v /d now /f"), 0);

    const QByteArray savedTemp = qgetenv("TEMP");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QString shared = path("shared");
    QDir().mkpath(shared);
    const QString own = shared + "/Kalpenor-" + QString::number(::geteuid());
    // A plain file takes the place of this user's temporary folder under the shared folder, which
    // is what TMPDIR points to once TEMP is unset.
    writeFile(own, "not a folder");
    qunsetenv("TEMP");
    qputenv("TMPDIR", QFile::encodeName(shared));
    m_log.lines.clear();
    SetRestoreOptions(false, false, true, true);
    RestoreSave(list, saves(), m_zip);
    // Each variable is put back as it was, unset when it had no value.
    savedTemp.isNull() ? qunsetenv("TEMP") : qputenv("TEMP", savedTemp);
    savedTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTmp);

    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(query(key).contains("v    REG_SZ    now"));
    // The key must keep "now" and the log names why no copy could be kept.
    EXPECT_TRUE(m_log.messages().contains("ERREUR : Impossible de restaurer la clef de registre \"" + key +
                                          "\" (impossible d'en garder une copie (Le dossier temporaire \"" + own +
                                          "\" ne peut pas être utilisé : ce n'est pas un dossier))"))
        << m_log.messages().join('\n').toStdString();
    // Only the blocking file stands in the shared folder afterwards, so no copy was written
    // anywhere in it.
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Kalpenor-" + QString::number(::geteuid())});
}

// A descriptor names archives of its own folder and folders by their full path; anything else is refused.
TEST_F(RestoreTest, DescriptorEntriesThatLeadElsewhereAreRefused)
{
    writeFile(path("data/a.txt"), "a");
    SaveList list = makeSave({path("data")}, {});
    const QString descriptorPath = saves() + "/" + list.selectedRow()->iniFile;
    QDir().mkpath(path("outside"));
    // chopped(4) drops the descriptor's four-character extension, giving the base the archives are
    // named from; archive 0 is copied outside so the traversing entry points at a real file.
    const QString base = list.selectedRow()->iniFile.chopped(4);
    QFile::copy(saves() + "/" + base + "0.zip", path("outside/x.zip"));

    // One entry reaches an archive outside the saves folder through "..", the other names a
    // relative destination folder; each must be refused with an error and create nothing.
    const QString rows[] = {"[Dirs]\r\n../outside/x=" + path("elsewhere/") + "\r\n",
                            "[Dirs]\r\n" + base + "0=relative/folder/\r\n"};
    for (const QString& dirs : rows) {
        // Each pass rewrites the whole descriptor with one Dirs entry and a General section.
        writeFile(descriptorPath, (dirs + "\r\n[General]\r\nName=n\r\nDate=21/02/2011 10:28:41\r\n").toUtf8());
        m_log.lines.clear();
        RestoreSave(list, saves(), m_zip);
        EXPECT_TRUE(WorkFailed());
        EXPECT_FALSE(QFileInfo::exists(path("elsewhere")));
        EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/relative"));
        EXPECT_TRUE(m_log.messages().join('\n').contains("ERREUR : ")) << m_log.messages().join('\n').toStdString();
    }
}

// A restore cancelled while a folder it emptied is extracted leaves the user what they had.
TEST_F(RestoreTest, CancelWhileExtractingAnEmptiedFolderPutsItBack)
{
    // Eight 300000-byte files keep extraction running long enough to cancel it.
    for (int i = 0; i < 8; ++i)
        writeFile(path(QString("data/f%1.bin").arg(i)), QByteArray(300000, char('a' + i)));
    SaveList list = makeSave({path("data")}, {});
    QDir(path("data")).removeRecursively();
    writeFile(path("data/mine.txt"), "precious");
    const QStringList before = snapshot(path("data"));

    ScriptedPump pump;
    // Cancels once the status shows the emptied folder being restored.
    pump.onEvents([this](int) {
        if (!m_log.statuses.isEmpty() && m_log.statuses.last() == "Restauration dossier : " + path("data/")) {
            RequestCancel();
            m_zip.setCancel(true);
        }
    });
    SetRestoreOptions(true, true, false, false);
    RestoreSave(list, saves(), m_zip);
    pump.onEvents({});
    // The cancelled restore must put the folder back as it was and show no box.
    EXPECT_EQ(snapshot(path("data")), before);
    EXPECT_TRUE(m_prompter.shown().isEmpty());
}

TEST_F(RestoreTest, DeleteDirTreeForGoodRemovesLinksNotTheirTargets)
{
    writeFile(path("victim/f.txt"), "keep");
    writeFile(path("tree/sub/ro.txt"), "x");
    // A read-only file in a folder without write permission, which a plain delete could not empty.
    chmod(QFile::encodeName(path("tree/sub/ro.txt")).constData(), 0400);
    chmod(QFile::encodeName(path("tree/sub")).constData(), 0500);
    // A link inside the tree pointing at a folder outside it.
    ASSERT_TRUE(QFile::link(path("victim"), path("tree/link")));

    // The trailing slash is part of the path given; the tree must go entirely, the link's target
    // stays, and the log names only the two real folders, not the link.
    EXPECT_TRUE(DeleteDirTree(path("tree/")));
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    EXPECT_EQ(readAll(path("victim/f.txt")), "keep");
    EXPECT_EQ(m_log.messages(),
              (QStringList{"Effacement de : " + path("tree/"), "Effacement de : " + path("tree/sub")}));
}

} // namespace

namespace {

// A file at a path given as bytes, with the folders it needs.
bool writeNative(const QByteArray& path, const QByteArray& content)
{
    // Creates each parent by calling mkdir on every prefix ending before a slash; the search
    // starts at 1 so a leading "/" is not taken as an empty prefix, and errors from existing
    // folders are ignored.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Succeeds only when the file opened and one write stored every byte.
    const bool ok = fd >= 0 && ::write(fd, content.constData(), content.size()) == content.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Reads a file named by bytes, opening it with ::open so no name conversion takes place, and
// returns "<absent>" when it cannot be opened, which tests compare against.
QByteArray readNative(const QByteArray& path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // The descriptor is handed to QFile with AutoCloseHandle, so QFile closes it.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<absent>";
    return file.readAll();
}

} // namespace

// A folder whose name is not UTF-8 is saved under its bytes and comes back under the same bytes: emptied
// first (into the trash or for good), or made anew when it is gone. The log shows its name readably.
TEST_F(RestoreTest, FolderNameNotUtf8ComesBackUnderItsBytes)
{
    // A folder whose name holds bytes that are not valid UTF-8.
    const QByteArray folder = QFile::encodeName(m_work.path()) + "/caf\xE9 \xFF";
    const auto removeFolder = [&] {
        int error = 0;
        // RemoveTreeAt works on the raw bytes relative to the current folder; its error output is
        // not checked here.
        RemoveTreeAt(AT_FDCWD, folder, &error);
    };
    const auto cleanUp = qScopeGuard(removeFolder); // QTemporaryDir cannot remove what it cannot name
    ASSERT_TRUE(writeNative(folder + "/sous/a.txt", "alpha"));
    // The folder is given to MakeSave as a QString converted with NativeName::fromNative; the
    // descriptor must still hold the original bytes followed by "/\r\n".
    SaveList list = makeSave({NativeName::fromNative(folder)}, {});
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(readNative(QFile::encodeName(saves()) + '/' + list.rows()[0].nativeFileName())
                    .contains("=" + folder + "/\r\n"));

    // Both passes add an extra file and restore with emptying, first into the trash, then for
    // good; the saved file must come back under the same bytes and the extra one must go.
    for (const bool trash : {true, false}) {
        SCOPED_TRACE(trash ? "into the trash" : "for good");
        ASSERT_TRUE(writeNative(folder + "/extra.txt", "not in the save"));
        SetUseRecycleBin(trash);
        SetRestoreOptions(true, true, false, false);
        RestoreSave(list, saves(), m_zip);
        EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
        EXPECT_EQ(readNative(folder + "/sous/a.txt"), "alpha");
        EXPECT_EQ(readNative(folder + "/extra.txt"), "<absent>");
    }
    const QByteArray trash = QFile::encodeName(TempTrashEnvironment::trashPath());
    // The trash pass put the extra file under the folder's byte name.
    EXPECT_EQ(readNative(trash + "/files/caf\xE9 \xFF/extra.txt"), "not in the save");
    // Removes the trash entries so the shared trash keeps nothing from this test.
    for (const QByteArray& inTrash : {trash + "/files/caf\xE9 \xFF", trash + "/info/caf\xE9 \xFF.trashinfo"}) {
        int error = 0;
        RemoveTreeAt(AT_FDCWD, inTrash, &error);
    }

    // With the folder gone and all options off, the restore has to create it again under its
    // bytes.
    removeFolder();
    SetRestoreOptions(false, false, false, false);
    RestoreSave(list, saves(), m_zip);
    EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
    EXPECT_EQ(readNative(folder + "/sous/a.txt"), "alpha");

    const QString logged = m_log.lines.join('\n');
    // The log shows each invalid byte as U+FFFD and holds no raw bytes.
    EXPECT_TRUE(logged.contains(QString::fromUtf16(u"caf\uFFFD \uFFFD/"))) << logged.toStdString();
    EXPECT_FALSE(NativeName::hasRawBytes(logged));
}
