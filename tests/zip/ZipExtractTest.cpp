#include "ZipTestSupport.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace ZipTest;

namespace {

QByteArray text(int lines, int seed = 0)
{
    return numberedLines(lines, seed, 13, "ligne ", " : portez ce vieux whisky au juge blond qui fume\n");
}

QByteArray linkTarget(const QByteArray& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

bool isLink(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

using Skip = QPair<QString, SkipReason>;

class ZipExtractTest : public ::testing::Test
{
protected:
    ZipExtractTest()
    {
        m_zip.setZipFileName(archive());
        m_zip.setExtrBaseDir(m_dir.filePath("dest"));
        m_zip.onSkipped = [this](const QString& name, SkipReason reason) { m_skipped.append({name, reason}); };
        m_zip.onProgress = [this](int percent) {
            m_progress.push_back(percent);
            if (m_onProgress)
                m_onProgress(percent);
        };
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    ~ZipExtractTest() override { std::filesystem::remove_all(path(m_dir.path()).toStdString()); }

    QByteArray at(const QByteArray& rel) const { return path(m_dir.path()) + '/' + rel; }
    QByteArray dest(const QByteArray& rel = {}) const { return at("dest/" + rel); }
    QString archive() const { return m_dir.filePath("save.zip"); }
    QList<Skip> sortedSkips() const
    {
        QList<Skip> skips = m_skipped;
        std::sort(skips.begin(), skips.end());
        return skips;
    }
    // Makes the archive with our own add, from the folder src.
    void addFolder(const QByteArray& src)
    {
        m_zip.setRootDir(QFile::decodeName(src));
        ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
        m_skipped.clear();
        m_progress.clear();
    }

    QTemporaryDir m_dir;
    ZipMaster m_zip;
    QList<Skip> m_skipped;
    std::vector<int> m_progress;
    std::function<void(int)> m_onProgress;
};

TEST_F(ZipExtractTest, RoundTripRestoresBytesNamesModesTimesAndLinks)
{
    const struct
    {
        QByteArray name, content;
        int mode;
        std::time_t mtime;
    } files[] = {
        {"a.txt", text(5000), 0644, 1298284025},
        {".hidden", "caché", 0600, 1000000000},
        {"caf\xE9/na\xEFve.txt", "latin-1 names", 0640, 1234567891},
        {"sub/deep/run.sh", "#!/bin/sh\n", 0755, 1600000001},
        {"sub/readonly.bin", noise(300000), 0444, 1500000000},
        {"big.log", text(60000, 3), 0664, 1400000000},
        {"empty", "", 0644, 1300000000},
    };
    const struct
    {
        QByteArray name, target;
    } links[] = {{"to-a", "a.txt"}, {"sub/up", "../a.txt"}, {"docs", "sub/deep"}};
    const QByteArray src = at("src");
    for (const auto& f : files)
        writeFile(src + '/' + f.name, f.content, f.mode, f.mtime);
    for (const auto& l : links)
        ASSERT_EQ(::symlink(l.target.constData(), (src + '/' + l.name).constData()), 0);

    // Once with everything in memory, once with every file streamed through libzip.
    for (const qint64 budget : {qint64(96) << 20, qint64(64) << 10}) {
        SCOPED_TRACE(budget);
        m_zip.setMemoryBudget(budget);
        addFolder(src);
        std::filesystem::remove_all(dest().toStdString());

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        EXPECT_TRUE(m_skipped.isEmpty());
        EXPECT_EQ(m_zip.successCnt(), int(std::size(files) + std::size(links)));
        EXPECT_EQ(filesBelow(dest()), filesBelow(src));
        for (const auto& f : files) {
            EXPECT_EQ(readFile(dest(f.name)), f.content) << f.name.constData();
            struct stat st;
            ASSERT_EQ(::stat(dest(f.name).constData(), &st), 0) << f.name.constData();
            EXPECT_EQ(st.st_mode & 07777, unsigned(f.mode)) << f.name.constData();
            EXPECT_EQ(st.st_mtime, f.mtime) << f.name.constData();
        }
        for (const auto& l : links) {
            EXPECT_TRUE(isLink(dest(l.name))) << l.name.constData();
            EXPECT_EQ(linkTarget(dest(l.name)), l.target);
        }
        ASSERT_FALSE(m_progress.empty());
        EXPECT_EQ(m_progress.front(), 0);
        EXPECT_EQ(m_progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
    }
}

TEST_F(ZipExtractTest, ArchivesFromInfoZipComeBackWithTheirLinksModesAndTimes)
{
    const QByteArray src = at("src");
    writeFile(src + "/doc.txt", text(200), 0640, 1298284025);
    writeFile(src + "/bin/tool", "ELF?", 0755, 1111111111);
    ASSERT_EQ(::symlink("doc.txt", (src + "/link").constData()), 0);
    ASSERT_EQ(run("zip", {"-r", "-q", "-y", archive(), "."}, QFile::decodeName(src)).exitCode, 0);

    ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

    EXPECT_TRUE(m_skipped.isEmpty());
    EXPECT_EQ(m_zip.successCnt(), 3);
    EXPECT_EQ(readFile(dest("doc.txt")), text(200));
    EXPECT_EQ(linkTarget(dest("link")), "doc.txt");
    struct stat st;
    ASSERT_EQ(::stat(dest("bin/tool").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtime, 1111111111);
    ASSERT_EQ(::stat(dest("bin").constData(), &st), 0); // Info-ZIP stores folders: they get their time too
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ZipExtractTest, OverwriteDecidesWhetherExistingFilesAndLinksAreReplaced)
{
    const QByteArray src = at("src");
    writeFile(src + "/kept.txt", "from the archive");
    writeFile(src + "/linked.txt", "from the archive too");
    writeFile(src + "/new.txt", "new");
    addFolder(src);
    const struct
    {
        bool overwrite;
        QByteArray kept, linkedTarget; // what kept.txt holds after, and where linked.txt points (empty: a file)
        QList<Skip> skipped;
    } rows[] = {
        {false,
         "already here",
         "../victim.txt",
         {{"kept.txt", SkipReason::Exists}, {"linked.txt", SkipReason::Exists}}},
        {true, "from the archive", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.overwrite);
        std::filesystem::remove_all(dest().toStdString());
        writeFile(dest("kept.txt"), "already here");
        writeFile(at("victim.txt"), "must not change");
        ASSERT_EQ(::symlink("../victim.txt", dest("linked.txt").constData()), 0);
        m_skipped.clear();
        m_zip.setExtrOverwrite(row.overwrite);

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        EXPECT_EQ(sortedSkips(), row.skipped);
        EXPECT_EQ(m_zip.successCnt(), 3); // files kept count as restored
        EXPECT_EQ(readFile(dest("kept.txt")), row.kept);
        EXPECT_EQ(readFile(dest("new.txt")), "new");
        EXPECT_EQ(linkTarget(dest("linked.txt")), row.linkedTarget);
        if (row.overwrite) {
            EXPECT_EQ(readFile(dest("linked.txt")), "from the archive too");
        }
        // A link at the name is replaced, never written through.
        EXPECT_EQ(readFile(at("victim.txt")), "must not change");
        EXPECT_EQ(QDir(QFile::decodeName(dest())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"kept.txt", "linked.txt", "new.txt"})); // no temporary file left
    }
}

TEST_F(ZipExtractTest, HostileEntriesAreSkippedAndTheRestRestored)
{
    const QByteArray outside = at("outside");
    writeFile(outside + "/passwd", "root:x:0:0");
    const int link = S_IFLNK | 0777, file = S_IFREG | 0644;
    const std::vector<CraftedEntry> entries{
        {"good.txt", "good", file},
        {"../evil.txt", "escaped", file},
        {at("abs-evil.txt"), "absolute", file},
        {"C:\\evil.txt", "drive", file},
        {"c:evil.txt", "drive, relative", file},
        {"a\\..\\..\\evil.txt", "backslashes", file},
        {"sub/../../evil.txt", "dot-dot inside", file},
        {"to-outside", outside, link},
        {"to-outside/passwd", "overwritten", file},
        {"up", "..", link},
        {"up/evil.txt", "through a link to ..", file},
        {"to-sub", "sub", link}, // inside, restored, but never written through
        {"to-sub/evil.txt", "through a link inside", file},
        {"sub/dir/../x", "dot-dot", file},
        {"sub/ok", "../good.txt", link},
        {"sub/escape", "../../outside/passwd", link},
        {"sub/twisted", "dir/../..", link},
        {"sub/deeper/file.txt", "deep", file},
        {"pre/x.txt", "through a link that was there", file},
    };
    ASSERT_TRUE(craftArchive(archive(), entries));
    ASSERT_EQ(::mkdir(dest().constData(), 0755), 0);
    ASSERT_EQ(::symlink(outside.constData(), dest("pre").constData()), 0);

    ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

    const QList<Skip> unsafe{
        {"../evil.txt", SkipReason::Unsafe},
        {QFile::decodeName(at("abs-evil.txt")), SkipReason::Unsafe},
        {"C:\\evil.txt", SkipReason::Unsafe},
        {"a\\..\\..\\evil.txt", SkipReason::Unsafe},
        {"c:evil.txt", SkipReason::Unsafe},
        {"pre/x.txt", SkipReason::Unsafe},
        {"sub/../../evil.txt", SkipReason::Unsafe},
        {"sub/dir/../x", SkipReason::Unsafe},
        {"sub/escape", SkipReason::Unsafe},
        {"sub/twisted", SkipReason::Unsafe},
        {"to-outside", SkipReason::Unsafe},
        {"to-sub/evil.txt", SkipReason::Unsafe},
        {"up", SkipReason::Unsafe},
    };
    QList<Skip> expected = unsafe;
    std::sort(expected.begin(), expected.end());
    // "to-outside/passwd" and "up/evil.txt" only become plain files, since their links were refused.
    EXPECT_EQ(sortedSkips(), expected);
    EXPECT_EQ(readFile(dest("good.txt")), "good");
    EXPECT_EQ(readFile(dest("sub/deeper/file.txt")), "deep");
    EXPECT_EQ(linkTarget(dest("sub/ok")), "../good.txt");
    EXPECT_EQ(linkTarget(dest("to-sub")), "sub");
    EXPECT_EQ(readFile(dest("to-outside/passwd")), "overwritten");
    EXPECT_FALSE(isLink(dest("to-outside")));
    // Nothing outside the destination moved.
    EXPECT_EQ(readFile(outside + "/passwd"), "root:x:0:0");
    EXPECT_EQ(filesBelow(outside), QList<QByteArray>{"passwd"});
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"dest", "outside", "save.zip"}));
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(dest("sub/evil.txt"))));
}

TEST_F(ZipExtractTest, DamagedDataIsReportedAndTheOtherEntriesRestored)
{
    ASSERT_TRUE(craftArchive(archive(), {{"before.txt", text(100), S_IFREG | 0644},
                                         {"broken.txt", text(3000, 1), S_IFREG | 0644},
                                         {"broken.bin", noise(5000), S_IFREG | 0644, false},
                                         {"after.txt", text(100, 2), S_IFREG | 0644}}));
    // One byte changed inside each broken entry's stored data.
    QByteArray bytes = readFile(path(archive()));
    for (const CentralEntry& e : readCentralDirectory(path(archive()))) {
        if (e.name.startsWith("broken"))
            bytes[e.dataOffset + e.compSize / 2] = char(bytes[e.dataOffset + e.compSize / 2] ^ 0x55);
    }
    writeFile(path(archive()), bytes);

    for (const qint64 budget : {qint64(96) << 20, qint64(1024)}) {
        SCOPED_TRACE(budget);
        std::filesystem::remove_all(dest().toStdString());
        m_skipped.clear();
        m_zip.setMemoryBudget(budget);

        EXPECT_TRUE(m_zip.extract());

        EXPECT_EQ(sortedSkips(),
                  (QList<Skip>{{"broken.bin", SkipReason::Damaged}, {"broken.txt", SkipReason::Damaged}}));
        EXPECT_EQ(m_zip.successCnt(), 2);
        EXPECT_EQ(filesBelow(dest()), (QList<QByteArray>{"after.txt", "before.txt"}));
        EXPECT_EQ(readFile(dest("after.txt")), text(100, 2));
    }
}

TEST_F(ZipExtractTest, CancelStopsAndLeavesOnlyWholeFiles)
{
    const QByteArray src = at("src");
    for (int i = 0; i < 20; ++i)
        writeFile(src + "/f" + QByteArray::number(i), text(8000, i));
    addFolder(src);
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        std::filesystem::remove_all(dest().toStdString());
        m_zip.setCancel(false);
        m_zip.setExtrOverwrite(overwrite);
        m_onProgress = [this](int percent) {
            if (percent >= 30)
                m_zip.setCancel(true);
        };

        EXPECT_FALSE(m_zip.extract());

        EXPECT_FALSE(m_zip.lastError().isEmpty());
        const QList<QByteArray> restored = filesBelow(dest());
        EXPECT_LT(restored.size(), 20);
        EXPECT_EQ(m_zip.successCnt(), restored.size());
        for (const QByteArray& name : restored)
            EXPECT_EQ(readFile(dest(name)), text(8000, name.mid(1).toInt())) << name.constData();
    }
}

TEST_F(ZipExtractTest, CanOpenTellsWhetherAnArchiveCanBeRestored)
{
    writeFile(at("src/a.txt"), text(1000));
    addFolder(at("src"));
    QString error = "stale";
    EXPECT_TRUE(ZipMaster::canOpen(archive(), &error));
    EXPECT_TRUE(error.isEmpty());

    const QByteArray whole = readFile(path(archive()));
    writeFile(at("truncated.zip"), whole.left(whole.size() - 30));
    writeFile(at("text.zip"), "not an archive");
    for (const char* name : {"truncated.zip", "text.zip", "missing.zip"}) {
        EXPECT_FALSE(ZipMaster::canOpen(m_dir.filePath(name), &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
        m_zip.setZipFileName(m_dir.filePath(name));
        EXPECT_FALSE(m_zip.extract()) << name;
        EXPECT_FALSE(m_zip.lastError().isEmpty()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("dest/a.txt")));
}

} // namespace
