// kalpenor-reg on real Wine prefixes, read back by Wine's own reg.exe.
#include "RegToolTestSupport.h"
#include "TempRegistry.h"
#include "WinePrefix.h"
#include "platform/RegistryLocation.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A prefix made by wineboot in a folder of its own; the test is skipped, saying why, where Wine cannot run.
#define MAKE_PREFIX(prefix)                                                                                            \
    QTemporaryDir prefixParent;                                                                                        \
    const QString prefix = prefixParent.path() + QStringLiteral("/pfx");                                               \
    if (QString why; !WinePrefix::make(prefix, &why))                                                                  \
        GTEST_SKIP() << why.toStdString();

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(RegToolWine, AddChangesOnlyThatKeyAndWineReadsItAndItsLinks)
{
    MAKE_PREFIX(prefix);
    TempRegistry own;
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(prefix));
    const QByteArray system = readFileBytes(prefix + "/system.reg");
    ASSERT_TRUE(system.contains("\n#link\n"));
    const QByteArray users = readFileBytes(prefix + "/user.reg") + readFileBytes(prefix + "/userdef.reg");
    const QStringList entries = folderEntries(prefix);

    const ToolResult added = runTool({"ADD", "HKLM\\Software\\Kalpenor", "/v", "Essai", "/d", "valeur", "/f"});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();

    // The new key's lines, where Wine puts them, are all that differ.
    QByteArray now = readFileBytes(prefix + "/system.reg");
    const qsizetype start = now.indexOf("[Software\\\\Kalpenor] ");
    ASSERT_GE(start, 0);
    const qsizetype end = now.indexOf("\n\n", start) + 2;
    EXPECT_TRUE(now.mid(start, end - start).endsWith("\n\"Essai\"=\"valeur\"\n\n"))
        << now.mid(start).left(200).toStdString();
    EXPECT_EQ(now.remove(start, end - start), system);
    EXPECT_EQ(readFileBytes(prefix + "/user.reg") + readFileBytes(prefix + "/userdef.reg"), users);
    EXPECT_EQ(folderEntries(prefix), entries);

    QByteArray output;
    EXPECT_EQ(WinePrefix::reg(prefix, {"query", "HKLM\\Software\\Kalpenor", "/v", "Essai"}, &output), 0);
    EXPECT_TRUE(output.contains("valeur")) << output.toStdString();
    // Time Zones under Windows is a link to the one under Windows NT: still followed.
    EXPECT_EQ(WinePrefix::reg(prefix,
                              {"query",
                               "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Time Zones\\Romance Standard Time",
                               "/v", "Std"},
                              &output),
              0);
    EXPECT_TRUE(output.contains("Romance Standard Time")) << output.toStdString();
}

// Ends the prefix's Wine server when the test ends, however it ends.
struct ServerStopper
{
    QString prefix;
    ~ServerStopper() { WinePrefix::stopServer(prefix); }
};

TEST(RegToolWine, AddIsRefusedWhileThePrefixsWineServerRuns)
{
    MAKE_PREFIX(prefix);
    TempRegistry own;
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(prefix));
    const QByteArray before = hiveFiles(prefix);
    const QStringList entries = folderEntries(prefix);
    ServerStopper stopper{prefix};
    ASSERT_TRUE(WinePrefix::startServer(prefix));
    // wineserver -p comes back while its server may still be starting in the prefix folder: the test begins once
    // the server works from its own folder.
    QDeadlineTimer settled(30000);
    while (!Platform::wineServerRunning(prefix) && !settled.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(Platform::wineServerRunning(prefix));

    const ToolResult added = runTool({"ADD", "HKLM\\Software\\Kalpenor", "/v", "Essai", "/d", "valeur", "/f"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err, "ERREUR : Des programmes Windows utilisent ce registre (« " + prefix +
                             " ») : il ne peut être modifié tant que Wine fonctionne.\n");
    EXPECT_EQ(hiveFiles(prefix), before);
    EXPECT_EQ(folderEntries(prefix), entries);
}

} // namespace
