/*
 * Checks that one program name gets a single running instance per user. The first
 * SingleInstance::start() takes a lock file and a local server in the runtime folder. A later
 * start with the same name fails after sending a request, which the first instance turns into
 * bringToFrontRequested. PrivateRuntimeDir gives each test a runtime folder of its own, so tests
 * never meet each other's locks. The in-process tests pump events through
 * TestFiles::waitWithEvents, and KalpenorProcess runs the built program to check the same rule
 * across processes, including after a kill leaves files behind.
 */
#include "ui/SingleInstance.h"
#include "PrivateRuntimeDir.h"
#include "TestFiles.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <unistd.h>

namespace {

TEST(SingleInstance, ASecondStartAsksTheFirstToComeToTheFrontAndEnds)
{
    PrivateRuntimeDir runtime;
    // Held in a unique_ptr so it can be destroyed partway through, which lets the last start with
    // the same name succeed.
    auto first = std::make_unique<SingleInstance>(QStringLiteral("KalpenorTest"));
    int requests = 0;
    QObject::connect(first.get(), &SingleInstance::bringToFrontRequested, [&] { ++requests; });
    // ASSERT rather than EXPECT: without a running first instance, the later starts have nothing
    // to ask.
    ASSERT_TRUE(first->start());
    EXPECT_TRUE(first->lockFilePath().startsWith(runtime.path() + '/'));
    // The lock file name carries the user id from getuid(), which makes the one-instance rule per
    // user.
    EXPECT_TRUE(first->lockFilePath().contains(QString::number(::getuid())));

    // Two later starts show the server still answers after its first request; the count must reach
    // exactly 1, then 2.
    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(QStringLiteral("KalpenorTest"));
        EXPECT_FALSE(second.start());
        // The request arrives through the first instance's local server, so events must be
        // processed until the signal count catches up.
        EXPECT_TRUE(TestFiles::waitWithEvents([&] { return requests == start; }, 5000)) << "start " << start;
    }

    // Another name is another program; and once the first has ended, a start runs normally.
    EXPECT_TRUE(SingleInstance(QStringLiteral("AutreProgramme")).start());
    // Destroying the first instance gives up its lock and server, so the same name can start
    // again.
    first.reset();
    EXPECT_TRUE(SingleInstance(QStringLiteral("KalpenorTest")).start());
}

TEST(SingleInstance, WithoutRuntimeFolderTheUsersOwnTemporaryFolderHoldsTheLock)
{
    PrivateRuntimeDir runtime;
    // An empty XDG_RUNTIME_DIR counts as no runtime folder at all.
    qputenv("XDG_RUNTIME_DIR", QByteArray());
    // Not the shared temporary folder itself, where another user could make the lock first.
    const QString own = QDir::tempPath() + "/Kalpenor-" + QString::number(::geteuid());
    SingleInstance instance(QStringLiteral("KalpenorTest"));
    // runtimeDir() is static; the fallback is the temp path plus a folder named with the effective
    // user id.
    EXPECT_EQ(SingleInstance::runtimeDir(), own);
    EXPECT_EQ(instance.lockFilePath(), own + "/KalpenorTest-" + QString::number(::getuid()) + ".lock");
    // A runtime folder that does not exist falls back to the same per-user folder.
    qputenv("XDG_RUNTIME_DIR", QByteArray("/nonexistent/runtime"));
    EXPECT_EQ(SingleInstance::runtimeDir(), own);
}

TEST(SingleInstance, TheServerIgnoresWhatIsNotTheRequest)
{
    PrivateRuntimeDir runtime;
    SingleInstance first(QStringLiteral("KalpenorTest"));
    int requests = 0;
    QObject::connect(&first, &SingleInstance::bringToFrontRequested, [&] { ++requests; });
    ASSERT_TRUE(first.start());
    QLocalSocket stranger;
    // Connects as a plain client, by the server name the instance exposes.
    stranger.connectToServer(first.serverName());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("quelque chose d'autre\n");
    stranger.waitForBytesWritten(2000);
    // Reaching UnconnectedState shows that the server dropped a connection whose line is not the
    // request. A count still at 0 shows the line was not taken for one.
    EXPECT_TRUE(TestFiles::waitWithEvents([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(requests, 0);
}

// The real program, started the way a user starts it, with a runtime folder of the test's own.
class KalpenorProcess
{
public:
    // Inherits the system environment and overrides only three values: the runtime folder, an
    // offscreen display so no window appears, and a logging rule that turns on the instance
    // category's info messages, which said() looks for.
    explicit KalpenorProcess(const QString& runtimeDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "kalpenor.instance.info=true");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(Utils::GetProgramDir() + "Kalpenor", {});
    }
    ~KalpenorProcess()
    {
        // Only a process that still runs is killed, then waited for, so it has ended before the
        // QProcess goes away.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // True once the program wrote text on its error output (where its instance messages go).
    bool said(const QString& text, int timeoutMs = 10000)
    {
        return TestFiles::waitWithEvents(
            [&] {
                // Output builds up in m_err across calls, so text found once stays found and a
                // later said() also sees earlier output.
                m_err += m_process.readAllStandardError();
                return QString::fromLocal8Bit(m_err).contains(text);
            },
            timeoutMs);
    }
    QProcess& process() { return m_process; }
    QString errorOutput() const { return QString::fromLocal8Bit(m_err); }

private:
    QProcess m_process;
    QByteArray m_err;
};

TEST(SingleInstance, TheRealProgramRunsOncePerUserEvenAfterAKill)
{
    PrivateRuntimeDir runtime;
    auto first = std::make_unique<KalpenorProcess>(runtime.path());
    // Waiting for this line before the second start makes sure the first already holds the lock
    // and serves requests.
    ASSERT_TRUE(first->said("listening on")) << first->errorOutput().toStdString();

    {
        KalpenorProcess second(runtime.path());
        // A second start must end by itself within 10 s, with a normal exit and code 0, once it
        // has passed its request on.
        ASSERT_TRUE(second.process().waitForFinished(10000));
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_TRUE(first->said("asked to come to the front")) << first->errorOutput().toStdString();
    }

    // Killed, the first leaves its lock file and socket behind: the next start takes them over.
    first->process().kill();
    ASSERT_TRUE(first->process().waitForFinished(5000));
    // The killed process ran no cleanup, so at least one entry remains; QDir::System also lists
    // the socket.
    ASSERT_TRUE(QDir(runtime.path()).entryList(QDir::Files | QDir::System).size() >= 1);
    KalpenorProcess third(runtime.path());
    // The third start must take over those leftovers and listen, rather than treat the old lock as
    // a live instance.
    ASSERT_TRUE(third.said("listening on")) << third.errorOutput().toStdString();
    EXPECT_EQ(third.process().state(), QProcess::Running);
    // A fourth start checks that the lock and server taken over behave like fresh ones.
    KalpenorProcess fourth(runtime.path());
    ASSERT_TRUE(fourth.process().waitForFinished(10000));
    EXPECT_EQ(fourth.process().exitCode(), 0);
    EXPECT_TRUE(third.said("asked to come to the front")) << third.errorOutput().toStdString();
}

} // namespace
