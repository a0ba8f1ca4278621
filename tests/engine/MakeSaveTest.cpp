/*
 * Tests MakeSave, which turns a list of folders and registry keys into one save in a destination
 * folder: one archive per folder, one exported key file per key, and a UTF-8 descriptor that lists
 * them, with the descriptor's path returned, or an empty string when nothing was saved. The
 * fixture fixes the clock at kStart so base names and dates are known in advance, and resets it on
 * destruction. RecordingLog captures what the save reports. ScriptedPrompter records, and can
 * answer, each message box. The same ZipMaster is passed to every call, so tests can install its
 * handlers before a run and check them afterwards. FileLimitTest builds its large folder once and
 * shares it across its tests.
 */
#include "engine/MakeSave.h"
#include "EnvironmentOverride.h"
#include "RecordingLog.h"
#include "ScriptedPrompter.h"
#include "ScriptedPump.h"
#include "SmallDisk.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "engine/RegistryAccess.h"
#include "engine/Reporting.h"
#include "engine/ReuseKey.h"
#include "engine/SaveDestination.h"
#include "util/CommandLine.h"
#include "util/Errors.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

using namespace MainFunctions;
using Utils::MsgButton;

namespace {

using TestFiles::readAll;
using TestFiles::reg;
using TestFiles::writeFile;

// Every base name below derives from this instant: its number 1298284025 matches kStart counted in
// seconds since 1970 in UTC, and a second save in the same second gets 1298284026.
const QDateTime kStart(QDate(2011, 2, 21), QTime(10, 27, 5));
// The blank in "Mes projets" becomes "_"; each folder's archive and key file add the item's index
// to this base, as in kBase + "0.zip".
const QString kBase = "Mes_projets-1298284025";

class MakeSaveTest : public ::testing::Test
{
protected:
    // Every clock read returns kStart unless a test installs its own clock, so elapsed time is
    // zero and the date is fixed.
    MakeSaveTest()
    {
        SetClock([] { return kStart; });
    }
    // The empty clock is installed again so no later test sees the fixed time.
    ~MakeSaveTest() override { SetClock({}); }

    // The "saves/" folder does not exist beforehand, so tests can check whether MakeSave created
    // it or left it absent.
    QString dest() const { return m_dest.path() + "/saves/"; }
    QString source(const QString& name) const { return m_sources.path() + '/' + name; }
    // Hidden files are listed too, so a leftover dot-file would show up; the result is ordered by
    // name, to be compared with sorted().
    QStringList destFiles() const { return QDir(dest()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    QTemporaryDir m_sources;
    QTemporaryDir m_dest;
    ZipMaster m_zip;
};

// With an empty folder list, and then with the progress callbacks cleared by SetProgressCallbacks,
// MakeSave returns empty without logging, asking or creating the destination.
TEST_F(MakeSaveTest, NothingHappensWithoutItemsOrCallbacks)
{
    QStringList none;
    EXPECT_TRUE(MakeSave("x", dest(), none, 9, m_zip, {}).isEmpty());
    SetProgressCallbacks({}, {}, {});
    QStringList folders{source("a")};
    EXPECT_TRUE(MakeSave("x", dest(), folders, 9, m_zip, {}).isEmpty());

    EXPECT_TRUE(m_log.lines.isEmpty());
    EXPECT_TRUE(m_log.totalProgress.empty());
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    EXPECT_FALSE(QDir(dest()).exists());
}

TEST_F(MakeSaveTest, ThreeFoldersOneMissingAndTwoKeysOneShort)
{
    writeFile(source("Projets/a.txt"), "alpha");
    writeFile(source("Projets/sous/b.txt"), "beta");
    writeFile(source("Modeles/.cache"), "hidden");
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\Exemple\" /v v /d donnee /f"), 0);

    // The first folder already ends in "/", the third does not; the list is passed by reference
    // and MakeSave appends the delimiter in place.
    QStringList folders{source("Projets/"), source("Absent"), source("Modeles")};
    const QStringList keys{"HKEY_CURRENT_USER\\Software\\Exemple", "HKCU\\Software\\Exemple"};
    QStringList missing;
    // The trailing true switches reuse on, and the last argument collects the folders that did not
    // exist.
    const QString descriptor = MakeSave("Mes projets", dest(), folders, 9, m_zip, keys, true, &missing);

    EXPECT_EQ(descriptor, dest() + kBase + ".ini");
    EXPECT_EQ(missing, QStringList{source("Absent/")}); // skipped without a word, but told to the caller
    // Archive indices follow list positions: "Absent" is position 1, so the files are 0 and 2,
    // with no 1; only the first key spelling exported, as index 0.
    EXPECT_EQ(destFiles(), sorted({kBase + "0.reg", kBase + "0.zip", kBase + "2.zip", kBase + ".ini"}));
    EXPECT_EQ(folders[2], source("Modeles/")); // the list keeps the added delimiter
    // The descriptor starts with a UTF-8 byte order mark, uses CRLF line ends, ends each section
    // with a blank line, and writes the date as day/month/year with a 24-hour time.
    EXPECT_EQ(readAll(descriptor),
              QByteArray("\xEF\xBB\xBF") + QString("[Dirs]\r\n" + kBase + "0=" + source("Projets/") + "\r\n" + kBase +
                                                   "2=" + source("Modeles/") + "\r\n\r\n[Keys]\r\n" + kBase +
                                                   "0=HKEY_CURRENT_USER\\Software\\Exemple\r\n\r\n"
                                                   "[General]\r\nName=Mes projets\r\nDate=21/02/2011 10:27:05\r\n\r\n")
                                               .toUtf8());

    // The "Sauvegarde terminé en " line has no time because the fixed clock gives zero elapsed,
    // which FormatElapsedMs renders as ""; the error notice follows on the same message after
    // CRLF. The short "HKCU" root spelling is not found.
    const QStringList expected{
        "-",
        "Création du dossier de destination",
        "Démarrage de la sauvegarde",
        "Vérification dossier : " + source("Projets/"),
        "Sauvegarde dossier : " + source("Projets/"),
        "Vérification dossier : " + source("Modeles/"),
        "Sauvegarde dossier : " + source("Modeles/"),
        "Sauvegarde clefs : HKEY_CURRENT_USER\\Software\\Exemple",
        "Sauvegarde clefs : HKCU\\Software\\Exemple",
        "ERREUR : Impossible de sauvegarder la clef de registre \"HKCU\\Software\\Exemple\" (clef introuvable)",
        "Finalisation sauvegarde",
        "Sauvegarde terminé en \r\nDes erreurs sont survenus durant la sauvegarde, regarder la fenêtre de log.",
    };
    EXPECT_EQ(m_log.messages(), expected);
    // messages() omits the timestamp that this raw line still carries, in the format of the fixed
    // clock.
    EXPECT_TRUE(m_log.lines[2].startsWith("21/02/2011 10:27:05 : "));
    EXPECT_TRUE(WorkFailed());
    EXPECT_EQ(m_log.shows, 2);

    // The first entry carries 5, which equals the three listed folders plus the two keys, the
    // missing folder included; each later entry steps one item on.
    const std::vector<RecordingLog::Progress> total{{0, 5}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    EXPECT_EQ(m_log.totalProgress, total);

    // Errors do not change the final box: one box, captioned "Information", repeating the closing
    // log text.
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].caption, "Information");
    EXPECT_EQ(m_prompter.shown()[0].icon, Utils::MsgIcon::Information);
    EXPECT_EQ(m_prompter.shown()[0].text, expected.last());
}

TEST_F(MakeSaveTest, CleanRunEndsWithTheElapsedTime)
{
    writeFile(source("a/f.txt"), "x");
    int calls = 0;
    // Each reading of the clock moves it 65 seconds on from the start.
    SetClock([&calls] { return calls++ == 0 ? kStart : kStart.addSecs(65); });
    QStringList folders{source("a")};
    // Compression level 0 here; the outcome does not depend on it.
    ASSERT_FALSE(MakeSave("Mes projets", dest(), folders, 0, m_zip, {}).isEmpty());
    EXPECT_FALSE(WorkFailed());
    EXPECT_EQ(m_log.messages().last(), "Sauvegarde terminé en 1 Min 5 Sec");
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text, "Sauvegarde terminé en 1 Min 5 Sec");
}

TEST_F(MakeSaveTest, EmptyFolderFailsAndARunThatSavedNothingEndsSilently)
{
    QDir().mkpath(source("vide"));
    QStringList folders{source("vide"), source("absent")};
    // An existing but empty folder is an error ("aucun fichier"), the missing one is skipped
    // silently, and the absent key is an error; with nothing written there is no descriptor.
    EXPECT_TRUE(MakeSave("Mes projets", dest(), folders, 9, m_zip, {"HKEY_CURRENT_USER\\Software\\Absente"}).isEmpty());

    EXPECT_TRUE(destFiles().isEmpty());
    EXPECT_TRUE(m_log.messages().contains("ERREUR : Impossible de sauvegarder le dossier \"" + source("vide/") +
                                          "\" (aucun fichier)"));
    // The key error is the last line: no closing "Sauvegarde terminé" line is logged and no box is
    // shown.
    EXPECT_EQ(m_log.messages().last(), "ERREUR : Impossible de sauvegarder la clef de registre "
                                       "\"HKEY_CURRENT_USER\\Software\\Absente\" (clef introuvable)");
    EXPECT_TRUE(m_prompter.shown().isEmpty());
}

TEST_F(MakeSaveTest, FilesLeftOutOfAnArchiveAreErrors)
{
    writeFile(source("a/f.txt"), "x");
    // A FIFO inside the folder is a special file that the archive leaves out.
    ASSERT_EQ(mkfifo(QFile::encodeName(source("a/tube")).constData(), 0600), 0);
    QStringList skipped;
    // The handler is installed before the run so the test can check that MakeSave passes skip
    // notices on to it as well as logging them.
    m_zip.onSkipped = [&skipped](const QString& name, SkipReason) { skipped << name; };
    QStringList folders{source("a")};
    // A skipped file does not stop the save: the descriptor is still returned, while WorkFailed
    // reports the error.
    ASSERT_FALSE(MakeSave("x", dest(), folders, 9, m_zip, {}).isEmpty());

    EXPECT_EQ(skipped, QStringList{"tube"}); // the owner's handler still hears of it
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(m_log.lines.contains("ERREUR : Impossible de sauvegarder le fichier \"tube\" (" +
                                     skipReasonText(SkipReason::SpecialFile) + ")"));
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_TRUE(m_prompter.shown()[0].text.endsWith("regarder la fenêtre de log."));
}

TEST_F(MakeSaveTest, AFileChangedWhileItIsReadIsAnError)
{
    // Large enough to be read while the archive is written, and written to meanwhile.
    const QByteArray big = QByteArray("x").repeated(3 << 20);
    writeFile(source("a/journal.log"), big);
    writeFile(source("a/f.txt"), "x");
    m_zip.setMemoryBudget(1 << 20);
    m_zip.setSliceSize(64 * 1024);
    bool appended = false;
    // On the first report at or above 10 %, one line is appended to journal.log, once only thanks
    // to appended, so its content changes after reading began.
    m_zip.onProgress = [&](int percent) {
        if (percent >= 10 && !appended) {
            appended = true;
            QFile file(source("a/journal.log"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("one more line\n");
        }
    };
    QStringList folders{source("a")};
    ASSERT_FALSE(MakeSave("x", dest(), folders, 9, m_zip, {}).isEmpty());

    EXPECT_TRUE(appended);
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(m_log.lines.contains(
        "ERREUR : Impossible de sauvegarder le fichier \"journal.log\" (modifié pendant la sauvegarde)"));
}

TEST_F(MakeSaveTest, DestinationThatCannotBeCreated)
{
    // A regular file named "file" blocks the path, so "file/sub" cannot be made a folder.
    writeFile(m_dest.filePath("file"), "not a folder");
    writeFile(source("a/f.txt"), "x");
    QStringList folders{source("a")};
    EXPECT_TRUE(MakeSave("x", m_dest.filePath("file/sub"), folders, 9, m_zip, {}).isEmpty());

    const QString text =
        "ERREUR : Impossible de créer le dossier de destination pour la sauvegarde ! (n'est pas un dossier)";
    // The same text is logged and shown in a box captioned "Erreur".
    EXPECT_EQ(m_log.messages().last(), text);
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text, text);
    EXPECT_EQ(m_prompter.shown()[0].caption, "Erreur");
    // The blocking file is left as it was and nothing else is created beside it.
    EXPECT_EQ(QDir(m_dest.path()).entryList(QDir::Files), QStringList{"file"});
}

TEST_F(MakeSaveTest, KeyTheToolCannotExportIsAnError)
{
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\Exemple\" /f"), 0);
    QTemporaryDir noTool;
    // Pointing the system folder at an empty directory means the export tool cannot be found; the
    // override is cleared right after the call so later tests find the tool.
    Utils::SetSystemDirOverride(noTool.path());
    QStringList folders;
    // No folders and a single key: when the key's export fails nothing is saved, so the descriptor
    // is empty.
    const QString descriptor = MakeSave("x", dest(), folders, 9, m_zip, {"HKEY_CURRENT_USER\\Software\\Exemple"});
    Utils::SetSystemDirOverride({});

    EXPECT_TRUE(descriptor.isEmpty());
    EXPECT_TRUE(WorkFailed());
    EXPECT_EQ(m_log.messages().last(),
              "ERREUR : Impossible de sauvegarder la clef de registre \"HKEY_CURRENT_USER\\Software\\Exemple\"");
    ASSERT_EQ(m_prompter.shown().size(), 1);
    // The box reports the tool that could not run, while the log gives only the key error.
    EXPECT_TRUE(m_prompter.shown()[0].text.startsWith("Impossible d'executer l'application "));
}

TEST_F(MakeSaveTest, CancelDuringTheSecondFolderLeavesNothing)
{
    // Three folders of twenty 200000-byte files each take long enough for many event pumps to run
    // during the save.
    for (const char* name : {"un", "deux", "trois"}) {
        for (int i = 0; i < 20; ++i)
            writeFile(source(QString("%1/f%2.bin").arg(name).arg(i)), QByteArray(200000, char('a' + i)));
    }
    ScriptedPump pump;
    // Once the status shows the second folder started and no cancel is pending, both the save and
    // the running archive are told to stop; the CancelRequested check keeps this from firing
    // twice.
    pump.onEvents([this](int) {
        if (!m_log.statuses.isEmpty() && m_log.statuses.last() == "Sauvegarde dossier : " + source("deux/") &&
            !CancelRequested()) {
            RequestCancel();
            m_zip.setCancel(true);
        }
    });
    QStringList folders{source("un"), source("deux"), source("trois")};
    EXPECT_TRUE(MakeSave("Mes projets", dest(), folders, 9, m_zip, {"HKEY_CURRENT_USER\\Software"}).isEmpty());

    // Cancelling takes back everything, including the first folder's finished archive and the
    // descriptor.
    EXPECT_TRUE(destFiles().isEmpty()) << destFiles().join(' ').toStdString();
    EXPECT_EQ(m_log.messages().last(), "Sauvegarde annulée");
    EXPECT_FALSE(m_log.messages().contains("Sauvegarde dossier : " + source("trois/")));
    EXPECT_TRUE(m_prompter.shown().isEmpty());
}

// Two saves of one name in the same second, or in the hour repeated when daylight saving time ends, used
// to overwrite each other's files and both report success.
TEST_F(MakeSaveTest, SavesOfOneNameNeverShareABaseName)
{
    writeFile(source("A/a.txt"), "A");
    writeFile(source("B/b.txt"), "B");
    QStringList first{source("A")};
    QStringList second{source("B")};
    // The second save runs in the same fixed second with the same name.
    const QString one = MakeSave("Même", dest(), first, 9, m_zip, {});
    const QString two = MakeSave("Même", dest(), second, 9, m_zip, {});

    EXPECT_EQ(one, dest() + "Même-1298284025.ini");
    // The taken second is skipped for the next free one, and the archive names follow the new
    // base, so neither save overwrites the other.
    EXPECT_EQ(two, dest() + "Même-1298284026.ini"); // the next free second
    EXPECT_TRUE(QString::fromUtf8(readAll(one)).contains("Même-12982840250=" + source("A/")));
    EXPECT_TRUE(QString::fromUtf8(readAll(two)).contains("Même-12982840260=" + source("B/")));
    // Two descriptors plus one archive each.
    EXPECT_EQ(destFiles().size(), 4);
}

TEST_F(MakeSaveTest, NamesThatCannotBeFileNamesAreRefusedBeforeAnythingIsWritten)
{
    writeFile(source("a/f.txt"), "x");
    // Each row pairs a refused name with the reason shown; "../outside" would otherwise land in
    // m_dest itself, beside "saves/".
    const struct
    {
        QString name;
        const char* reason;
    } rows[] = {
        {"a=b", "il contient « / », « = » ou un saut de ligne"},
        {"", "nom vide"},
        {"../outside", "il contient « / », « = » ou un saut de ligne"},
        {"deux\nlignes", "il contient « / », « = » ou un saut de ligne"},
        {"[Dirs]", "il commence par « [ » ou « ; »"},
        {QString(250, 'n'), "nom trop long"},
    };
    for (const auto& row : rows) {
        // Log and prompter are cleared per row so each row sees only its own separator and
        // refusal.
        m_log.lines.clear();
        m_prompter.clear();
        QStringList folders{source("a")};
        EXPECT_TRUE(MakeSave(row.name, dest(), folders, 9, m_zip, {}).isEmpty());
        const QString text = "ERREUR : Le nom de sauvegarde \"" + row.name +
                             "\" ne peut pas servir de nom de fichier (" + QString::fromUtf8(row.reason) + ")";
        EXPECT_EQ(m_log.messages(), (QStringList{"-", text}));
        ASSERT_EQ(m_prompter.shown().size(), 1);
        EXPECT_EQ(m_prompter.shown()[0].text, text);
        EXPECT_TRUE(WorkFailed());
        // Refusal comes first: the destination folder is not even created.
        EXPECT_FALSE(QFileInfo::exists(dest()));
        EXPECT_FALSE(QFileInfo::exists(m_dest.filePath("outside-1298284025.ini")));
    }
    // Blanks become "_", as they always did.
    QStringList folders{source("a")};
    // Two blanks are a valid name and become two underscores.
    EXPECT_EQ(MakeSave("  ", dest(), folders, 9, m_zip, {}), dest() + "__-1298284025.ini");
}

// A descriptor holds one path a line: a line break in a folder or key path would name something else.
TEST_F(MakeSaveTest, PathsWithALineBreakAreRefused)
{
    writeFile(source("deux\nlignes/f.txt"), "x");
    writeFile(source("bon/f.txt"), "y");
    QStringList folders{source("deux\nlignes"), source("bon")};
    // One folder and the key carry a line break; the other folder is ordinary.
    const QString descriptor = MakeSave("x", dest(), folders, 9, m_zip, {"HKEY_CURRENT_USER\\A\nB"});

    // The good folder is still saved, so a descriptor is returned while WorkFailed is set.
    ASSERT_FALSE(descriptor.isEmpty());
    EXPECT_TRUE(WorkFailed());
    const QString reason = " (un saut de ligne dans le chemin ne peut pas être enregistré)";
    EXPECT_TRUE(m_log.messages().contains("ERREUR : Impossible de sauvegarder le dossier \"" + source("deux\nlignes/") +
                                          "\"" + reason));
    EXPECT_TRUE(m_log.messages().contains(
        "ERREUR : Impossible de sauvegarder la clef de registre \"HKEY_CURRENT_USER\\A\nB\"" + reason));
    // The refused folder leaves no line in the descriptor and no archive: only the good folder's
    // one archive exists.
    EXPECT_FALSE(readAll(descriptor).contains("deux"));
    EXPECT_EQ(destFiles().filter(".zip").size(), 1);
}

// Saves kept inside the folder they save would otherwise hold every earlier save.
TEST_F(MakeSaveTest, DestinationInsideASavedFolderIsLeftOut)
{
    writeFile(source("home/doc.txt"), "doc");
    // The destination lies inside the only folder being saved.
    const QString backups = source("home/Backups/");
    QStringList folders{source("home")};
    ASSERT_FALSE(MakeSave("a", backups, folders, 9, m_zip, {}).isEmpty());
    // The second save runs after the first left files in Backups, so leaving the destination out
    // is what keeps them from the second archive.
    ASSERT_FALSE(MakeSave("b", backups, folders, 9, m_zip, {}).isEmpty());

    EXPECT_TRUE(m_log.messages().contains("Dossier de destination laissé hors de l'archive : " + backups));
    QStringList entries;
    // The same ZipMaster is pointed at the second save's archive, index 0, and extracted to check
    // its entries.
    m_zip.setZipFileName(backups + "b-12982840250.zip");
    QTemporaryDir out;
    m_zip.setExtrBaseDir(out.path());
    ASSERT_TRUE(m_zip.extract());
    // Only the saved file comes back: no Backups folder and no earlier save.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"doc.txt"});
    EXPECT_FALSE(WorkFailed());
}

// A killed save leaves temporary files and unfinished archives that nothing lists; the next save into the
// folder removes them, and nothing else, when no other save is running there.
TEST_F(MakeSaveTest, LeftoversOfAKilledSaveGoAtTheNextSave)
{
    writeFile(source("a/f.txt"), "x");
    // Each leftover matches a save's file names: a descriptor, a numbered archive or key file, or
    // one of those with a temporary suffix. The names in mine resemble them without matching.
    const QStringList leftovers{"Tué-1298280000.ini", "Tué-12982800000.zip", "Tué-12982800001.reg",
                                "Tué-12982800002.zip.k3Xq9A", "Autre-1298280000.ini.Zz0000"};
    const QStringList mine{"photo-2023.zip.backup", "Notes.ini", "Tué-1298280000-notes.txt"};
    QDir().mkpath(dest());
    QStringList folders{source("a")};
    {
        // Another save running in the folder: its files are no leftovers.
        SaveDestination running(dest());
        for (const QString& name : leftovers)
            writeFile(dest() + name, name == leftovers[0] ? SaveDestination::placeholderContent() : QByteArray("x"));
        for (const QString& name : mine)
            writeFile(dest() + name);
        // While this SaveDestination exists, MakeSave leaves every leftover in place.
        ASSERT_FALSE(MakeSave("x", dest(), folders, 9, m_zip, {}).isEmpty());
        for (const QString& name : leftovers)
            EXPECT_TRUE(QFile::exists(dest() + name)) << name.toStdString();
    }
    // With the scope ended, the next save removes each leftover and logs one line per removed
    // file.
    ASSERT_FALSE(MakeSave("y", dest(), folders, 9, m_zip, {}).isEmpty());
    for (const QString& name : leftovers) {
        EXPECT_FALSE(QFile::exists(dest() + name)) << name.toStdString();
        EXPECT_TRUE(m_log.messages().contains("Fichier laissé par une sauvegarde interrompue effacé : " + name));
    }
    // Files that only resemble save names stay.
    for (const QString& name : mine)
        EXPECT_TRUE(QFile::exists(dest() + name)) << name.toStdString();
}

// On a full destination every write is checked: a save that could not be written whole says so, and
// leaves no half-written file that would look like a save.
TEST_F(MakeSaveTest, FullDestination)
{
    // A 256 KiB disk; compression level 0 keeps the 100000-byte file near its full size.
    SmallDisk disk(256 * 1024);
    REQUIRE_SMALL_DISK(disk);
    writeFile(source("a/f.txt"), QByteArray(100000, 'x'));
    ASSERT_EQ(reg("ADD \"HKEY_CURRENT_USER\\Software\\K\" /v v /d value /f"), 0);
    disk.fill();
    disk.leave(1); // the placeholder of the name fits, nothing after it

    QStringList folders{source("a")};
    // The folder's archive and the key's export both fail on the full disk, and with nothing saved
    // the result is empty.
    EXPECT_TRUE(MakeSave("x", disk.path(), folders, 0, m_zip, {"HKEY_CURRENT_USER\\Software\\K"}).isEmpty());
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(m_log.messages().contains("ERREUR : Impossible de sauvegarder le dossier \"" + source("a/") +
                                          "\" (disque plein)"))
        << m_log.messages().join('\n').toStdString();
    EXPECT_TRUE(m_log.messages().last().startsWith(
        "ERREUR : Impossible de sauvegarder la clef de registre \"HKEY_CURRENT_USER\\Software\\K\" ("));
    EXPECT_TRUE(m_log.messages().last().contains("disque plein"));
    // Only the filler remains: no partial archive, key file or descriptor is left.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".filler"});

    // Room for the archive but not for the descriptor: the save fails as a whole.
    m_log.lines.clear();
    disk.free();
    disk.fill();
    // Two units of room: per the comment above, enough for the small archive but not for the
    // descriptor.
    disk.leave(2);
    QStringList small{source("b")};
    writeFile(source("b/f.txt"), "x");
    // A failed descriptor write throws FileCreateError instead of returning, after logging the
    // error.
    EXPECT_THROW(MakeSave("x", disk.path(), small, 9, m_zip, {}), FileCreateError);
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(m_log.messages().last().startsWith("ERREUR : Impossible d'écrire le fichier de la sauvegarde \""));
    EXPECT_TRUE(m_log.messages().last().endsWith("(disque plein)"));
    // The archive already written is removed too, so no half save is left.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".filler"});
}

// Each folder's archive is given the previous archive of that folder to take unchanged files from, unless
// reuse is off, and none once the folder is done. What the archive could not take from it is in the log, and
// the owner's handler still hears of it.
class MakeSaveReuseTest : public MakeSaveTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(MakeSaveReuseTest, EachFolderIsGivenItsPreviousArchiveUnlessReuseIsOff)
{
    // true runs with reuse on, false with it off.
    const bool reuse = GetParam();
    writeFile(source("a/f.txt"), "x");
    writeFile(source("b/g.txt"), "y");
    QStringList folders{source("a"), source("b")};
    ASSERT_FALSE(MakeSave("Mes projets", dest(), folders, 9, m_zip, {}, reuse).isEmpty());
    // The first save has no earlier archive, so no line names a previous one.
    EXPECT_TRUE(m_log.messages().filter("précédente").isEmpty()); // nothing to take from yet

    QStringList ownerHeard;
    // The owner's handler is installed before the second run, to check it still receives the
    // notices while the save logs them.
    m_zip.onNotReused = [&ownerHeard](const QString& name, const QString& why) { ownerHeard << name + '|' + why; };
    // The archive being written, with the archive to take from that the save gave for it.
    QMap<QString, QString> given;
    // The first progress report of each archive records which earlier archive the save gave it;
    // later reports for the same archive return early.
    m_zip.onProgress = [&](int) {
        const QString archive = m_zip.zipFileName();
        if (given.contains(archive))
            return;
        given[archive] = m_zip.addReuseArchive();
        // As the archive component would: a damaged copy of a file, then an earlier archive it cannot open.
        if (!m_zip.addReuseArchive().isEmpty() && m_zip.onNotReused) {
            if (given.size() == 1)
                m_zip.onNotReused("f.txt", "données endommagées (CRC)");
            else
                m_zip.onNotReused({}, "archive endommagée");
        }
    };
    m_log.lines.clear();
    // The second save of the same name in the fixed second gets the next second.
    const QString second = "Mes_projets-1298284026";
    ASSERT_FALSE(MakeSave("Mes projets", dest(), folders, 9, m_zip, {}, reuse).isEmpty());

    const QString earlierA = reuse ? dest() + kBase + "0.zip" : QString();
    const QString earlierB = reuse ? dest() + kBase + "1.zip" : QString();
    // With reuse on, each new archive is given the earlier archive of the same index; with reuse
    // off each is given an empty name.
    EXPECT_EQ(given,
              (QMap<QString, QString>{{dest() + second + "0.zip", earlierA}, {dest() + second + "1.zip", earlierB}}));
    // After the run no earlier archive remains set on the ZipMaster.
    EXPECT_TRUE(m_zip.addReuseArchive().isEmpty());
    const QStringList reuseLines = m_log.messages().filter("précédente");
    if (reuse) {
        EXPECT_EQ(
            reuseLines,
            (QStringList{"Les fichiers inchangés seront repris de l'archive précédente : " + earlierA,
                         "Fichier \"f.txt\" relu sur le disque : sa copie dans la sauvegarde précédente n'a pas "
                         "servi (données endommagées (CRC))",
                         "Les fichiers inchangés seront repris de l'archive précédente : " + earlierB,
                         "Sauvegarde précédente \"" + earlierB +
                             "\" inutilisable, tous les fichiers sont relus sur le disque (archive endommagée)"}));
        EXPECT_EQ(ownerHeard, (QStringList{"f.txt|données endommagées (CRC)", "|archive endommagée"}));
    } else {
        EXPECT_TRUE(reuseLines.isEmpty());
        EXPECT_TRUE(ownerHeard.isEmpty());
    }
    // A file read from the folder instead is saved: no error.
    EXPECT_FALSE(WorkFailed());

    // The owner's handler is back in place, and the save's is gone with the run.
    const qsizetype linesBefore = m_log.lines.size();
    // Called after the run, the notice reaches the owner's handler only and adds no log line.
    m_zip.onNotReused("h.txt", "raison");
    EXPECT_EQ(ownerHeard.last(), "h.txt|raison");
    EXPECT_EQ(m_log.lines.size(), linesBefore);
}

INSTANTIATE_TEST_SUITE_P(ReuseOnAndOff, MakeSaveReuseTest, ::testing::Bool());

// Without the user's key to seal and check what saves record of their files, a save goes on: it says so,
// takes nothing from the earlier save, and leaves what lies at the key's name as it is.
TEST_F(MakeSaveTest, AKeyThatCannotBeUsedIsSaidAndNothingIsTaken)
{
    QTemporaryDir state;
    EnvironmentOverride environment;
    // XDG_STATE_HOME is pointed at a temporary folder, so ReuseKeyPath() resolves inside it.
    environment.set("XDG_STATE_HOME", QFile::encodeName(state.path()));
    ASSERT_TRUE(QDir().mkpath(state.filePath("Kalpenor")));
    const QByteArray key = QFile::encodeName(ReuseKeyPath());
    // A FIFO sits where the key file would be, so the key cannot be read or created.
    ASSERT_EQ(::mkfifo(key.constData(), 0600), 0);
    writeFile(source("a/f.txt"), "x");
    QStringList folders{source("a")};
    // Two runs show the second still finds the key unusable, rather than a key created by the
    // first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        m_log.lines.clear();
        ASSERT_FALSE(MakeSave("Mes projets", dest(), folders, 9, m_zip, {}, true).isEmpty());
        EXPECT_TRUE(m_log.messages().contains("Clé des sauvegardes \"" + ReuseKeyPath() +
                                              "\" inutilisable (pas un fichier ordinaire) : aucun fichier ne sera "
                                              "repris d'une sauvegarde précédente"))
            << m_log.messages().join('\n').toStdString();
        // Nothing is taken from the first run's archive, yet the save itself succeeds.
        EXPECT_TRUE(m_log.messages().filter("seront repris").isEmpty());
        EXPECT_FALSE(WorkFailed());
    }
    struct stat st;
    // lstat checks the path itself: the FIFO is still there, neither replaced nor removed.
    ASSERT_EQ(::lstat(key.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FormatElapsed, PartsAboveZeroOnly)
{
    const struct
    {
        qint64 ms;
        const char* text;
    } rows[] = {{65000, "1 Min 5 Sec"},       {3601000, "1 H 1 Sec"}, {3600000, "1 H"}, {999, ""}, {0, ""},
                {7384999, "2 H 3 Min 4 Sec"}, {120000, "2 Min"}};
    for (const auto& row : rows)
        EXPECT_EQ(FormatElapsedMs(row.ms), row.text) << row.ms;
}

// One folder of 65501 empty files, shared by the limit tests.
class FileLimitTest : public ::testing::Test
{
protected:
    // Built once per suite because creating 65501 files is slow; the tests must leave the count at
    // kFileLimit + 1 when they end.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QDir().mkpath(s_dir->filePath("big/sub"));
        for (int i = 0; i < kFileLimit + 1; ++i) {
            // Spread over two folders: the count goes into sub-folders.
            QFile f(QString("%1/%2%3").arg(s_dir->filePath("big"), i % 2 ? "sub/" : "", QString::number(i)));
            f.open(QIODevice::WriteOnly);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString big() { return s_dir->filePath("big/"); }
    static void removeFiles(int count)
    {
        for (int i = 0; i < count; ++i)
            QFile::remove(big() + QString::number(i * 2));
    }

    // Allocated in SetUpTestSuite and deleted in TearDownTestSuite, so the folder outlives each
    // fixture instance.
    static QTemporaryDir* s_dir;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
};
QTemporaryDir* FileLimitTest::s_dir = nullptr;

TEST_F(FileLimitTest, RetryCountsAgainUntilTheFolderFits)
{
    // The count includes the files in sub/.
    EXPECT_EQ(CountFiles(big()), kFileLimit + 1);
    // While the warning is up, file "0" is removed, so the retry finds exactly the limit.
    m_prompter.onShow([](const Utils::MessageBoxRequest&) { removeFiles(1); }); // 65500 left
    m_prompter.answerNext(MsgButton::Retry);
    // CheckFileLimit returns the button chosen.
    EXPECT_EQ(CheckFileLimit(big()), MsgButton::Retry);
    ASSERT_EQ(m_prompter.shown().size(), 1);
    const Utils::MessageBoxRequest& box = m_prompter.shown()[0];
    EXPECT_EQ(box.caption, "Attention");
    EXPECT_EQ(box.icon, Utils::MsgIcon::Warning);
    EXPECT_EQ(box.buttons, MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore);
    EXPECT_EQ(box.defaultButton, MsgButton::Retry);
    EXPECT_TRUE(box.text.startsWith("Le dossier \"" + big() +
                                    "\" contient trop de fichiers (actuellement: 65501 "
                                    "fichiers),\r\nla limite est de 65500. Veuillez enlever"));
    // The log holds the box text followed by " Oui" for the Retry answer.
    EXPECT_EQ(m_log.messages(), QStringList{box.text + " Oui"});

    // Exactly at the limit: no question.
    m_prompter.clear();
    EXPECT_EQ(CheckFileLimit(big()), MsgButton::None);
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    // File "0" is recreated so later tests start from 65501 again.
    writeFile(big() + "0", ""); // back to 65501 for the other tests
}

TEST_F(FileLimitTest, IgnoreSkipsTheFolderAndAbortTakesEverythingBack)
{
    TempRegistry registry;
    QTemporaryDir work;
    writeFile(work.filePath("small/f.txt"), "x");
    ZipMaster zip;
    const QString dest = work.filePath("saves/");
    // This fixture does not fix the clock itself, so it is set here for the expected base names
    // and cleared at the end.
    SetClock([] { return kStart; });

    m_prompter.answerNext(MsgButton::Ignore);
    QStringList folders{work.filePath("small"), big()};
    ASSERT_FALSE(MakeSave("Mes projets", dest, folders, 9, zip, {}).isEmpty());
    EXPECT_TRUE(m_log.messages().contains(m_prompter.shown()[0].text + " Non"));
    // Ignore leaves out the large folder: only the small folder's archive and the descriptor are
    // written, and the log adds " Non" to the warning.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files, QDir::Name), (QStringList{kBase + ".ini", kBase + "0.zip"}));
    QDir(dest).removeRecursively();

    m_prompter.clear();
    m_prompter.answerNext(MsgButton::Abort);
    // Abort after the small folder was already archived removes it too and returns empty.
    EXPECT_TRUE(MakeSave("Mes projets", dest, folders, 9, zip, {}).isEmpty());
    EXPECT_TRUE(QDir(dest).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(m_log.messages().last(), "Sauvegarde annulée");
    // The cancelled run ends with the "Sauvegarde annulée" line only; no closing box follows the
    // warning.
    EXPECT_EQ(m_prompter.shown().size(), 1); // the limit question only, no final box
    SetClock({});
}

} // namespace
