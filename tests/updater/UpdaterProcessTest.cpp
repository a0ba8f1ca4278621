// The updater program itself, as the main program starts it: alone in the temporary folder with its
// hand-off file, and carried by the main program as a resource.
#include "UpdaterFixture.h"

#include "TempRegistry.h"
#include "updater/TfmUpdater.h"
#include "util/Utils.h"

#include <QLabel>
#include <QSignalSpy>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

namespace {

using UpdaterTest::modeOf;
using UpdaterTest::runProgram;

const QString kFile = QStringLiteral("/files/Kalpenor");

QString builtUpdater()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Kalpenor_updater");
}

class UpdaterProgram : public UpdaterFixture
{
protected:
    void SetUp() override
    {
        UpdaterFixture::SetUp();
        // The main program writes the updater into the temporary folder, executable.
        ASSERT_TRUE(QFile::copy(builtUpdater(), updaterPath()));
        ASSERT_TRUE(QFile::setPermissions(updaterPath(), QFile::permissions(builtUpdater())));
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void startUpdater()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TEMP"), tempDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(updaterPath(), {});
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    QProcess m_process;
};

} // namespace

TEST_F(UpdaterProgram, AKilledUpdaterLeavesTheOldProgramWholeAndRunnable)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer stalled;
    stalled.stallAfter = 120000;
    serveNewProgram(server, kFile, stalled);
    writeHandOff(server.url(kFile).toString());

    startUpdater();
    // It starts by itself, downloads half of the program and is killed there.
    ASSERT_TRUE(TestFiles::waitFor([&] { return server.bodyBytesSent() >= 120000; }, 20000));
    ASSERT_TRUE(TestFiles::waitFor(
        [&] { return downloadFiles().size() == 1 && QFileInfo(downloadFiles().front()).size() > 0; }, 10000));
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    ASSERT_TRUE(m_process.waitForFinished(10000));

    EXPECT_EQ(TestFiles::readAll(programPath()), UpdaterTest::programText("old"));
    EXPECT_EQ(modeOf(programPath()), 0755u);
    EXPECT_EQ(runProgram(programPath()), "old");
    // Nothing was left beside the program.
    EXPECT_EQ(QDir(QFileInfo(programPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Kalpenor")} << QStringLiteral("Kalpenor.ran"));
}

TEST_F(UpdaterProgram, ReplacesTheInstalledProgramWhichStaysExecutable)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);
    writeHandOff(server.url(kFile).toString(), {{QStringLiteral("FileMD5"), UpdaterTest::md5Hex(m_newProgram)}});
    ASSERT_TRUE(TestFiles::writeFile(notesPath(), "Version 1.0.3.50\r\n"));

    startUpdater();
    // Once replaced, the updater waits on its "Mise à jour réussi!" box.
    ASSERT_TRUE(TestFiles::waitFor([&] { return TestFiles::readAll(programPath()) == m_newProgram; }, 20000));
    EXPECT_EQ(modeOf(programPath()), 0755u);
    EXPECT_EQ(runProgram(programPath()), "new");
    EXPECT_TRUE(downloadFiles().isEmpty());
    const auto requests = server.requestsFor(kFile);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("User-Agent"), "Kalpenor_updater");
}

TEST_F(UpdaterProgram, WaitsUntilTheRealMainProgramHasEnded)
{
    // The main program, running with this test's runtime folder and a registry store of its own.
    TempRegistry registry;
    QProcess kalpenor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kalpenor.instance.info=true"));
    env.insert(QStringLiteral("KALPENOR_UPDATE_URL"), QStringLiteral("http://127.0.0.1:9"));
    kalpenor.setProcessEnvironment(env);
    kalpenor.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Kalpenor"), {});
    ASSERT_TRUE(kalpenor.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += kalpenor.readAllStandardError();
            return said.contains("listening on");
        },
        20000))
        << said.toStdString();

    LoopbackServer server;
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);
    writeHandOff(server.url(kFile).toString());
    ScriptedPrompter prompter;
    int asked = 0;
    prompter.onShow([&](const Utils::MessageBoxRequest& request) {
        if (request.caption != QStringLiteral("Mise à jour"))
            return;
        // The user is asked twice while the program runs, then ends it (here, the hard way: the lock
        // it leaves behind is taken over).
        if (++asked == 2) {
            kalpenor.kill();
            kalpenor.waitForFinished(5000);
        }
    });
    TfmUpdater window(updaterPath(), tempDir());
    QSignalSpy ended(&window, &TfmUpdater::updateEnded);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() >= 1 && window.readyToClose(); }, 30000));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lState"))->text(), QStringLiteral("Mise à jour réussi."));
    EXPECT_EQ(runProgram(programPath()), "new");
}

TEST(UpdaterResource, TheMainProgramCarriesTheBuiltUpdater)
{
    const QByteArray built = TestFiles::readAll(builtUpdater());
    ASSERT_GT(built.size(), 0);
    EXPECT_EQ(TestFiles::readAll(QStringLiteral(":/rcdata/UPDATER")), built);

    // As the hand-off writes it out.
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("Kalpenor_updater"));
    EXPECT_TRUE(Utils::ExtractResourceToFile(QStringLiteral("updater"), written));
    EXPECT_EQ(TestFiles::readAll(written), built);
}
