// The maintainer's script that writes the service's two answers, read back by the program's own parser and
// served to a real check.
#include "LoopbackServer.h"
#include "ScriptedPrompter.h"
#include "TestSigning.h"
#include "update/UpdateCheck.h"
#include "update/UpdateProtocol.h"
#include "update/UpdaterHandOff.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PublishScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_python = QStandardPaths::findExecutable("python3");
        if (m_python.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(m_temp.isValid());
        m_release = m_temp.filePath("Kalpenor-release");
        QFile release(m_release);
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
        m_releaseBytes = QByteArray(70000, 'K') + "fin";
        release.write(m_releaseBytes);
        release.close();
    }

    // Runs the script with the release file, the given version and comment, and more arguments.
    int publish(const QString& version, const QString& comment, const QStringList& more = {})
    {
        QStringList args{QStringLiteral(KALPENOR_SOURCE_DIR "/scripts/publish-update.py"),
                         "--file",
                         m_release,
                         "--version",
                         version,
                         "--url",
                         "https://www.kalpenor.org/files/Kalpenor",
                         "--mail",
                         "contact@kalpenor.org",
                         "--page",
                         "https://www.kalpenor.org/",
                         "--comment",
                         comment,
                         "--out",
                         m_temp.filePath("site")};
        if (!more.contains("--author"))
            args << "--author"
                 << "Zorvane";
        if (!more.contains("--key"))
            args << "--key" << QStringLiteral(KALPENOR_SOURCE_DIR "/tests/support/keys/update-test-private.pem");
        args << more;
        QProcess script;
        // The script's reasons show in the test's output.
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(m_python, args);
        if (!script.waitForFinished(30000))
            return -1;
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    QString answer(const char* key) const { return m_temp.filePath(QString("site/update/%1-Kalpenor.txt").arg(key)); }
    QString md5() const { return QCryptographicHash::hash(m_releaseBytes, QCryptographicHash::Md5).toHex().toUpper(); }

    QString m_python;
    QTemporaryDir m_temp;
    QString m_release;
    QByteArray m_releaseBytes;
};

TEST_F(PublishScriptTest, AnswersReadBackByTheProgram)
{
    ASSERT_EQ(publish("1.0.03.50", QString::fromUtf8("Version 1.0.3\n- corrections #3 et l'été\n")), 0);

    const auto version = Update::ParseVersion(QString::fromUtf8(readAll(answer("infosver"))));
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (Update::VersionParts{1, 0, 3, 50}));

    const auto info = Update::ParseUpdateInfo(QString::fromUtf8(readAll(answer("infosupd"))));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->NewVer, "1.0.3.50");
    EXPECT_EQ(info->FileToDown, "https://www.kalpenor.org/files/Kalpenor");
    EXPECT_EQ(info->FileSize, QString::number(m_releaseBytes.size()));
    EXPECT_EQ(info->FileMD5, md5());
    EXPECT_EQ(info->Author, "Zorvane");
    EXPECT_EQ(info->Mail, "contact@kalpenor.org");
    EXPECT_EQ(info->WebPage, "https://www.kalpenor.org/");
    EXPECT_EQ(info->Comment, QString::fromUtf8("Version 1.0.3\r\n- corrections #3 et l'été"));

    // The release's signature file, to be served at the download address + ".sig": the statement of what
    // the release is (its version as announced and its SHA-256), then that line's signature in base64.
    const QByteArray file = readAll(m_temp.filePath("site/files/Kalpenor.sig"));
    const QList<QByteArray> lines = file.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0],
              "Kalpenor 1.0.3.50 " + QCryptographicHash::hash(m_releaseBytes, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(TestSigning::verifyWithTestKey(lines[0], QByteArray::fromBase64(lines[1])));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_EQ(file, TestSigning::signRelease(m_releaseBytes, "1.0.3.50"));
}

TEST_F(PublishScriptTest, RefusesToPublishWithoutAnEd25519Key)
{
    const QString notAKey = m_temp.filePath("not-a-key.pem");
    QFile file(notAKey);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    file.close();
    for (const QString& key : {notAKey, m_temp.filePath("missing.pem")}) {
        EXPECT_NE(publish("1.0.3.50", "notes", {"--key", key}), 0) << key.toStdString();
        EXPECT_FALSE(QFile::exists(answer("infosupd")));
        EXPECT_FALSE(QFile::exists(m_temp.filePath("site/files/Kalpenor.sig")));
    }
}

TEST_F(PublishScriptTest, NoNotesStillGiveAWholeAnswer)
{
    ASSERT_EQ(publish("1.0.3.50", ""), 0);
    const auto info = Update::ParseUpdateInfo(QString::fromUtf8(readAll(answer("infosupd"))));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Comment, "");
    EXPECT_EQ(Update::NotesBytes(info->Comment), "\r\n");
}

TEST_F(PublishScriptTest, RefusesValuesTheProgramWouldMisread)
{
    const struct
    {
        const char* why;
        QString version;
        QStringList more;
    } cases[] = {
        {"a blank in the author", "1.0.3.50", {"--author", "Jean Dupont"}},
        {"a # in the author", "1.0.3.50", {"--author", "Jean#Dupont"}},
        {"three parts", "1.0.3", {}},
        {"a part read as negative", "1.40000.0.0", {}},
        {"a part that is no number", "1.0.3.b", {}},
        {"longer than the updater reads", "10000.10000.10.1", {}},
        {"a plain http download", "1.0.3.50", {"--url", "http://www.kalpenor.org/Kalpenor"}},
    };
    for (const auto& c : cases) {
        EXPECT_NE(publish(c.version, "notes", c.more), 0) << c.why;
        EXPECT_FALSE(QFile::exists(answer("infosupd"))) << c.why;
    }
}

TEST_F(PublishScriptTest, ServedAnswersLeadToTheHandOff)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray savedTemp = qgetenv("TEMP");
    const QByteArray savedUrl = qgetenv("KALPENOR_UPDATE_URL");
    qputenv("TEMP", QFile::encodeName(temp.path()));

    QStringList parts = Utils::GetFileVersionText().split('.');
    parts[0] = QString::number(parts[0].toInt() + 1);
    ASSERT_EQ(publish(parts.join('.'), "Notes de version"), 0);
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setFile("/update/getinfo.php?infosver=Kalpenor", answer("infosver"));
    server.setFile("/update/getinfo.php?infosupd=Kalpenor", answer("infosupd"));
    qputenv("KALPENOR_UPDATE_URL", server.baseUrl().toUtf8());

    ScriptedPrompter prompter;
    prompter.answerNext(Utils::MsgButton::Yes);
    Update::CheckUpdateNow(0);
    QElapsedTimer timer;
    timer.start();
    while (Update::UpdateRunning() && timer.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_FALSE(Update::UpdateRunning());
    EXPECT_EQ(prompter.shown().size(), 1);

    const QString updater = Update::UpdaterNameFor(QCoreApplication::applicationFilePath(), temp.path() + "/");
    const QByteArray handOff = readAll(Update::HandOffFileFor(updater));
    EXPECT_TRUE(handOff.contains("\r\nNewVer=" + parts.join('.').toUtf8() + "\r\n"));
    EXPECT_TRUE(handOff.contains("\r\nFileToDown=https://www.kalpenor.org/files/Kalpenor\r\n"));
    EXPECT_TRUE(handOff.contains("\r\nFileSize=" + QByteArray::number(m_releaseBytes.size()) + "\r\n"));
    EXPECT_TRUE(handOff.contains("\r\nFileMD5=" + md5().toUtf8() + "\r\n"));
    EXPECT_EQ(readAll(Update::NotesFileFor(updater)), "Notes de version\r\n");

    Update::StopUpdateThread();
    savedTemp.isNull() ? qunsetenv("TEMP") : qputenv("TEMP", savedTemp);
    savedUrl.isNull() ? qunsetenv("KALPENOR_UPDATE_URL") : qputenv("KALPENOR_UPDATE_URL", savedUrl);
}

} // namespace
