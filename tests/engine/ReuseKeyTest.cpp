/*
 * Checks the per-user reuse key kept under XDG_STATE_HOME; the fixture points that variable at a
 * fresh temporary folder. writeBytes plants files with exact modes, and look reports what lies at
 * a path without following links. One test traces how the 32-byte secret is made and then reused.
 * The other plants one kind of object at the key's path per row and checks whether ReuseKey
 * replaces it with a new key or refuses it and leaves it exactly as it was.
 */
#include "engine/ReuseKey.h"
#include "EnvironmentOverride.h"
#include "util/MainMsg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace MainFunctions;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// open's mode is masked by the umask and ignored when the file already exists, so the fchmod
// afterwards is what gives rows such as 0644 or 0620 their exact bits.
void writeBytes(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::fchmod(fd, mode);
    ::close(fd);
}

struct Found
{
    bool exists = false;
    bool link = false;
    bool regular = false;
    mode_t mode = 0;
    uid_t owner = 0;
    QByteArray bytes;
};

// Uses lstat, so a symbolic link is reported as itself rather than as its target. The mode keeps
// only permission and special bits, and contents are read only from a regular file with some read
// bit, so a pipe is never opened.
Found look(const QString& path)
{
    Found found;
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return found;
    found.exists = true;
    found.link = S_ISLNK(st.st_mode);
    found.regular = S_ISREG(st.st_mode);
    found.mode = st.st_mode & 07777;
    found.owner = st.st_uid;
    if (found.regular && (st.st_mode & 0444)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            found.bytes = file.readAll();
    }
    return found;
}

class ReuseKeyTest : public ::testing::Test
{
protected:
    // The key the tests make and read lies in this temporary folder, apart from any key already on
    // the machine.
    ReuseKeyTest() { m_environment.set("XDG_STATE_HOME", native(m_state.path())); }

    QString keyPath() const { return m_state.filePath(QStringLiteral("Kalpenor/reuse-key")); }

    QTemporaryDir m_state;
    EnvironmentOverride m_environment;
};

TEST_F(ReuseKeyTest, MadeOnFirstUseForTheUserAloneThenKept)
{
    EXPECT_EQ(ReuseKeyPath(), keyPath());
    const SaveKey first = ReuseKey();
    EXPECT_TRUE(first.refused.isEmpty());
    EXPECT_TRUE(first.replaced.isEmpty());
    ASSERT_EQ(first.secret.size(), 32);
    const Found found = look(keyPath());
    EXPECT_TRUE(found.regular);
    EXPECT_EQ(found.mode, mode_t(0600));
    EXPECT_EQ(found.bytes, first.secret);
    struct stat folder;
    ASSERT_EQ(::stat(native(m_state.filePath(QStringLiteral("Kalpenor"))).constData(), &folder), 0);
    // The folder made for the key must itself carry no group or other bits, not just the file
    // inside it.
    EXPECT_EQ(folder.st_mode & 077, 0u);

    const SaveKey again = ReuseKey();
    EXPECT_EQ(again.secret, first.secret);
    EXPECT_TRUE(again.replaced.isEmpty());
    // Two users, or two machines, never share one.
    QTemporaryDir elsewhere;
    EnvironmentOverride other;
    other.set("XDG_STATE_HOME", native(elsewhere.path()));
    EXPECT_NE(ReuseKey().secret, first.secret);
}

// What may lie at the key's name: a key of the user's that others could read, or cut short, is replaced by
// a new one; what is not the user's own regular file is neither used nor touched.
TEST_F(ReuseKeyTest, AKeyThatMayNotBeSecretIsReplacedAndAnythingElseLeftAlone)
{
    const QByteArray known(32, 'k');
    // Each row plants one object at the key path and sets exactly one of replaced and refused;
    // which one is set tells the branch below what ReuseKey must do.
    const struct
    {
        const char* what;
        std::function<void(const QString& at)> make;
        bool rootOnly;
        QStringView replaced; // empty: refused
        QStringView refused;
    } rows[] = {
        {"readable by others",
         [&](const QString& at) { writeBytes(at, known, 0644); },
         false,
         MainMsg::sReuseKeyBadMode,
         {}},
        {"writable by the group",
         [&](const QString& at) { writeBytes(at, known, 0620); },
         false,
         MainMsg::sReuseKeyBadMode,
         {}},
        {"cut short",
         [&](const QString& at) { writeBytes(at, known.left(5), 0600); },
         false,
         MainMsg::sReuseKeyBadSize,
         {}},
        {"a link to a key",
         [&](const QString& at) {
             // The target is a proper 0600 key of the right size, so the only thing wrong is that
             // the name itself is a link.
             writeBytes(at + ".target", known, 0600);
             ::symlink(native(at + ".target").constData(), native(at).constData());
         },
         false,
         {},
         MainMsg::sReuseKeyNotRegular},
        {"a pipe",
         [](const QString& at) { ::mkfifo(native(at).constData(), 0600); },
         false,
         {},
         MainMsg::sReuseKeyNotRegular},
        {"a folder",
         [](const QString& at) { ::mkdir(native(at).constData(), 0700); },
         false,
         {},
         MainMsg::sReuseKeyNotRegular},
        {"another user's",
         [&](const QString& at) {
             writeBytes(at, known, 0600);
             // Handing the file to another uid needs root, which is why this row is marked
             // rootOnly and skipped for other users.
             ASSERT_EQ(::chown(native(at).constData(), 65534, 65534), 0);
         },
         true,
         {},
         MainMsg::sReuseKeyNotOwned},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.rootOnly && ::geteuid() != 0)
            continue;
        // Each row starts from an empty state folder, so one row's leftovers never meet the next.
        QDir(m_state.filePath(QStringLiteral("Kalpenor"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_state.filePath(QStringLiteral("Kalpenor"))));
        row.make(keyPath());
        const Found before = look(keyPath());

        const SaveKey key = ReuseKey();
        const Found after = look(keyPath());
        // Replaced means a fresh 32-byte secret unlike the planted bytes, stored as a regular 0600
        // file that holds exactly that secret.
        if (!row.replaced.isEmpty()) {
            EXPECT_EQ(key.replaced, row.replaced.toString());
            EXPECT_TRUE(key.refused.isEmpty());
            ASSERT_EQ(key.secret.size(), 32);
            EXPECT_NE(key.secret, known);
            EXPECT_TRUE(after.regular);
            EXPECT_EQ(after.mode, mode_t(0600));
            EXPECT_EQ(after.bytes, key.secret);
        } else {
            EXPECT_EQ(key.refused, row.refused.toString());
            EXPECT_TRUE(key.secret.isEmpty());
            EXPECT_EQ(after.link, before.link);
            EXPECT_EQ(after.regular, before.regular);
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.owner, before.owner);
            EXPECT_EQ(after.bytes, before.bytes);
        }
    }
}

} // namespace
