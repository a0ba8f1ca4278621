// Saves and restores of keys of real Wine prefixes, read back by Wine itself.
#include "CliRun.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "WinePrefix.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TestFiles::readAll;
using TestFiles::writeFile;

const QString kKey = "HKCU\\Software\\Kalpenor\\Essai";

// What Wine's reg.exe reads of the value Niveau of the test key.
QString wineLevel(const QString& prefix)
{
    // Returns empty when reg fails or prints no REG_SZ. Otherwise it returns the text after the 6
    // characters of "REG_SZ", trimmed, so "Niveau    REG_SZ    difficile" gives "difficile".
    QByteArray out;
    if (WinePrefix::reg(prefix, {"query", kKey, "/v", "Niveau"}, &out) != 0)
        return {};
    const qsizetype at = out.indexOf("REG_SZ");
    return at < 0 ? QString() : QString::fromUtf8(out.mid(at + 6)).trimmed();
}

// A hive's text without the lines of one key (its key line up to the next one).
QByteArray withoutKey(const QByteArray& hive, const QByteArray& keyLine)
{
    // The leading "\n" anchors the match at a line start. The cut runs from that newline up to the
    // newline before the next "[" line, or to the end when the key is last. An absent key leaves
    // the hive unchanged.
    const qsizetype start = hive.indexOf("\n" + keyLine);
    if (start < 0)
        return hive;
    const qsizetype next = hive.indexOf("\n[", start + 1);
    return hive.left(start) + (next < 0 ? QByteArray() : hive.mid(next));
}

QString onlySave(const QString& folder)
{
    const QStringList found = QDir(folder).entryList({"*.ini"}, QDir::Files);
    // Empty both when there is no descriptor and when there are several, so callers can assert on
    // it.
    return found.size() == 1 ? found.first() : QString();
}

class CliWine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        // A skip in SetUp skips the test body where Wine cannot build a prefix.
        if (!WinePrefix::make(prefix(), &why))
            GTEST_SKIP() << "Wine ne peut pas servir ici : " << why.toStdString();
    }
    void TearDown() override
    {
        // Only a prefix folder that exists can have a server to stop.
        if (QFile::exists(prefix()))
            WinePrefix::stopServer(prefix());
    }

    QString prefix() const { return m_work.filePath("pfx"); }
    QString saves() const { return m_work.filePath("saves"); }

    TempRegistry m_own;
    QTemporaryDir m_work;
};

TEST_F(CliWine, WineReadsBackTheKeyKalpenorRestoredAndNothingElseOfThePrefixChanges)
{
    ASSERT_EQ(WinePrefix::reg(prefix(), {"add", kKey, "/v", "Niveau", "/d", "difficile", "/f"}), 0);
    const ToolRun save = cli({"save", "--dest", saves(), "--name", "Jeu", "--key", kKey, "--registry", prefix()});
    ASSERT_EQ(save.exitCode, 0) << save.out.toStdString() << save.err.toStdString();
    const QString descriptor = onlySave(saves());
    ASSERT_FALSE(descriptor.isEmpty());
    // The descriptor records the prefix the keys came from, as its own CR LF-bounded Registry
    // line.
    EXPECT_TRUE(readAll(saves() + '/' + descriptor).contains("\r\nRegistry=" + prefix().toUtf8() + "\r\n"));

    // The game changes its setting; the save puts it back where it came from.
    ASSERT_EQ(WinePrefix::reg(prefix(), {"add", kKey, "/v", "Niveau", "/d", "facile", "/f"}), 0);
    ASSERT_EQ(wineLevel(prefix()), "facile");
    // Wine rewrites every hive each time it runs: the restore's own changes are read before Wine runs again.
    const QByteArray system = readAll(prefix() + "/system.reg");
    const QByteArray user = readAll(prefix() + "/user.reg");
    const QByteArray userDefault = readAll(prefix() + "/userdef.reg");
    const QStringList files = QDir(prefix()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const ToolRun restore = cli({"restore", saves(), descriptor, "--overwrite-keys"});
    ASSERT_EQ(restore.exitCode, 0) << restore.out.toStdString() << restore.err.toStdString();
    EXPECT_EQ(readAll(prefix() + "/system.reg"), system);
    EXPECT_EQ(readAll(prefix() + "/userdef.reg"), userDefault);
    // In user.reg, every line but the restored key's is as Wine wrote it, its header first.
    const QByteArray keyLine = "[Software\\\\Kalpenor\\\\Essai]";
    const QByteArray restored = readAll(prefix() + "/user.reg");
    EXPECT_NE(restored, user);
    EXPECT_TRUE(restored.startsWith("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-"));
    EXPECT_EQ(withoutKey(restored, keyLine), withoutKey(user, keyLine));
    // The restore leaves no file added to or removed from the prefix.
    EXPECT_EQ(QDir(prefix()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);

    EXPECT_EQ(wineLevel(prefix()), "difficile");
    // A save bound to a prefix restores there without writing any file into m_own's store.
    EXPECT_TRUE(QDir(m_own.path()).entryList(QDir::Files).isEmpty()) << "the own store was written";
}

TEST_F(CliWine, ARunningWineServerStopsARestoreThatHasNoTerminal)
{
    ASSERT_EQ(WinePrefix::reg(prefix(), {"add", kKey, "/v", "Niveau", "/d", "difficile", "/f"}), 0);
    writeFile(m_work.filePath("data/notes.txt"), "notes");
    ASSERT_EQ(cli({"save", "--dest", saves(), "--dir", m_work.filePath("data"), "--key", kKey, "--registry", prefix()})
                  .exitCode,
              0);
    QFile::remove(m_work.filePath("data/notes.txt"));
    ASSERT_EQ(WinePrefix::reg(prefix(), {"add", kKey, "/v", "Niveau", "/d", "facile", "/f"}), 0);
    const QByteArray user = readAll(prefix() + "/user.reg");

    ASSERT_TRUE(WinePrefix::startServer(prefix()));
    // With a server running on the prefix, the restore exits with 3, and the hive stays byte for
    // byte as it was.
    const ToolRun refused = cli({"restore", saves(), onlySave(saves()), "--overwrite-keys"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.contains("Des programmes Windows utilisent ce registre (« " + prefix() + " »)"))
        << refused.err.toStdString();
    EXPECT_EQ(readAll(prefix() + "/user.reg"), user);
    // The refusal stops the whole restore, so the deleted folder file is not brought back either.
    EXPECT_FALSE(QFile::exists(m_work.filePath("data/notes.txt"))) << "the restore went on with the folders";

    // Once Wine has ended, the same restore goes through.
    WinePrefix::stopServer(prefix());
    // The same command now succeeds, and reading the value runs Wine after the restore.
    EXPECT_EQ(cli({"restore", saves(), onlySave(saves()), "--overwrite-keys"}).exitCode, 0);
    EXPECT_EQ(wineLevel(prefix()), "difficile");
}

// The command line never guesses where the keys of a save whose prefix is gone should go.
TEST(CliRegistry, AGonePrefixNeedsRegistryToRestore)
{
    TempRegistry own;
    QTemporaryDir work;
    const QString prefix = work.filePath("pfx");
    const QString other = work.filePath("autre");
    // Three hive files holding only their header line are enough to count as a registry, unlike
    // "rien" below, which has none.
    for (const QString& folder : {prefix, other}) {
        for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
            writeFile(folder + '/' + name, "WINE REGISTRY Version 2\n");
    }
    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // kalpenor-reg is pointed at the prefix through this variable, so the value is added without
    // running Wine.
    environment.insert("KALPENOR_REGISTRY", prefix);
    add.setProcessEnvironment(environment);
    add.start(QCoreApplication::applicationDirPath() + "/kalpenor-reg",
              {"ADD", kKey, "/v", "Niveau", "/d", "difficile", "/f"});
    ASSERT_TRUE(add.waitForFinished());
    ASSERT_EQ(add.exitCode(), 0);
    const QString saves = work.filePath("saves");
    ASSERT_EQ(cli({"save", "--dest", saves, "--key", kKey, "--registry", prefix}).exitCode, 0);
    // Deleting the prefix after the save leaves the descriptor naming a folder that no longer
    // exists.
    QDir(prefix).removeRecursively();
    const QString descriptor = onlySave(saves);

    const ToolRun refused = cli({"restore", saves, descriptor, "--overwrite-keys"});
    EXPECT_EQ(refused.exitCode, 3);
    // Without --registry, the restore exits with 3, names the vanished prefix and writes nothing
    // to the own store.
    EXPECT_TRUE(refused.out.contains("n'existe plus : « " + prefix + " »")) << refused.out.toStdString();
    EXPECT_TRUE(QDir(own.path()).entryList(QDir::Files).isEmpty());

    const ToolRun unknown = cli({"restore", saves, descriptor, "--registry", work.filePath("rien")});
    // A --registry folder without hive files is a usage error, 2.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("ne contient pas de registre")) << unknown.err.toStdString();

    const ToolRun elsewhere = cli({"restore", saves, descriptor, "--overwrite-keys", "--registry", other});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.out.toStdString();
    // Restoring into another prefix writes the value in the hive's quoted name=value form.
    EXPECT_TRUE(readAll(other + "/user.reg").contains("\"Niveau\"=\"difficile\""));
}

} // namespace
