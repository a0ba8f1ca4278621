/*
 * Runs ZipMaster::add over a source folder and checks the archive it writes. The fixture creates
 * src and out under a temporary folder, points the ZipMaster at them, records every skip report
 * and progress value through onSkipped and onProgress, and forwards progress to m_onProgress so a
 * test can cancel or change files in the middle of an add. Archives are read back three ways:
 * readCentralDirectory for entry fields, libzip for entry data, and external tools (unzip,
 * zipinfo, python3, 7z) for what other readers make of them. The tests cover compression method
 * and level, raw names, links, modes and times, folder entries, cancelling, files that change or
 * cannot be read, the memory budget, failures including a full disk, an excluded folder, and the
 * temporary files of restores.
 */
#include "ScriptedPump.h"
#include "SmallDisk.h"
#include "ZipTestSupport.h"
#include "zip/ExtendedTimestamp.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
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
    // An archive that cannot be opened gives empty data, which then fails the comparison with the
    // expected content.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    if (!za)
        return {};
    // Looked up by index: libzip's name lookup converts names that are not UTF-8.
    zip_int64_t index = -1;
    // ZIP_FL_ENC_RAW returns names as stored, so a name that is not UTF-8 compares byte for byte;
    // with duplicate names the last index wins.
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        if (name == zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW))
            index = i;
    }
    QByteArray data;
    // A name that is not found also yields empty data.
    if (zip_file_t* f = index < 0 ? nullptr : zip_fopen_index(za, zip_uint64_t(index), 0)) {
        char buffer[65536];
        zip_int64_t n;
        // zip_fread returns 0 at the end and -1 on error, and both stop the loop, so a read error
        // shows up as short data.
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            data.append(buffer, qsizetype(n));
        zip_fclose(f);
    }
    // The archive was opened read-only; zip_discard closes it without writing anything.
    zip_discard(za);
    return data;
}

QList<QByteArray> namesOf(const std::vector<CentralEntry>& entries)
{
    QList<QByteArray> names;
    for (const CentralEntry& e : entries)
        names.append(e.name);
    // Sorted so that comparisons do not depend on the order of entries in the archive.
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of files and links, without the folders'.
std::vector<CentralEntry> filesOf(const std::vector<CentralEntry>& entries)
{
    std::vector<CentralEntry> files;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(files),
                 [](const CentralEntry& e) { return !e.name.endsWith('/'); });
    return files;
}

void setTime(const QByteArray& path, std::time_t mtime)
{
    // Access and modification times are both set; AT_SYMLINK_NOFOLLOW sets a link's own times
    // rather than its target's.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

std::optional<std::time_t> stampOf(const QByteArray& extra)
{
    // The field's data is passed to decode as it stands, flags byte first.
    const QByteArray field = CentralEntry::field(extra, ExtendedTimestamp::kId);
    return ExtendedTimestamp::decode(reinterpret_cast<const std::uint8_t*>(field.constData()),
                                     std::uint16_t(field.size()));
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
        // Every report and every progress value is recorded, whether or not a test has set
        // m_onProgress.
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
    // Parses the archive again on each call, so it always reflects the latest add.
    std::vector<CentralEntry> entries() const { return readCentralDirectory(path(archive())); }

    QTemporaryDir m_dir;
    ZipMaster m_zip;
    QList<QPair<QString, SkipReason>> m_skipped;
    std::vector<int> m_progress;
    std::function<void(int)> m_onProgress;
};

TEST_F(ZipAddTest, RoundTripsThroughUnzipWithCommentHiddenFilesAndFolders)
{
    const QByteArray a = text(4000), deep = noise(70000), b = "bravo\n";
    writeFile(src("a.txt"), a);
    writeFile(src(".hidden"), "secret");
    writeFile(src("sub/.cache/deep.bin"), deep);
    writeFile(src("sub/b.txt"), b);
    QDir().mkpath(QFile::decodeName(src("empty/inner")));
    m_zip.setZipComment(QStringLiteral("Créé avec Kalpenor"));
    // Its call count is checked at the end to show that add let events through while it worked.
    ScriptedPump pump;

    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

    // Four files; the folder entries are not counted.
    EXPECT_EQ(m_zip.successCnt(), 4);
    EXPECT_TRUE(m_skipped.isEmpty());
    EXPECT_TRUE(m_zip.lastError().isEmpty());
    // Only save.zip remains in out: no temporary file of the write is left beside it.
    EXPECT_EQ(outFiles(), QStringList{"save.zip"}); // no temporary file left beside it
    const ToolResult test = run("unzip", {"-t", archive()});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    // The comment is read back by unzip and compared as UTF-8 bytes.
    EXPECT_TRUE(run("unzip", {"-z", archive()}).output.contains(QStringLiteral("Créé avec Kalpenor").toUtf8()));
    // Every folder has its entry, the archived one included ("./"), so that empty ones come back too.
    EXPECT_EQ(namesOf(entries()), (QList<QByteArray>{"./", ".hidden", "a.txt", "empty/", "empty/inner/", "sub/",
                                                     "sub/.cache/", "sub/.cache/deep.bin", "sub/b.txt"}));

    const QString restored = m_dir.filePath("restored");
    ASSERT_EQ(run("unzip", {"-q", archive(), "-d", restored}).exitCode, 0);
    EXPECT_EQ(readFile(path(restored + "/a.txt")), a);
    EXPECT_EQ(readFile(path(restored + "/sub/.cache/deep.bin")), deep);
    EXPECT_EQ(readFile(path(restored + "/sub/b.txt")), b);
    EXPECT_TRUE(QFileInfo(restored + "/empty/inner").isDir());

    // Progress runs from 0 to 100 and never goes back; events were let through meanwhile.
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front(), 0);
    EXPECT_EQ(m_progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
    EXPECT_GT(pump.calls(), 0);
}

TEST_F(ZipAddTest, StoreSuffixesAndLevelChooseTheMethod)
{
    // "gz" has no dot and "data.zipx" is no store suffix, so only the first three match the
    // defaults, which ignore case ("JPG", "Dvr-Ms").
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
    // The same ZipMaster is reused and each add replaces the archive; suffixes are set only in the
    // last row, so earlier rows keep the defaults.
    for (const auto& row : rows) {
        m_zip.setAddCompLevel(row.level);
        if (!row.suffixes.isEmpty())
            m_zip.setAddStoreSuffixes(row.suffixes);
        ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
        const auto all = filesOf(entries());
        ASSERT_EQ(all.size(), size_t(names.size()));
        for (const CentralEntry& e : all)
            EXPECT_EQ(e.method, row.stored.contains(e.name) ? 0 : 8)
                << "level " << row.level << ", " << e.name.constData();
        // Compressed sizes are kept only for rows using the default suffixes, keyed by level.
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
    // The UTF-8 flag is set only on names that are valid UTF-8; the Latin-1 name keeps its bytes
    // unchanged.
    EXPECT_FALSE(findEntry(all, latin1)->utf8Flag());
    ASSERT_NE(findEntry(all, utf8), nullptr);
    EXPECT_TRUE(findEntry(all, utf8)->utf8Flag());
    // entryData looks the entry up by raw bytes, so the raw name must still reach its data.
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

    // Four links and docs/a.txt; a link counts as one file whatever it points to, even nothing.
    EXPECT_EQ(m_zip.successCnt(), 5);
    const auto all = entries();
    // Nothing was pulled in through the links to folders.
    EXPECT_EQ(namesOf(all),
              (QList<QByteArray>{"./", "dangling", "docs/", "docs/a.txt", "to-docs", "to-file", "to-outside"}));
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
        // A link's data is its target text, stored uncompressed; a made-by system of 3 (Unix) lets
        // readers take S_IFLNK from the external attributes.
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
            // Both copies must decode to the exact second, since the DOS time of the header cannot
            // hold an odd one.
            EXPECT_EQ(ExtendedTimestamp::decode(reinterpret_cast<const std::uint8_t*>(field.constData()),
                                                std::uint16_t(field.size())),
                      row.mtime)
                << row.name.constData();
        }
        struct stat st;
        // decodeName and path map the name back to the bytes unzip wrote.
        ASSERT_EQ(::stat(path(restored + '/' + QFile::decodeName(row.name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, unsigned(row.mode)) << row.name.constData();
        // unzip restored the odd second too, so it read the extended timestamp rather than the DOS
        // time.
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
        // add does not clear the flag, so each row clears it before its run.
        m_zip.setCancel(false);
        // The hook cancels on the first progress report at or above the row's threshold; with 0
        // that is the very first report.
        m_onProgress = [&](int percent) {
            if (percent >= row.atPercent)
                m_zip.setCancel(true);
        };
        EXPECT_FALSE(m_zip.add()) << row.when;
        // lastError and failureReason differ only in the capital letter.
        EXPECT_EQ(m_zip.lastError(), "Opération annulée") << row.when;
        EXPECT_EQ(m_zip.failureReason(), "opération annulée") << row.when;
        EXPECT_EQ(m_zip.successCnt(), 0) << row.when;
        // Neither the archive nor any temporary file is left in out.
        EXPECT_TRUE(outFiles().isEmpty()) << row.when << ": " << outFiles().join(' ').toStdString();
    }

    // A flag left set stops the next add at once; cleared, the add goes through.
    m_onProgress = nullptr;
    EXPECT_FALSE(m_zip.add());
    EXPECT_TRUE(outFiles().isEmpty());
    m_zip.setCancel(false);
    EXPECT_TRUE(m_zip.add());
    // All 20 files, showing that the cancelled runs left nothing behind that gets in the way.
    EXPECT_EQ(m_zip.successCnt(), 20);
}

TEST_F(ZipAddTest, CancelFromThePumpAsTheWindowDoes)
{
    for (int i = 0; i < 10; ++i)
        writeFile(src("f" + QByteArray::number(i) + ".bin"), text(20000, i));
    // A one-megabyte budget, with the cancel coming from the third event pump call instead of a
    // progress report.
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
    ASSERT_EQ(::mkfifo(src("pipe").constData(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray sockPath = src("sock");
    // sun_path must hold the path and a terminating zero; address is zero-filled, so copying
    // without the zero still ends the string.
    ASSERT_LT(size_t(sockPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, sockPath.constData(), size_t(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Changes between the listing and the reading: one file goes, one outgrows the memory budget, one shrinks.
    const QByteArray grown = text(60000, 2);
    m_zip.setMemoryBudget(256 * 1024);
    // Runs only on the 0% report, which comes after the listing and before any file is read.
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
    // Skips are sorted, since the order in which add reports them is not fixed.
    std::sort(m_skipped.begin(), m_skipped.end());
    EXPECT_EQ(m_skipped, (QList<Skip>{{"gone.txt", SkipReason::Vanished},
                                      {"pipe", SkipReason::SpecialFile},
                                      {"sock", SkipReason::SpecialFile}}));
    EXPECT_EQ(m_zip.skippedCount(), 3);
    // keep1, keep2, grows and shrinks are archived; gone, pipe and sock are not.
    EXPECT_EQ(m_zip.successCnt(), 4);
    // A successful add still reports the reason of the last skip, while lastError stays empty.
    EXPECT_EQ(m_zip.failureReason(), skipReasonText(SkipReason::Vanished)); // the last one left out
    EXPECT_TRUE(m_zip.lastError().isEmpty());
    EXPECT_EQ(run("unzip", {"-t", archive()}).exitCode, 0);
    EXPECT_EQ(namesOf(filesOf(entries())),
              (QList<QByteArray>{"grows.txt", "keep1.txt", "shrinks.txt", "sub/keep2.txt"}));
    // The file that outgrew the 256 KB budget is archived whole with its new content, and the
    // shrunk one with its short content.
    EXPECT_EQ(entryData(archive(), "grows.txt"), grown);
    EXPECT_EQ(entryData(archive(), "shrinks.txt"), "short now");
}

TEST_F(ZipAddTest, FilesLargerThanTheMemoryBudgetAreSlicedOrStreamed)
{
    // With a 256 KB budget and one worker, neither large file fits in memory at once.
    const QByteArray big = text(80000);       // about 4.5 MB
    // 2 << 20 bytes of noise, 2 MiB, which deflate could not shrink anyway.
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
    // Compressed to less than a quarter, so slicing kept the level of compression.
    EXPECT_LT(findEntry(all, "big.txt")->compSize, std::uint32_t(big.size() / 4));
    EXPECT_EQ(findEntry(all, "photo.jpg")->method, 0);
    EXPECT_EQ(entryData(archive(), "big.txt"), big);
    EXPECT_EQ(entryData(archive(), "photo.jpg"), stored);
    // Progress moves within a large file, not only between files.
    std::set<int> steps(m_progress.begin(), m_progress.end());
    // Only three files, yet more than ten distinct progress values, so progress moved within
    // big.txt.
    EXPECT_GT(steps.size(), 10u);
}

TEST_F(ZipAddTest, FailuresAreReportedAndLeaveNoArchive)
{
    writeFile(src("a.txt"), "alpha");
    const struct
    {
        const char* what;
        QString root, archive;
        QString reason;
    } rows[] = {
        {"archive folder missing", m_dir.filePath("src"), m_dir.filePath("nowhere/save.zip"),
         "fichier ou dossier introuvable"},
        {"archive name taken by a folder", m_dir.filePath("src"), m_dir.filePath("out"), "est un dossier"},
        {"folder to archive missing", m_dir.filePath("absent"), archive(), "fichier ou dossier introuvable"},
    };
    for (const auto& row : rows) {
        m_zip.setRootDir(row.root);
        m_zip.setZipFileName(row.archive);
        EXPECT_FALSE(m_zip.add()) << row.what;
        // In French, with the reason at the end of the line.
        EXPECT_EQ(m_zip.failureReason(), row.reason) << row.what;
        EXPECT_TRUE(m_zip.lastError().endsWith(" : " + row.reason))
            << row.what << ": " << m_zip.lastError().toStdString();
        EXPECT_EQ(m_zip.successCnt(), 0) << row.what;
        EXPECT_TRUE(outFiles().isEmpty()) << row.what;
        // add never creates the archive's missing folder.
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("nowhere"))) << row.what;
        // libzip's temporary file sits beside the archive's name: none may be left.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"out", "src"}))
            << row.what;
    }

    // An empty folder is no failure, and makes no archive.
    QDir().mkpath(m_dir.filePath("empty/inner"));
    // A tree of empty folders holds no file, so add succeeds without writing an archive.
    m_zip.setRootDir(m_dir.filePath("empty"));
    m_zip.setZipFileName(archive());
    EXPECT_TRUE(m_zip.add());
    EXPECT_EQ(m_zip.successCnt(), 0);
    EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(ZipAddTest, FoldersAreEntriesWithTheirModesAndTimesTheArchivedOneToo)
{
    writeFile(src("sub/inner/file.txt"), "x");
    ASSERT_EQ(::mkdir(src("empty").constData(), 0700), 0);
    const struct
    {
        QByteArray folder, entry;
        int mode;
        std::time_t mtime;
    } rows[] = {
        {"", "./", 0700, 1298284025}, // a saved ~/.ssh must not come back readable by all
        {"empty", "empty/", 0711, 946684800},
        {"sub", "sub/", 0750, 1600000001},
        {"sub/inner", "sub/inner/", 0755, 1500000000},
    };
    // Modes and times are set after the files are written, since writing file.txt would change the
    // time of sub/inner.
    for (const auto& row : rows) {
        ASSERT_EQ(::chmod(src(row.folder).constData(), mode_t(row.mode)), 0);
        setTime(src(row.folder), row.mtime);
    }

    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

    EXPECT_EQ(m_zip.successCnt(), 1); // folders are no files
    EXPECT_EQ(m_progress.back(), 100);
    const auto all = entries();
    // The four folders plus file.txt.
    ASSERT_EQ(all.size(), std::size(rows) + 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry.constData());
        const CentralEntry* e = findEntry(all, row.entry);
        ASSERT_NE(e, nullptr);
        // The full mode is kept, folder type bits included, so 0700 on the archived folder comes
        // back as 0700.
        EXPECT_EQ(e->unixMode(), unsigned(S_IFDIR | row.mode));
        EXPECT_TRUE(e->externalAttributes & 0x10); // MS-DOS folder bit
        EXPECT_EQ(e->versionMadeBy >> 8, 3);       // Unix
        EXPECT_EQ(e->size, 0u);
        EXPECT_EQ(stampOf(e->centralExtra), row.mtime);
        EXPECT_EQ(stampOf(e->localExtra), row.mtime);
    }
    // Each folder comes before what it holds, as Info-ZIP writes them.
    EXPECT_EQ(all.front().name, "./");
    EXPECT_EQ(all.back().name, "sub/inner/file.txt");
}

TEST_F(ZipAddTest, UnzipPythonAnd7ZipReadArchivesWithFolderEntries)
{
    writeFile(src("sub/inner/file.txt"), text(300));
    writeFile(src("top.txt"), "top");
    QDir().mkpath(QFile::decodeName(src("empty/deeper")));
    ::chmod(src().constData(), 0700);
    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

    const QString python = "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.testzip() is None\n"
                           "z.extractall(sys.argv[2])\n";
    const QString out = m_dir.filePath("read");
    const struct
    {
        const char* program;
        QStringList test, extract;
    } readers[] = {
        {"unzip", {"-t", archive()}, {"-q", archive(), "-d", out}},
        {"python3",
         {"-c", "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)", archive()},
         {"-c", python, archive(), out}},
        {"7z", {"t", archive()}, {"x", "-y", "-o" + out, archive()}},
    };
    QStringList missing;
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.program);
        // Missing readers are collected and the test is marked skipped only after the installed
        // ones have been checked.
        if (QStandardPaths::findExecutable(reader.program).isEmpty()) {
            missing.append(reader.program);
            continue;
        }
        // Each reader extracts into an empty folder, so files from a previous reader cannot
        // satisfy the checks.
        std::filesystem::remove_all(path(out).toStdString());
        const ToolResult test = run(reader.program, reader.test);
        EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
        const ToolResult extract = run(reader.program, reader.extract);
        EXPECT_EQ(extract.exitCode, 0) << extract.output.toStdString();
        // An exit code of 0 alone would pass a reader that printed a warning while extracting.
        EXPECT_FALSE(extract.output.toLower().contains("warning")) << extract.output.toStdString();
        EXPECT_EQ(readFile(path(out + "/sub/inner/file.txt")), text(300));
        EXPECT_EQ(readFile(path(out + "/top.txt")), "top");
        EXPECT_TRUE(QFileInfo(out + "/empty/deeper").isDir());
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(", ").toStdString();
}

TEST_F(ZipAddTest, AFullDiskFailsWithItsReasonAndLeavesNoFileBehind)
{
    // 512 KB of room, smaller than any 2 MiB row.
    SmallDisk disk(512 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const struct
    {
        const char* what;
        QByteArray content;
        qint64 budget;
        bool fillFirst;
    } rows[] = {
        {"archive larger than the disk", noise(2 << 20), qint64(96) << 20, false},
        {"streamed file larger than the disk", noise(2 << 20), qint64(256) << 10, false},
        {"disk full from the start", text(200), qint64(96) << 20, true},
    };
    // Only the archive goes to the small disk; the source files stay in the temporary folder.
    m_zip.setZipFileName(disk.filePath("save.zip"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(src("small.txt"), text(50));
        writeFile(src("data.bin"), row.content);
        m_zip.setMemoryBudget(row.budget);
        if (row.fillFirst)
            disk.fill();

        EXPECT_FALSE(m_zip.add());

        EXPECT_EQ(m_zip.failureReason(), "disque plein");
        EXPECT_EQ(m_zip.lastError(),
                  "Impossible d'écrire l'archive « " + disk.filePath("save.zip") + " » : disque plein");
        EXPECT_EQ(m_zip.successCnt(), 0);
        // Neither the archive nor libzip's temporary file beside it ("save.zip.XXXXXX").
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  row.fillFirst ? QStringList{".filler"} : QStringList{});
        // Room is given back before the next row.
        disk.free();
    }
    // With room again, the same add goes through.
    writeFile(src("data.bin"), text(100));
    EXPECT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
    EXPECT_TRUE(m_zip.failureReason().isEmpty());
    EXPECT_EQ(run("unzip", {"-t", disk.filePath("save.zip")}).exitCode, 0);
}

TEST_F(ZipAddTest, AnExcludedFolderIsLeftOutWhateverItsSpelling)
{
    writeFile(src("keep.txt"), "kept");
    writeFile(src("saves/old.zip"), "an earlier save");
    writeFile(src("saves/deeper/x.txt"), "x");
    writeFile(src("other/saves.txt"), "not the folder");
    ASSERT_EQ(::symlink("saves", src("to-saves").constData()), 0);
    // This link from outside src names the same folder by another path, and the exclusion must
    // still match it.
    ASSERT_EQ(::symlink(src("saves").constData(), path(m_dir.filePath("via-link")).constData()), 0);
    const QList<QByteArray> without{"./", "keep.txt", "other/", "other/saves.txt", "to-saves"};
    const struct
    {
        const char* what;
        QString folder;
        QList<QByteArray> names;
    } rows[] = {
        {"as given", QFile::decodeName(src("saves")), without},
        {"another spelling", QFile::decodeName(src("other/../saves/")), without},
        {"through a link", m_dir.filePath("via-link"), without},
        {"none", QString(),
         without + QList<QByteArray>{"saves/", "saves/deeper/", "saves/deeper/x.txt", "saves/old.zip"}},
        {"missing", m_dir.filePath("absent"),
         without + QList<QByteArray>{"saves/", "saves/deeper/", "saves/deeper/x.txt", "saves/old.zip"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_zip.setAddExcludedFolder(row.folder);
        // The getter returns the folder as given, not in normalised form.
        EXPECT_EQ(m_zip.addExcludedFolder(), row.folder);

        ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

        QList<QByteArray> expected = row.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesOf(entries()), expected);
        // Every file entry came from a successful file, and leaving the folder out makes no skip
        // report.
        EXPECT_EQ(m_zip.successCnt(), int(filesOf(entries()).size()));
        EXPECT_TRUE(m_skipped.isEmpty()); // left out silently
    }
    // The whole folder left out: nothing to store.
    QFile::remove(archive());
    m_zip.setAddExcludedFolder(QFile::decodeName(src()));
    EXPECT_TRUE(m_zip.add());
    EXPECT_EQ(m_zip.successCnt(), 0);
    EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(ZipAddTest, TemporaryFilesOfRestoresAreNeverArchived)
{
    // The process's own id in lowercase hex, the only case a temporary name accepts.
    const QByteArray self = QByteArray::number(qint64(::getpid()), 16);
    writeFile(src("doc.txt"), "doc");
    // A temporary name of another process and one of this process are both left out.
    writeFile(src(".kalpenor-1f2e-0.tmp"), "cut short by a kill");
    writeFile(src("sub/.kalpenor-" + self + "-3a.tmp"), "being written");
    // Names of the user's own that only look alike.
    writeFile(src("sub/.kalpenor-notes.tmp"), "notes");
    writeFile(src("kalpenor-1f2e-0.tmp"), "no leading dot");
    writeFile(src(".kalpenor-1f2e-0.tmp.old"), "another ending");

    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();

    // Only names of the exact temporary form are left out; the look-alikes are archived, and
    // nothing is reported as skipped.
    EXPECT_EQ(namesOf(entries()), (QList<QByteArray>{"./", ".kalpenor-1f2e-0.tmp.old", "doc.txt", "kalpenor-1f2e-0.tmp",
                                                     "sub/", "sub/.kalpenor-notes.tmp"}));
    EXPECT_TRUE(m_skipped.isEmpty());
}

} // namespace
