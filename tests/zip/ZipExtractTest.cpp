/*
 * Tests how ZipMaster restores an archive into a folder. Each test builds a source folder, or
 * crafts raw entries with craftArchive, and makes save.zip with ZipMaster::add, the zip tool or
 * craftArchive. It then extracts into dest inside a temporary folder owned by the test and checks
 * bytes, modes, times, link targets, skips and their reasons, successCnt, progress and the French
 * error texts. The fixture routes ZipMaster's onSkipped and onProgress callbacks into lists that
 * the tests read. One ZipMaster serves a whole test, so settings such as budget, overwrite,
 * filter, cancel and archive name carry over from one call to the next. That is why the loops
 * reset dest and the recorded lists on each round.
 */
#include "SmallDisk.h"
#include "ZipTestSupport.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace ZipTest;

namespace {

// Deterministic, compressible text of the given number of lines. A different seed gives different
// content, so a test can rebuild the expected bytes from a file's seed alone, as the cancel test
// does from the names f0 to f19.
QByteArray text(int lines, int seed = 0)
{
    return numberedLines(lines, seed, 13, "ligne ", " : portez ce vieux whisky au juge blond qui fume\n");
}

// Reads the target without following the link. Any error, including a path that is a regular file,
// gives an empty result, which the overwrite test takes to mean "a file, not a link". Targets
// longer than the buffer come back cut to 4096 bytes.
QByteArray linkTarget(const QByteArray& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// lstat examines the entry itself, so a dangling link still counts as a link and a link to a
// folder is not taken for the folder.
bool isLink(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

using Skip = QPair<QString, SkipReason>;

// Each test gets a fresh temporary folder that holds save.zip, dest and whatever sources or
// outside files it writes. The constructor points m_zip at the first two.
class ZipExtractTest : public ::testing::Test
{
protected:
    ZipExtractTest()
    {
        m_zip.setZipFileName(archive());
        m_zip.setExtrBaseDir(m_dir.filePath("dest"));
        // Every skip is kept with its reason, so tests can compare the whole list against what
        // they expect.
        m_zip.onSkipped = [this](const QString& name, SkipReason reason) { m_skipped.append({name, reason}); };
        // Every percent is recorded. A test may also hook m_onProgress, as the cancel test does to
        // cancel from inside the callback.
        m_zip.onProgress = [this](int percent) {
            m_progress.push_back(percent);
            if (m_onProgress)
                m_onProgress(percent);
        };
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    ~ZipExtractTest() override { std::filesystem::remove_all(path(m_dir.path()).toStdString()); }

    // Paths stay as bytes so that names which are not valid UTF-8, such as the Latin-1 ones, reach
    // the system calls unchanged.
    QByteArray at(const QByteArray& rel) const { return path(m_dir.path()) + '/' + rel; }
    QByteArray dest(const QByteArray& rel = {}) const { return at("dest/" + rel); }
    QString archive() const { return m_dir.filePath("save.zip"); }
    // The order of skips follows the extraction order, so it is sorted before comparing. Pairs
    // sort by name, then by reason.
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
        // add may report skips and progress of its own. They are dropped so that only what extract
        // reports is checked.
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
    // Covers a name whose bytes are Latin-1 rather than UTF-8, a hidden file, a read-only file, an
    // executable, an empty file, and noise that does not compress next to text that does.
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
    // Relative, absolute, escaping, dangling and folder-pointing targets. Every one must come back
    // byte for byte as saved.
    const struct
    {
        QByteArray name, target;
    } links[] = {{"to-a", "a.txt"},
                 {"sub/up", "../a.txt"},
                 {"docs", "sub/deep"},
                 // Targets outside the folder come back unchanged too: a saved home holds such links.
                 {".bashrc", "/home/u/dotfiles/bashrc"},
                 {"sub/deep/above", "../../../outside"},
                 {"twisted", "sub/../.."},
                 {"dangling", "missing"}};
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
        // Each pass starts from an empty destination, so the second is not judged on what the
        // first left.
        std::filesystem::remove_all(dest().toStdString());

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        EXPECT_TRUE(m_skipped.isEmpty());
        // Links count as restored entries too: 7 files plus 7 links gives 14.
        EXPECT_EQ(m_zip.successCnt(), int(std::size(files) + std::size(links)));
        EXPECT_EQ(filesBelow(dest()), filesBelow(src));
        for (const auto& f : files) {
            EXPECT_EQ(readFile(dest(f.name)), f.content) << f.name.constData();
            struct stat st;
            ASSERT_EQ(::stat(dest(f.name).constData(), &st), 0) << f.name.constData();
            // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and
            // sticky bits.
            EXPECT_EQ(st.st_mode & 07777, unsigned(f.mode)) << f.name.constData();
            EXPECT_EQ(st.st_mtime, f.mtime) << f.name.constData();
        }
        for (const auto& l : links) {
            EXPECT_TRUE(isLink(dest(l.name))) << l.name.constData();
            EXPECT_EQ(linkTarget(dest(l.name)), l.target);
        }
        // Progress must start at 0, end at 100 and never go back.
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
    // -y stores the link itself rather than the file it points to, and running in src keeps the
    // names relative.
    ASSERT_EQ(run("zip", {"-r", "-q", "-y", archive(), "."}, QFile::decodeName(src)).exitCode, 0);

    ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

    EXPECT_TRUE(m_skipped.isEmpty());
    // doc.txt, bin/tool and link make 3. The folder entry bin that zip stores is not counted.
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
    // Without overwrite, both names that already exist are kept and reported as Exists. With
    // overwrite, linked.txt becomes a regular file, so readlink fails and gives the empty target.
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
        // A link planted at an archive name and pointing outside dest, at victim.txt.
        ASSERT_EQ(::symlink("../victim.txt", dest("linked.txt").constData()), 0);
        m_skipped.clear();
        m_zip.setExtrOverwrite(row.overwrite);

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        EXPECT_EQ(sortedSkips(), row.skipped);
        // The count stays 3 in both rounds, because kept files count as restored.
        EXPECT_EQ(m_zip.successCnt(), 3); // files kept count as restored
        EXPECT_EQ(readFile(dest("kept.txt")), row.kept);
        EXPECT_EQ(readFile(dest("new.txt")), "new");
        EXPECT_EQ(linkTarget(dest("linked.txt")), row.linkedTarget);
        if (row.overwrite) {
            EXPECT_EQ(readFile(dest("linked.txt")), "from the archive too");
        }
        // A link at the name is replaced, never written through.
        EXPECT_EQ(readFile(at("victim.txt")), "must not change");
        // Exactly three names means every temporary file was renamed into place or removed.
        EXPECT_EQ(QDir(QFile::decodeName(dest())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"kept.txt", "linked.txt", "new.txt"})); // no temporary file left
    }
}

TEST_F(ZipExtractTest, AFilterWritesOnlyTheEntriesItChooses)
{
    const QByteArray src = at("src");
    writeFile(src + "/a.txt", "a");
    writeFile(src + "/sub/b.txt", "b");
    writeFile(src + "/sub/deeper/c.txt", "c");
    writeFile(src + "/other/d.txt", "d");
    addFolder(src);
    const struct
    {
        const char* name;
        // The filter receives the entry name as stored in the archive. An empty std::function
        // means no filter, so every entry is written.
        std::function<bool(std::string_view)> filter;
        QList<QByteArray> files;
        int restored;
    } rows[] = {
        {"none", {}, {"a.txt", "other/d.txt", "sub/b.txt", "sub/deeper/c.txt"}, 4},
        {"one file", [](std::string_view n) { return n == "sub/b.txt"; }, {"sub/b.txt"}, 1},
        {"a folder", [](std::string_view n) { return n.substr(0, 4) == "sub/"; }, {"sub/b.txt", "sub/deeper/c.txt"}, 2},
        {"nothing", [](std::string_view) { return false; }, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(dest().toStdString());
        m_skipped.clear();
        m_zip.setExtrFilter(row.filter);

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        EXPECT_EQ(filesBelow(dest()), row.files);
        EXPECT_EQ(m_zip.successCnt(), row.restored);
        EXPECT_TRUE(m_skipped.isEmpty()); // what the filter leaves out is no skip
        // Folders the filter leaves out are neither made nor given the archive's times.
        EXPECT_EQ(QFileInfo::exists(QFile::decodeName(dest("other"))), !row.filter);
    }
    m_zip.setExtrFilter({});
}

TEST_F(ZipExtractTest, NothingIsWrittenOutsideTheDestinationOrThroughALink)
{
    const QByteArray outside = at("outside");
    writeFile(outside + "/passwd", "root:x:0:0");
    // The type bits tell craftArchive what each entry is. For a link, the content is its target.
    const int link = S_IFLNK | 0777, file = S_IFREG | 0644;
    const std::vector<CraftedEntry> entries{
        {"good.txt", "good", file},
        {"../evil.txt", "escaped", file},
        {at("abs-evil.txt"), "absolute", file},
        {"sub/../../evil.txt", "dot-dot inside", file},
        {"sub/dir/../x", "dot-dot", file},
        {"./", "", S_IFDIR | 0755}, // the destination itself: no file
        {"sub/./x", "dot", file},
        // Links come back as they were saved, wherever they point; no later entry goes through one.
        {"to-outside", outside, link},
        {"to-outside/passwd", "overwritten", file},
        {"up", "..", link},
        {"up/evil.txt", "through a link to ..", file},
        {"to-sub", "sub", link},
        {"to-sub/evil.txt", "through a link inside", file},
        {"sub/ok", "../good.txt", link},
        {"sub/escape", "../../outside/passwd", link},
        {"sub/twisted", "dir/../..", link},
        {"sub/deeper/file.txt", "deep", file},
        {"pre/x.txt", "through a link that was there", file},
    };
    ASSERT_TRUE(craftArchive(archive(), entries));
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        std::filesystem::remove_all(dest().toStdString());
        ASSERT_EQ(::mkdir(dest().constData(), 0755), 0);
        // A link that was already in dest before the restore and points outside it. pre/x.txt must
        // not be written through it.
        ASSERT_EQ(::symlink(outside.constData(), dest("pre").constData()), 0);
        m_skipped.clear();
        m_zip.setExtrOverwrite(overwrite);

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        // Unsafe covers names that climb out, absolute names, any "." or ".." component even if
        // the name would stay inside, and any path through a link, whether the link came from the
        // archive or was already there. "./" is the destination itself and is not reported.
        EXPECT_EQ(sortedSkips(), (QList<Skip>{
                                     {"../evil.txt", SkipReason::Unsafe},
                                     {QFile::decodeName(at("abs-evil.txt")), SkipReason::Unsafe},
                                     {"pre/x.txt", SkipReason::Unsafe},
                                     {"sub/../../evil.txt", SkipReason::Unsafe},
                                     {"sub/./x", SkipReason::Unsafe},
                                     {"sub/dir/../x", SkipReason::Unsafe},
                                     {"to-outside/passwd", SkipReason::Unsafe},
                                     {"to-sub/evil.txt", SkipReason::Unsafe},
                                     {"up/evil.txt", SkipReason::Unsafe},
                                 }));
        EXPECT_EQ(readFile(dest("good.txt")), "good");
        EXPECT_EQ(readFile(dest("sub/deeper/file.txt")), "deep");
        const struct
        {
            QByteArray name, target;
        } links[] = {{"to-outside", outside},
                     {"up", ".."},
                     {"to-sub", "sub"},
                     {"sub/ok", "../good.txt"},
                     {"sub/escape", "../../outside/passwd"},
                     {"sub/twisted", "dir/../.."}};
        for (const auto& l : links)
            EXPECT_EQ(linkTarget(dest(l.name)), l.target) << l.name.constData();
        // Nothing outside the destination moved, and nothing was written through the links.
        EXPECT_EQ(readFile(outside + "/passwd"), "root:x:0:0");
        EXPECT_EQ(filesBelow(outside), QList<QByteArray>{"passwd"});
        // ../evil.txt and the absolute name would both land at this level, so only the three
        // expected names may be here.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"dest", "outside", "save.zip"}));
        // to-sub points to sub, so writing through it would have made this file.
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(dest("sub/evil.txt"))));
    }
}

TEST_F(ZipExtractTest, DamagedDataIsReportedAndTheOtherEntriesRestored)
{
    ASSERT_TRUE(craftArchive(archive(), {{"before.txt", text(100), S_IFREG | 0644},
                                         {"broken.txt", text(3000, 1), S_IFREG | 0644},
                                         {"broken.bin", noise(5000), S_IFREG | 0644, false},
                                         {"after.txt", text(100, 2), S_IFREG | 0644}}));
    // One byte changed inside each broken entry's stored data.
    QByteArray bytes = readFile(path(archive()));
    // The central directory gives each entry's data offset and compressed size. Flipping bits of
    // the byte in the middle of the data makes that entry's check fail while its neighbours stay
    // intact.
    for (const CentralEntry& e : readCentralDirectory(path(archive()))) {
        if (e.name.startsWith("broken"))
            bytes[e.dataOffset + e.compSize / 2] = char(bytes[e.dataOffset + e.compSize / 2] ^ 0x55);
    }
    writeFile(path(archive()), bytes);

    // The 1024-byte budget forces streaming, so the damage is met while the file is written in
    // pieces rather than all in memory.
    for (const qint64 budget : {qint64(96) << 20, qint64(1024)}) {
        SCOPED_TRACE(budget);
        std::filesystem::remove_all(dest().toStdString());
        m_skipped.clear();
        m_zip.setMemoryBudget(budget);

        // The archive itself was read, so extract succeeds and each damaged entry becomes a skip.
        EXPECT_TRUE(m_zip.extract());

        EXPECT_EQ(sortedSkips(),
                  (QList<Skip>{{"broken.bin", SkipReason::Damaged}, {"broken.txt", SkipReason::Damaged}}));
        EXPECT_EQ(m_zip.successCnt(), 2);
        // A damaged entry leaves nothing behind under any name.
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
    // Room for a file or two in flight: the cancel finds most of them still to do.
    m_zip.setMemoryBudget(1 << 20);
    m_zip.setWorkerCount(1);
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        std::filesystem::remove_all(dest().toStdString());
        // The cancel flag stays set after a cancelled run, so every round clears it first.
        m_zip.setCancel(false);
        m_zip.setExtrOverwrite(overwrite);
        // Cancelling from inside the callback once 30% is reached stops the run part-way.
        m_onProgress = [this](int percent) {
            if (percent >= 30)
                m_zip.setCancel(true);
        };

        EXPECT_FALSE(m_zip.extract());

        EXPECT_EQ(m_zip.failureReason(), "opération annulée");
        const QList<QByteArray> restored = filesBelow(dest());
        EXPECT_LT(restored.size(), 20);
        // The count must match what is on disk, and each file there must be whole: mid(1) drops
        // the "f" to give the seed its content was made from.
        EXPECT_EQ(m_zip.successCnt(), restored.size());
        for (const QByteArray& name : restored)
            EXPECT_EQ(readFile(dest(name)), text(8000, name.mid(1).toInt())) << name.constData();
    }
}

TEST_F(ZipExtractTest, CanOpenTellsWhetherAnArchiveCanBeRestoredAndWhyNotInFrench)
{
    writeFile(at("src/a.txt"), text(1000));
    addFolder(at("src"));
    // A non-empty value checks that canOpen clears the reason when the archive opens.
    QString reason = "stale";
    EXPECT_TRUE(ZipMaster::canOpen(archive(), &reason));
    EXPECT_TRUE(reason.isEmpty());

    const QByteArray whole = readFile(path(archive()));
    // Dropping the last 30 bytes cuts into the end of the central directory, which sits at the end
    // of the file.
    writeFile(at("truncated.zip"), whole.left(whole.size() - 30));
    writeFile(at("cut-in-two.zip"), whole.left(whole.size() / 2));
    writeFile(at("text.zip"), "not an archive");
    // An empty file counts as damaged, not as something that is not an archive.
    writeFile(at("empty.zip"), "");
    QDir().mkpath(m_dir.filePath("folder.zip"));
    const struct
    {
        const char* name;
        QString reason;
    } rows[] = {
        {"truncated.zip", "archive endommagée"}, {"cut-in-two.zip", "archive endommagée"},
        {"empty.zip", "archive endommagée"},     {"text.zip", "pas une archive ZIP"},
        {"missing.zip", "archive introuvable"},  {"folder.zip", "est un dossier"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = m_dir.filePath(row.name);
        EXPECT_FALSE(ZipMaster::canOpen(file, &reason));
        EXPECT_EQ(reason, row.reason);
        // This changes m_zip's archive for the rest of the test, so the destination case below
        // sets it back.
        m_zip.setZipFileName(file);
        EXPECT_FALSE(m_zip.extract());
        EXPECT_EQ(m_zip.failureReason(), row.reason);
        // lastError joins the quoted file name and the short reason.
        EXPECT_EQ(m_zip.lastError(), "Impossible d'ouvrir l'archive « " + file + " » : " + row.reason);
    }
    // None of the failed opens wrote anything into dest.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("dest/a.txt")));

    // A destination that cannot be made.
    writeFile(at("a-file"), "in the way");
    m_zip.setZipFileName(archive());
    // The parent a-file is a regular file, so the destination cannot be created.
    m_zip.setExtrBaseDir(m_dir.filePath("a-file/dest"));
    EXPECT_FALSE(m_zip.extract());
    EXPECT_EQ(m_zip.failureReason(), "n'est pas un dossier");
    EXPECT_EQ(m_zip.lastError(),
              "Impossible de créer le dossier « " + m_dir.filePath("a-file/dest") + " » : n'est pas un dossier");
}

TEST_F(ZipExtractTest, FoldersGetTheirModesAndTimesBackEmptyOnesToo)
{
    const QByteArray src = at("src");
    writeFile(src + "/sub/deep/file.txt", "deep", 0644, 1100000000);
    writeFile(src + "/locked/inside.txt", "still written", 0444, 1200000000);
    ASSERT_EQ(::mkdir((src + "/empty").constData(), 0755), 0);
    const struct
    {
        QByteArray folder;
        int mode;
        std::time_t mtime;
    } folders[] = {
        {"", 0700, 1298284025}, // the archived folder: its mode goes to the destination
        {"sub", 0750, 1000000000},  {"sub/deep", 0711, 1600000001},
        {"empty", 0700, 946684800}, {"locked", 0555, 1400000000}, // made read-only once its file is in
    };
    for (const auto& f : folders) {
        ASSERT_EQ(::chmod((src + '/' + f.folder).constData(), mode_t(f.mode)), 0);
        const timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (src + '/' + f.folder).constData(), times, 0), 0);
    }
    addFolder(src);
    // Into a folder that exists already, as the user's own, and into one made for the restore.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        std::filesystem::remove_all(dest().toStdString());
        if (exists) {
            ASSERT_EQ(::mkdir(dest().constData(), 0755), 0);
        }
        // Without clearing, the check on the last value would read the previous round's list.
        m_progress.clear();

        ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

        EXPECT_TRUE(m_skipped.isEmpty());
        // Two files. Folders, including empty, never add to the count.
        EXPECT_EQ(m_zip.successCnt(), 2); // files, never folders
        EXPECT_EQ(m_progress.back(), 100);
        for (const auto& f : folders) {
            struct stat st;
            // lstat so that a link standing where a folder should be does not pass.
            ASSERT_EQ(::lstat(dest(f.folder).constData(), &st), 0) << f.folder.constData();
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << f.folder.constData();
            EXPECT_EQ(st.st_mode & 07777, unsigned(f.mode)) << f.folder.constData();
            EXPECT_EQ(st.st_mtime, f.mtime) << f.folder.constData();
        }
        EXPECT_EQ(readFile(dest("locked/inside.txt")), "still written");
        EXPECT_EQ(readFile(dest("sub/deep/file.txt")), "deep");
    }
}

TEST_F(ZipExtractTest, NamesWithBackslashesOrDrivePrefixesAreOrdinaryNames)
{
    // Legal names on Linux: a systemd unit, a note, Windows-looking paths that are one name each here.
    const QList<QByteArray> names{"mnt-data\\x2dstore.mount", "c:notes", "C:\\x.txt", "dir\\sub/a\\..\\b",
                                  "z:/in-a-folder"};
    const QByteArray src = at("src");
    for (const QByteArray& name : names)
        writeFile(src + '/' + name, "content of " + name);
    m_zip.setRootDir(QFile::decodeName(src));
    // add is called directly rather than through addFolder, so its own skips and count are checked
    // too.
    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
    EXPECT_TRUE(m_skipped.isEmpty());
    EXPECT_EQ(m_zip.successCnt(), int(names.size()));

    ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

    EXPECT_TRUE(m_skipped.isEmpty());
    EXPECT_EQ(m_zip.successCnt(), int(names.size()));
    EXPECT_EQ(filesBelow(dest()), filesBelow(src));
    for (const QByteArray& name : names)
        EXPECT_EQ(readFile(dest(name)), "content of " + name) << name.constData();
    // Nothing landed beside the destination.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"dest", "save.zip", "src"}));
}

TEST_F(ZipExtractTest, LeftoversOfEndedRestoresAreRemovedThoseOfRunningOnesKept)
{
    writeFile(at("src/a.txt"), "a");
    writeFile(at("src/sub/b.txt"), "b");
    addFolder(at("src"));
    // A process that has ended, one that runs (our parent), and this one.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Temporary names look like .kalpenor-<pid in hex>-<n in hex>.tmp.
    const auto tmp = [](pid_t pid, int n) {
        return ".kalpenor-" + QByteArray::number(qint64(pid), 16) + '-' + QByteArray::number(n, 16) + ".tmp";
    };
    // Files left by the ended process are removed, both in dest and in a folder the archive also
    // writes.
    const QList<QByteArray> removed{tmp(ended, 0), "sub/" + tmp(ended, 0x1f)};
    // Kept: files of the running parent and of this process, a pid that is not hex, a name without
    // the leading dot, an extra suffix, and a folder the archive has no entry in.
    const QList<QByteArray> kept{tmp(::getppid(), 1), "sub/" + tmp(::getpid(), 2),
                                 // Names that only look alike.
                                 ".kalpenor-zz-1.tmp", "kalpenor-" + QByteArray::number(qint64(ended), 16) + "-0.tmp",
                                 tmp(ended, 3) + ".old",
                                 // A folder the restore does not open is not listed.
                                 "other/" + tmp(ended, 4)};
    for (const QByteArray& name : removed + kept)
        writeFile(dest(name), "left over");
    // A leftover link with a temporary name must be removed too, which is why it is missing from
    // the expected list.
    ASSERT_EQ(::symlink("a.txt", dest(tmp(ended, 5)).constData()), 0); // a link being placed when killed

    ASSERT_TRUE(m_zip.extract()) << m_zip.lastError().toStdString();

    // What should remain is the kept leftovers plus the two restored files.
    QList<QByteArray> expected = kept + QList<QByteArray>{"a.txt", "sub/b.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesBelow(dest()), expected);
}

TEST_F(ZipExtractTest, AFullDiskIsTheReasonGiven)
{
    SmallDisk disk(512 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const QByteArray src = at("src");
    writeFile(src + "/small.txt", text(100));
    writeFile(src + "/big.bin", noise(1 << 20));
    addFolder(src);
    m_zip.setExtrBaseDir(disk.filePath("dest"));
    QDir().mkpath(disk.filePath("dest"));
    // Fills what is left of the small disk, so every write into dest fails.
    disk.fill();

    EXPECT_TRUE(m_zip.extract()); // the archive was read: what failed were the files

    EXPECT_EQ(m_zip.successCnt(), 0);
    EXPECT_EQ(sortedSkips(),
              (QList<Skip>{{"big.bin", SkipReason::WriteFailed}, {"small.txt", SkipReason::WriteFailed}}));
    // The reason is set even though extract returns true and lastError stays empty.
    EXPECT_EQ(m_zip.failureReason(), "disque plein");
    EXPECT_TRUE(m_zip.lastError().isEmpty());
    // Nothing half-written is left under a name, temporary or final.
    EXPECT_TRUE(filesBelow(path(disk.filePath("dest"))).isEmpty());
}

} // namespace
