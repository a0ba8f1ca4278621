/*
 * Tests that a save records which registry its keys were read from and that a restore writes them
 * back there, or into a registry it is given. The fixture builds a bare prefix in a temporary work
 * folder and its own store through TempRegistry. Each test first chooses a registry with
 * Platform::useRegistry, then makes a save with makeSave or MakeSave, and switches back to the own
 * store before restoring. The results are read through the external registry tool, the
 * ScriptedPrompter's boxes and the RecordingLog's lines. The registry choice and the restore
 * options are set through free functions, so the fixture sets them again on entry and on exit.
 */
#include "FakeWineServer.h"
#include "RecordingLog.h"
#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "engine/SaveLayout.h"
#include "platform/RegistryLocation.h"
#include "util/IniFile.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace MainFunctions;
using Utils::MsgButton;

namespace {

using TestFiles::readAll;
using TestFiles::writeFile;

// Each save in these tests holds this key, and the value "Niveau" under it tells which registry a
// restore wrote to.
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Jeu");

// kalpenor-reg on the registry in folder; its standard output, or nothing when it failed.
QString regIn(const QString& folder, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tool learns which registry to open only from this variable, set on a copy of this
    // process's environment, so the folder is named explicitly on every call.
    environment.insert(QStringLiteral("KALPENOR_REGISTRY"), folder);
    process.setProcessEnvironment(environment);
    process.start(RegistryToolPath(), arguments);
    process.waitForFinished();
    if (exitCode)
        *exitCode = process.exitCode();
    // Output is dropped on a non-zero exit, so for a failed QUERY the caller gets an empty string
    // rather than an error text.
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The write uses /f so an existing value is overwritten without a question. A failing ASSERT here
// leaves only this helper, not the test that called it.
void setLevel(const QString& folder, const QString& level)
{
    int code = -1;
    regIn(folder, {"ADD", kKey, "/v", "Niveau", "/d", level, "/f"}, &code);
    ASSERT_EQ(code, 0);
}

QString level(const QString& folder)
{
    const QString out = regIn(folder, {"QUERY", kKey, "/v", "Niveau"});
    // Takes the text after the type column, for example "    Niveau    REG_SZ    difficile" gives
    // "difficile". The 6 skips the length of "REG_SZ". Output with no REG_SZ, such as the empty
    // string of a failed query, gives an empty result.
    const qsizetype at = out.indexOf("REG_SZ");
    return at < 0 ? QString() : out.mid(at + 6).trimmed();
}

// A Wine prefix as far as the registry goes: its three hives, here those of a 32-bit prefix.
void makePrefix(const QString& folder)
{
    // Each of the three hive files gets the same header. A folder lacking these files is what the
    // restore refuses as "not a registry" in ARegistryGivenForTheRestoreTakesTheKeys.
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        writeFile(folder + '/' + name, "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n");
}

class PrefixRegistryTest : public ::testing::Test
{
protected:
    PrefixRegistryTest()
    {
        // Only the last option, erasing the key on restore, is on. The restore registry is left
        // unset with asking allowed, which is the window's behaviour.
        SetRestoreOptions(false, false, false, true);
        SetRestoreRegistry({}, true);
        makePrefix(prefix());
    }
    ~PrefixRegistryTest() override
    {
        // These settings are process-wide, so they are reset here: a test that fails while a
        // prefix is chosen must not leak that choice into the next test.
        Platform::useRegistry({});
        SetRestoreRegistry({}, true);
    }

    QString prefix() const { return m_work.filePath("pfx"); }
    QString saves() const { return m_work.filePath("saves"); }
    QString path(const QString& name) const { return m_work.filePath(name); }

    // A save of the folder "data" and the game's key, read from the registry chosen now; the list with its row.
    SaveList makeSave()
    {
        writeFile(path("data/notes.txt"), "notes");
        QStringList folders{path("data")};
        // MakeSave reads the key from whichever registry Platform::useRegistry names at this
        // moment, and that choice is what the descriptor records.
        m_descriptor = MakeSave("Jeu", saves(), folders, 6, m_zip, {kKey});
        EXPECT_FALSE(m_descriptor.isEmpty());
        SaveList list;
        LoadSaveList(list, saves(), true);
        // Row 0 is this save only while the saves folder holds a single save.
        // AGoneRegistryIsAskedForOrRefused empties the folder each round for this reason.
        list.select(0);
        // Boxes and log lines left over from the save are cleared, so each test sees only those
        // produced by what it does next.
        m_prompter.clear();
        m_log.lines.clear();
        return list;
    }
    QString recordedRegistry() const
    {
        // Reads the Registry entry that MakeSave wrote into the save's descriptor file.
        IniFile descriptor(m_descriptor);
        descriptor.load();
        return descriptor.readString(kSectionGeneral, kEntryRegistry);
    }

    // The own store. Its folder is what Platform::registryFolder must report whenever no prefix is
    // chosen.
    TempRegistry m_own;
    QTemporaryDir m_work;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    ZipMaster m_zip;
    QString m_descriptor;
};

TEST_F(PrefixRegistryTest, ASaveFromAPrefixNamesItAndItsKeysGoBackThere)
{
    setLevel(prefix(), "difficile");
    Platform::useRegistry(prefix());
    SaveList list = makeSave();
    // The descriptor names the prefix, and making the save logged nothing.
    EXPECT_EQ(recordedRegistry(), prefix());
    EXPECT_TRUE(m_log.messages().isEmpty());

    // Back in the own store in the options, the game changed its key since.
    Platform::useRegistry({});
    setLevel(prefix(), "facile");
    // The restore runs with the own store chosen, so the keys can only reach the prefix through
    // the name recorded in the save.
    RestoreSave(list, saves(), m_zip);

    EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
    EXPECT_EQ(level(prefix()), "difficile");
    EXPECT_TRUE(m_log.messages().contains("Clefs restaurées dans le registre « " + prefix() + " »"));
    // Nothing went to the own store, and the choice of the options is as it was.
    EXPECT_TRUE(QDir(m_own.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Platform::registryFolder(), m_own.path());
}

TEST_F(PrefixRegistryTest, ASaveFromTheOwnStoreNamesNoRegistry)
{
    // The save is made with no prefix chosen, the default set by the constructor.
    setLevel(m_own.path(), "moyen");
    makeSave();
    IniFile descriptor(m_descriptor);
    descriptor.load();
    EXPECT_FALSE(descriptor.valueExists(kSectionGeneral, kEntryRegistry));
}

TEST_F(PrefixRegistryTest, ARegistryGivenForTheRestoreTakesTheKeys)
{
    setLevel(prefix(), "difficile");
    Platform::useRegistry(prefix());
    SaveList list = makeSave();
    Platform::useRegistry({});
    const QString other = path("autre");
    makePrefix(other);

    // The given registry wins over the one recorded in the save, and false means no question is
    // asked.
    SetRestoreRegistry(other, false);
    RestoreSave(list, saves(), m_zip);
    EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();
    EXPECT_EQ(level(other), "difficile");

    // One that holds no registry is refused before anything changes.
    QFile::remove(path("data/notes.txt"));
    SetRestoreRegistry(path("rien"), false);
    EXPECT_FALSE(RestoreSave(list, saves(), m_zip));
    EXPECT_FALSE(QFile::exists(path("data/notes.txt")));
    // Two boxes: the first closes the earlier successful restore and the second is the refusal.
    ASSERT_EQ(m_prompter.shown().size(), 2);
    EXPECT_EQ(m_prompter.shown().last().text, "ERREUR : « " + path("rien") +
                                                  " » ne contient pas de registre (system.reg, user.reg et "
                                                  "userdef.reg). Rien n'a été restauré.");
}

// The recorded prefix is gone: the window asks, the command line refuses. Nothing changes unless the user
// says where the keys go.
TEST_F(PrefixRegistryTest, AGoneRegistryIsAskedForOrRefused)
{
    // ask selects window or command-line behaviour, answer is the scripted reply (None queues
    // none), and restored says whether the keys and files must come back.
    struct Case
    {
        bool ask;
        MsgButton answer;
        bool restored;
    };
    for (const Case& c : {Case{true, MsgButton::Yes, true}, Case{true, MsgButton::Cancel, false},
                          Case{false, MsgButton::None, false}}) {
        SCOPED_TRACE(c.ask ? (c.answer == MsgButton::Yes ? "Oui" : "Annuler") : "command line");
        QDir(saves()).removeRecursively(); // each round's save is the only one
        // The prefix is made again each round because it is deleted further down, after the save.
        makePrefix(prefix());
        setLevel(prefix(), "difficile");
        Platform::useRegistry(prefix());
        SaveList list = makeSave();
        Platform::useRegistry({});
        // Deleting the prefix after the save is what makes the recorded registry "gone".
        QDir(prefix()).removeRecursively();
        QFile::remove(path("data/notes.txt"));
        // The options now name the own store, where the level is another one.
        setLevel(m_own.path(), "facile");

        SetRestoreRegistry({}, c.ask);
        if (c.answer != MsgButton::None)
            m_prompter.answerNext(c.answer);
        const bool ran = RestoreSave(list, saves(), m_zip);
        EXPECT_EQ(ran, c.restored);
        // The own store's level shows whether the keys were restored there ("difficile") or left
        // untouched ("facile").
        EXPECT_EQ(level(m_own.path()), c.restored ? "difficile" : "facile");
        EXPECT_EQ(QFile::exists(path("data/notes.txt")), c.restored);
        ASSERT_FALSE(m_prompter.shown().isEmpty());
        const QString first = m_prompter.shown().first().text;
        // The first box names the gone prefix in every case, including the command-line case.
        EXPECT_TRUE(first.contains("n'existe plus : « " + prefix() + " »")) << first.toStdString();
        m_prompter.clear();
        m_log.lines.clear();
    }
}

TEST_F(PrefixRegistryTest, ARecordedRegistryThatIsNoFullPathIsNoRegistry)
{
    setLevel(prefix(), "difficile");
    Platform::useRegistry(prefix());
    SaveList list = makeSave();
    Platform::useRegistry({});
    QByteArray descriptor = readAll(m_descriptor);
    // The recorded full path is replaced by the bare relative name "pfx".
    descriptor.replace("Registry=" + prefix().toUtf8(), "Registry=pfx");
    writeFile(m_descriptor, descriptor);
    const QString previous = QDir::currentPath();
    // With the work folder as current directory, "pfx" would resolve to the real prefix, so a
    // refusal shows that a relative name is never resolved.
    QDir::setCurrent(m_work.path()); // where "pfx" would name the prefix

    SetRestoreRegistry({}, false);
    EXPECT_FALSE(RestoreSave(list, saves(), m_zip));
    // The directory is reset right after the call and before the checks, so later tests start from
    // the folder they expect.
    QDir::setCurrent(previous);
    EXPECT_TRUE(m_log.messages().contains("ERREUR : Le registre d'où viennent les clefs de cette sauvegarde n'existe "
                                          "plus : « pfx ». Rien n'a été restauré."));
}

TEST_F(PrefixRegistryTest, ARestoreWaitsForWineToEndOrDoesNothing)
{
    setLevel(prefix(), "difficile");
    Platform::useRegistry(prefix());
    SaveList list = makeSave();
    Platform::useRegistry({});
    // The level is changed after the save so that a restore would be visible in the hive.
    setLevel(prefix(), "facile");
    // The hive's exact bytes, to show that a cancelled restore leaves the file untouched.
    const QByteArray hive = readAll(prefix() + "/user.reg");
    QFile::remove(path("data/notes.txt"));

    {
        // While this object exists the prefix counts as in use. Leaving its block stops the server
        // if it is still running.
        FakeWineServer server(prefix());
        ASSERT_TRUE(server.running());
        m_prompter.answerNext(MsgButton::Cancel);
        EXPECT_FALSE(RestoreSave(list, saves(), m_zip));
        EXPECT_EQ(readAll(prefix() + "/user.reg"), hive);
        EXPECT_FALSE(QFile::exists(path("data/notes.txt")));
        ASSERT_EQ(m_prompter.shown().size(), 1);
        EXPECT_TRUE(m_prompter.shown()[0].text.startsWith("Des programmes Windows utilisent ce registre (« " +
                                                          prefix() + " »)"));
        // A restore only offers Retry or Cancel while the prefix is in use.
        EXPECT_EQ(m_prompter.shown()[0].buttons, MsgButton::Retry | MsgButton::Cancel);
        EXPECT_TRUE(m_log.messages().contains("Restauration annulée : des programmes Windows utilisent le registre « " +
                                              prefix() + " »"));
        m_prompter.clear();

        // Réessayer once Wine has ended: the restore goes on.
        m_prompter.onShow([&](const Utils::MessageBoxRequest&) { server.stop(); });
        m_prompter.answerNext(MsgButton::Retry);
        EXPECT_TRUE(RestoreSave(list, saves(), m_zip));
    }
    // The count is checked after the block, once the server object has been destroyed.
    EXPECT_EQ(m_prompter.shown().size(), 2); // the question, then the end of the restore
    EXPECT_EQ(level(prefix()), "difficile");
    EXPECT_TRUE(QFile::exists(path("data/notes.txt")));
}

TEST_F(PrefixRegistryTest, ASaveWhileWineRunsAsksWhatToDo)
{
    setLevel(prefix(), "difficile");
    Platform::useRegistry(prefix());
    FakeWineServer server(prefix());
    ASSERT_TRUE(server.running());

    // Abandonner: no save at all.
    m_prompter.answerNext(MsgButton::Abort);
    writeFile(path("data/notes.txt"), "notes");
    QStringList folders{path("data")};
    EXPECT_TRUE(MakeSave("Jeu", saves(), folders, 6, m_zip, {kKey}).isEmpty());
    EXPECT_TRUE(QDir(saves()).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].buttons, MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore);

    // Ignorer: the keys as the hives hold them, and the log says so.
    m_prompter.clear();
    m_log.lines.clear();
    // Ignore goes ahead with the hive files as they are on disk. The save counts as successful,
    // and it is logged and still names the prefix.
    m_prompter.answerNext(MsgButton::Ignore);
    const QString descriptor = MakeSave("Jeu", saves(), folders, 6, m_zip, {kKey});
    ASSERT_FALSE(descriptor.isEmpty());
    EXPECT_FALSE(WorkFailed());
    EXPECT_TRUE(m_log.messages().contains("Les clefs du registre « " + prefix() +
                                          " » sont sauvegardées telles qu'elles sont sur le disque, alors que Wine "
                                          "fonctionne"));
    EXPECT_TRUE(readAll(descriptor).contains("Registry=" + prefix().toUtf8()));
}

TEST_F(PrefixRegistryTest, KeysOfAChosenPrefixThatIsGoneAreErrorsNamingIt)
{
    // The chosen folder does not exist.
    Platform::useRegistry(path("disparu"));
    writeFile(path("data/notes.txt"), "notes");
    QStringList folders{path("data")};
    const QString descriptor = MakeSave("Jeu", saves(), folders, 6, m_zip, {kKey});
    // The save is still written, with its files, but the work is marked failed. The message names
    // both the key and the missing folder, and no Registry entry is recorded.
    ASSERT_FALSE(descriptor.isEmpty());
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(m_log.messages().contains("ERREUR : Impossible de sauvegarder la clef de registre \"" + kKey +
                                          "\" (le registre « " + path("disparu") + " » n'existe plus)"));
    EXPECT_FALSE(readAll(descriptor).contains("Registry="));
}

} // namespace
