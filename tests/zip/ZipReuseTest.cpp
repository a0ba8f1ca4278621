#include "SmallDisk.h"
#include "ZipTestSupport.h"
#include "zip/ReuseProof.h"
#include "zip/StoredDigest.h"
#include "zip/ZipMaster.h"

#include "util/MainMsg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace ZipTest;

namespace {

QByteArray text(int lines, int seed = 0)
{
    return numberedLines(lines, seed, 11, "ligne ", " : une sauvegarde du soir, puis une autre le lendemain\n");
}

timespec mtimeOf(const QByteArray& path)
{
    struct stat st
    {};
    ::stat(path.constData(), &st);
    return st.st_mtim;
}

// With no margin set, a file proves its content once its change time is older than the read's start to the
// millisecond; file times come from a clock that may lag by a tick. A pause after writing makes that sure.
void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// The user's secret in these tests, and another user's.
const QByteArray kKey(32, '\x5a');
const QByteArray kOtherKey(32, '\x3c');

std::uint32_t crc32Of(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Rewrites an entry as anyone who can write beside the saves could: other bytes, stored, under the proof
// field given.
void forgeEntry(const QString& archive, const char* name, const QByteArray& bytes, const QByteArray& field)
{
    int error = 0;
    zip_t* zip = zip_open(path(archive).constData(), 0, &error);
    ASSERT_NE(zip, nullptr);
    const zip_int64_t index = zip_name_locate(zip, name, 0);
    ASSERT_GE(index, 0);
    zip_source_t* source = zip_source_buffer(zip, bytes.constData(), bytes.size(), 0);
    ASSERT_EQ(zip_file_replace(zip, static_cast<zip_uint64_t>(index), source, 0), 0);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    zip_file_extra_field_delete_by_id(zip, static_cast<zip_uint64_t>(index), ReuseProof::kId, ZIP_EXTRA_FIELD_ALL,
                                      ZIP_FL_CENTRAL);
    ASSERT_EQ(zip_file_extra_field_set(zip, static_cast<zip_uint64_t>(index), ReuseProof::kId, ZIP_EXTRA_FIELD_NEW,
                                       reinterpret_cast<const zip_uint8_t*>(field.constData()),
                                       static_cast<zip_uint16_t>(field.size()), ZIP_FL_CENTRAL),
              0);
    ASSERT_EQ(zip_close(zip), 0);
}

void setMtime(const QByteArray& path, const timespec& mtime)
{
    const timespec times[2] = {mtime, mtime};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// The folder saved: text that deflates, a picture that is stored, and a file a folder down.
const struct
{
    const char* name;
    QByteArray content;
} kFiles[] = {
    {"a.txt", text(3000)},
    {"b.txt", text(2000, 1)},
    {"photo.jpg", noise(150000, 3)},
    {"sub/c.txt", text(500, 2)},
};
constexpr int kFileCount = sizeof kFiles / sizeof kFiles[0];

class ZipReuseTest : public ::testing::Test
{
protected:
    ZipReuseTest()
    {
        for (const auto& file : kFiles)
            writeFile(src(file.name), file.content);
        settle();
        // Files written just now: the margin that keeps their state from proving them is for the tests below.
        m_zip.setProofMargin(0);
        m_zip.setReuseKey(kKey);
        m_zip.onNotReused = [this](const QString& name, const QString& why) { m_notReused.append({name, why}); };
        m_zip.onSkipped = [this](const QString& name, SkipReason) { m_skipped.append(name); };
        m_zip.setRootDir(m_dir.filePath("src"));
        QDir().mkpath(m_dir.filePath("out"));
    }
    ~ZipReuseTest() override { std::filesystem::remove_all(path(m_dir.path()).toStdString()); }

    QByteArray src(const QByteArray& rel = {}) const { return path(m_dir.filePath("src")) + '/' + rel; }
    QString archive(const QString& name) const { return m_dir.filePath("out/" + name + ".zip"); }

    // Saves the folder into out/NAME.zip, copying what it can from out/EARLIER.zip when named.
    bool save(const QString& name, const QString& earlier = {})
    {
        m_zip.setZipFileName(archive(name));
        m_zip.setAddReuseArchive(earlier.isEmpty() ? QString() : archive(earlier));
        const bool ok = m_zip.add();
        EXPECT_TRUE(ok) << m_zip.lastError().toStdString();
        return ok;
    }

    // What our extractor brings back of an archive, file by file.
    QMap<QByteArray, QByteArray> extracted(const QString& name)
    {
        const QString into = m_dir.filePath("x-" + name);
        ZipMaster zip;
        zip.setZipFileName(archive(name));
        zip.setExtrBaseDir(into);
        EXPECT_TRUE(zip.extract()) << zip.lastError().toStdString();
        QMap<QByteArray, QByteArray> files;
        for (const QByteArray& file : filesBelow(path(into)))
            files.insert(file, readFile(path(into) + '/' + file));
        return files;
    }

    // unzip, Python's zipfile and 7-Zip test the archive and extract what the folder holds now.
    bool readersAccept(const QString& name)
    {
        const QString out = m_dir.filePath("read");
        const struct
        {
            const char* program;
            QStringList test, extract;
        } readers[] = {
            {"unzip", {"-t", archive(name)}, {"-q", archive(name), "-d", out}},
            {"python3",
             {"-c", "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)", archive(name)},
             {"-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", archive(name), out}},
            {"7z", {"t", archive(name)}, {"x", "-y", "-o" + out, archive(name)}},
        };
        bool all = true;
        for (const auto& reader : readers) {
            SCOPED_TRACE(reader.program);
            if (QStandardPaths::findExecutable(reader.program).isEmpty())
                continue; // the package's tests install them all
            std::filesystem::remove_all(path(out).toStdString());
            const ToolResult test = run(reader.program, reader.test);
            EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
            const ToolResult extract = run(reader.program, reader.extract);
            EXPECT_EQ(extract.exitCode, 0) << extract.output.toStdString();
            for (const QByteArray& file : filesBelow(src()))
                EXPECT_EQ(readFile(path(out) + '/' + file), readFile(src() + file)) << file.toStdString();
            all = all && test.exitCode == 0 && extract.exitCode == 0;
        }
        return all;
    }

    QMap<QByteArray, QByteArray> folderNow() const
    {
        QMap<QByteArray, QByteArray> files;
        for (const QByteArray& file : filesBelow(src()))
            files.insert(file, readFile(src() + file));
        return files;
    }

    QTemporaryDir m_dir;
    ZipMaster m_zip;
    QList<QPair<QString, QString>> m_notReused;
    QStringList m_skipped;
};

// The two ways of making an archive that takes files from an earlier one: assembled around what libzip
// writes, or by libzip alone (archives that may reach 4 GiB).
class ZipReuseWays : public ZipReuseTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        if (!GetParam())
            m_zip.setSpliceLimit(0);
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, ZipReuseWays, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Assembled" : "ByLibzip";
});

TEST_P(ZipReuseWays, AnUnchangedFolderIsCopiedAndEveryReaderAcceptsTheCopy)
{
    // Held in memory, and streamed from the earlier archive when larger than the budget.
    for (const qint64 budget : {qint64(96) << 20, qint64(64) << 10}) {
        SCOPED_TRACE(budget);
        m_zip.setMemoryBudget(budget);
        ASSERT_TRUE(save("first"));
        EXPECT_EQ(m_zip.reusedCnt(), 0);
        ASSERT_TRUE(save("second", "first"));
        EXPECT_EQ(m_zip.reusedCnt(), kFileCount);
        EXPECT_EQ(m_zip.successCnt(), kFileCount);
        EXPECT_TRUE(m_notReused.isEmpty());
        // The same entries, the same proofs: the same bytes.
        EXPECT_EQ(readFile(path(archive("second"))), readFile(path(archive("first"))));

        // The proof goes in the central directory only, for each file.
        const std::vector<CentralEntry> entries = readCentralDirectory(path(archive("second")));
        for (const auto& file : kFiles) {
            const CentralEntry* entry = findEntry(entries, file.name);
            ASSERT_NE(entry, nullptr) << file.name;
            EXPECT_EQ(CentralEntry::field(entry->centralExtra, ReuseProof::kId).size(), int(ReuseProof::kSize));
            EXPECT_TRUE(CentralEntry::field(entry->localExtra, ReuseProof::kId).isEmpty());
        }
        EXPECT_EQ(extracted("second"), folderNow());
    }

    EXPECT_TRUE(readersAccept("second"));
}

// Each way a file can differ from what the earlier archive recorded: the file comes from the folder, the
// others from the earlier archive, and the save holds the folder as it is now.
TEST_P(ZipReuseWays, AFileThatMayHaveChangedIsReadFromTheFolder)
{
    const QByteArray a = src("a.txt");
    QByteArray same = kFiles[0].content;
    same[100] = same[100] == 'x' ? 'y' : 'x'; // the same size, other content
    const struct
    {
        const char* what;
        std::function<void()> change;
        int reused;
    } rows[] = {
        {"written to, the same size, its time put back",
         [&] {
             const timespec before = mtimeOf(a);
             writeFile(a, same);
             setMtime(a, before);
         },
         kFileCount - 1},
        {"replaced by another file of the same size and times",
         [&] {
             const QByteArray other = src("a.new");
             writeFile(other, same);
             setMtime(other, mtimeOf(a));
             ASSERT_EQ(::rename(other.constData(), a.constData()), 0);
         },
         kFileCount - 1},
        {"another level", [&] { m_zip.setAddCompLevel(6); }, 0},
        {"now stored as it is",
         [&] {
             m_zip.setAddStoreSuffixes({"txt", "jpg"});
         },
         1},
        {"its mode changed", [&] { ::chmod(a.constData(), 0600); }, kFileCount - 1},
        {"gone, and another file in its place",
         [&] {
             ::unlink(src("b.txt").constData());
             writeFile(src("d.txt"), text(10, 9));
         },
         kFileCount - 1},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString first = QString::number(round++);
        m_zip.setAddCompLevel(9);
        m_zip.setAddStoreSuffixes({"jpg"});
        ASSERT_TRUE(save(first));
        row.change();
        settle();
        ASSERT_TRUE(save(first + "-then", first));
        EXPECT_EQ(m_zip.reusedCnt(), row.reused);
        EXPECT_EQ(extracted(first + "-then"), folderNow());
        EXPECT_TRUE(readersAccept(first + "-then"));
        // What that save copied or read, it proves in turn: the next one copies every file.
        ASSERT_TRUE(save(first + "-again", first + "-then"));
        EXPECT_EQ(m_zip.reusedCnt(), folderNow().size());
        EXPECT_TRUE(m_notReused.isEmpty());
        // Back to the fixture's folder for the next row.
        std::filesystem::remove_all(src().toStdString());
        for (const auto& file : kFiles)
            writeFile(src(file.name), file.content);
        settle();
    }
}

TEST_P(ZipReuseWays, ADamagedCopyIsNeverTakenAndTheLogSaysWhy)
{
    for (const qint64 budget : {qint64(96) << 20, qint64(64) << 10}) {
        SCOPED_TRACE(budget);
        m_notReused.clear();
        m_zip.setMemoryBudget(budget);
        ASSERT_TRUE(save("first"));
        // One byte of a.txt's deflated data flipped: only its CRC-32 tells.
        QByteArray bytes = readFile(path(archive("first")));
        const std::vector<CentralEntry> entries = readCentralDirectory(path(archive("first")));
        const CentralEntry* entry = findEntry(entries, "a.txt");
        ASSERT_NE(entry, nullptr);
        bytes[entry->dataOffset + entry->compSize / 2] = char(bytes[entry->dataOffset + entry->compSize / 2] ^ 0x10);
        QFile file(archive("first"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        ASSERT_TRUE(save("second", "first"));
        EXPECT_EQ(m_zip.reusedCnt(), kFileCount - 1);
        ASSERT_EQ(m_notReused.size(), 1);
        EXPECT_EQ(m_notReused[0].first, "a.txt");
        EXPECT_EQ(m_notReused[0].second, MainMsg::sReuseDamaged.toString());
        EXPECT_TRUE(m_skipped.isEmpty());
        EXPECT_EQ(extracted("second"), folderNow());
    }
}

// Anyone who can write beside the saves can make an earlier archive claim that other bytes are a file as it
// is now. Only a proof sealed with the user's secret over those very bytes is trusted; the others are
// read from the folder, and a forged seal is named in the log.
TEST_P(ZipReuseWays, AProofTheUserDidNotSealIsNeverTrusted)
{
    const char* const picture = kFiles[2].name;
    const QByteArray forged = noise(kFiles[2].content.size(), 99); // stored as it is, of the same size
    const std::uint32_t forgedCrc = crc32Of(forged);
    const struct
    {
        const char* what;
        std::function<QByteArray(const QByteArray& genuine, const CentralEntry& entry)> field;
        bool named; // in the log, as a seal that does not hold
    } rows[] = {
        {"the earlier unsealed form",
         [&](const QByteArray& genuine, const CentralEntry&) {
             QByteArray field = genuine.left(54); // version, level, file, CRC-32 of the stored bytes
             field[0] = 1;
             for (int b = 0; b < 4; ++b)
                 field[50 + b] = char(forgedCrc >> (8 * b));
             return field;
         },
         false},
        {"sealed with another user's secret",
         [&](const QByteArray& genuine, const CentralEntry& entry) {
             auto proof = ReuseProof::decode(reinterpret_cast<const std::uint8_t*>(genuine.constData()),
                                             std::size_t(genuine.size()));
             EXPECT_TRUE(proof);
             proof->storedCrc = forgedCrc;
             ReuseProof::Entry sealed{picture,
                                      0,
                                      std::uint64_t(forged.size()),
                                      std::uint64_t(forged.size()),
                                      forgedCrc,
                                      entry.externalAttributes,
                                      {}};
             EXPECT_TRUE(StoredDigest::of(forged.constData(), std::size_t(forged.size()), sealed.stored));
             EXPECT_TRUE(proof->seal(kOtherKey, sealed));
             const auto bytes = proof->encode();
             return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
         },
         false},
        {"the user's seal kept, the bytes and their CRC-32 changed",
         [&](const QByteArray& genuine, const CentralEntry&) {
             QByteArray field = genuine;
             for (int b = 0; b < 4; ++b)
                 field[50 + b] = char(forgedCrc >> (8 * b));
             return field;
         },
         true},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_notReused.clear();
        const QString first = QString::number(round++);
        ASSERT_TRUE(save(first));
        const std::vector<CentralEntry> entries = readCentralDirectory(path(archive(first)));
        const CentralEntry* entry = findEntry(entries, picture);
        ASSERT_NE(entry, nullptr);
        const QByteArray genuine = CentralEntry::field(entry->centralExtra, ReuseProof::kId);
        ASSERT_EQ(genuine.size(), int(ReuseProof::kSize));
        forgeEntry(archive(first), picture, forged, row.field(genuine, *entry));

        ASSERT_TRUE(save(first + "-then", first));
        EXPECT_EQ(m_zip.reusedCnt(), kFileCount - 1);
        if (row.named) {
            ASSERT_EQ(m_notReused.size(), 1);
            EXPECT_EQ(m_notReused[0].first, picture);
            EXPECT_EQ(m_notReused[0].second, MainMsg::sReuseUnproven.toString());
        } else {
            EXPECT_TRUE(m_notReused.isEmpty());
        }
        EXPECT_EQ(extracted(first + "-then"), folderNow());
    }
}

// An earlier archive cut short, or written to, once its files were checked and before they were copied:
// the save reads them from the folder, says why, and is whole.
TEST_P(ZipReuseWays, AnEarlierArchiveCutShortDuringTheCopyGivesWayToTheFolder)
{
    const struct
    {
        const char* what;
        bool changed;  // a.txt: the archive is assembled around it, else copied whole
        bool sameSize; // a byte of the middle flipped, else cut in half
    } rows[] = {
        {"cut short, nothing changed", false, false},
        {"cut short, a file changed", true, false},
        {"written to, nothing changed", false, true},
        {"written to, a file changed", true, true},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_notReused.clear();
        const QString first = QString::number(round++);
        ASSERT_TRUE(save(first));
        if (row.changed) {
            writeFile(src("a.txt"), text(3000, 7));
            settle();
        }
        const QByteArray earlier = path(archive(first));
        bool cut = false;
        const qint64 size = QFileInfo(archive(first)).size();
        m_zip.onProgress = [&](int percent) {
            if (percent != 99 || cut)
                return;
            if (!row.sameSize) {
                cut = ::truncate(earlier.constData(), size / 2) == 0;
                return;
            }
            QFile file(archive(first));
            if (file.open(QIODevice::ReadWrite) && file.seek(size / 2)) {
                const char byte = file.read(1).at(0);
                cut = file.seek(size / 2) && file.write(QByteArray(1, char(byte ^ 0x55))) == 1;
            }
        };
        const bool saved = save(first + "-then", first);
        m_zip.onProgress = nullptr;
        ASSERT_TRUE(cut);
        ASSERT_TRUE(saved);
        // By libzip, the copies were in memory by then: nothing to read again.
        if (GetParam()) {
            ASSERT_FALSE(m_notReused.isEmpty());
            EXPECT_TRUE(m_notReused.back().first.isEmpty());
            EXPECT_EQ(m_notReused.back().second, MainMsg::sReuseArchiveChanged.toString());
        }
        EXPECT_EQ(extracted(first + "-then"), folderNow());
        ZipMaster verifier;
        verifier.setZipFileName(archive(first + "-then"));
        EXPECT_TRUE(verifier.verify()) << verifier.lastError().toStdString();
        EXPECT_EQ(verifier.faultCount(), 0);
        writeFile(src("a.txt"), kFiles[0].content);
        settle();
    }
}

TEST_F(ZipReuseTest, WithoutASecretNothingIsProvenNorTaken)
{
    ASSERT_TRUE(save("sealed"));
    m_zip.setReuseKey(QByteArray());
    ASSERT_TRUE(save("unsealed", "sealed"));
    EXPECT_EQ(m_zip.reusedCnt(), 0);
    ASSERT_EQ(m_notReused.size(), 1);
    EXPECT_TRUE(m_notReused[0].first.isEmpty());
    EXPECT_EQ(m_notReused[0].second, MainMsg::sReuseNoKey.toString());
    for (const CentralEntry& entry : readCentralDirectory(path(archive("unsealed"))))
        EXPECT_TRUE(CentralEntry::field(entry.centralExtra, ReuseProof::kId).isEmpty()) << entry.name.toStdString();
    EXPECT_EQ(extracted("unsealed"), folderNow());
}

TEST_F(ZipReuseTest, AFileChangedJustBeforeItWasReadProvesNothing)
{
    // Written a moment ago: a write in the same tick of the clock would leave the same times.
    m_zip.setProofMargin(60 * 1000);
    ASSERT_TRUE(save("first"));
    for (const CentralEntry& entry : readCentralDirectory(path(archive("first"))))
        EXPECT_TRUE(CentralEntry::field(entry.centralExtra, ReuseProof::kId).isEmpty()) << entry.name.toStdString();
    m_zip.setProofMargin(0);
    ASSERT_TRUE(save("second", "first"));
    EXPECT_EQ(m_zip.reusedCnt(), 0);
    EXPECT_TRUE(m_notReused.isEmpty());
}

TEST_F(ZipReuseTest, AnEarlierArchiveThatCannotBeUsedIsSaidAndTheSaveGoesOn)
{
    ASSERT_TRUE(save("good"));
    const struct
    {
        const char* name;
        std::function<void(const QByteArray&)> make;
    } rows[] = {
        {"missing", [](const QByteArray&) {}},
        {"a pipe", [](const QByteArray& at) { ::mkfifo(at.constData(), 0600); }},
        {"a link to a good one",
         [this](const QByteArray& at) { ::symlink(path(archive("good")).constData(), at.constData()); }},
        {"no archive", [](const QByteArray& at) { writeFile(at, "PK ceci n'est pas une archive"); }},
        {"a folder", [](const QByteArray& at) { ::mkdir(at.constData(), 0700); }},
        {"made by another user",
         [this](const QByteArray& at) {
             m_zip.setReuseKey(kOtherKey);
             m_zip.setZipFileName(QString::fromLocal8Bit(at));
             m_zip.setAddReuseArchive(QString());
             EXPECT_TRUE(m_zip.add());
             m_zip.setReuseKey(kKey);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_notReused.clear();
        row.make(path(archive(row.name)));
        ASSERT_TRUE(save(QString(row.name) + "-then", row.name));
        EXPECT_EQ(m_zip.reusedCnt(), 0);
        ASSERT_EQ(m_notReused.size(), 1);
        EXPECT_TRUE(m_notReused[0].first.isEmpty());
        EXPECT_FALSE(m_notReused[0].second.isEmpty());
        EXPECT_EQ(extracted(QString(row.name) + "-then"), folderNow());
    }
}

// A second archive stops as any add does: cancelled, or out of room, whether copied whole or assembled
// around a changed file, it leaves no file behind and says why.
TEST_F(ZipReuseTest, ACopyStoppedOrOutOfRoomLeavesNothing)
{
    SmallDisk disk(1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const QString first = disk.filePath("first.zip");
    const QString second = disk.filePath("second.zip");
    m_zip.setZipFileName(first);
    ASSERT_TRUE(m_zip.add());
    m_zip.setZipFileName(second);
    m_zip.setAddReuseArchive(first);
    const struct
    {
        const char* what;
        int cancelAtPercent; // -1: not cancelled
        bool fill;
        int pagesLeft; // of the disk filled
        bool changed;  // a.txt changed since the first archive: assembled, not copied whole
        const char* reason;
    } rows[] = {
        {"copied, cancelled as it starts", 0, false, 0, false, "opération annulée"},
        {"copied, cancelled half-way", 50, false, 0, false, "opération annulée"},
        {"copied, disk full", -1, true, 0, false, "disque plein"},
        {"assembled, cancelled as it starts", 0, false, 0, true, "opération annulée"},
        {"assembled, room for the changed file alone", -1, true, 16, true, "disque plein"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_zip.setCancel(false);
        m_zip.onProgress = [&](int percent) {
            if (row.cancelAtPercent >= 0 && percent >= row.cancelAtPercent)
                m_zip.setCancel(true);
        };
        if (row.changed)
            writeFile(src("a.txt"), text(3000, 5));
        if (row.fill) {
            disk.fill();
            disk.leave(row.pagesLeft);
        }
        EXPECT_FALSE(m_zip.add());
        EXPECT_EQ(m_zip.failureReason(), row.reason);
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                  row.fill ? QStringList({".filler", "first.zip"}) : QStringList({"first.zip"}));
        disk.free();
    }
    m_zip.setCancel(false);
    m_zip.onProgress = nullptr;
    ASSERT_TRUE(m_zip.add()) << m_zip.lastError().toStdString();
    EXPECT_EQ(m_zip.reusedCnt(), kFileCount - 1);
    EXPECT_EQ(run("unzip", {"-t", second}).exitCode, 0);
}

} // namespace
