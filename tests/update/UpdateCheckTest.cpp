#include "update/UpdateCheck.h"
#include "LoopbackServer.h"
#include "ScriptedPrompter.h"
#include "TestFiles.h"
#include "update/UpdaterHandOff.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using Utils::MsgButton;

namespace {

const QString kVersionTarget = "/update/getinfo.php?infosver=Kalpenor";
const QString kInfoTarget = "/update/getinfo.php?infosupd=Kalpenor";
const QString kUpToDate = QString::fromUtf8("Votre version est à jour !");
const QString kAlreadyRunning = QString::fromUtf8("Une vérification est déjà en cours, merci de patienter.");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program's own version with its major part raised by one.
QString newerVersion()
{
    QStringList parts = Utils::GetFileVersionText().split('.');
    parts[0] = QString::number(parts[0].toInt() + 1);
    return parts.join('.');
}

QByteArray infoAnswer(const QString& version, const QString& fileToDown, const QString& comment = "Notes")
{
    return QString("version#" + version + "#file#" + fileToDown +
                   "#size#1366528#md5#0123456789ABCDEF0123456789ABCDEF#author#Zorvane#mail#contact@kalpenor.org"
                   "#page#https://www.kalpenor.org/#comment#" +
                   comment + "\n")
        .toUtf8();
}

QString questionFor(const QString& version)
{
    return QString::fromUtf8("Une nouvelle version de Kalpenor est disponible ! ( Version: %1 )\r\n"
                             "Voulez-vous mettre à jour maintenant ?")
        .arg(version);
}

class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_savedTemp = qgetenv("TEMP");
        m_savedUrl = qgetenv("KALPENOR_UPDATE_URL");
        qputenv("TEMP", QFile::encodeName(m_temp.path()));
        m_prompter.onShow([this](const Utils::MessageBoxRequest&) {
            m_shownOnUiThread = m_shownOnUiThread && QThread::currentThread() == qApp->thread();
        });
    }

    void TearDown() override
    {
        Update::StopUpdateThread();
        EXPECT_FALSE(Update::UpdateRunning());
        QCoreApplication::processEvents();
        LoopbackServer::untrustTestCa();
        restore("TEMP", m_savedTemp);
        restore("KALPENOR_UPDATE_URL", m_savedUrl);
        EXPECT_TRUE(m_shownOnUiThread);
    }

    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    void useService(const QString& baseUrl) { qputenv("KALPENOR_UPDATE_URL", baseUrl.toUtf8()); }
    void useService(const LoopbackServer& server) { useService(server.baseUrl()); }

    bool waitForThreadEnd()
    {
        return TestFiles::waitWithEvents([] { return !Update::UpdateRunning(); });
    }

    QString tempFile(const QString& name) const { return m_temp.filePath(name); }
    QString updaterName() const
    {
        return Update::UpdaterNameFor(QCoreApplication::applicationFilePath(), m_temp.path() + "/");
    }
    QStringList skinFiles() const { return QDir(m_temp.path()).entryList({"*.skn"}, QDir::Files); }

    QTemporaryDir m_temp;
    ScriptedPrompter m_prompter;
    bool m_shownOnUiThread = true;
    QByteArray m_savedTemp;
    QByteArray m_savedUrl;
};

TEST_F(UpdateCheckTest, ButtonWithEqualVersionsSaysUpToDate)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, Utils::GetFileVersionText().toUtf8() + "\r\n");
    useService(server);

    Update::CheckUpdateNow(0);
    EXPECT_TRUE(Update::UpdateRunning());
    ASSERT_TRUE(waitForThreadEnd());

    ASSERT_EQ(m_prompter.shown().size(), 1);
    const Utils::MessageBoxRequest& box = m_prompter.shown().front();
    EXPECT_EQ(box.text, kUpToDate);
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.icon, Utils::MsgIcon::Information);
    EXPECT_EQ(box.buttons, unsigned(MsgButton::Ok));

    // One plain GET with the check's agent name, no cookie, nothing taken from a cache.
    const QList<LoopbackServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kVersionTarget.toUtf8());
    EXPECT_EQ(requests[0].header("User-Agent"), "Check for update");
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
}

TEST_F(UpdateCheckTest, AtStartEqualVersionsShowNothing)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, Utils::GetFileVersionText().toUtf8());
    useService(server);

    Update::CheckUpdateAtStart(0, true);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    EXPECT_EQ(server.requestsFor(kVersionTarget).size(), 1);
}

TEST_F(UpdateCheckTest, AtStartSwitchedOffAsksNothingButRemovesTheLeftoverUpdaterAfterTheWait)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, newerVersion().toUtf8());
    useService(server);
    QFile leftover(updaterName());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    Update::CheckUpdateAtStart(2, false);
    // Within the wait the file is still there, and the button is refused.
    EXPECT_TRUE(QFileInfo::exists(updaterName()));
    Update::CheckUpdateNow(0);
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].caption, "Attente");
    EXPECT_EQ(m_prompter.shown()[0].text, kAlreadyRunning);
    EXPECT_EQ(m_prompter.shown()[0].icon, Utils::MsgIcon::Information);
    // A second call at start while the first runs starts nothing either.
    Update::CheckUpdateAtStart(0, true);

    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_FALSE(QFileInfo::exists(updaterName()));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(m_prompter.shown().size(), 1);
}

TEST_F(UpdateCheckTest, TheButtonIsRefusedWhileACheckWaitsForTheService)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer stalled;
    stalled.body = Utils::GetFileVersionText().toUtf8();
    stalled.stallAfter = 0;
    server.setAnswer(kVersionTarget, stalled);
    useService(server);

    Update::CheckUpdateNow(0);
    ASSERT_TRUE(server.waitForRequests(kVersionTarget, 1, 10000));
    Update::CheckUpdateNow(0);
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].caption, "Attente");

    server.releaseStalled();
    ASSERT_TRUE(waitForThreadEnd());
    ASSERT_EQ(m_prompter.shown().size(), 2);
    EXPECT_EQ(m_prompter.shown()[1].text, kUpToDate);
    EXPECT_EQ(server.requestsFor(kVersionTarget).size(), 1);
}

TEST_F(UpdateCheckTest, NoEndsTheCheckAndTheNextCheckAsksAgainThenYesHandsOver)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const QString version = newerVersion();
    server.setText(kVersionTarget, version.toUtf8() + "\n");
    server.setText(kInfoTarget, infoAnswer(version, server.baseUrl() + "/Kalpenor", "deux mots"));
    useService(server);

    m_prompter.answerNext(MsgButton::No);
    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    ASSERT_EQ(m_prompter.shown().size(), 1);
    const Utils::MessageBoxRequest question = m_prompter.shown()[0];
    EXPECT_EQ(question.text, questionFor(version));
    EXPECT_EQ(question.caption, "Information");
    EXPECT_EQ(question.icon, Utils::MsgIcon::Information);
    EXPECT_EQ(question.buttons, MsgButton::Yes | MsgButton::No);
    EXPECT_FALSE(QFileInfo::exists(updaterName()));
    EXPECT_TRUE(skinFiles().isEmpty());

    m_prompter.answerNext(MsgButton::Yes);
    Update::CheckUpdateNow(3);
    ASSERT_TRUE(waitForThreadEnd());
    ASSERT_EQ(m_prompter.shown().size(), 2);
    EXPECT_EQ(m_prompter.shown()[1].text, questionFor(version));

    // The skin the updater shows is left in the temporary folder for it.
    const QString skin = tempFile("skin3.skn");
    EXPECT_EQ(readAll(skin), readAll(":/rcdata/SKIN3"));
    EXPECT_EQ(readAll(updaterName()), readAll(":/rcdata/UPDATER"));
    EXPECT_TRUE(QFileInfo(updaterName()).isExecutable());
    const QByteArray expected = "[Main]\r\n"
                                "ActualVer=" +
                                Utils::GetFileVersionText().toUtf8() +
                                "\r\n"
                                "NewVer=" +
                                version.toUtf8() +
                                "\r\n"
                                "FileToDown=" +
                                server.baseUrl().toUtf8() +
                                "/Kalpenor\r\n"
                                "FileSize=1366528\r\n"
                                "FileMD5=0123456789ABCDEF0123456789ABCDEF\r\n"
                                "Author=Zorvane\r\n"
                                "Mail=contact@kalpenor.org\r\n"
                                "WebPage=https://www.kalpenor.org/\r\n"
                                "OldFilePath=" +
                                QFile::encodeName(QCoreApplication::applicationFilePath()) +
                                "\r\n"
                                "Language=\r\n"
                                "Skin=" +
                                QFile::encodeName(skin) +
                                "\r\n"
                                "UpdateAtRun=1\r\n"
                                "\r\n";
    EXPECT_EQ(readAll(updaterName() + ".ini"), expected);
    EXPECT_EQ(readAll(updaterName() + ".diz"), QByteArray("deux mots\r\n"));
    const QString started = tempFile("updater-started");
    ASSERT_TRUE(TestFiles::waitWithEvents([&] { return !readAll(started).isEmpty(); }));
    EXPECT_EQ(readAll(started), QByteArray("0\n"));
}

TEST_F(UpdateCheckTest, AnEmptyCommentLastInTheAnswerGivesNotesOfALineBreakAlone)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const QString version = newerVersion();
    server.setText(kVersionTarget, version.toUtf8());
    QByteArray info = infoAnswer(version, server.baseUrl() + "/Kalpenor", "");
    info.chop(1); // "comment#" is the answer's end
    server.setText(kInfoTarget, info);
    useService(server);

    m_prompter.answerNext(MsgButton::Yes);
    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_EQ(readAll(updaterName() + ".diz"), QByteArray("\r\n"));
    EXPECT_TRUE(readAll(updaterName() + ".ini").contains("\r\nSkin=\r\n"));
}

// Answers that end the check from the button without a word.
struct SilentCase
{
    const char* name;
    std::function<QByteArray()> versionAnswer;
    std::function<QByteArray(const QString& base)> infoAnswer;
    int questions; // questions asked before the silent end
};

class SilentEndTest : public UpdateCheckTest, public ::testing::WithParamInterface<SilentCase>
{};

TEST_P(SilentEndTest, ShowsNothingAndStartsNothing)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, GetParam().versionAnswer());
    if (GetParam().infoAnswer)
        server.setText(kInfoTarget, GetParam().infoAnswer(server.baseUrl()));
    useService(server);

    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_EQ(m_prompter.shown().size(), GetParam().questions);
    QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(tempFile("updater-started")));
    EXPECT_FALSE(QFileInfo::exists(updaterName() + ".ini"));

    // The thread is gone: a later check starts.
    Update::CheckUpdateNow(0);
    EXPECT_TRUE(Update::UpdateRunning());
    ASSERT_TRUE(waitForThreadEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SilentEndTest,
    ::testing::Values(
        SilentCase{"ThreePartVersion", [] { return QByteArray("99.0.3\r\n"); }, nullptr, 0},
        SilentCase{"VersionNotANumber", [] { return QByteArray("99.0.x.1"); }, nullptr, 0},
        SilentCase{"ErrorPage", [] { return QByteArray("<html><body>Erreur 500</body></html>"); }, nullptr, 0},
        SilentCase{"InfoWithFifteenItems", [] { return newerVersion().toUtf8(); },
                   [](const QString& base) {
                       QByteArray a = infoAnswer(newerVersion(), base + "/K", "x");
                       return a.left(a.indexOf("#comment#")) + "#comment\n";
                   },
                   0},
        SilentCase{"InfoMissing", [] { return newerVersion().toUtf8(); }, nullptr, 0},
        // The first answer says newer, the one that names the release does not.
        SilentCase{"InfoNotNewerThanTheProgram", [] { return newerVersion().toUtf8(); },
                   [](const QString& base) { return infoAnswer(Utils::GetFileVersionText(), base + "/K"); }, 0},
        SilentCase{
            "FileSizeNotANumber", [] { return newerVersion().toUtf8(); },
            [](const QString& base) { return infoAnswer(newerVersion(), base + "/K").replace("#1366528#", "#1,3Mo#"); },
            1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, WithoutNetworkTheButtonShowsNothing)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    useService(QString("http://127.0.0.1:%1").arg(port));

    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_TRUE(m_prompter.shown().isEmpty());
}

TEST_F(UpdateCheckTest, HttpsServiceWithATrustedAuthorityIsAsked)
{
    LoopbackServer server(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, Utils::GetFileVersionText().toUtf8());
    useService(server);
    LoopbackServer::trustTestCa();

    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text, kUpToDate);
}

TEST_F(UpdateCheckTest, HttpsServiceWithAnUnknownCertificateIsRefused)
{
    LoopbackServer server(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, Utils::GetFileVersionText().toUtf8());
    useService(server);

    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Where the new version may come from, by the service's own scheme.
struct DownloadCase
{
    const char* name;
    LoopbackServer::Scheme service;
    const char* fileToDown;
    bool asked;
};

class DownloadAddressCheckTest : public UpdateCheckTest, public ::testing::WithParamInterface<DownloadCase>
{};

TEST_P(DownloadAddressCheckTest, PlainHttpDownloadOnlyFromAPlainHttpService)
{
    LoopbackServer server(GetParam().service);
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, newerVersion().toUtf8());
    server.setText(kInfoTarget, infoAnswer(newerVersion(), GetParam().fileToDown));
    useService(server);
    LoopbackServer::trustTestCa();

    m_prompter.answerNext(MsgButton::No);
    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_EQ(server.requestsFor(kInfoTarget).size(), 1);
    EXPECT_EQ(m_prompter.shown().size(), GetParam().asked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Services, DownloadAddressCheckTest,
                         ::testing::Values(DownloadCase{"HttpDownloadUnderHttpsRefused", LoopbackServer::Scheme::Https,
                                                        "http://127.0.0.1/K", false},
                                           DownloadCase{"HttpsDownloadUnderHttps", LoopbackServer::Scheme::Https,
                                                        "https://127.0.0.1/K", true},
                                           DownloadCase{"HttpDownloadUnderHttp", LoopbackServer::Scheme::Http,
                                                        "http://127.0.0.1/K", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, StoppingWhileTheQuestionWaitsForTheWindowShowsNothing)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, newerVersion().toUtf8());
    server.setText(kInfoTarget, infoAnswer(newerVersion(), server.baseUrl() + "/K"));
    useService(server);

    Update::CheckUpdateNow(0);
    // The question is handed to this thread, which runs no events meanwhile.
    ASSERT_TRUE(server.waitForRequests(kInfoTarget, 1, 10000));
    QThread::msleep(300);
    Update::StopUpdateThread();
    EXPECT_FALSE(Update::UpdateRunning());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_prompter.shown().isEmpty());
}

TEST_F(UpdateCheckTest, StoppingWhileTheServiceDoesNotAnswerEndsTheThread)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer stalled;
    stalled.body = newerVersion().toUtf8();
    stalled.stallAfter = 2;
    server.setAnswer(kVersionTarget, stalled);
    useService(server);

    Update::CheckUpdateNow(0);
    ASSERT_TRUE(server.waitForRequests(kVersionTarget, 1, 10000));
    Update::StopUpdateThread();
    EXPECT_FALSE(Update::UpdateRunning());
    server.releaseStalled();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_prompter.shown().isEmpty());
}

class QuitDuringCheckTest : public UpdateCheckTest, public ::testing::WithParamInterface<const char*>
{};

TEST_P(QuitDuringCheckTest, TheProgramEndsNormally)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer stalled;
    stalled.body = newerVersion().toUtf8();
    stalled.stallAfter = 0;
    server.setAnswer(kVersionTarget, stalled);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KALPENOR_UPDATE_URL", server.baseUrl());
    env.insert("TEMP", m_temp.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationDirPath() + "/kalpenor-test-quit-during-check", {GetParam()});
    ASSERT_TRUE(child.waitForFinished(20000)) << "the program hangs";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    if (QString(GetParam()) == "now") {
        EXPECT_EQ(server.requestsFor(kVersionTarget).size(), 1);
    }
    server.releaseStalled();
}

INSTANTIATE_TEST_SUITE_P(Moments, QuitDuringCheckTest, ::testing::Values("now", "start"));

// Notes from a service that speaks to the Windows program reach the updater with their accents.
TEST_F(UpdateCheckTest, NotesInTheWindowsCodePageKeepTheirAccents)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const QString version = newerVersion();
    server.setText(kVersionTarget, version.toUtf8());
    QByteArray info = infoAnswer(version, server.baseUrl() + "/Kalpenor", "x");
    info.replace("comment#x", "comment#nouveaut\xE9s de l'\xE9t\xE9");
    server.setText(kInfoTarget, info);
    useService(server);

    m_prompter.answerNext(MsgButton::Yes);
    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_EQ(QString::fromUtf8(readAll(updaterName() + ".diz")), QString::fromUtf8("nouveautés de l'été\r\n"));
}

// A build configured without a service asks nobody: the button says so, the check at start stays silent
// but still removes an earlier updater.
TEST_F(UpdateCheckTest, WithoutAServiceNothingIsAsked)
{
    qunsetenv("KALPENOR_UPDATE_URL");
    Update::CheckUpdateNow(2);
    EXPECT_FALSE(Update::UpdateRunning());
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].text,
              QString::fromUtf8("Aucun service de mise à jour n'est configuré pour cette version de Kalpenor."));
    EXPECT_EQ(m_prompter.shown()[0].caption, "Information");
    EXPECT_EQ(m_prompter.shown()[0].icon, Utils::MsgIcon::Information);
    EXPECT_TRUE(skinFiles().isEmpty());

    QFile leftover(updaterName());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    Update::CheckUpdateAtStart(0, true);
    EXPECT_TRUE(Update::UpdateRunning());
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_FALSE(QFileInfo::exists(updaterName()));
    EXPECT_EQ(m_prompter.shown().size(), 1);
}

// A service that answers a byte now and then is given up when the whole check's time is over, and the
// button works again.
TEST_F(UpdateCheckTest, AServiceThatTricklesIsGivenUpAtTheDeadline)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer trickle;
    trickle.body = newerVersion().toUtf8() + QByteArray(400, ' ');
    trickle.chunkBytes = 1;
    trickle.intervalMs = 100;
    server.setAnswer(kVersionTarget, trickle);
    useService(server);
    const int saved = Update::CheckDeadlineMs();
    Update::SetCheckDeadlineMs(1000);

    Update::CheckUpdateNow(0);
    const bool ended = waitForThreadEnd();
    Update::SetCheckDeadlineMs(saved);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    EXPECT_TRUE(server.requestsFor(kInfoTarget).isEmpty());
}

// A pipe at the hand-off file's name would keep the check waiting for a writer for ever.
TEST_F(UpdateCheckTest, APipeAtTheHandOffFileIsReplacedNotWaitedOn)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const QString version = newerVersion();
    server.setText(kVersionTarget, version.toUtf8());
    server.setText(kInfoTarget, infoAnswer(version, server.baseUrl() + "/Kalpenor"));
    useService(server);
    ASSERT_EQ(::mkfifo(QFile::encodeName(updaterName() + ".ini").constData(), 0600), 0);

    m_prompter.answerNext(MsgButton::Yes);
    Update::CheckUpdateNow(0);
    ASSERT_TRUE(waitForThreadEnd());
    EXPECT_TRUE(QFileInfo(updaterName() + ".ini").isFile());
    EXPECT_TRUE(readAll(updaterName() + ".ini").contains("\r\nNewVer=" + version.toUtf8() + "\r\n"));
}

// Without TEMP the files go to a folder of the user's own under the system's temporary folder; what
// another user made there is never used, and the button says what is in the way.
class PrivateTempTest : public UpdateCheckTest
{
protected:
    void SetUp() override
    {
        UpdateCheckTest::SetUp();
        m_savedTmp = qgetenv("TMPDIR");
        qunsetenv("TEMP");
        qputenv("TMPDIR", QFile::encodeName(m_shared.path()));
    }
    void TearDown() override
    {
        restore("TMPDIR", m_savedTmp);
        UpdateCheckTest::TearDown();
    }
    QString privateDir() const { return m_shared.path() + "/Kalpenor-" + QString::number(::geteuid()); }

    QTemporaryDir m_shared;
    QByteArray m_savedTmp;
};

TEST_F(PrivateTempTest, IsMadeForTheUserAlone)
{
    EXPECT_EQ(Utils::GetTempDir(), privateDir() + "/");
    struct stat st
    {};
    ASSERT_EQ(::lstat(QFile::encodeName(privateDir()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(Utils::GetTempDir(), privateDir() + "/");
}

struct InTheWayCase
{
    const char* name;
    std::function<bool(const QString& path, const QString& elsewhere)> make;
    const char* reason;
    bool needsRoot;
};

void PrintTo(const InTheWayCase& c, std::ostream* os)
{
    *os << c.name;
}

class InTheWayTest : public PrivateTempTest, public ::testing::WithParamInterface<InTheWayCase>
{};

TEST_P(InTheWayTest, TheButtonSaysWhyAndWritesNothingThere)
{
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kVersionTarget, newerVersion().toUtf8());
    useService(server);
    const QString elsewhere = m_temp.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(GetParam().make(privateDir(), elsewhere));

    EXPECT_EQ(Utils::GetTempDir(), QString());
    Update::CheckUpdateNow(3);
    EXPECT_FALSE(Update::UpdateRunning());
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_EQ(m_prompter.shown()[0].caption, "Erreur");
    EXPECT_EQ(m_prompter.shown()[0].text,
              QString::fromUtf8("Le dossier temporaire \"%1\" ne peut pas être utilisé : %2")
                  .arg(privateDir(), QString::fromUtf8(GetParam().reason)));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    if (QFileInfo(privateDir()).isDir()) {
        EXPECT_TRUE(QDir(privateDir()).isEmpty());
    }
    // The check at start says nothing and starts nothing.
    Update::CheckUpdateAtStart(3, true);
    EXPECT_FALSE(Update::UpdateRunning());
    EXPECT_EQ(m_prompter.shown().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Things, InTheWayTest,
    ::testing::Values(
        InTheWayCase{"AFile", [](const QString& p, const QString&) { return TestFiles::writeFile(p, "x"); },
                     "ce n'est pas un dossier", false},
        InTheWayCase{
            "APipe",
            [](const QString& p, const QString&) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; },
            "ce n'est pas un dossier", false},
        InTheWayCase{"ALinkToAFolder", [](const QString& p, const QString& e) { return QFile::link(e, p); },
                     "ce n'est pas un dossier", false},
        InTheWayCase{"AFolderOpenToOthers",
                     [](const QString& p, const QString&) {
                         return QDir().mkpath(p) && ::chmod(QFile::encodeName(p).constData(), 01777) == 0;
                     },
                     "d'autres utilisateurs peuvent y accéder", false},
        InTheWayCase{"AFolderOfAnotherUser",
                     [](const QString& p, const QString&) {
                         return QDir().mkpath(p) && ::chmod(QFile::encodeName(p).constData(), 0700) == 0 &&
                                ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
                     },
                     "il appartient à un autre utilisateur", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
