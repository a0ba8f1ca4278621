#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

// A process that looks like the Wine server of a prefix, as the program tells one from /proc: named
// wineserver..., working in a folder named server-<device>-<inode> of the prefix folder. Runs until stopped or
// destroyed.
class FakeWineServer
{
public:
    explicit FakeWineServer(const QString& prefix)
    {
        struct stat st;
        if (::stat(QFile::encodeName(prefix).constData(), &st) != 0)
            return;
        const QString folder = m_dir.filePath(
            QStringLiteral("server-%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16));
        const QString program = m_dir.filePath(QStringLiteral("wineserver64"));
        if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral("/bin/sleep"), program))
            return;
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        m_process.setWorkingDirectory(folder);
        m_process.start(program, {QStringLiteral("600")});
        m_process.waitForStarted();
    }
    ~FakeWineServer() { stop(); }
    FakeWineServer(const FakeWineServer&) = delete;
    FakeWineServer& operator=(const FakeWineServer&) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
