#include "ZipTestSupport.h"
#include "zip/ArchiveListing.h"
#include "zip/CentralDirectory.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

using namespace ZipTest;

namespace {

QByteArray text(int lines, int seed = 0)
{
    return numberedLines(lines, seed, 17, "entrée ", " : le vif zéphyr jubile sur les kumquats du clown gracieux\n");
}

// Archives as other tools write them: the verifier reads their directory itself, so each layout of it must
// come out as libzip reads it.
struct Layout
{
    const char* name;
    // The shell command that makes ARCHIVE from the current folder.
    const char* command;
    std::function<void(QByteArray&)> change; // applied to the archive's bytes afterwards, when set
    // Noise is kept as it is (stored, or in stored blocks): a flipped byte there is only seen by its CRC.
    bool noiseKept = true;
};

void PrintTo(const Layout& layout, std::ostream* os)
{
    *os << layout.name;
}

// An archive comment after the end record: the record is found by its length, not at the file's end.
void addComment(QByteArray& bytes)
{
    const QByteArray comment = "Sauvegarde du lundi PK\x05\x06 (une fausse fin dans le commentaire)";
    const qsizetype end = bytes.size() - 22;
    ASSERT_EQ(bytes.mid(end, 4), QByteArray("PK\x05\x06", 4));
    bytes[end + 20] = char(comment.size() & 0xFF);
    bytes[end + 21] = char(comment.size() >> 8);
    bytes += comment;
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
           quint32(quint8(bytes[at + 3])) << 24;
}

void put(QByteArray& bytes, qsizetype at, quint64 value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes[at + i] = char(value >> (8 * i) & 0xFF);
}

QByteArray le(quint64 value, int length)
{
    QByteArray bytes(length, '\0');
    put(bytes, 0, value, length);
    return bytes;
}

// Moves every entry's sizes and local header offset into a ZIP64 extra field of its directory record, as
// writers do past 4 GiB (the short fields then hold all ones).
void useZip64Fields(QByteArray& bytes)
{
    const qsizetype end = bytes.size() - 22;
    ASSERT_EQ(bytes.mid(end, 4), QByteArray("PK\x05\x06", 4));
    const qsizetype start = u32(bytes, end + 16);
    QByteArray directory;
    for (qsizetype at = start; at < end;) {
        ASSERT_EQ(bytes.mid(at, 4), QByteArray("PK\x01\x02", 4));
        const auto u16 = [&](qsizetype i) { return quint8(bytes[i]) | quint8(bytes[i + 1]) << 8; };
        const int name = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
        QByteArray record = bytes.mid(at, 46);
        const QByteArray zip64 = le(0x0001, 2) + le(24, 2) + le(u32(bytes, at + 24), 8) + le(u32(bytes, at + 20), 8) +
                                 le(u32(bytes, at + 42), 8);
        put(record, 20, 0xFFFFFFFF, 4);
        put(record, 24, 0xFFFFFFFF, 4);
        put(record, 42, 0xFFFFFFFF, 4);
        put(record, 30, extra + zip64.size(), 2);
        directory += record + bytes.mid(at + 46, name) + zip64 + bytes.mid(at + 46 + name, extra + comment);
        at += 46 + name + extra + comment;
    }
    QByteArray tail = bytes.mid(end);
    put(tail, 12, directory.size(), 4);
    bytes = bytes.left(start) + directory + tail;
}

const Layout kLayouts[] = {
    {"Deflated", "zip -q -r ARCHIVE .", {}},
    {"Stored", "zip -q -r -0 ARCHIVE .", {}},
    // Only the DOS time, no Unix mode field: a listing reads the time from the header.
    {"NoExtraFields", "zip -q -r -X ARCHIVE .", {}},
    {"Zip64Fields", "zip -q -r ARCHIVE .", useZip64Fields},
    {"StreamedWithDataDescriptors", "zip -q -r - . > ARCHIVE", {}},
    {"WithComment", "zip -q -r ARCHIVE .", addComment},
    // Entries in a method only libzip inflates, between entries read in blocks.
    {"Bzip2", "zip -q -r -Z bzip2 ARCHIVE .", {}, false},
};

class ZipVerifyTest : public ::testing::TestWithParam<Layout>
{
protected:
    ZipVerifyTest()
    {
        m_zip.setZipFileName(archive());
        m_zip.onFault = [this](const QString& entry, ArchiveVerifier::Fault fault) { m_faults[entry] = fault; };
    }

    QString archive() const { return m_dir.filePath("save.zip"); }

    // Small files, a few over the streaming threshold of a small budget, an empty one and one that inflates
    // far beyond its stored size; made into an archive by the layout's command.
    void makeArchive(const Layout& layout)
    {
        const QByteArray src = path(m_dir.filePath("src"));
        for (int i = 0; i < 40; ++i)
            writeFile(src + "/petits/f" + QByteArray::number(i) + ".txt", text(5 + i * 7, i));
        writeFile(src + "/grand.txt", text(120000, 99));
        writeFile(src + "/bruit.bin", noise(300000, 5));
        writeFile(src + "/vide.txt", "");
        writeFile(src + "/zeros.bin", QByteArray(6 << 20, '\0')); // a few KiB that inflate past the kept buffer
        QString command = layout.command;
        command.replace("ARCHIVE", "'" + archive() + "'");
        const ToolResult made = run("sh", {"-c", command}, QFile::decodeName(src));
        ASSERT_EQ(made.exitCode, 0) << made.output.constData();
        if (layout.change) {
            QByteArray bytes = readFile(path(archive()));
            layout.change(bytes);
            writeFile(path(archive()), bytes);
        }
    }

    // Flips a byte in the middle of an entry's stored data, found from its local header.
    void flip(const QByteArray& name)
    {
        QByteArray bytes = readFile(path(archive()));
        // Its local header is the first place its name appears.
        const qsizetype at = bytes.indexOf(name);
        ASSERT_GE(at, 30) << name.constData();
        const qsizetype header = at - 30;
        ASSERT_EQ(bytes.mid(header, 4), QByteArray("PK\x03\x04", 4));
        const auto u16 = [&](qsizetype i) { return quint8(bytes[i]) | quint8(bytes[i + 1]) << 8; };
        const qsizetype data = at + u16(header + 26) + u16(header + 28);
        bytes[data + 40] = char(bytes[data + 40] ^ 0x21);
        writeFile(path(archive()), bytes);
    }

    QTemporaryDir m_dir;
    ZipMaster m_zip;
    std::map<QString, ArchiveVerifier::Fault> m_faults;
};

// Each budget takes other paths: every entry in one block; small blocks, with entries across their ends and
// the larger ones streamed; every entry with data streamed.
const qint64 kBudgets[] = {qint64(96) << 20, 64 << 10, 1000};

TEST_P(ZipVerifyTest, WholeArchiveHasNoFaultAndDamagedEntriesAreNamed)
{
    makeArchive(GetParam());
    zip_t* z = zip_open(path(archive()).constData(), ZIP_RDONLY, nullptr);
    ASSERT_NE(z, nullptr);
    const int entries = static_cast<int>(zip_get_num_entries(z, 0));
    zip_discard(z);

    for (const qint64 budget : kBudgets) {
        SCOPED_TRACE(budget);
        m_zip.setMemoryBudget(budget);
        m_faults.clear();
        ASSERT_TRUE(m_zip.verify()) << m_zip.lastError().toStdString();
        EXPECT_TRUE(m_faults.empty());
        EXPECT_EQ(m_zip.successCnt(), entries);
    }

    flip("petits/f30.txt");
    flip("grand.txt");
    flip("bruit.bin");
    for (const qint64 budget : kBudgets) {
        SCOPED_TRACE(budget);
        m_zip.setMemoryBudget(budget);
        m_faults.clear();
        ASSERT_TRUE(m_zip.verify()) << m_zip.lastError().toStdString();
        EXPECT_EQ(m_zip.faultCount(), 3);
        EXPECT_EQ(m_zip.successCnt(), entries - 3);
        ASSERT_EQ(m_faults.size(), 3u);
        EXPECT_TRUE(m_faults.count("petits/f30.txt"));
        EXPECT_TRUE(m_faults.count("grand.txt"));
        ASSERT_TRUE(m_faults.count("bruit.bin"));
        if (GetParam().noiseKept) {
            EXPECT_EQ(m_faults["bruit.bin"], ArchiveVerifier::Fault::Crc);
        }
    }
}

TEST_P(ZipVerifyTest, DirectoryIsReadAsLibzipReadsIt)
{
    makeArchive(GetParam());
    const QByteArray bytes = readFile(path(archive()));
    const int fd = ::open(path(archive()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<CentralRecord> records;
    const bool read = CentralDirectory::read(fd, static_cast<std::uint64_t>(bytes.size()), records);
    ::close(fd);
    ASSERT_TRUE(read);

    zip_t* z = zip_open(path(archive()).constData(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(zip_get_num_entries(z, 0)));
    for (std::size_t i = 0; i < records.size(); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(z, i, ZIP_FL_ENC_RAW, &st), 0);
        SCOPED_TRACE(st.name);
        EXPECT_EQ(records[i].compSize, st.comp_size);
        EXPECT_EQ(records[i].size, st.size);
        EXPECT_EQ(records[i].crc, st.crc);
        EXPECT_EQ(records[i].method, st.comp_method);
        const qsizetype at = static_cast<qsizetype>(records[i].localOffset);
        EXPECT_EQ(bytes.mid(at, 4), QByteArray("PK\x03\x04", 4));
        EXPECT_EQ(bytes.mid(at + 30, qsizetype(strlen(st.name))), QByteArray(st.name));
    }
    zip_discard(z);
}

// Both listings of an archive, the one from libzip and the one from the directory alone, entry by entry.
void expectSameListings(const QString& archive)
{
    std::vector<ArchiveListing::Entry> byLibzip;
    std::vector<ArchiveListing::Entry> byDirectory;
    QString reason;
    ASSERT_TRUE(ArchiveListing::read(archive, byLibzip, &reason)) << reason.toStdString();
    ASSERT_TRUE(ArchiveListing::readDirectory(archive, byDirectory, &reason)) << reason.toStdString();
    ASSERT_EQ(byDirectory.size(), byLibzip.size());
    for (std::size_t i = 0; i < byLibzip.size(); ++i) {
        const ArchiveListing::Entry& a = byLibzip[i];
        const ArchiveListing::Entry& b = byDirectory[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.isFolder, a.isFolder);
        EXPECT_EQ(b.isLink, a.isLink);
        EXPECT_EQ(b.extractable, a.extractable);
        EXPECT_EQ(b.mode, a.mode);
        EXPECT_EQ(b.mtime, a.mtime);
        EXPECT_EQ(b.size, a.size);
        EXPECT_EQ(b.crc, a.crc);
    }
}

// The listing a browse reads from the directory alone says of each entry what libzip says: name, kind, mode,
// time (the extended one, else the DOS time), size and CRC-32, in every layout.
TEST_P(ZipVerifyTest, ListingFromTheDirectoryIsLibzipsListing)
{
    const QByteArray src = path(m_dir.filePath("src"));
    writeFile(src + "/dossier/caf\xe9.txt", "latin", 0640, 1500000000);
    ASSERT_EQ(::mkdir(src + "/vide", 0750), 0);
    ASSERT_EQ(::symlink("dossier", src + "/lien"), 0);
    makeArchive(GetParam());
    expectSameListings(archive());
    ::unlink(src + "/dossier/caf\xe9.txt"); // a name QTemporaryDir could not remove
}

// The same for an archive of the program's own, with its Unix modes, links and extended times.
TEST(ZipListing, OwnArchiveListsAsLibzipListsIt)
{
    QTemporaryDir dir;
    const QByteArray src = path(dir.filePath("src"));
    writeFile(src + "/a.txt", "alpha", 0600, 1600000000);
    writeFile(src + "/sous/b \xff.bin", noise(70000), 0755, 1400000000);
    ASSERT_EQ(::mkdir(src + "/vide", 0700), 0);
    ASSERT_EQ(::symlink("a.txt", src + "/lien"), 0);
    ZipMaster zip;
    zip.setRootDir(dir.filePath("src"));
    zip.setZipFileName(dir.filePath("own.zip"));
    ASSERT_TRUE(zip.add()) << zip.lastError().toStdString();
    expectSameListings(dir.filePath("own.zip"));
    std::vector<ArchiveListing::Entry> entries;
    ASSERT_TRUE(ArchiveListing::readDirectory(dir.filePath("own.zip"), entries, nullptr));
    const auto link = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "lien"; });
    ASSERT_NE(link, entries.end());
    EXPECT_TRUE(link->isLink);
    EXPECT_EQ(link->size, 5u);
    ::unlink(src + "/sous/b \xff.bin");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZipVerifyTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
