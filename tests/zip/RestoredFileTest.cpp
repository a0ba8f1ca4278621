/*
 * Tests RestoredFile, which writes a restored file under a temporary name in the destination
 * folder and moves it to its real name on commit, and placeLink, which puts a symbolic link at a
 * name in one call. Each row lets something appear at the name meanwhile (nothing, a file, a link
 * to a file outside, a folder) and expects Done, Exists or Failed, depending on the overwrite
 * flag. Afterwards it checks what stands at the name, that the outside file was never written
 * through, and that no temporary entry is left. Every row runs twice, the second time with
 * avoidExclusiveRenameForTest switched on so that the move goes by a new link. A last test checks
 * how isTemporaryName reads the process id out of a temporary name.
 */
#include "zip/RestoredFile.h"
#include "ZipTestSupport.h"
#include "zip/UniqueFd.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

using namespace ZipTest;
using Outcome = RestoredFile::Outcome;

namespace {

enum class Standing
{
    Nothing,
    File,
    Link, // to a file outside the folder
    Folder,
};

struct Row
{
    const char* what;
    bool overwrite;
    Standing standing;
    Outcome outcome;
};

// gtest prints a parameter with this overload, so a failing case shows its label instead of the
// struct's bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.what;
}

// A row, and whether the move takes the way of file systems without an exclusive rename (a new link).
class RestoredFileTest : public ::testing::TestWithParam<std::tuple<Row, bool>>
{
protected:
    // m_dir and m_made are declared before m_folder, so dest already exists when it is opened
    // here; an open failure leaves m_folder invalid, which each test asserts against.
    RestoredFileTest()
        : m_folder(::open(path(m_dir.filePath("dest")).constData(), O_RDONLY | O_DIRECTORY))
    {
        // The switch is global to RestoredFile, so the destructor turns it off again and later
        // tests never inherit the link path.
        RestoredFile::avoidExclusiveRenameForTest(std::get<1>(GetParam()));
    }
    ~RestoredFileTest() override { RestoredFile::avoidExclusiveRenameForTest(false); }

    const Row& row() const { return std::get<0>(GetParam()); }

    QByteArray at(const QByteArray& rel) const { return path(m_dir.path()) + '/' + rel; }
    // Puts something at dest/name, as another program would.
    void stand(Standing standing)
    {
        // victim.txt is written for every standing so that each case can check it still reads
        // "outside".
        writeFile(at("victim.txt"), "outside");
        switch (standing) {
        case Standing::Nothing:
            break;
        case Standing::File:
            // O_EXCL fails if the name is already taken, so this also proves that RestoredFile has
            // not claimed the name before commit; UniqueFd closes the descriptor at the end of the
            // statement.
            ASSERT_GE(UniqueFd(::open(at("dest/name").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644)).get(), 0)
                << "the name must be free until the file is complete";
            writeFile(at("dest/name"), "appeared");
            break;
        case Standing::Link:
            // With overwrite, a move that followed this link would change victim.txt instead of
            // the name itself.
            ASSERT_EQ(::symlink(at("victim.txt").constData(), at("dest/name").constData()), 0);
            break;
        case Standing::Folder:
            // This leaves dest/name a folder with a file in it, which no commit may replace.
            writeFile(at("dest/name/inside"), "held");
            break;
        }
    }
    QStringList names() const
    {
        // System: links that lead nowhere too.
        return QDir(m_dir.filePath("dest"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // What stands at the name afterwards: the file's bytes, "->target" for a link, "[folder]".
    QByteArray atName() const
    {
        // lstat does not follow a link, so a link at the name is reported as a link and not as its
        // target.
        struct stat st;
        if (::lstat(at("dest/name").constData(), &st) != 0)
            return "[nothing]";
        if (S_ISDIR(st.st_mode))
            return "[folder]";
        if (S_ISLNK(st.st_mode)) {
            char buffer[4096];
            const ssize_t n = ::readlink(at("dest/name").constData(), buffer, sizeof buffer);
            // readlink returns -1 on failure and writes no terminating zero, so the length is
            // clamped at 0 and passed explicitly.
            return "->" + QByteArray(buffer, int(std::max<ssize_t>(n, 0)));
        }
        return readFile(at("dest/name"));
    }
    // What atName reports when commit has left stand's work in place, used for every outcome but
    // Done.
    QByteArray before(Standing standing) const
    {
        switch (standing) {
        case Standing::Nothing:
            return "[nothing]";
        case Standing::File:
            return "appeared";
        case Standing::Link:
            return "->" + at("victim.txt");
        case Standing::Folder:
            return "[folder]";
        }
        // Reached only for a value outside the enum.
        return {};
    }

    QTemporaryDir m_dir;
    // Initialised between m_dir and m_folder, so the folder is made before the constructor body
    // and before m_folder's open.
    bool m_made = QDir(m_dir.path()).mkdir("dest");
    UniqueFd m_folder;
};

// A file is written under a temporary name; what appears at its name meanwhile is replaced only with
// overwrite, and a link there is replaced itself, never written through.
TEST_P(RestoredFileTest, FileIsMovedToItsNameOnlyWhenComplete)
{
    const Row& row = this->row();
    ASSERT_TRUE(m_folder.valid());
    RestoredFile file(m_folder.get(), "name", row.overwrite);
    ASSERT_EQ(file.create(0640), Outcome::Done);
    ASSERT_TRUE(file.write(reinterpret_cast<const std::uint8_t*>("restored"), 8));
    // The data sits under a temporary name until commit, so the real name is still free.
    EXPECT_EQ(atName(), "[nothing]"); // nothing under the name while it is written
    // Something appears at the name after writing and before commit, as a concurrent program
    // would.
    stand(row.standing);

    EXPECT_EQ(file.commit(1234567890), row.outcome);

    EXPECT_EQ(atName(), row.outcome == Outcome::Done ? QByteArray("restored") : before(row.standing));
    EXPECT_EQ(readFile(at("victim.txt")), "outside");
    // Exactly one entry remains whatever the outcome, so the temporary file was removed or renamed
    // in every case.
    EXPECT_EQ(names(), QStringList{"name"}); // no temporary file left
    if (row.outcome == Outcome::Done) {
        struct stat st;
        ASSERT_EQ(::lstat(at("dest/name").constData(), &st), 0);
        // The mode given to create and the time given to commit both survive the move.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtime, 1234567890);
    }
}

TEST_P(RestoredFileTest, LinkIsPlacedTheSameWay)
{
    const Row& row = this->row();
    ASSERT_TRUE(m_folder.valid());
    // placeLink works in one call, so what stands at the name must be placed first.
    stand(row.standing);

    EXPECT_EQ(RestoredFile::placeLink(m_folder.get(), "name", "/etc/elsewhere", 1234567890, row.overwrite),
              row.outcome);

    EXPECT_EQ(atName(), row.outcome == Outcome::Done ? QByteArray("->/etc/elsewhere") : before(row.standing));
    EXPECT_EQ(readFile(at("victim.txt")), "outside");
    EXPECT_EQ(names(), QStringList{"name"});
}

// Without overwrite anything at the name wins with Exists; with it a file or a link is replaced,
// but a folder never, which gives Failed.
const Row kRows[] = {
    {"FreeName", false, Standing::Nothing, Outcome::Done},
    {"FileKept", false, Standing::File, Outcome::Exists},
    {"LinkKept", false, Standing::Link, Outcome::Exists},
    {"FolderKept", false, Standing::Folder, Outcome::Exists},
    {"FileReplaced", true, Standing::File, Outcome::Done},
    {"LinkReplacedItself", true, Standing::Link, Outcome::Done},
    {"FolderNeverReplaced", true, Standing::Folder, Outcome::Failed},
};
// Seven rows times two move modes make 14 cases, named like "FileKept" and "FileKeptByLink".
INSTANTIATE_TEST_SUITE_P(Standing, RestoredFileTest, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Row, bool>>& info) {
                             return std::string(std::get<0>(info.param).what) +
                                    (std::get<1>(info.param) ? "ByLink" : "");
                         });

// A temporary name is a dot, a fixed prefix, the owner's process id in lowercase hex, a dash, a
// lowercase hex counter and ".tmp"; a pid of 0, more than eight digits, or ffffffff is refused, as
// is any other ending or case.
TEST(RestoredFileName, TemporaryNamesAreRecognisedWithTheirProcess)
{
    const struct
    {
        std::string_view name;
        pid_t owner; // 0: not a temporary name
    } rows[] = {
        {".kalpenor-1f2e-0.tmp", 0x1f2e}, {".kalpenor-400000-ffffffff.tmp", 0x400000},
        {".kalpenor-1f2e-0.tmp.old", 0},  {"kalpenor-1f2e-0.tmp", 0},
        {".kalpenor-1F2E-0.tmp", 0}, // written in lower case only
        {".kalpenor--0.tmp", 0},          {".kalpenor-1f2e-.tmp", 0},
        {".kalpenor-1f2e.tmp", 0},        {".kalpenor-0-1.tmp", 0},
        {".kalpenor-123456789-1.tmp", 0}, // longer than a process id
        {".kalpenor-ffffffff-1.tmp", 0},  // would be -1: every process
        {".kalpenor-notes.tmp", 0},
    };
    for (const auto& row : rows) {
        pid_t owner = 0;
        // owner must still read 0 after a refusal, and the parsed id after an acceptance.
        EXPECT_EQ(RestoredFile::isTemporaryName(row.name, &owner), row.owner != 0) << row.name;
        EXPECT_EQ(owner, row.owner) << row.name;
    }
}

} // namespace
