/*
 * Tests several Utils routines: the choice of temporary folder from TEMP, ExtractResourceToFile
 * writing a compiled-in resource over whatever stands at the target, the version texts, and
 * ExecAndWait starting the kalpenor-test-child program and waiting for it. ScriptedPrompter
 * records the boxes shown and ScriptedPump counts event-pumping calls, so tests can check both;
 * EnvGuard restores an environment variable a test changes. The helper programs are looked up in
 * the program's own folder.
 */
#include "util/Utils.h"
#include "ScriptedPrompter.h"
#include "ScriptedPump.h"
#include "TestFiles.h"
#include "util/CommandLine.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

using TestFiles::readAll;

// Records whether the variable was set and its value; the destructor puts that back, telling an
// unset variable apart from one set to empty.
class EnvGuard
{
public:
    explicit EnvGuard(const char* name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {}
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_value;
};

QString child()
{
    // The name is appended directly, so GetProgramDir's result is expected to end with a slash.
    return Utils::GetProgramDir() + "kalpenor-test-child";
}

} // namespace

TEST(GetTempDir, FollowsTemp)
{
    EnvGuard guard("TEMP");
    QTemporaryDir dir;

    qputenv("TEMP", dir.path().toUtf8());
    EXPECT_EQ(Utils::GetTempDir(), dir.path() + "/");
    // A trailing slash in TEMP is not doubled.
    qputenv("TEMP", (dir.path() + "/").toUtf8());
    EXPECT_EQ(Utils::GetTempDir(), dir.path() + "/");

    qputenv("TEMP", (dir.path() + "/missing").toUtf8());
    // A TEMP naming a folder that does not exist falls back to the program's folder.
    EXPECT_EQ(Utils::GetTempDir(), Utils::GetProgramDir());

    // Unset: the user's own folder under the shared one, never the shared one itself.
    qunsetenv("TEMP");
    EXPECT_EQ(Utils::GetTempDir(), QDir::tempPath() + "/Kalpenor-" + QString::number(::geteuid()) + "/");
}

TEST(ExtractResourceToFile, WritesTheResourceByteForByteWhateverTheCaseOfItsName)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.bin");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is longer than the resource, so bytes left over after the write would show
    // in the size check.
    old.write("an older and much longer file that must be replaced entirely");
    old.close();

    // A lowercase name finds the resource stored as TESTRES.
    ASSERT_TRUE(Utils::ExtractResourceToFile("testres", target));
    EXPECT_EQ(readAll(target), readAll(":/rcdata/TESTRES"));
    EXPECT_EQ(QFileInfo(target).size(), 28); // the size of tests/util/data/testres.bin
}

TEST(ExtractResourceToFile, ReplacesALinkNotItsTarget)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept.txt");
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    const QString link = dir.filePath("link.bin");
    ASSERT_TRUE(QFile::link(kept, link));

    // The link itself is replaced by a plain file, and the file it pointed to keeps its content.
    ASSERT_TRUE(Utils::ExtractResourceToFile("TESTRES", link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(kept), "keep me");
}

TEST(ExtractResourceToFile, FileThatCannotBeRemovedIsKept)
{
    // A folder with content stands where the file should go: it cannot be deleted as a file.
    QTemporaryDir dir;
    const QString target = dir.filePath("busy");
    ASSERT_TRUE(QDir().mkpath(target + "/inner"));

    // When the old entry cannot be removed the call returns false rather than raising, and the
    // folder is kept.
    EXPECT_FALSE(Utils::ExtractResourceToFile("TESTRES", target));
    EXPECT_TRUE(QFileInfo(target + "/inner").isDir());
}

TEST(ExtractResourceToFile, UnknownResourceRaisesAfterRemovingTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.bin");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // The old file is removed before the unknown resource raises, so nothing remains at the
    // target.
    EXPECT_THROW(Utils::ExtractResourceToFile("NOSUCH", target), ResourceNotFoundError);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(ExtractResourceToFile, UncreatableFileRaises)
{
    QTemporaryDir dir;
    // Missing parent folders are not created; the call raises FileCreateError instead.
    EXPECT_THROW(Utils::ExtractResourceToFile("TESTRES", dir.filePath("missing/folder/out.bin")), FileCreateError);
}

TEST(Version, TextsFromTheFourParts)
{
    // KALPENOR_TEST_VERSION is a build definition the test compares against.
    EXPECT_EQ(Utils::GetFileVersionText(), KALPENOR_TEST_VERSION);
    EXPECT_EQ(Utils::VersionText(Utils::VersionNumber{1, 0, 2, 48}), "1.0.2.48");
    EXPECT_EQ(Utils::VersionText(Utils::VersionNumber{65535, 0, 0, 10000}), "65535.0.0.10000");
    // The first three parts form the version and the fourth becomes the build number.
    EXPECT_EQ(Utils::VersionLine("1.0.2.48"), "Version 1.0.2 Build : 48");
    EXPECT_EQ(Utils::GetVersionText(), Utils::VersionLine(KALPENOR_TEST_VERSION));
}

TEST(Version, MissingVersionRaises)
{
    try {
        Utils::VersionText(std::nullopt);
        FAIL() << "no error raised";
    } catch (const VersionInfoError& e) {
        // The message is compared exactly as it stands.
        EXPECT_EQ(e.message(), "Les informations de version de sont pas inclues");
    }
}

TEST(ExecAndWait, ReturnsTheExitCode)
{
    ScriptedPrompter prompter;
    EXPECT_EQ(Utils::ExecAndWait(child(), "exit 0", true, 0), 0);
    EXPECT_EQ(Utils::ExecAndWait(child(), "exit 7", true, 0), 7);
    // A program that runs normally shows no box, whatever its exit code.
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST(ExecAndWait, ProgramThatCannotStartShowsTheBox)
{
    ScriptedPrompter prompter;
    const QString missing = "/nonexistent/folder/reg";
    // A program that cannot start gives ExecFailed and exactly one error box naming its path.
    EXPECT_EQ(Utils::ExecAndWait(missing, "QUERY x", true, 0), Utils::ExecFailed);
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.shown()[0].caption, "Erreur");
    EXPECT_EQ(prompter.shown()[0].icon, Utils::MsgIcon::Error);
    EXPECT_EQ(prompter.shown()[0].text, "Impossible d'executer l'application /nonexistent/folder/reg");
}

TEST(ExecAndWait, TimeoutCountsPollingSteps)
{
    ScriptedPrompter prompter;
    ScriptedPump pump;
    // 250 ms: the program is ended after three polling steps, with events let through at each.
    EXPECT_EQ(Utils::ExecAndWait(child(), "sleep 5000", true, 250), Utils::ExecFailed);
    // The timeout gives ExecFailed without showing any box.
    EXPECT_EQ(pump.calls(), 3);
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST(ExecAndWait, NoTimeoutWaitsForTheEndAndKeepsThePumpGoing)
{
    ScriptedPump pump;
    EXPECT_EQ(Utils::ExecAndWait(child(), "sleep 450", true, 0), 0);
    // With no timeout the 450 ms wait still pumps events at least four times.
    EXPECT_GE(pump.calls(), 4);
}

TEST(ExecAndWait, HiddenProgramHasNoInputOrOutput)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("stdio.txt");
    EXPECT_EQ(Utils::ExecAndWait(child(), "stdio " + CommandLine::quote(report), true, 0), 0);
    // The child's read of standard input gets end of file at once, and its write to standard
    // output succeeds.
    EXPECT_EQ(readAll(report), "stdin-empty=1 stdout-writable=1\n");
}

TEST(ExecAndWait, HostileArgumentsArriveOneByOne)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("args.txt");
    // Embedded quotes, a trailing backslash, non-ASCII text and an empty string must each arrive
    // as one separate argument after CommandLine::quote.
    const QStringList values = {"HKEY_CURRENT_USER\\Software\\A\" /f \"B", "trailing\\",
                                QString::fromUtf16(u"é \"日本\" \\\\\""), ""};
    QString arguments = "args " + CommandLine::quote(report);
    for (const QString& v : values)
        arguments += ' ' + CommandLine::quote(v);

    ASSERT_EQ(Utils::ExecAndWait(child(), arguments, true, 0), 0);
    EXPECT_EQ(QString::fromUtf8(readAll(report)), values.join('\n') + '\n');
}

TEST(ExecAndWait, HiddenProgramKeepsItsErrorTextForTheCaller)
{
    QString errorOutput;
    // The optional fifth argument collects what the program wrote on standard error, without the
    // trailing newline.
    EXPECT_EQ(Utils::ExecAndWait(child(), "stderr " + CommandLine::quote("disque plein"), true, 0, &errorOutput), 1);
    EXPECT_EQ(errorOutput, "disque plein");
}

// A killed parent must not leave its registry tool working on behind it.
TEST(ExecAndWait, ProgramEndsWithItsParent)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    QProcess parent;
    // The parent runs ExecAndWait on the child, which writes its process id and then sleeps 60 s.
    parent.start(Utils::GetProgramDir() + "kalpenor-test-parent",
                 {child(), "pid " + CommandLine::quote(pidFile) + " 60000"});
    ASSERT_TRUE(parent.waitForStarted());
    // Waits for the whole line so the process id is not read half-written.
    ASSERT_TRUE(TestFiles::waitFor([&] { return readAll(pidFile).endsWith('\n'); }, 10000));
    const pid_t grandChild = readAll(pidFile).trimmed().toInt();
    ASSERT_GT(grandChild, 0);

    ::kill(static_cast<pid_t>(parent.processId()), SIGKILL);
    parent.waitForFinished();
    // Gone, or at most a zombie waiting for init to reap it.
    const auto gone = [&] {
        QFile stat(QString("/proc/%1/stat").arg(grandChild));
        // In /proc/<pid>/stat the state follows the closing parenthesis of the name; Z means
        // zombie.
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    // The child is given up to 5 s to go after its parent dies.
    EXPECT_TRUE(TestFiles::waitFor(gone, 5000));
}
