/*
 * Exercises Utils::ReadBoundedFile and Utils::RegularFile on regular files, links, FIFOs, folders,
 * a device, and files at, one past and far beyond a 1 MiB bound. A parameterized suite builds one
 * kind of entry per Row at a temporary path, reads it, and checks either the exact bytes or that
 * the refusal reason contains a given phrase. Separate tests cover a missing path, links when
 * following is turned off, and a file that grows after it was opened.
 */
#include "util/RegularFile.h"
#include "TestFiles.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 MiB; the AtTheBound and OnePastTheBound rows sit on either side of it.
constexpr qint64 kBound = 1024 * 1024;

struct Row
{
    const char* name;
    std::function<void(const QString& path)> make;
    std::optional<QByteArray> bytes; // what is read, or nothing when refused
    QStringView reason;              // a part of why it is refused
};

void fifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void sized(const QString& path, qint64 size)
{
    ASSERT_TRUE(TestFiles::writeFile(path, "x"));
    // truncate extends the one-byte file with zero bytes to exactly size, so the large rows need
    // no real writing.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
}

class RegularFileRead : public ::testing::TestWithParam<Row>
{};

// Whatever stands at the path, the read returns at once: a regular file within the bound whole, anything else
// refused with why.
TEST_P(RegularFileRead, TakesOnlyARegularFileWithinTheBound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file");
    GetParam().make(path);
    QString reason;
    // Starts true so the check below proves the read clears it for an entry that exists.
    bool missing = true;
    const std::optional<QByteArray> bytes =
        Utils::ReadBoundedFile(NativeName::toNative(path), kBound, &reason, &missing);
    EXPECT_FALSE(missing);
    if (GetParam().bytes) {
        ASSERT_TRUE(bytes) << reason.toStdString();
        EXPECT_EQ(*bytes, *GetParam().bytes);
        EXPECT_TRUE(reason.isEmpty());
    } else {
        EXPECT_FALSE(bytes);
        // Only a part of the reason is matched, so extra wording around it does not break the
        // test.
        EXPECT_TRUE(reason.contains(GetParam().reason)) << reason.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegularFileRead,
    ::testing::Values(
        Row{"Regular", [](const QString& p) { TestFiles::writeFile(p, "abc\n"); }, QByteArray("abc\n"), {}},
        Row{"Empty", [](const QString& p) { TestFiles::writeFile(p, {}); }, QByteArray(), {}},
        Row{"LinkToRegular",
            [](const QString& p) {
                TestFiles::writeFile(p + ".target", "abc");
                QFile::link(p + ".target", p);
            },
            QByteArray("abc"),
            {}},
        Row{"AtTheBound",
            [](const QString& p) { sized(p, kBound); },
            [] {
                // Matches what sized produces: the written "x" followed by zeros up to exactly
                // kBound bytes.
                QByteArray b = "x";
                b.resize(kBound, '\0');
                return b;
            }(),
            {}},
        Row{"Fifo", fifo, std::nullopt, MainMsg::sNotARegularFile},
        Row{"LinkToFifo",
            [](const QString& p) {
                fifo(p + ".target");
                QFile::link(p + ".target", p);
            },
            std::nullopt, MainMsg::sNotARegularFile},
        Row{"Folder", [](const QString& p) { QDir().mkdir(p); }, std::nullopt, MainMsg::sReasonIsAFolder},
        Row{"DevNull", [](const QString& p) { QFile::link("/dev/null", p); }, std::nullopt, MainMsg::sNotARegularFile},
        Row{"OnePastTheBound", [](const QString& p) { sized(p, kBound + 1); }, std::nullopt, u"trop volumineux"},
        Row{"HugeSparse", [](const QString& p) { sized(p, qint64(4) << 30); }, std::nullopt, u"trop volumineux"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(RegularFile, MissingIsToldApart)
{
    QTemporaryDir dir;
    QString reason;
    bool missing = false;
    // A missing path is reported through missing, and a reason is still filled in.
    EXPECT_FALSE(Utils::ReadBoundedFile(NativeName::toNative(dir.filePath("absent")), kBound, &reason, &missing));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(reason.isEmpty());
}

// Told not to follow links, it refuses one even to a regular file, as not being one itself.
TEST(RegularFile, ALinkIsRefusedWhenNotFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(TestFiles::writeFile(dir.filePath("target"), "abc"));
    ASSERT_TRUE(QFile::link(dir.filePath("target"), dir.filePath("link")));
    const Utils::RegularFile file(NativeName::toNative(dir.filePath("link")), kBound, false);
    EXPECT_FALSE(file.isOpen());
    // The reason is exactly the message, with nothing added around it.
    EXPECT_EQ(file.reason(), MainMsg::sNotARegularFile.toString());
    EXPECT_TRUE(Utils::RegularFile(NativeName::toNative(dir.filePath("target")), kBound, false).isOpen());
}

// A file that grows past the bound once opened is refused all the same, not read to its new end; and the
// descriptor is left blocking, as a regular file's reader expects.
TEST(RegularFile, GrowingPastTheBoundAfterOpeningIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("growing");
    ASSERT_TRUE(TestFiles::writeFile(path, "small"));
    Utils::RegularFile file(NativeName::toNative(path), kBound);
    ASSERT_TRUE(file.isOpen());
    // The file grows through its path after opening; the open descriptor sees the new size.
    sized(path, 3 * kBound);
    // readAll must stop at the bound and refuse, rather than reading all 3 MiB.
    EXPECT_FALSE(file.readAll());
    EXPECT_TRUE(file.reason().contains(u"trop volumineux")) << file.reason().toStdString();

    // A 4 MiB bound admits the file, now 3 MiB, so this open succeeds.
    Utils::RegularFile again(NativeName::toNative(path), 4 * kBound);
    ASSERT_TRUE(again.isOpen());
    // release hands the descriptor over, so the test must close it itself.
    const int fd = again.release();
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // Close-on-exec keeps the descriptor from passing into programs started later.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

} // namespace
