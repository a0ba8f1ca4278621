#include "ScriptedPump.h"
#include "ZipTestSupport.h"
#include "zip/ExtendedTimestamp.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

using namespace ZipTest;

namespace {

QByteArray text(int lines, int seed = 0)
{
    return numberedLines(lines, seed, 7, "line ", ": the quick brown fox jumps over the lazy dog\n");
}

// The data of one entry, read back with libzip.
QByteArray entryData(const QString& archive, const QByteArray& name)
{
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    if (!za)
        return {};
    // Looked up by index: libzip's name lookup converts names that are not UTF-8.
    zip_int64_t index = -1;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        if (name == zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW))
            index = i;
    }
    QByteArray data;
    if (zip_file_t* f = index < 0 ? nullptr : zip_fopen_index(za, zip_uint64_t(index), 0)) {
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            data.append(buffer, qsizetype(n));
        zip_fclose(f);
    }
    zip_discard(za);
    return data;
}

QList<QByteArray> namesOf(const std::vector<CentralEntry>& entries)
{
    QList<QByteArray> names;
    for (const CentralEntry& e : entries)
        names.append(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

class ZipAddTest : public ::testing::Test
{
protected:
    ZipAddTest()
    {
        QDir().mkpath(m_dir.filePath("src"));
        QDir().mkpath(m_dir.filePath("out"));
        m_zip.setRootDir(m_dir.filePath("src"));
        m_zip.setZipFileName(archive());
        m_zip.onSkipped = [this](const QString& name, SkipReason reason) { m_skipped.append({name, reason}); };
        m_zip.onProgress = [this](int percent) {
            m_progress.push_back(percent);
            if (m_onProgress)
                m_onProgress(percent);
        };
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    ~ZipAddTest() override { std::filesystem::remove_all(path(m_dir.path()).toStdString()); }

    QByteArray src(const QByteArray& rel = {}) const { return path(m_dir.filePath("src")) + '/' + rel; }
    QString archive() const { return m_dir.filePath("out/save.zip"); }
    QStringList outFiles() const
    {
        return QDir(m_dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::vector<CentralEntry> entries() const { return readCentralDirectory(path(archive())); }

    QTemporaryDir m_dir;
    ZipMaster m_zip;
    QList<QPair<QString, SkipReason>> m_skipped;
    std::vector<int> m_progress;
    std::function<void(int)> m_onProgress;
};

TEST_F(ZipAddTest, RoundTripsThroughUnzipWithCommentHiddenFilesAndNoFolders)
{
    const QByteArray a = text(4000), deep = noise(70000), b = "bravo\n";
    writeFile(src("a.txt"), a);
    writeFile(src(".hidden"), "secret");
    writeFile(src("sub/.cache/deep.bin"), deep);
    writeFile(src("sub/b.txt"), b);
    QDir().mkpath(QFile::decodeName(src("empty/inner")));
    m_zip.setZipComment(QStringLiteral("Créé avec Kalpenor"));
    ScriptedPump pump;

    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

    EXPECT_EQ(m_zip.successCnt(), 4);
    EXPECT_TRUE(m_skipped.isEmpty());
    EXPECT_TRUE(m_zip.lastError().isEmpty());
    EXPECT_EQ(outFiles(), QStringList{"save.zip"}); // no temporary file left beside it
    const ToolResult test = run("unzip", {"-t", archive()});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    EXPECT_TRUE(run("unzip", {"-z", archive()}).output.contains(QStringLiteral("Créé avec Kalpenor").toUtf8()));
    // Folders are not entries: the empty one is not kept.
    EXPECT_EQ(namesOf(entries()), (QList<QByteArray>{".hidden", "a.txt", "sub/.cache/deep.bin", "sub/b.txt"}));

    const QString restored = m_dir.filePath("restored");
    ASSERT_EQ(run("unzip", {"-q", archive(), "-d", restored}).exitCode, 0);
    EXPECT_EQ(readFile(path(restored + "/a.txt")), a);
    EXPECT_EQ(readFile(path(restored + "/sub/.cache/deep.bin")), deep);
    EXPECT_EQ(readFile(path(restored + "/sub/b.txt")), b);

    // Progress runs from 0 to 100 and never goes back; events were let through meanwhile.
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front(), 0);
    EXPECT_EQ(m_progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
    EXPECT_GT(pump.calls(), 0);
}

TEST_F(ZipAddTest, StoreSuffixesAndLevelChooseTheMethod)
{
    const QList<QByteArray> names{"photo.JPG", "backup.tar.gz", "clip.Dvr-Ms", "notes.txt", "gz", "data.zipx"};
    for (const QByteArray& name : names)
        writeFile(src(name), text(3000));
    const struct
    {
        int level;
        QStringList suffixes; // empty: the defaults
        QList<QByteArray> stored;
    } rows[] = {
        {9, {}, {"photo.JPG", "backup.tar.gz", "clip.Dvr-Ms"}},
        {1, {}, {"photo.JPG", "backup.tar.gz", "clip.Dvr-Ms"}},
        {0, {}, names},
        {9, {"TXT"}, {"notes.txt"}},
    };
    std::map<int, std::uint32_t> notesSize;
    for (const auto& row : rows) {
        m_zip.setAddCompLevel(row.level);
        if (!row.suffixes.isEmpty())
            m_zip.setAddStoreSuffixes(row.suffixes);
        ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
        const auto all = entries();
        ASSERT_EQ(all.size(), size_t(names.size()));
        for (const CentralEntry& e : all)
            EXPECT_EQ(e.method, row.stored.contains(e.name) ? 0 : 8)
                << "level " << row.level << ", " << e.name.constData();
        if (row.suffixes.isEmpty())
            notesSize[row.level] = findEntry(all, "notes.txt")->compSize;
    }
    // The level is honoured: 9 packs tighter than 1.
    EXPECT_LT(notesSize[9], notesSize[1]);
}

TEST_F(ZipAddTest, NamesThatAreNotUtf8AreStoredAsRawBytes)
{
    const QByteArray latin1 = "caf\xE9.txt";
    const QByteArray utf8 = QStringLiteral("été/ça.txt").toUtf8();
    writeFile(src(latin1), "latin-1");
    writeFile(src(utf8), "utf-8");
    writeFile(src("plain.txt"), "ascii");

    ASSERT_TRUE(m_zip.add());

    EXPECT_EQ(m_zip.successCnt(), 3);
    EXPECT_TRUE(m_skipped.isEmpty());
    const auto all = entries();
    ASSERT_NE(findEntry(all, latin1), nullptr);
    EXPECT_FALSE(findEntry(all, latin1)->utf8Flag());
    ASSERT_NE(findEntry(all, utf8), nullptr);
    EXPECT_TRUE(findEntry(all, utf8)->utf8Flag());
    EXPECT_EQ(entryData(archive(), latin1), "latin-1");
}

TEST_F(ZipAddTest, LinksAreStoredAsLinksAndNeverFollowed)
{
    writeFile(path(m_dir.filePath("outside/secret.txt")), "secret");
    writeFile(src("docs/a.txt"), "alpha");
    ASSERT_EQ(::symlink(path(m_dir.filePath("outside")).constData(), src("to-outside").constData()), 0);
    ASSERT_EQ(::symlink("docs", src("to-docs").constData()), 0);
    ASSERT_EQ(::symlink("docs/a.txt", src("to-file").constData()), 0);
    ASSERT_EQ(::symlink("missing", src("dangling").constData()), 0);

    ASSERT_TRUE(m_zip.add());

    EXPECT_EQ(m_zip.successCnt(), 5);
    const auto all = entries();
    // Nothing was pulled in through the links to folders.
    EXPECT_EQ(namesOf(all), (QList<QByteArray>{"dangling", "docs/a.txt", "to-docs", "to-file", "to-outside"}));
    const struct
    {
        QByteArray name, target;
    } links[] = {{"to-outside", path(m_dir.filePath("outside"))},
                 {"to-docs", "docs"},
                 {"to-file", "docs/a.txt"},
                 {"dangling", "missing"}};
    for (const auto& link : links) {
        const CentralEntry* e = findEntry(all, link.name);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(S_ISLNK(e->unixMode())) << link.name.constData();
        EXPECT_EQ(e->versionMadeBy >> 8, 3); // Unix
        EXPECT_EQ(e->method, 0);
        EXPECT_EQ(entryData(archive(), link.name), link.target);
    }
    EXPECT_TRUE(S_ISREG(findEntry(all, "docs/a.txt")->unixMode()));
    // Info-ZIP reads them as links too.
    EXPECT_TRUE(run("zipinfo", {archive(), "to-docs"}).output.startsWith("lrwx"));
}

TEST_F(ZipAddTest, ModeAndTimeSurviveAnUnzipRestore)
{
    const struct
    {
        QByteArray name;
        int mode;
        std::time_t mtime;
    } rows[] = {
        {"run.sh", 0755, 1298284025},           // 21/02/2011 10:27:05 UTC
        {"private.txt", 0640, 946684800},       // 01/01/2000
        {"sub/readonly.txt", 0444, 1600000001}, // an odd second, which DOS time cannot hold
    };
    for (const auto& row : rows)
        writeFile(src(row.name), "x", row.mode, row.mtime);

    ASSERT_TRUE(m_zip.add());

    const auto all = entries();
    const QString restored = m_dir.filePath("restored");
    ASSERT_EQ(run("unzip", {"-q", archive(), "-d", restored}).exitCode, 0);
    for (const auto& row : rows) {
        const CentralEntry* e = findEntry(all, row.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->unixMode() & 07777, unsigned(row.mode));
        // The extended timestamp sits in both headers, as Info-ZIP writes it.
        for (const QByteArray& extra : {e->centralExtra, e->localExtra}) {
            const QByteArray field = CentralEntry::field(extra, ExtendedTimestamp::kId);
            EXPECT_EQ(ExtendedTimestamp::decode(reinterpret_cast<const std::uint8_t*>(field.constData()),
                                                std::uint16_t(field.size())),
                      row.mtime)
                << row.name.constData();
        }
        struct stat st;
        ASSERT_EQ(::stat(path(restored + '/' + QFile::decodeName(row.name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, unsigned(row.mode)) << row.name.constData();
        EXPECT_EQ(st.st_mtime, row.mtime) << row.name.constData();
    }
}

TEST_F(ZipAddTest, CancelLeavesNoFileBehind)
{
    for (int i = 0; i < 20; ++i)
        writeFile(src("f" + QByteArray::number(i) + ".txt"), text(6000, i));
    const struct
    {
        const char* when;
        int atPercent;
    } rows[] = {{"as the work starts", 0}, {"half-way", 50}};
    for (const auto& row : rows) {
        m_zip.setCancel(false);
        m_onProgress = [&](int percent) {
            if (percent >= row.atPercent)
                m_zip.setCancel(true);
        };
        EXPECT_FALSE(m_zip.add()) << row.when;
        EXPECT_FALSE(m_zip.lastError().isEmpty()) << row.when;
        EXPECT_EQ(m_zip.successCnt(), 0) << row.when;
        EXPECT_TRUE(outFiles().isEmpty()) << row.when << ": " << outFiles().join(' ').toStdString();
    }

    // A flag left set stops the next add at once; cleared, the add goes through.
    m_onProgress = nullptr;
    EXPECT_FALSE(m_zip.add());
    EXPECT_TRUE(outFiles().isEmpty());
    m_zip.setCancel(false);
    EXPECT_TRUE(m_zip.add());
    EXPECT_EQ(m_zip.successCnt(), 20);
}

TEST_F(ZipAddTest, CancelFromThePumpAsTheWindowDoes)
{
    for (int i = 0; i < 10; ++i)
        writeFile(src("f" + QByteArray::number(i) + ".bin"), text(20000, i));
    m_zip.setMemoryBudget(1 << 20);
    ScriptedPump pump;
    pump.onEvents([this](int call) {
        if (call == 3)
            m_zip.setCancel(true);
    });
    EXPECT_FALSE(m_zip.add());
    EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(ZipAddTest, FilesThatCannotBeArchivedAreReportedAndTheRestIsKept)
{
    writeFile(src("keep1.txt"), text(100));
    writeFile(src("sub/keep2.txt"), text(100, 1));
    writeFile(src("gone.txt"), "soon gone");
    writeFile(src("grows.txt"), text(1000));
    writeFile(src("shrinks.txt"), text(5000));
    writeFile(src("back\\slash.txt"), "a name Windows would split");
    ASSERT_EQ(::mkfifo(src("pipe").constData(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray sockPath = src("sock");
    ASSERT_LT(size_t(sockPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, sockPath.constData(), size_t(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Changes between the listing and the reading: one file goes, one outgrows the memory budget, one shrinks.
    const QByteArray grown = text(60000, 2);
    m_zip.setMemoryBudget(256 * 1024);
    m_onProgress = [&](int percent) {
        if (percent != 0)
            return;
        ::unlink(src("gone.txt").constData());
        writeFile(src("grows.txt"), grown);
        writeFile(src("shrinks.txt"), "short now");
    };

    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
    ::close(sock);

    using Skip = QPair<QString, SkipReason>;
    std::sort(m_skipped.begin(), m_skipped.end());
    EXPECT_EQ(m_skipped, (QList<Skip>{{"back\\slash.txt", SkipReason::BadName},
                                      {"gone.txt", SkipReason::Vanished},
                                      {"pipe", SkipReason::SpecialFile},
                                      {"sock", SkipReason::SpecialFile}}));
    EXPECT_EQ(m_zip.skippedCount(), 4);
    EXPECT_EQ(m_zip.successCnt(), 4);
    EXPECT_EQ(run("unzip", {"-t", archive()}).exitCode, 0);
    EXPECT_EQ(namesOf(entries()), (QList<QByteArray>{"grows.txt", "keep1.txt", "shrinks.txt", "sub/keep2.txt"}));
    EXPECT_EQ(entryData(archive(), "grows.txt"), grown);
    EXPECT_EQ(entryData(archive(), "shrinks.txt"), "short now");
}

TEST_F(ZipAddTest, FilesLargerThanTheMemoryBudgetAreStreamed)
{
    const QByteArray big = text(80000);       // about 4.5 MB
    const QByteArray stored = noise(2 << 20); // stored: its suffix says it is compressed already
    writeFile(src("big.txt"), big);
    writeFile(src("photo.jpg"), stored);
    writeFile(src("small.txt"), "small");
    m_zip.setMemoryBudget(256 * 1024);
    m_zip.setWorkerCount(1);

    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

    EXPECT_EQ(m_zip.successCnt(), 3);
    EXPECT_EQ(run("unzip", {"-t", archive()}).exitCode, 0);
    const auto all = entries();
    EXPECT_EQ(findEntry(all, "big.txt")->method, 8);
    EXPECT_LT(findEntry(all, "big.txt")->compSize, std::uint32_t(big.size() / 4));
    EXPECT_EQ(findEntry(all, "photo.jpg")->method, 0);
    EXPECT_EQ(entryData(archive(), "big.txt"), big);
    EXPECT_EQ(entryData(archive(), "photo.jpg"), stored);
    // Progress moves within a large file, not only between files.
    std::set<int> steps(m_progress.begin(), m_progress.end());
    EXPECT_GT(steps.size(), 10u);
}

TEST_F(ZipAddTest, FailuresAreReportedAndLeaveNoArchive)
{
    writeFile(src("a.txt"), "alpha");
    const struct
    {
        const char* what;
        QString root, archive;
    } rows[] = {
        {"archive folder missing", m_dir.filePath("src"), m_dir.filePath("nowhere/save.zip")},
        {"archive name taken by a folder", m_dir.filePath("src"), m_dir.filePath("out")},
        {"folder to archive missing", m_dir.filePath("absent"), archive()},
    };
    for (const auto& row : rows) {
        m_zip.setRootDir(row.root);
        m_zip.setZipFileName(row.archive);
        EXPECT_FALSE(m_zip.add()) << row.what;
        EXPECT_FALSE(m_zip.lastError().isEmpty()) << row.what;
        EXPECT_EQ(m_zip.successCnt(), 0) << row.what;
        EXPECT_TRUE(outFiles().isEmpty()) << row.what;
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("nowhere"))) << row.what;
        // libzip's temporary file sits beside the archive's name: none may be left.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"out", "src"}))
            << row.what;
    }

    // An empty folder is no failure, and makes no archive.
    QDir().mkpath(m_dir.filePath("empty/inner"));
    m_zip.setRootDir(m_dir.filePath("empty"));
    m_zip.setZipFileName(archive());
    EXPECT_TRUE(m_zip.add());
    EXPECT_EQ(m_zip.successCnt(), 0);
    EXPECT_TRUE(outFiles().isEmpty());
}

} // namespace
