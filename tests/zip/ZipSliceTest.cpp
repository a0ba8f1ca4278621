// Files too large for the memory budget: deflated by the workers in slices into one Deflate stream.
#include "ZipTestSupport.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

using namespace ZipTest;

namespace {

// Budget of the tests: files over about 512 KiB go in slices.
constexpr qint64 kBudget = 1 << 20;

// Text that deflates, with a stretch of noise inside that does not (stored blocks), cut to size.
QByteArray content(int size, int seed)
{
    QByteArray data = numberedLines(size / 40 + 1, seed, 3, "row ", ": pack my box with five dozen liquor jugs\n");
    // About a fifth of the target size in noise goes a third of the way in, where Deflate cannot
    // shrink it. For 700000 bytes, that is 140000 bytes of noise inside text that compresses well.
    data.insert(data.size() / 3, noise(size / 5, unsigned(seed)));
    // The cut makes the data exactly size bytes, which is the figure the tests compare with the
    // central directory's uncompressed size.
    data.truncate(size);
    return data;
}

class ZipSliceTest : public ::testing::Test
{
protected:
    // Every test shares a 1 MiB budget and two workers. Progress goes through one recorder, which
    // keeps each percent and then hands it on to m_onProgress, so a test can set its own hook
    // after construction.
    ZipSliceTest()
    {
        QDir().mkpath(m_dir.filePath("src"));
        QDir().mkpath(m_dir.filePath("out"));
        m_zip.setRootDir(m_dir.filePath("src"));
        m_zip.setZipFileName(archive());
        m_zip.setMemoryBudget(kBudget);
        m_zip.setWorkerCount(2);
        // Each skipped file is kept with its reason, so a test can check exactly which entries
        // were left out and why.
        m_zip.onSkipped = [this](const QString& name, SkipReason reason) { m_skipped.append({name, reason}); };
        m_zip.onProgress = [this](int percent) {
            m_progress.push_back(percent);
            // m_onProgress is empty unless a test sets it.
            if (m_onProgress)
                m_onProgress(percent);
        };
    }
    ~ZipSliceTest() override { std::filesystem::remove_all(path(m_dir.path()).toStdString()); }

    QByteArray src(const QByteArray& rel) const { return path(m_dir.filePath("src")) + '/' + rel; }
    QString archive() const { return m_dir.filePath("out/save.zip"); }
    // Hidden entries are listed too, so any temporary file left in out by a stopped add shows up
    // here.
    QStringList outFiles() const
    {
        return QDir(m_dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    ZipMaster m_zip;
    QList<QPair<QString, SkipReason>> m_skipped;
    std::vector<int> m_progress;
    std::function<void(int)> m_onProgress;
};

TEST_F(ZipSliceTest, SlicedFilesRoundTripThroughOurExtractorUnzipPythonAnd7Zip)
{
    // The slice sizes probe the edges. 5000 is below Deflate's 32 KiB window, 700000 makes a
    // single slice of the whole file, and 700001 leaves one byte for a second slice.
    const struct
    {
        const char* what;
        int size;
        qint64 slice;
    } rows[] = {
        {"several slices", 700'000, 64 * 1024},
        {"slices shorter than the window", 700'000, 5'000},
        {"exactly one slice", 700'000, 700'000},
        {"one slice and one byte", 700'001, 700'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The folder and the archive are cleared so each row is saved from scratch into a new
        // archive.
        std::filesystem::remove_all(path(m_dir.filePath("src")).toStdString());
        QFile::remove(archive());
        // The size is used as the seed, so the two 700000-byte rows get the same content and the
        // 700001-byte row gets other content.
        const QByteArray big = content(row.size, row.size);
        writeFile(src("big.txt"), big);
        writeFile(src("small.txt"), "small");
        m_zip.setSliceSize(row.slice);
        m_progress.clear();

        ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
        EXPECT_EQ(m_zip.successCnt(), 2);
        EXPECT_TRUE(m_skipped.isEmpty());
        const auto entries = readCentralDirectory(path(archive()));
        const CentralEntry* entry = findEntry(entries, "big.txt");
        ASSERT_NE(entry, nullptr);
        // In ZIP, method 8 is Deflate.
        EXPECT_EQ(entry->method, 8);
        EXPECT_EQ(entry->size, std::uint32_t(row.size));
        // Even with its fifth of noise, the file must compress below half. For 700000 bytes, that
        // means under 350000.
        EXPECT_LT(entry->compSize, std::uint32_t(row.size / 2));
        // Progress moves within the file, not only once it is written.
        EXPECT_GT(std::set<int>(m_progress.begin(), m_progress.end()).size(), 5u);

        // Our extractor, in memory and in a stream.
        for (const qint64 budget : {qint64(96) << 20, qint64(64) << 10}) {
            const QString out = m_dir.filePath("x" + QString::number(budget));
            ZipMaster reader;
            reader.setZipFileName(archive());
            reader.setExtrBaseDir(out);
            reader.setMemoryBudget(budget);
            ASSERT_TRUE(reader.extract()) << reader.lastError().toStdString();
            EXPECT_EQ(reader.skippedCount(), 0);
            // The check uses == rather than EXPECT_EQ, so a mismatch does not print 700 KB of
            // data.
            EXPECT_TRUE(readFile(path(out + "/big.txt")) == big) << "budget " << budget;
            std::filesystem::remove_all(path(out).toStdString());
        }

        const ToolResult unzip = run("unzip", {"-t", archive()});
        EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
        // The script exits non-zero if testzip reports a bad entry or if big.txt does not read
        // back at the length passed as the second argument.
        const ToolResult python = run(
            "python3", {"-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "sys.exit(z.testzip() is not None or len(z.read('big.txt')) != int(sys.argv[2]))\n",
                        archive(), QString::number(row.size)});
        EXPECT_EQ(python.exitCode, 0) << python.output.toStdString();
        // 7-Zip is checked only when it is installed.
        if (!QStandardPaths::findExecutable("7z").isEmpty()) {
            const ToolResult sevenZip = run("7z", {"t", archive()});
            EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output.toStdString();
        }
    }
}

TEST_F(ZipSliceTest, AFileChangedWhileItIsReadIsLeftOutWithItsReason)
{
    // At 1.5 MB the file is over the 1 MiB budget, whether it is stored or deflated.
    const QByteArray original = content(1'500'000, 7); // over the budget, stored or not
    const struct
    {
        const char* what;
        QByteArray name; // .jpg: stored, read in a stream; else deflated in slices
        std::function<void(const QByteArray&)> change;
    } rows[] = {
        {"sliced, shrinks", "big.txt", [](const QByteArray& p) { ::truncate(p.constData(), 1000); }},
        {"sliced, grows",
         "big.txt",
         [](const QByteArray& p) {
             const int fd = ::open(p.constData(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         }},
        {"sliced, written over at the same size",
         "big.txt",
         [](const QByteArray& p) {
             const int fd = ::open(p.constData(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "XXXX", 4, 100), 4);
             // The access time is left alone and the modification time is set to a fixed value,
             // while the size stays the same.
             const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
             ::futimens(fd, times);
             ::close(fd);
         }},
        {"stored, shrinks", "big.jpg", [](const QByteArray& p) { ::truncate(p.constData(), 1000); }},
        {"stored, grows",
         "big.jpg",
         [](const QByteArray& p) {
             const int fd = ::open(p.constData(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         }},
    };
    // Small slices make the 1.5 MB file report many progress steps, so 20 % is reached while the
    // file is still being read.
    m_zip.setSliceSize(16 * 1024);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(path(m_dir.filePath("src")).toStdString());
        QFile::remove(archive());
        m_skipped.clear();
        writeFile(src(row.name), original, -1, 1'500'000'000);
        writeFile(src("keep.txt"), "kept");
        // Changed once, as the file is being read (the percentage moves within it).
        bool changed = false;
        m_onProgress = [&](int percent) {
            // The flag keeps the change to a single one, even though progress keeps arriving after
            // it.
            if (percent >= 20 && !changed) {
                changed = true;
                row.change(src(row.name));
            }
        };

        ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
        EXPECT_TRUE(changed);
        // Only the changed file is left out, with the Changed reason.
        EXPECT_EQ(m_skipped, (QList<QPair<QString, SkipReason>>{{QString::fromLatin1(row.name), SkipReason::Changed}}));
        EXPECT_EQ(m_zip.failureReason(), "modifié pendant la sauvegarde");
        // The one success is keep.txt.
        EXPECT_EQ(m_zip.successCnt(), 1);
        const auto entries = readCentralDirectory(path(archive()));
        EXPECT_EQ(findEntry(entries, row.name), nullptr);
        EXPECT_NE(findEntry(entries, "keep.txt"), nullptr);
        // The archive without the left-out entry must still pass unzip's test.
        EXPECT_EQ(run("unzip", {"-t", archive()}).exitCode, 0);
    }
}

TEST_F(ZipSliceTest, CancelInTheMiddleOfALargeFileLeavesNoArchive)
{
    writeFile(src("first.txt"), "first");
    writeFile(src("huge.txt"), content(3'000'000, 3));
    m_zip.setSliceSize(16 * 1024);
    m_onProgress = [this](int percent) {
        // Cancel is set again on every report at or above 40 %, which does no harm once it is set.
        if (percent >= 40)
            m_zip.setCancel(true);
    };

    EXPECT_FALSE(m_zip.add());
    EXPECT_EQ(m_zip.lastError(), "Opération annulée");
    EXPECT_EQ(m_zip.failureReason(), "opération annulée");
    EXPECT_EQ(m_zip.successCnt(), 0);
    // It stopped inside the file.
    ASSERT_FALSE(m_progress.empty());
    // A last percentage under 99 shows that the add stopped inside huge.txt.
    EXPECT_LT(m_progress.back(), 99);
    EXPECT_TRUE(outFiles().isEmpty()) << outFiles().join(' ').toStdString();
    // Nothing was left beside out and src either.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"out", "src"}));
}

} // namespace
