#include "ZipTestSupport.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace ZipTest;

namespace {

bool isTemporary(const QByteArray& name)
{
    const QByteArray leaf = name.mid(name.lastIndexOf('/') + 1);
    return leaf.startsWith(".kalpenor-") && leaf.endsWith(".tmp");
}

// Starts the restore child and waits until it says it stands at the given point; its process id, or -1.
pid_t startStoppedRestore(const QString& archive, const QString& folder, int percent, bool overwrite)
{
    const QByteArray program = QFile::encodeName(Utils::GetProgramDir() + "kalpenor-zip-child");
    const QByteArray a = QFile::encodeName(archive), f = QFile::encodeName(folder);
    const QByteArray p = QByteArray::number(percent), o = overwrite ? "1" : "0";
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(program.constData(), program.constData(), a.constData(), f.constData(), p.constData(), o.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    pollfd ready{out[0], POLLIN, 0};
    char line[16] = {};
    const bool stopped = pid > 0 && ::poll(&ready, 1, 60000) == 1 && ::read(out[0], line, sizeof line - 1) > 0 &&
                         QByteArray(line).startsWith("ready");
    ::close(out[0]);
    if (!stopped && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

class ZipKillTest : public ::testing::TestWithParam<bool>
{
protected:
    ~ZipKillTest() override { std::filesystem::remove_all(path(m_dir.path()).toStdString()); }

    QByteArray at(const QByteArray& rel) const { return path(m_dir.path()) + '/' + rel; }

    QTemporaryDir m_dir;
};

// kill -9 in the middle of a large file: no file under its own name may be cut short, and the next
// restore, even without overwrite, completes the folder and removes what the killed one left.
TEST_P(ZipKillTest, KilledRestoreLeavesNoCutFileAndTheNextRestoreCompletesIt)
{
    const bool overwrite = GetParam();
    const QByteArray src = at("src"), dest = at("dest");
    writeFile(src + "/a.txt", "first, whole before the kill");
    writeFile(src + "/big.bin", noise(20 << 20));
    writeFile(src + "/c.txt", "after the large one");
    writeFile(src + "/sub/d.txt", "in a folder");
    const QString archive = m_dir.filePath("save.zip");
    ZipMaster zip;
    zip.setAddCompLevel(0); // stored: the large file is copied, quickly, in pieces
    zip.setRootDir(QFile::decodeName(src));
    zip.setZipFileName(archive);
    ASSERT_TRUE(zip.add()) << zip.lastError().toStdString();

    const pid_t child = startStoppedRestore(archive, QFile::decodeName(dest), 40, overwrite);
    ASSERT_GT(child, 0) << "the restore did not reach the point where it is killed";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    int temporaries = 0;
    for (const QByteArray& name : filesBelow(dest)) {
        if (isTemporary(name))
            ++temporaries;
        else
            EXPECT_EQ(readFile(dest + '/' + name), readFile(src + '/' + name)) << name.constData() << " is cut short";
    }
    EXPECT_GE(temporaries, 1); // the kill came part-way through a file

    zip.setExtrBaseDir(QFile::decodeName(dest));
    zip.setExtrOverwrite(false);
    ASSERT_TRUE(zip.extract()) << zip.lastError().toStdString();
    EXPECT_EQ(zip.successCnt(), 4);
    EXPECT_EQ(filesBelow(dest), filesBelow(src)); // no temporary file left
    for (const QByteArray& name : filesBelow(src))
        EXPECT_EQ(readFile(dest + '/' + name), readFile(src + '/' + name)) << name.constData();
}

INSTANTIATE_TEST_SUITE_P(Overwrite, ZipKillTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Overwrite" : "KeepExisting";
});

} // namespace
