// The updater's window driven as a user would, against the loopback server.
#include "UpdaterFixture.h"

#include "SmallDisk.h"
#include "platform/InstanceLock.h"
#include "updater/ProgramFile.h"
#include "updater/TfmUpdater.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>
#include <sys/mount.h>

namespace {

using UpdaterTest::md5Hex;
using UpdaterTest::modeOf;
using UpdaterTest::runProgram;

const QString kFile = QStringLiteral("/files/Kalpenor");

// Looks the name up first as a QLabel, then as a QPushButton, and returns the text of whichever is
// found; when neither exists it returns "<no name>", so a missing widget fails the comparison with
// a readable value instead of dereferencing a null pointer.
QString textOf(const QWidget* window, const char* name)
{
    if (const auto* label = window->findChild<QLabel*>(QLatin1String(name)))
        return label->text();
    if (const auto* button = window->findChild<QPushButton*>(QLatin1String(name)))
        return button->text();
    return QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Returns null when no button has that object name; the tests call methods on the result directly,
// so every name passed here must exist in the window.
QPushButton* button(const QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(QLatin1String(name));
}

// Builds the updater window inside the test process, so its labels, buttons and signals can be
// read directly, while the loopback servers stand in for the update service.
class UpdaterWindow : public UpdaterFixture
{
protected:
    // Each test that trusts the test certificate authority leaves it trusted, so it is withdrawn
    // after every test; otherwise a later HTTPS case could pass a certificate check it is meant to
    // fail.
    void TearDown() override { LoopbackServer::untrustTestCa(); }

    // The window gets the updater path and the temporary folder it reads the hand-off and notes
    // from. Unless the hand-off sets UpdateAtRun to 0, showing the window starts the download by
    // itself. Because ownership stays in the unique_ptr, reset() destroys the window, which
    // removes the hand-off and notes files.
    std::unique_ptr<TfmUpdater> openWindow()
    {
        auto window = std::make_unique<TfmUpdater>(updaterPath(), tempDir());
        window->show();
        return window;
    }

    // Waits until the update has come back to rest (done, failed, stopped or abandoned).
    static bool waitForEnd(TfmUpdater& window, QSignalSpy& ended, int count = 1)
    {
        // Both conditions must hold: the updateEnded count alone is not taken as the end. A count
        // of 2 waits for the run started by a second click after the first run ended. The wait
        // gives up after 20 seconds.
        return QTest::qWaitFor([&] { return ended.count() >= count && window.readyToClose(); }, 20000);
    }

    // The old program must be intact in three ways: same bytes, still mode 0755, and still running
    // and answering "old".
    void expectOldProgram()
    {
        EXPECT_EQ(TestFiles::readAll(programPath()), UpdaterTest::programText("old"));
        EXPECT_EQ(modeOf(programPath()), 0755u);
        EXPECT_EQ(runProgram(programPath()), "old");
    }

    // The same three checks for the new program: its bytes, mode 0755 kept after replacement, and
    // "new" when run.
    void expectNewProgram()
    {
        EXPECT_EQ(TestFiles::readAll(programPath()), m_newProgram);
        EXPECT_EQ(modeOf(programPath()), 0755u);
        EXPECT_EQ(runProgram(programPath()), "new");
    }

    // Records every message box the window shows and answers them from a queue (answerNext);
    // onShow runs a callback when a box appears. Because it is a fixture member, each test starts
    // with an empty record.
    ScriptedPrompter m_prompter;
};

} // namespace

TEST_F(UpdaterWindow, ShowsTheHandOffTheNotesAndTheSkin)
{
    // Joined with no separator, so tempDir() is expected to end with a slash.
    const QString skin = tempDir() + QStringLiteral("skin2.skn");
    ASSERT_TRUE(TestFiles::writeFile(skin, "QPushButton { color: red; }"));
    // FileSize 1049600 bytes is shown as 1049600 / 1024 = 1025 Ko and becomes the progress bar's
    // maximum. UpdateAtRun 0 keeps the download from starting, so the unreachable address on port
    // 1 is never contacted.
    writeHandOff(QStringLiteral("https://127.0.0.1:1/x"), {{QStringLiteral("UpdateAtRun"), QStringLiteral("0")},
                                                           {QStringLiteral("Skin"), skin},
                                                           {QStringLiteral("FileSize"), QStringLiteral("1049600")}});
    // CR LF line ends and the escaped \' are both in the notes as the service writes them.
    // "Versions anciennes" starts with "Version" but has no space after it, so it is not treated
    // as a version line.
    ASSERT_TRUE(TestFiles::writeFile(notesPath(), "Version 1.0.3.50 :\r\n- l\\'export est plus rapide\r\n"
                                                  "version 1.0.3.49\r\nVersions anciennes\r\n"));

    auto window = openWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mise à jour par internet"));
    // The four-part installed version is split so that its last part is shown as the build.
    EXPECT_EQ(textOf(window.get(), "lActualVer"), QStringLiteral("Version actuel: 1.0.2 Build: 48"));
    EXPECT_EQ(textOf(window.get(), "lNewVer"), QStringLiteral("Nouvelle version : 1.0.3 Build: 50"));
    EXPECT_EQ(textOf(window.get(), "lSizeDown"), QStringLiteral("Taille : 1025 Ko"));
    EXPECT_EQ(textOf(window.get(), "lAuthor"), QStringLiteral("Auteur : Equipe Kalpenor"));
    EXPECT_EQ(textOf(window.get(), "lMail"), QStringLiteral("contact@example.org"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lWebPage"))->toolTip(),
              QStringLiteral("https://example.org/"));
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("En attente..."));
    EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
    EXPECT_EQ(window->findChild<QProgressBar*>(QStringLiteral("ProgressBar"))->maximum(), 1049600);

    // The notes: "version " lines bold, blue, 12 points; the others plain at 10; \' shown as '.
    const QTextDocument* notes = window->findChild<QTextEdit*>(QStringLiteral("reInfoVersion"))->document();
    // One expected notes line and whether it must carry the version-line formatting.
    struct Line
    {
        QString text;
        bool version;
    };
    const Line expected[] = {{QStringLiteral("Version 1.0.3.50 :"), true},
                             {QStringLiteral("- l'export est plus rapide"), false},
                             {QStringLiteral("version 1.0.3.49"), true},
                             {QStringLiteral("Versions anciennes"), false}};
    // Four blocks for four lines, so the final CR LF must not add an empty fifth block.
    ASSERT_EQ(notes->blockCount(), 4);
    QTextBlock block = notes->begin();
    for (const Line& line : expected) {
        SCOPED_TRACE(line.text.toStdString());
        EXPECT_EQ(block.text(), line.text);
        // Only the first fragment of each block is checked, which is enough when the whole line
        // has one format.
        const QTextCharFormat format = block.begin().fragment().charFormat();
        EXPECT_EQ(format.fontWeight() == QFont::Bold, line.version);
        EXPECT_EQ(format.fontPointSize(), line.version ? 12 : 10);
        EXPECT_EQ(format.foreground().color() == QColor(Qt::blue), line.version);
        block = block.next();
    }

    // The skin is read, then its file deleted; with UpdateAtRun off nothing starts by itself.
    EXPECT_FALSE(QFileInfo::exists(skin));
    // Gives any automatic start time to change the button text; the text staying "Mettre à jour"
    // shows UpdateAtRun 0 was honoured.
    QTest::qWait(400);
    EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));

    // Closing removes the hand-off and notes files.
    window.reset();
    EXPECT_FALSE(QFileInfo::exists(handOffPath()));
    EXPECT_FALSE(QFileInfo::exists(notesPath()));
    // The skin was applied to the whole application, so it is cleared here; otherwise the red
    // button style would carry into later tests.
    qApp->setStyleSheet(QString()); // the skin stays with the application; not for the next tests
}

// Screen readers announce the window by its role and its caption.
TEST_F(UpdaterWindow, PresentsAsAWindowNamedByItsCaptionAlsoWhenMinimised)
{
    // Only the hand-off's caption matters here; UpdateAtRun 0 keeps the window idle.
    writeHandOff(QStringLiteral("https://127.0.0.1:1/x"), {{QStringLiteral("UpdateAtRun"), QStringLiteral("0")}});
    auto window = openWindow();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::Window);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Mise à jour par internet"));
    // Minimising must not change the name a screen reader announces.
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Mise à jour par internet"));
}

TEST_F(UpdaterWindow, EqualVersionsAndAMissingHandOffHaveNothingToDo)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);
    // The same expectations apply whether the versions are equal or there is no hand-off at all.
    for (const bool withHandOff : {true, false}) {
        SCOPED_TRACE(withHandOff ? "equal versions" : "no hand-off file");
        if (withHandOff)
            writeHandOff(server.url(kFile).toString(), {{QStringLiteral("ActualVer"), QStringLiteral("1.0.3.50")}});
        else
            QFile::remove(handOffPath());
        auto window = openWindow();
        // Leaves time for any download to start, so the empty request list below proves none was
        // made.
        QTest::qWait(500);
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Déjà à jour."));
        EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Déjà à jour."));
        EXPECT_FALSE(button(window.get(), "btStartStop")->isEnabled());
        // "100%" with no space, unlike the "0 %" shown after a failure.
        EXPECT_EQ(textOf(window.get(), "lPourcent"), QStringLiteral("100%"));
        EXPECT_TRUE(server.requests().isEmpty());
    }
    expectOldProgram();
}

TEST_F(UpdaterWindow, DownloadsChecksAndReplacesTheProgramThenRestartsIt)
{
    // Trust has to be granted before the HTTPS exchange; TearDown withdraws it.
    LoopbackServer::trustTestCa();
    LoopbackServer server(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);

    // The digest as the service publishes it, in either case.
    for (const bool lowerCase : {false, true}) {
        SCOPED_TRACE(lowerCase ? "lower-case digest" : "upper-case digest");
        // The first pass replaces the program, so the old one is written back before each pass.
        ASSERT_TRUE(TestFiles::writeFile(programPath(), UpdaterTest::programText("old")));
        // The test program writes the word it answers into this ".ran" file when it runs; removing
        // it keeps an earlier run from counting.
        QFile::remove(programPath() + QStringLiteral(".ran"));
        server.clearRequests();
        m_prompter.clear();
        // md5Hex gives lower case; toUpper makes the second form, and both must be accepted.
        const QString digest = lowerCase ? md5Hex(m_newProgram) : md5Hex(m_newProgram).toUpper();
        writeHandOff(server.url(kFile).toString(), {{QStringLiteral("FileMD5"), digest}});
        ASSERT_TRUE(TestFiles::writeFile(notesPath(), "Version 1.0.3.50\r\n"));

        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(waitForEnd(*window, ended));

        EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Redémarrer le programme"));
        EXPECT_TRUE(button(window.get(), "btStartStop")->isEnabled());
        EXPECT_EQ(textOf(window.get(), "lActualVer"), QStringLiteral("Version actuel: 1.0.3.50"));
        EXPECT_EQ(textOf(window.get(), "lPourcent"), QStringLiteral("100%"));
        // Exactly one box, the success message; nothing else asks the user during an update with
        // nothing in the way.
        ASSERT_EQ(m_prompter.shown().size(), 1);
        EXPECT_EQ(m_prompter.shown()[0].text,
                  QStringLiteral("Mise à jour réussi!\r\nvous pouvez redémarrer le programme"));
        expectNewProgram();
        // The window still reports a download path, but the file itself is gone once installed.
        EXPECT_FALSE(window->downloadFile().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(window->downloadFile()));

        // One request, from the network, under the updater's name, without cookies.
        const auto requests = server.requestsFor(kFile);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].header("User-Agent"), "Kalpenor_updater");
        // The first request asks for a fresh copy. Without Range, it fetches from the first byte,
        // since nothing has been kept.
        EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
        EXPECT_FALSE(requests[0].hasHeader("Cookie"));
        EXPECT_FALSE(requests[0].hasHeader("Range"));

        // "Redémarrer le programme" starts the new program and closes the window.
        QFile::remove(programPath() + QStringLiteral(".ran"));
        QTest::mouseClick(button(window.get(), "btStartStop"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_TRUE(TestFiles::waitFor(
            [&] { return TestFiles::readAll(programPath() + QStringLiteral(".ran")).trimmed() == "new"; }, 10000));
        window.reset();
        EXPECT_FALSE(QFileInfo::exists(handOffPath()));
        EXPECT_FALSE(QFileInfo::exists(notesPath()));
    }
}

TEST_F(UpdaterWindow, NeverInstallsADownloadThatFailsItsChecks)
{
    LoopbackServer https(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(https.start());
    QByteArray tampered = m_newProgram;
    // Same length, one byte changed, so only a check of the content can catch it.
    tampered[20] = 'X';
    https.setText(QStringLiteral("/tampered"), tampered);
    // One byte short, which the size check reports with both counts, for example 999 octets sur
    // 1000 for a 1000-byte program.
    https.setText(QStringLiteral("/shorter"), m_newProgram.left(m_newProgram.size() - 1));
    // An error page whose body is the program itself: a failed answer is never installed.
    https.setText(QStringLiteral("/error"), m_newProgram, 404);
    serveNewProgram(https, kFile);
    // A redirection from HTTPS to plain HTTP, where the right program waits.
    LoopbackServer http;
    ASSERT_TRUE(http.start());
    serveNewProgram(http, kFile);
    LoopbackServer::Answer redirect;
    redirect.status = 302;
    // The Location points to the plain HTTP server that serves the right program.
    redirect.headers = {{"Location", http.url(kFile).toEncoded()}};
    https.setAnswer(QStringLiteral("/moved"), redirect);
    const QString localCopy = m_dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(TestFiles::writeFile(localCopy, m_newProgram));

    struct Case
    {
        const char* name;
        QString address;
        bool trustServer;
        // Most cases end with this state; the short download has a message of its own.
        QString state = QStringLiteral("ERREUR: Le fichier est abimé");
    };
    const Case cases[] = {
        {"tampered download", https.url(QStringLiteral("/tampered")).toString(), true},
        {"one byte short", https.url(QStringLiteral("/shorter")).toString(), true,
         QStringLiteral("ERREUR: Le fichier reçu est plus court que la taille annoncée (%1 octets sur %2)")
             .arg(m_newProgram.size() - 1)
             .arg(m_newProgram.size())},
        {"error page", https.url(QStringLiteral("/error")).toString(), true},
        {"certificate the system does not trust", https.url(kFile).toString(), false},
        {"redirection to plain HTTP", https.url(QStringLiteral("/moved")).toString(), true},
        {"not a web address", QUrl::fromLocalFile(localCopy).toString(), true},
        {"the default address", QStringLiteral("nothing"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trust is set for each case, so the one untrusted case refuses a certificate that is
        // otherwise good.
        if (c.trustServer)
            LoopbackServer::trustTestCa();
        else
            LoopbackServer::untrustTestCa();
        writeHandOff(c.address);
        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(waitForEnd(*window, ended));
        EXPECT_EQ(textOf(window.get(), "lState"), c.state);
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
        EXPECT_TRUE(button(window.get(), "btStartStop")->isEnabled());
        EXPECT_TRUE(button(window.get(), "btQuit")->isEnabled());
        // After a failure the percentage is written "0 %", with a space.
        EXPECT_EQ(textOf(window.get(), "lPourcent"), QStringLiteral("0 %"));
        // Nothing is kept from a rejected download, unlike a verified one waiting for the main
        // program to close.
        EXPECT_TRUE(downloadFiles().isEmpty());
        expectOldProgram();
    }
    // The plain HTTP server got no request, so the redirection from HTTPS was not followed.
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(UpdaterWindow, StopThenResumeAsksForTheRestWithoutTheReloadFlag)
{
    LoopbackServer::trustTestCa();
    struct Case
    {
        const char* name;
        bool serverHonoursRanges;
    };
    for (const Case c : {Case{"ranges honoured", true}, Case{"ranges ignored", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestFiles::writeFile(programPath(), UpdaterTest::programText("old")));
        LoopbackServer server(LoopbackServer::Scheme::Https);
        ASSERT_TRUE(server.start());
        // The server stops sending after this many body bytes, leaving the download partial.
        constexpr qint64 kFirstPart = 100000;
        LoopbackServer::Answer stalled;
        // With ranges ignored, the server answers a resume from the first byte again.
        stalled.acceptRanges = c.serverHonoursRanges;
        stalled.stallAfter = kFirstPart;
        // The server sets a cookie; the resume request below must not send it back.
        stalled.headers = {{"Set-Cookie", "session=1; Path=/"}};
        serveNewProgram(server, kFile, stalled);
        writeHandOff(server.url(kFile).toString());

        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.bodyBytesSent() >= kFirstPart; }, 10000));
        QTest::qWait(1100); // what was sent arrives; the speed needs a whole second
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Arrêter"));
        EXPECT_FALSE(button(window.get(), "btQuit")->isEnabled());
        // close() returns false while a download runs, and btQuit is disabled as well.
        EXPECT_FALSE(window->close()); // refused while downloading
        QTest::mouseClick(button(window.get(), "btStartStop"), Qt::LeftButton);
        ASSERT_TRUE(waitForEnd(*window, ended));
        EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Téléchargement annulé"));
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
        const qint64 kept = QFileInfo(window->downloadFile()).size();
        EXPECT_GT(kept, 0);
        // The server stalled at kFirstPart, so the kept part can be no larger.
        EXPECT_LE(kept, kFirstPart);
        // The kept part must be exactly the start of the program, with nothing padded or
        // reordered.
        EXPECT_EQ(TestFiles::readAll(window->downloadFile()), m_newProgram.left(kept));
        expectOldProgram();

        // The rest, slowly enough to see the speed and the time left measured from the first start.
        LoopbackServer::Answer rest;
        rest.acceptRanges = c.serverHonoursRanges;
        rest.chunkBytes = 16 * 1024;
        rest.intervalMs = 40;
        serveNewProgram(server, kFile, rest);
        QTest::mouseClick(button(window.get(), "btStartStop"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return textOf(window.get(), "lState").startsWith(QStringLiteral("Téléchargement @ ")); }, 10000));
        EXPECT_TRUE(textOf(window.get(), "lState").endsWith(QStringLiteral(" Ko/sec...")));
        EXPECT_TRUE(textOf(window.get(), "lTimeLeft").startsWith(QStringLiteral("Temps restant : 00:00:")));
        const QString percent = textOf(window.get(), "lPourcent");
        ASSERT_TRUE(percent.endsWith(QStringLiteral(" %"))) << percent.toStdString();
        // chopped(2) removes the " %" before the number is read.
        const int done = percent.chopped(2).toInt();
        // When the server honours ranges, the kept bytes already count. For example, 100000 kept
        // of a 1049600-byte file gives 100000 * 100 / 1049600 = 9 by integer division. When ranges
        // are ignored, counting starts again from zero.
        EXPECT_GE(done, c.serverHonoursRanges ? kept * 100 / kNewSize : 0);
        EXPECT_LE(done, 100);
        ASSERT_TRUE(waitForEnd(*window, ended, 2));
        EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
        expectNewProgram();

        const auto requests = server.requestsFor(kFile);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
        EXPECT_FALSE(requests[0].hasHeader("Range"));
        // The resume asks for everything from the first missing byte, for example "bytes=100000-",
        // even when the server then ignores it.
        EXPECT_EQ(requests[1].header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        EXPECT_FALSE(requests[1].hasHeader("Cache-Control"));
        EXPECT_FALSE(requests[1].hasHeader("Pragma"));
        EXPECT_FALSE(requests[1].hasHeader("Cookie"));
        EXPECT_EQ(requests[1].header("User-Agent"), "Kalpenor_updater");
    }
}

TEST_F(UpdaterWindow, WaitsWhileTheMainProgramRuns)
{
    // The loopback server speaks plain HTTP, so no certificate trust is needed.
    LoopbackServer server; // plain HTTP, as the address says
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);

    // The main program holds its instance lock while it runs.
    auto mainProgram = std::make_unique<InstanceLock>();
    ASSERT_EQ(mainProgram->tryLock(), InstanceLock::Result::Taken);

    // Annuler: the verified download stays for a later attempt.
    writeHandOff(server.url(kFile).toString());
    auto window = openWindow();
    QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
    // Annuler ends this attempt without installing.
    m_prompter.answerNext(Utils::MsgButton::Cancel);
    ASSERT_TRUE(waitForEnd(*window, ended));
    ASSERT_EQ(m_prompter.shown().size(), 1);
    const Utils::MessageBoxRequest box = m_prompter.shown()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Mise à jour"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral(
        "L'assistant de mise à jour a détecté que Kalpenor est actuellement en cours d'exécution.\r\n\r\n")));
    EXPECT_EQ(box.icon, Utils::MsgIcon::Warning);
    EXPECT_TRUE(box.has(Utils::MsgButton::Ok) && box.has(Utils::MsgButton::Cancel));
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("ERREUR: Application en cours d'execution ..."));
    EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
    // The whole download has been checked and kept, ready for the next click.
    EXPECT_EQ(TestFiles::readAll(window->downloadFile()), m_newProgram);
    expectOldProgram();

    // OK while the program still runs asks again; once it has ended, the update goes on, with the
    // download kept (no second request).
    m_prompter.clear();
    m_prompter.answerNext(Utils::MsgButton::Ok);
    m_prompter.answerNext(Utils::MsgButton::Ok);
    m_prompter.answerNext(Utils::MsgButton::Ok);
    int asked = 0;
    m_prompter.onShow([&](const Utils::MessageBoxRequest& request) {
        // On the third box the lock is released before its OK is handled. The first two OKs
        // therefore find the program still running and ask again; the third lets the update go on.
        if (request.caption == QStringLiteral("Mise à jour") && ++asked == 3)
            mainProgram.reset(); // the user closes the main program
    });
    QTest::mouseClick(button(window.get(), "btStartStop"), Qt::LeftButton);
    ASSERT_TRUE(waitForEnd(*window, ended, 2));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
    expectNewProgram();
    // Still one request in all: the kept download was installed without fetching again.
    EXPECT_EQ(server.requestsFor(kFile).size(), 1);
    // The callback captures locals of this test, so it is removed before they go out of scope.
    m_prompter.onShow({});
}

TEST_F(UpdaterWindow, AProgramTheUserCannotReplaceKeepsTheDownloadForTheNextClick)
{
    // The installed program where the user cannot write: as root a read-only file system, otherwise a
    // folder without write permission.
    const bool root = ::geteuid() == 0;
    SmallDisk disk(1024 * 1024);
    // Without a mounted tmpfs there is no way to deny root writes, so the test is skipped.
    if (root && !disk.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted";
    const QString folder = root ? disk.path() : m_dir.filePath(QStringLiteral("system"));
    const QString program = folder + QStringLiteral("/Kalpenor");
    ASSERT_TRUE(TestFiles::writeFile(program, UpdaterTest::programText("old")));
    // The program starts executable; the update must keep mode 0755.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const QByteArray folderName = QFile::encodeName(folder);
    // The same switch either way: as root it remounts the tmpfs read-only or read-write; otherwise
    // it changes the folder's permissions between 0555 and 0755. It returns whether the switch
    // worked.
    auto setWritable = [&](bool writable) {
        if (root)
            return ::mount(nullptr, folderName.constData(), nullptr, writable ? MS_REMOUNT : MS_REMOUNT | MS_RDONLY,
                           nullptr) == 0;
        return ::chmod(folderName.constData(), writable ? 0755 : 0555) == 0;
    };
    ASSERT_TRUE(setWritable(false));

    LoopbackServer server;
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);
    // OldFilePath points the updater at the program in the unwritable folder.
    writeHandOff(server.url(kFile).toString(), {{QStringLiteral("OldFilePath"), program}});
    auto window = openWindow();
    QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
    ASSERT_TRUE(waitForEnd(*window, ended));
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("ERREUR: Impossible de mettre à jour"));
    EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
    // The failure to replace keeps the verified download for the next click.
    EXPECT_EQ(TestFiles::readAll(window->downloadFile()), m_newProgram);
    EXPECT_EQ(TestFiles::readAll(program), UpdaterTest::programText("old"));
    EXPECT_EQ(runProgram(program), "old");
    EXPECT_EQ(modeOf(program), 0755u);

    // Once the folder can be written again, a second click installs the kept download, and its end
    // is the second updateEnded.
    ASSERT_TRUE(setWritable(true));
    QTest::mouseClick(button(window.get(), "btStartStop"), Qt::LeftButton);
    ASSERT_TRUE(waitForEnd(*window, ended, 2));
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
    EXPECT_EQ(TestFiles::readAll(program), m_newProgram);
    EXPECT_EQ(modeOf(program), 0755u);
    // One request across both attempts: the second click did not download again.
    EXPECT_EQ(server.requestsFor(kFile).size(), 1);
}

TEST_F(UpdaterWindow, AFullDiskEndsTheDownloadWithAnError)
{
    // A 64 KiB disk is too small to hold the program, so writing the download fails part way.
    SmallDisk disk(64 * 1024);
    REQUIRE_SMALL_DISK(disk);
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);
    writeHandOff(server.url(kFile).toString());

    // The small disk serves as the temporary folder, with a trailing slash like tempDir().
    auto window = std::make_unique<TfmUpdater>(updaterPath(), disk.path() + QLatin1Char('/'));
    window->show();
    QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
    ASSERT_TRUE(waitForEnd(*window, ended));
    // The state is generic; the box below carries the error's name and message.
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Erreur inconnu"));
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_TRUE(m_prompter.shown()[0].text.startsWith(QStringLiteral("FileCreateError erreur, avec le message: ")));
    EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
    // The partial download is removed after the write failure.
    EXPECT_FALSE(QFileInfo::exists(window->downloadFile()));
    expectOldProgram();
}

TEST_F(UpdaterWindow, ASizeOfZeroLeavesThePercentageAloneButStillInstalls)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer slow;
    // 32 KiB every 100 ms makes the download last long enough for the loop to see the labels in
    // between.
    slow.chunkBytes = 32 * 1024;
    slow.intervalMs = 100;
    serveNewProgram(server, kFile, slow);
    // An announced size of zero.
    writeHandOff(server.url(kFile).toString(), {{QStringLiteral("FileSize"), QStringLiteral("0")}});
    auto window = openWindow();
    QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
    QStringList percentages;
    QStringList timesLeft;
    // Takes the percentage and time left at every poll, so any value shown in between is recorded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            percentages.append(textOf(window.get(), "lPourcent"));
            timesLeft.append(textOf(window.get(), "lTimeLeft"));
            return ended.count() >= 1 && window->readyToClose();
        },
        20000));
    // removeDuplicates keeps the first occurrence of each value in order, so the list reads as the
    // sequence of distinct texts shown.
    percentages.removeDuplicates();
    timesLeft.removeDuplicates();
    EXPECT_EQ(percentages.first(), QStringLiteral("0%"));
    EXPECT_EQ(percentages.last(), QStringLiteral("100%"));
    // Only two values: the percentage stays at 0% for the whole transfer and jumps to 100% at the
    // end.
    EXPECT_EQ(percentages.size(), 2) << percentages.join(QLatin1Char('|')).toStdString();
    // With no size there is nothing to estimate from, so the time left never leaves 00:00:00.
    EXPECT_EQ(timesLeft, QStringList{QStringLiteral("Temps restant : 00:00:00")});
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
    expectNewProgram();
}

TEST_F(UpdaterWindow, RefreshesTheProgressAtMostEveryFifthOfASecond)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer trickle; // many small blocks
    // 2048 bytes every 5 ms sends many small blocks, so a refresh per block would move the bar far
    // more often than the limit allows.
    trickle.chunkBytes = 2048;
    trickle.intervalMs = 5;
    serveNewProgram(server, kFile, trickle);
    writeHandOff(server.url(kFile).toString());
    QElapsedTimer clock;
    clock.start();
    auto window = openWindow();
    QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
    QSignalSpy progress(window->findChild<QProgressBar*>(QStringLiteral("ProgressBar")), &QProgressBar::valueChanged);
    ASSERT_TRUE(waitForEnd(*window, ended));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
    // About 150 blocks came; the bar moved once per 200 ms at most, then twice at the end (the finished
    // state's range and value).
    EXPECT_GE(progress.count(), 2);
    // The limit is one change per 200 ms plus a margin of three. For example, 2000 ms elapsed
    // allows at most 2000 / 200 + 3 = 13 changes. The clock also counts the window's start-up,
    // which only loosens the bound.
    EXPECT_LE(progress.count(), elapsed / 200 + 3) << "over " << elapsed << " ms";
}

namespace {

// Takes the addresses the window asks the desktop to open, in place of the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // The addresses in the order the desktop was asked to open them.
    QList<QUrl> opened;

public Q_SLOTS:
    // Registered by the name "open" through setUrlHandler, so it must be a slot.
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

TEST_F(UpdaterWindow, TheLinksOpenOnlyAMailAddressAndAWebPage)
{
    UrlRecorder recorder;
    const QStringList schemes{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto"),
                              QStringLiteral("file"), QStringLiteral("ftp")};
    // Every scheme a link could use is taken over, including file and ftp, so a wrongly opened
    // address is recorded rather than launched.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");

    struct Case
    {
        QString webPage;
        bool opened;
    };
    // Only http and https web pages may open. A file address, a bare path, ftp and an empty page
    // are refused.
    const Case cases[] = {
        {QStringLiteral("https://example.org/kalpenor"), true},
        {QStringLiteral("http://example.org/"), true},
        {QStringLiteral("file:///bin/sh"), false},
        {QStringLiteral("/usr/bin/xterm"), false},
        {QStringLiteral("ftp://example.org/"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.webPage.toStdString());
        recorder.opened.clear();
        writeHandOff(QStringLiteral("https://127.0.0.1:1/x"),
                     {{QStringLiteral("UpdateAtRun"), QStringLiteral("0")}, {QStringLiteral("WebPage"), c.webPage}});
        auto window = openWindow();
        auto* web = window->findChild<QLabel*>(QStringLiteral("lWebPage"));
        auto* mail = window->findChild<QLabel*>(QStringLiteral("lMail"));
        // Entering the label underlines it, and leaving removes the underline.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(web, &enter);
        EXPECT_TRUE(web->font().underline());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(web, &leave);
        EXPECT_FALSE(web->font().underline());

        // Both links are clicked each time: the web page opens only when allowed, while the mail
        // address always opens.
        QTest::mouseClick(web, Qt::LeftButton);
        QTest::mouseClick(mail, Qt::LeftButton);
        QList<QUrl> expected;
        if (c.opened)
            expected.append(QUrl(c.webPage));
        expected.append(QUrl(QStringLiteral("mailto:contact@example.org")));
        EXPECT_EQ(recorder.opened, expected);
    }
    // The desktop's own handling is put back for the later tests.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

#include "UpdaterWindowTest.moc"

// The digest comes from the same answer as the address, so it proves nothing about who made the file:
// only a signature by the key the program was built with lets an update in.
TEST_F(UpdaterWindow, NeverInstallsADownloadWithoutAValidSignature)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    // The signature is fetched from the program's address with ".sig" appended.
    const QString sig = kFile + QStringLiteral(".sig");
    // The statement names the product, the version and the program's digest.
    const QByteArray line = TestSigning::statement(m_newProgram, kNewVersion);
    QByteArray altered = TestSigning::sign(line);
    // Flips the lowest bit of one byte of a valid signature.
    altered[10] = char(altered[10] ^ 1);
    // A signature file whose statement is line, signed as given.
    const auto file = [&](const QByteArray& statement, const QByteArray& signature) {
        return statement + '\n' + signature.toBase64() + '\n';
    };
    const QByteArray good = TestSigning::signRelease(m_newProgram, kNewVersion);
    // toHex gives lower case; the capitals version is validly signed but is still refused, so the
    // statement is matched as exact text.
    const QByteArray upperDigest = "Kalpenor " + kNewVersion.toLatin1() + ' ' +
                                   QCryptographicHash::hash(m_newProgram, QCryptographicHash::Sha256).toHex().toUpper();
    const struct
    {
        const char* name;
        std::function<void()> serve;
    } cases[] = {
        {"no signature", [&] { server.removeAnswer(sig); }},
        {"a key nobody trusts", [&] { server.setText(sig, TestSigning::signatureFile(line, false)); }},
        {"the statement of other bytes",
         [&] { server.setText(sig, TestSigning::signRelease(m_newProgram + "x", kNewVersion)); }},
        {"one bit changed", [&] { server.setText(sig, file(line, altered)); }},
        {"one byte short", [&] { server.setText(sig, file(line, TestSigning::sign(line).left(63))); }},
        {"more than a signature file", [&] { server.setText(sig, good + QByteArray(8192, 'x')); }},
        {"a third line", [&] { server.setText(sig, good + "x\n"); }},
        {"no line feed at the end", [&] { server.setText(sig, good.chopped(1)); }},
        {"line ends CR LF", [&] { server.setText(sig, QByteArray(good).replace("\n", "\r\n")); }},
        {"the digest in capitals, signed", [&] { server.setText(sig, TestSigning::signatureFile(upperDigest)); }},
        {"another product", [&] { server.setText(sig, TestSigning::signatureFile("Kalpenor2" + line.mid(8))); }},
        {"the bare signature of the bytes", [&] { server.setText(sig, TestSigning::sign(m_newProgram)); }},
        {"an error page", [&] { server.setText(sig, good, 404); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the program served as usual, then replaces or removes its
        // signature.
        serveNewProgram(server, kFile);
        c.serve();
        writeHandOff(server.url(kFile).toString());
        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(waitForEnd(*window, ended));
        EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("ERREUR: La signature du fichier est invalide"));
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
        EXPECT_TRUE(button(window.get(), "btQuit")->isEnabled());
        // A refused signature asks the user nothing.
        EXPECT_TRUE(m_prompter.shown().isEmpty());
        EXPECT_TRUE(downloadFiles().isEmpty());
        expectOldProgram();
    }
    // 13 cases and 13 signature requests: each attempt fetched the signature exactly once.
    EXPECT_EQ(server.requestsFor(kFile + QStringLiteral(".sig")).size(), int(std::size(cases)));
}

// A second updater (another "Vérifier maintenant" while the first waits) downloads to a file of its own.
TEST_F(UpdaterWindow, TwoUpdatersNeverShareADownload)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer stalled;
    // Both downloads stall at 100000 bytes, so both are in progress at once.
    stalled.stallAfter = 100000;
    serveNewProgram(server, kFile, stalled);
    writeHandOff(server.url(kFile).toString());

    auto first = openWindow();
    // The first updater has begun writing its file before the second starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(first->downloadFile()).size() > 0; }, 10000));
    // Written again, so the second window reads a hand-off of its own whatever the first did with
    // the file.
    writeHandOff(server.url(kFile).toString());
    auto second = openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(second->downloadFile()).size() > 0; }, 10000));
    EXPECT_NE(first->downloadFile(), second->downloadFile());
    // Two distinct files in the temporary folder, one per updater.
    EXPECT_EQ(downloadFiles().size(), 2);
    // Ends the stalled answers, so the server can stop while both windows are destroyed.
    server.releaseStalled();
}

// What is checked is what is installed: a download file changed after its check, while the updater
// waits for the program to close, is not what goes in place of the program.
TEST_F(UpdaterWindow, InstallsTheBytesItCheckedWhateverBecomesOfTheFile)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    serveNewProgram(server, kFile);
    writeHandOff(server.url(kFile).toString());
    auto mainProgram = std::make_unique<InstanceLock>();
    ASSERT_EQ(mainProgram->tryLock(), InstanceLock::Result::Taken);

    // Declared before the callback, which reads it, and set once the window opens.
    std::unique_ptr<TfmUpdater> window;
    // The single box, about the running program, is answered OK after the callback has run.
    m_prompter.answerNext(Utils::MsgButton::Ok);
    m_prompter.onShow([&](const Utils::MessageBoxRequest& request) {
        if (request.caption != QStringLiteral("Mise à jour"))
            return;
        // Another updater's partial download lands on the file; then the user closes Kalpenor.
        QFile file(window->downloadFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n");
        file.close();
        // The main program is now closed, so the OK lets the install go on.
        mainProgram.reset();
    });
    window = openWindow();
    QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
    ASSERT_TRUE(waitForEnd(*window, ended));
    EXPECT_EQ(textOf(window.get(), "lState"), QStringLiteral("Mise à jour réussi."));
    // The new program is in place despite the overwritten file, so what is installed is the bytes
    // checked, not a later read of the file.
    expectNewProgram();
    m_prompter.onShow({});
}

// The updater's files lie in the temporary folder: a pipe there is never waited on, and the window says
// what is in the way.
TEST_F(UpdaterWindow, APipeAtTheHandOffOrTheNotesIsNotWaitedOn)
{
    // The pipe goes in place of the hand-off in one pass and of the notes in the other.
    for (const bool atHandOff : {true, false}) {
        SCOPED_TRACE(atHandOff ? "hand-off" : "notes");
        // Both files are removed first, so mkfifo finds the name free.
        QFile::remove(handOffPath());
        QFile::remove(notesPath());
        // When the pipe is the notes, a real hand-off is written so it can still be read.
        if (!atHandOff)
            writeHandOff(QStringLiteral("https://127.0.0.1:1/K"),
                         {{QStringLiteral("UpdateAtRun"), QStringLiteral("0")}});
        const QString pipe = atHandOff ? handOffPath() : notesPath();
        // Opening a FIFO for reading blocks until a writer appears; no writer ever opens this one.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Constructed without show(): the error is already set by the constructor.
        TfmUpdater window(updaterPath(), tempDir());
        EXPECT_EQ(textOf(&window, "lState"),
                  QStringLiteral("ERREUR: Impossible de lire \"%1\" : ce n'est pas un fichier ordinaire").arg(pipe));
        EXPECT_EQ(window.conf().NewVer, atHandOff ? QString() : QStringLiteral("1.0.3.50"));
    }
}

namespace {

// Keeps the updater's log lines for the lifetime of the catcher.
class UpdaterLog
{
public:
    // The handler is a plain function pointer with no object behind it, so the lines go into a
    // static list, cleared here. The previous handler is saved for the destructor. Only one
    // catcher should exist at a time, since a second would clear the first one's lines.
    UpdaterLog() { s_lines.clear(), m_previous = qInstallMessageHandler(&UpdaterLog::handler); }
    // Puts back whatever handler was installed before.
    ~UpdaterLog() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        // Keeps only messages of the "kalpenor.updater" category. Others are dropped here and not
        // passed on to the previous handler.
        if (context.category && QByteArray(context.category) == "kalpenor.updater")
            s_lines.append(text);
    }
    inline static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Shorter deadlines for one test, put back after it.
class UpdaterDeadlines : public UpdaterWindow
{
protected:
    // The deadlines are static on TfmUpdater, so they are changed for this fixture's tests only
    // and saved first.
    void SetUp() override
    {
        UpdaterWindow::SetUp();
        m_saved = TfmUpdater::deadlines();
        TfmUpdater::TDeadlines shortOnes;
        // Two seconds for the program download, plus a share for its size.
        shortOnes.programBaseMs = 2000;
        // At 2^40 bytes a second, even 1 MiB adds under a microsecond, so the deadline is
        // practically the two-second base.
        shortOnes.slowestBytesPerSecond = qint64(1) << 40; // the size adds nothing
        // The signature gets its own two seconds.
        shortOnes.signatureMs = 2000;
        TfmUpdater::setDeadlines(shortOnes);
    }
    void TearDown() override
    {
        // Restored before the base TearDown, so no later test runs with the short deadlines.
        TfmUpdater::setDeadlines(m_saved);
        UpdaterWindow::TearDown();
    }
    TfmUpdater::TDeadlines m_saved;
};

} // namespace

// The size comes with the address: a download never grows past it on disk, and one that ends short is no
// release either, even when its digest and signature are those of what came.
TEST_F(UpdaterWindow, ADownloadIsTakenNoFurtherThanTheAnnouncedSize)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    // The announced size, as it appears in the error messages.
    const QString size = QString::number(m_newProgram.size());
    // 5000 bytes short, with its own digest and signature below.
    const QByteArray shorter = m_newProgram.left(m_newProgram.size() - 5000);
    const struct
    {
        const char* name;
        std::function<void()> serve;
        QMap<QString, QString> handOff;
        QString state;
    } cases[] = {
        {"an answer that never ends",
         [&] {
             // An answer with no end, sent in 64 KiB blocks every 2 ms.
             LoopbackServer::Answer endless;
             endless.endless = true;
             endless.chunkBytes = 64 * 1024;
             endless.intervalMs = 2;
             serveNewProgram(server, kFile, endless);
         },
         {},
         QStringLiteral("ERREUR: Le fichier reçu dépasse la taille annoncée (%1 octets)").arg(size)},
        {"more than announced, with its length",
         [&] {
             serveNewProgram(server, kFile);
             // One byte more than announced; per the case name, the answer declares its length.
             server.setText(kFile, m_newProgram + "#");
         },
         {},
         QStringLiteral("ERREUR: Le fichier reçu dépasse la taille annoncée (%1 octets)").arg(size)},
        {"less than announced, its digest and signature right",
         [&] {
             // The short file with a matching MD5 in the hand-off and a valid signature, so only
             // the size can refuse it.
             server.setText(kFile, shorter);
             server.setText(kFile + QStringLiteral(".sig"), TestSigning::signRelease(shorter, kNewVersion));
         },
         {{QStringLiteral("FileMD5"), md5Hex(shorter)}},
         QStringLiteral("ERREUR: Le fichier reçu est plus court que la taille annoncée (%1 octets sur %2)")
             .arg(shorter.size())
             .arg(size)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // bodyBytesSent counts across all cases, so each case measures from its own start.
        const qint64 sentBefore = server.bodyBytesSent();
        c.serve();
        writeHandOff(server.url(kFile).toString(), c.handOff);
        UpdaterLog log;
        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(waitForEnd(*window, ended));
        EXPECT_EQ(textOf(window.get(), "lState"), c.state);
        // The error shown is also written to the log.
        EXPECT_TRUE(log.lines().contains(c.state)) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
        EXPECT_TRUE(downloadFiles().isEmpty());
        // The signature is never fetched: the size check refuses the download first.
        EXPECT_TRUE(server.requestsFor(kFile + QStringLiteral(".sig")).isEmpty());
        // Cut where it went past, not read on: what was sent is the size and what the sockets held.
        EXPECT_LT(server.bodyBytesSent() - sentBefore, 16 * 1024 * 1024);
        expectOldProgram();
    }
}

// A service that trickles keeps neither the download nor its signature waiting for ever: each has a
// deadline of its own, and what came by then is thrown away.
TEST_F(UpdaterDeadlines, ATransferPastItsDeadlineIsGivenUp)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const struct
    {
        const char* name;
        std::function<void()> serve;
        QString state;
    } cases[] = {
        {"the program stops midway",
         [&] {
             LoopbackServer::Answer stalled;
             // The program stalls after 100000 bytes and never finishes within the two-second
             // deadline.
             stalled.stallAfter = 100000;
             serveNewProgram(server, kFile, stalled);
         },
         QStringLiteral("ERREUR: Le téléchargement n'a pas abouti dans le délai de 2 secondes")},
        {"the signature comes a byte at a time",
         [&] {
             serveNewProgram(server, kFile);
             LoopbackServer::Answer trickle;
             trickle.body = TestSigning::signRelease(m_newProgram, kNewVersion);
             trickle.chunkBytes = 1;
             // One byte every 250 ms is 4 bytes a second, so only 8 bytes arrive in two seconds. A
             // 64-byte signature alone is 88 characters in base64.
             trickle.intervalMs = 250;
             server.setAnswer(kFile + QStringLiteral(".sig"), trickle);
         },
         QStringLiteral("ERREUR: La signature du fichier n'est pas arrivée dans le délai de 2 secondes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        writeHandOff(server.url(kFile).toString());
        UpdaterLog log;
        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(waitForEnd(*window, ended));
        EXPECT_EQ(textOf(window.get(), "lState"), c.state);
        EXPECT_TRUE(log.lines().contains(c.state)) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
        EXPECT_TRUE(button(window.get(), "btQuit")->isEnabled());
        EXPECT_TRUE(downloadFiles().isEmpty());
        expectOldProgram();
        // Ends the stalled answer from the first case before the next one starts.
        server.releaseStalled();
    }
}

// The signature names the release's version with its digest: an older signed release handed over as the
// announced one, or an announced version that is not newer than the running program, is never installed.
TEST_F(UpdaterWindow, InstallsOnlyTheSignedReleaseAnnouncedWhenItIsNewer)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const struct
    {
        const char* name;
        QString installed;
        QString announced;
        QString signedAs;
        QString state;
        // Whether the program is downloaded at all. A version not newer than the installed one is
        // refused before any request.
        bool fetched;
    } cases[] = {
        {"an older signed release under the announced version", "1.0.2.48", "1.0.3.50", "1.0.1.10",
         QStringLiteral("ERREUR: Le fichier signé est la version 1.0.1.10 et non la version annoncée 1.0.3.50"), true},
        {"a later signed release than announced", "1.0.2.48", "1.0.3.50", "1.0.4.0",
         QStringLiteral("ERREUR: Le fichier signé est la version 1.0.4.0 et non la version annoncée 1.0.3.50"), true},
        {"the running version signed", "1.0.2.48", "1.0.3.50", "1.0.2.48",
         QStringLiteral("ERREUR: Le fichier signé est la version 1.0.2.48 et non la version annoncée 1.0.3.50"), true},
        {"an older version announced", "1.0.3.50", "1.0.1.10", "1.0.1.10",
         QStringLiteral("ERREUR: La version 1.0.1.10 n'est pas plus récente que la version installée 1.0.3.50"), false},
        {"the running version written otherwise", "1.0.3.50", "1.0.03.50", "1.0.3.50",
         QStringLiteral("ERREUR: La version 1.0.03.50 n'est pas plus récente que la version installée 1.0.3.50"),
         false},
        {"an announced version that is none", "1.0.2.48", "1.0.3", "1.0.3.0",
         QStringLiteral("ERREUR: La version 1.0.3 n'est pas plus récente que la version installée 1.0.2.48"), false},
        {"a part past what the program counts", "1.0.2.48", "1.0.40000.0", "1.0.40000.0",
         QStringLiteral("ERREUR: La version 1.0.40000.0 n'est pas plus récente que la version installée 1.0.2.48"),
         false},
        // Parts compare as numbers, not as text.
        {"a tenth build after a ninth", "1.0.9.99", "1.0.10.0", "1.0.10.0", QStringLiteral("Mise à jour réussi."),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The successful case replaces the program, so the old one is written back before each
        // case.
        ASSERT_TRUE(TestFiles::writeFile(programPath(), UpdaterTest::programText("old")));
        m_prompter.clear();
        server.clearRequests();
        serveNewProgram(server, kFile);
        // The signature names c.signedAs, which may differ from the announced version.
        server.setText(kFile + QStringLiteral(".sig"), TestSigning::signRelease(m_newProgram, c.signedAs));
        writeHandOff(server.url(kFile).toString(),
                     {{QStringLiteral("ActualVer"), c.installed}, {QStringLiteral("NewVer"), c.announced}});
        UpdaterLog log;
        auto window = openWindow();
        QSignalSpy ended(window.get(), &TfmUpdater::updateEnded);
        ASSERT_TRUE(waitForEnd(*window, ended));
        EXPECT_EQ(textOf(window.get(), "lState"), c.state);
        EXPECT_EQ(server.requestsFor(kFile).size(), c.fetched ? 1 : 0);
        EXPECT_TRUE(downloadFiles().isEmpty());
        // On success, the refusal checks below do not apply.
        if (c.state == QStringLiteral("Mise à jour réussi.")) {
            expectNewProgram();
            continue;
        }
        EXPECT_TRUE(log.lines().contains(c.state)) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(textOf(window.get(), "btStartStop"), QStringLiteral("Mettre à jour"));
        EXPECT_TRUE(m_prompter.shown().isEmpty());
        expectOldProgram();
    }
}
