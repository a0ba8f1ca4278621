// Where the main program's instance lock lies when the session has no runtime folder: the updater must
// find it there, and nothing another user made in the shared temporary folder may stand in its way.
#include "TestFiles.h"
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class InstanceLockPlace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_shared.isValid());
        m_savedTmp = qgetenv("TMPDIR");
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(m_shared.path()));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        m_savedTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", m_savedTmp);
        m_savedRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    QString privateDir() const { return m_shared.path() + QStringLiteral("/Kalpenor-") + QString::number(::geteuid()); }

    QTemporaryDir m_shared;
    QByteArray m_savedTmp;
    QByteArray m_savedRuntime;
};

TEST_F(InstanceLockPlace, TheProgramAndTheUpdaterMeetInTheUsersOwnFolder)
{
    // A pipe where the lock used to lie, as anybody may make one in the shared folder.
    const QString shared =
        m_shared.path() + QStringLiteral("/Kalpenor-") + QString::number(::getuid()) + QStringLiteral(".lock");
    ASSERT_EQ(::mkfifo(QFile::encodeName(shared).constData(), 0666), 0);

    InstanceLock program;
    ASSERT_EQ(program.tryLock(), InstanceLock::Result::Taken);
    EXPECT_EQ(InstanceLock::lockFilePath(QStringLiteral("Kalpenor")),
              privateDir() + QStringLiteral("/Kalpenor-") + QString::number(::getuid()) + QStringLiteral(".lock"));
    struct stat st
    {};
    ASSERT_EQ(::lstat(QFile::encodeName(privateDir()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    InstanceLock updater;
    EXPECT_EQ(updater.tryLock(), InstanceLock::Result::HeldByOther);
    program.unlock();
    EXPECT_EQ(updater.tryLock(), InstanceLock::Result::Taken);
}

TEST_F(InstanceLockPlace, AFolderOthersMayEnterIsNeverUsedAndSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(privateDir()));
    ASSERT_EQ(::chmod(QFile::encodeName(privateDir()).constData(), 0777), 0);
    InstanceLock program;
    EXPECT_EQ(program.tryLock(), InstanceLock::Result::Unavailable);
    EXPECT_TRUE(InstanceLock::runtimeDir().isEmpty());
    EXPECT_EQ(InstanceLock::runtimeDirProblem(),
              QStringLiteral("Le dossier temporaire \"%1\" ne peut pas être utilisé : d'autres utilisateurs peuvent y "
                             "accéder")
                  .arg(privateDir()));
    EXPECT_TRUE(QDir(privateDir()).isEmpty());
}

} // namespace
