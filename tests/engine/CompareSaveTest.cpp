/*
 * Tests for saved contents and for comparing a save with the present: each test makes a save with
 * MakeSave from a data folder and a registry key, then opens it through its .ini descriptor into a
 * SaveContents. Loading a root builds a tree of nodes (folders, files, links, keys, values), each
 * reachable by its full path through find and by its row below its parent. CompareSave then fills
 * a SaveComparison with a state per node, the things added since and the problems met. The order
 * is always make the save, open it, change the disk or registry, compare; the fixture resets the
 * restore setting and the cancel flag around each test.
 */
#include "engine/CompareSave.h"
#include "RecordingLog.h"
#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "util/NativeName.h"
#include "zip/FileCrc.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <zip.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MainFunctions;

namespace {

using TestFiles::reg;
using TestFiles::writeFile;
using Kind = SaveContents::Kind;

// The blank and accented letters make every key and value path below carry non-ASCII text.
const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor Été";

// Gives the file system bytes of a path, the form the POSIX calls here take;
// NativeName::fromNative goes the other way, so a name built from raw bytes comes back as those
// same bytes.
QByteArray native(const QString& path)
{
    return NativeName::toNative(path);
}

// Writes a file at a path given as bytes (names that are not UTF-8 too).
void writeBytes(const QByteArray& path, const QByteArray& content)
{
    // O_TRUNC makes a rewrite replace the old bytes, which the spoilt export row relies on; a
    // failed assertion here returns only from this helper.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    // A short write counts as a failure, since the byte count must equal the content size.
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

void setTime(const QByteArray& path, std::time_t seconds)
{
    // Access and modification times both get the given seconds with no nanoseconds.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // AT_SYMLINK_NOFOLLOW sets a link's own time rather than its target's.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

std::time_t timeOf(const QByteArray& path)
{
    struct stat st;
    // lstat reads a link's own time, as setTime writes it; a path that cannot be read gives 0.
    return ::lstat(path.constData(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

class CompareSaveTest : public ::testing::Test
{
protected:
    CompareSaveTest()
    {
        // Each test starts from the same restore setting and a cleared cancel flag; the destructor
        // clears the flag again so a cancel set in one test cannot stop the next.
        SetRestoreRegistry(QString(), true);
        SetCancelRequested(false);
    }
    ~CompareSaveTest() override { SetCancelRequested(false); }

    QString path(const QString& name) const { return m_work.filePath(name); }
    // Ends in "/" because folder nodes' full paths do, so expected paths are written as data()
    // plus a name.
    QString data() const { return path("data") + "/"; }
    QString saves() const { return path("saves"); }

    // Saves data/ and kKey, and opens the save.
    void save(SaveContents& contents, const QStringList& keys = {kKey})
    {
        QStringList folders{path("data")};
        // The test requires a non-empty result from MakeSave before the descriptor is looked for.
        ASSERT_FALSE(MakeSave("Essai", saves(), folders, 6, m_zip, keys).isEmpty());
        // Only one save is made in saves/ per test (rows that save again empty the folder first),
        // so the first .ini found is this save's descriptor.
        const QString descriptor = QDir(saves()).entryList({"*.ini"}).value(0);
        QString problem;
        ASSERT_TRUE(contents.open(saves(), descriptor, &problem)) << problem.toStdString();
    }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    // Holds data/, saves/ and outside/ for one test; each test gets a fresh one.
    QTemporaryDir m_work;
    ZipMaster m_zip;
};

// Every node found below a root, as "kind size path".
QStringList treeLines(SaveContents& contents)
{
    QStringList lines;
    // Held in a std::function so the lambda can call itself; the walk is depth first, a parent's
    // line before its children's, in children order.
    const std::function<void(int)> walk = [&](int index) {
        const SaveContents::Node& node = contents.node(index);
        // Only files, links and values show a size; folders and keys show "-", so a size change on
        // them cannot go unseen in the expected lists.
        lines << ContentsKindText(node.kind) + " " +
                     (node.kind == Kind::File || node.kind == Kind::Link || node.kind == Kind::Value
                          ? QString::number(node.size)
                          : QString("-")) +
                     " " + contents.fullPath(index);
        for (int child : node.children)
            walk(child);
    };
    for (int root : contents.roots()) {
        // A root must be loaded before its children exist; a failed load is a test failure but the
        // walk still lists what is there.
        EXPECT_TRUE(contents.load(root)) << contents.problem(root).toStdString();
        walk(root);
    }
    return lines;
}

// A save lists its folders and keys, with names as their bytes: accents, blanks, bytes that are not UTF-8;
// folders only on the way to a file are there too. Each full path leads back to its node.
TEST_F(CompareSaveTest, ContentsListNamesAsTheyAre)
{
    // A QString built from bytes that are not UTF-8, so native() turns it back into exactly those
    // bytes.
    const QString nonUtf8 = NativeName::fromNative("caf\xe9 \xff.txt");
    // "vide" stays empty, so the save must list a folder that holds no file.
    ASSERT_TRUE(QDir().mkpath(path("data/été dossier/vide")));
    writeBytes(native(data() + "été dossier/n° 1.txt"), "un");
    writeBytes(native(data() + nonUtf8), "latin");
    writeBytes(native(data() + " blanc "), "");
    // The link's size is its target's byte length: "n" 1, "°" 2 in UTF-8, a blank 1, "1" 1, ".txt"
    // 4, which makes the 9 expected.
    ASSERT_EQ(::symlink("n° 1.txt", native(data() + "été dossier/lien").constData()), 0);
    // The 18 expected for this value fits UTF-16 text with its terminating null: 8 characters plus
    // 1, times 2.
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v \"Nom à accents\" /d \"valeur é\" /f"), 0);
    // An empty value name is the default value, listed as "@"; a REG_DWORD is 4 bytes.
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous clef\" /v \"\" /t REG_DWORD /d 5 /f"), 0);
    // A value whose name holds a backslash, so its full path looks like a subkey "a" with value
    // "b"; find must still resolve it to the value.
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous clef\" /v \"a\\b\" /t REG_BINARY /d 00ff /f"), 0);

    SaveContents contents;
    save(contents);
    // One root for the data folder and one for the key.
    ASSERT_EQ(contents.roots().size(), 2u);
    const QStringList expected{
        "dossier - " + data(),
        "fichier 0 " + data() + " blanc ",
        "fichier 5 " + data() + nonUtf8,
        "dossier - " + data() + "été dossier/",
        "lien 9 " + data() + "été dossier/lien",
        "fichier 2 " + data() + "été dossier/n° 1.txt",
        "dossier - " + data() + "été dossier/vide/",
        "clef - " + kKey,
        "valeur 18 " + kKey + "\\Nom à accents",
        "clef - " + kKey + "\\Sous clef",
        "valeur 4 " + kKey + "\\Sous clef\\@",
        "valeur 2 " + kKey + "\\Sous clef\\a\\b",
    };
    EXPECT_EQ(treeLines(contents), expected);

    // Each node is found again by its path, and at its row below its parent (a view's index).
    for (int index = 0; index < contents.nodeCount(); ++index) {
        const SaveContents::Node& node = contents.node(index);
        // The full path must lead back to the same node for every node, roots included.
        EXPECT_EQ(contents.find(contents.fullPath(index)), index) << contents.fullPath(index).toStdString();
        // A negative parent marks a root, whose row is counted among the roots; otherwise row is
        // the index in the parent's children.
        const std::vector<int>& siblings = node.parent < 0 ? contents.roots() : contents.node(node.parent).children;
        ASSERT_LT(std::size_t(node.row), siblings.size());
        EXPECT_EQ(siblings[std::size_t(node.row)], index) << contents.fullPath(index).toStdString();
    }
    const int file = contents.find(data() + "été dossier/n° 1.txt");
    ASSERT_GE(file, 0);
    // The CRC is that of the two saved bytes.
    EXPECT_EQ(contents.node(file).crc, FileCrc::ofBytes("un", 2));
    // The saved time is the file's own time in whole seconds, as timeOf reads it.
    EXPECT_EQ(contents.node(file).mtime, timeOf(native(data() + "été dossier/n° 1.txt")));
    const int value = contents.find(kKey + "\\Sous clef\\a\\b");
    ASSERT_GE(value, 0);
    // A binary value keeps its raw bytes.
    EXPECT_EQ(contents.node(value).value.data, QByteArray::fromHex("00ff"));
    ::unlink(native(data() + nonUtf8).constData()); // a name QDir could not remove
}

// A path is taken as the user knows it: a folder with or without its "/", a key with a short root and in
// another case, "@" for the default value; what the save does not hold is not found.
TEST_F(CompareSaveTest, FindTakesPathsAsTheUserWritesThem)
{
    writeFile(data() + "sub/a.txt", "a");
    // /ve sets the key's default value, found below as "@".
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous\" /ve /d d /f"), 0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous\" /v v /d x /f"), 0);
    SaveContents contents;
    save(contents);
    struct Row
    {
        QString given;
        // find gives a negative index when nothing matches, turned into an empty path below.
        QString found; // full path of the node found; empty: none
    };
    // Names must match whole: "su" does not find "sub/" and "dat" does not find "data/". Key roots
    // take their short form and key and value names any case, so "V" finds "v"; a trailing "\\" is
    // ignored; another root or a relative path finds nothing.
    const Row rows[] = {
        {data(), data()},
        {path("data"), data()},
        {data() + "sub", data() + "sub/"},
        {data() + "sub/", data() + "sub/"},
        {data() + "sub/a.txt", data() + "sub/a.txt"},
        {data() + "sub/b.txt", ""},
        {data() + "su", ""},
        {path("dat"), ""},
        {kKey, kKey},
        {"hkcu\\software\\kalpenor été\\sous\\", kKey + "\\Sous"},
        {"HKCU\\Software\\Kalpenor Été\\Sous\\V", kKey + "\\Sous\\v"},
        {kKey + "\\Sous\\@", kKey + "\\Sous\\@"},
        {kKey + "\\Autre", ""},
        {"HKEY_LOCAL_MACHINE\\Software\\Kalpenor Été", ""},
        {"relative/path", ""},
    };
    for (const Row& row : rows) {
        const int index = contents.find(row.given);
        EXPECT_EQ(index < 0 ? QString() : contents.fullPath(index), row.found) << row.given.toStdString();
    }
}

// Opening reads only the descriptor: a save whose archive or export is spoilt or gone still opens, the root
// says why it cannot be read while the other reads, and a FIFO in place of either never holds the reading up.
TEST_F(CompareSaveTest, AnUnreadableItemIsARootProblem)
{
    writeFile(data() + "a.txt", "a");
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v v /d x /f"), 0);
    SaveContents saved;
    save(saved);
    // Root 0 is the archive of data/ and root 1 the export of the key, as the next assertion
    // checks.
    const QString archive = saved.rootFile(saved.roots()[0]);
    const QString exported = saved.rootFile(saved.roots()[1]);
    ASSERT_TRUE(archive.endsWith(".zip") && exported.endsWith(".reg"));
    // The original bytes are kept so each row can put both items back whole before spoiling one.
    const QByteArray archiveBytes = TestFiles::readAll(archive);
    const QByteArray exportBytes = TestFiles::readAll(exported);
    struct Row
    {
        const char* what;
        bool inArchive; // else in the export
        std::function<void(const QByteArray&)> spoil;
    };
    const Row rows[] = {
        {"archive cut short", true, [](const QByteArray& file) { ASSERT_EQ(::truncate(file.constData(), 10), 0); }},
        {"archive gone", true, [](const QByteArray& file) { ASSERT_EQ(::unlink(file.constData()), 0); }},
        {"FIFO for the archive", true,
         [](const QByteArray& file) {
             ASSERT_EQ(::unlink(file.constData()), 0);
             ASSERT_EQ(::mkfifo(file.constData(), 0600), 0);
         }},
        {"folder for the archive", true,
         [](const QByteArray& file) {
             ASSERT_EQ(::unlink(file.constData()), 0);
             ASSERT_EQ(::mkdir(file.constData(), 0700), 0);
         }},
        {"FIFO for the export", false,
         [](const QByteArray& file) {
             ASSERT_EQ(::unlink(file.constData()), 0);
             ASSERT_EQ(::mkfifo(file.constData(), 0600), 0);
         }},
        {"export of no key", false, [](const QByteArray& file) { writeBytes(file, "pas un export\n"); }},
    };
    for (const Row& row : rows) {
        // Clears what the last row left: rmdir for the folder row, unlink for a file or FIFO;
        // errors from the wrong call are ignored.
        for (const QString& file : {archive, exported}) {
            ::rmdir(native(file).constData());
            ::unlink(native(file).constData());
        }
        writeBytes(native(archive), archiveBytes);
        writeBytes(native(exported), exportBytes);
        row.spoil(native(row.inArchive ? archive : exported));
        SaveContents contents;
        QString problem;
        // Opening must succeed however the item is spoilt, since only the descriptor is read.
        ASSERT_TRUE(contents.open(saves(), QDir(saves()).entryList({"*.ini"}).value(0), &problem)) << row.what;
        const int spoilt = contents.roots()[row.inArchive ? 0 : 1];
        const int whole = contents.roots()[row.inArchive ? 1 : 0];
        EXPECT_FALSE(contents.load(spoilt)) << row.what;
        EXPECT_FALSE(contents.problem(spoilt).isEmpty()) << row.what;
        EXPECT_TRUE(contents.node(spoilt).children.empty()) << row.what;
        EXPECT_TRUE(contents.load(whole)) << row.what << contents.problem(whole).toStdString();
        // The whole root holds exactly one child: a.txt in the archive or value v in the export.
        EXPECT_EQ(contents.node(whole).children.size(), 1u) << row.what;
        // The compare tells it as a problem, not as a difference found.
        SaveComparison comparison;
        // CompareSave still returns true: the spoilt root gets the Unreadable state and one
        // problem, not a difference.
        EXPECT_TRUE(CompareSave(contents, {}, comparison)) << row.what;
        EXPECT_EQ(comparison.state(spoilt), CompareState::Unreadable) << row.what;
        EXPECT_EQ(comparison.problems().size(), 1) << row.what;
    }

    SaveContents none;
    QString problem;
    // A descriptor that does not exist fails to open and gives a problem text.
    EXPECT_FALSE(none.open(saves(), "Aucune-1.ini", &problem));
    EXPECT_FALSE(problem.isEmpty());
}

// An archive's entries that the restore refuses (leading out, absolute, through a file or a link) are not in
// the tree, which could otherwise offer them for a restore; they are told apart.
TEST_F(CompareSaveTest, EntriesTheRestoreRefusesAreLeftOut)
{
    ASSERT_TRUE(QDir().mkpath(saves()));
    // The descriptor's [Dirs] line below maps this archive to data/.
    const QString archive = saves() + "/Piege-10.zip";
    int error = 0;
    zip_t* z = zip_open(native(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    // ZIP_FL_ENC_RAW keeps each name as its bytes; the Unix mode in the upper 16 bits of the
    // external attributes gives the entry's type, and a link entry's content is its target.
    const auto add = [&](const char* name, const char* content, mode_t mode) {
        zip_source_t* source = zip_source_buffer(z, content, strlen(content), 0);
        const zip_int64_t index = zip_file_add(z, name, source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << name;
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16);
    };
    add("ok.txt", "ok", S_IFREG | 0644);
    add("../dehors.txt", "out", S_IFREG | 0644);
    add("/absolu.txt", "abs", S_IFREG | 0644);
    add("a/../b.txt", "dot", S_IFREG | 0644);
    add("fichier.txt", "f", S_IFREG | 0644);
    add("fichier.txt/dessous.txt", "under a file", S_IFREG | 0644);
    // "lien" points outside, so "lien/passwd" would be written through the link.
    add("lien", "/etc", S_IFLNK | 0777);
    add("lien/passwd", "through a link", S_IFREG | 0644);
    add("dossier/x.txt", "x", S_IFREG | 0644);
    // "dossier" comes after "dossier/x.txt", which it would turn into a path through a link: x.txt
    // stays, the link is refused.
    add("dossier", "/etc", S_IFLNK | 0777);
    // A folder entry over the earlier file "ok.txt" is refused while the file stays.
    add("ok.txt/", "", S_IFDIR | 0755);
    ASSERT_EQ(zip_close(z), 0);
    writeBytes(native(saves() + "/Piege-1.ini"),
               "[Dirs]\nPiege-10=" + native(data()) + "\n[General]\nName=Piege\nDate=01/01/2026 10:00:00\n");

    SaveContents contents;
    QString problem;
    ASSERT_TRUE(contents.open(saves(), "Piege-1.ini", &problem)) << problem.toStdString();
    // Only the accepted entries remain; "lien 4" is the byte length of its target "/etc", and
    // "a/../b.txt" is gone though it would stay inside.
    EXPECT_EQ(treeLines(contents),
              (QStringList{"dossier - " + data(), "dossier - " + data() + "dossier/",
                           "fichier 1 " + data() + "dossier/x.txt", "fichier 1 " + data() + "fichier.txt",
                           "lien 4 " + data() + "lien", "fichier 2 " + data() + "ok.txt"}));
    // Refused entries are given as written in the archive; the list is sorted because its order is
    // not checked.
    QStringList refused = contents.refused(contents.roots()[0]);
    refused.sort();
    EXPECT_EQ(refused, (QStringList{"../dehors.txt", "/absolu.txt", "a/../b.txt", "dossier", "fichier.txt/dessous.txt",
                                    "lien/passwd", "ok.txt/"}));
}

// The differences as diff lines: state marker and path, for every node and everything added.
QStringList differences(SaveContents& contents, const SaveComparison& comparison)
{
    QStringList lines;
    for (int index = 0; index < contents.nodeCount(); ++index) {
        // Same adds nothing; New and Unreadable share "?", which no expected list holds, so either
        // fails a test.
        switch (comparison.state(index)) {
        case CompareState::Same:
            break;
        case CompareState::Changed:
            lines << "~ " + contents.fullPath(index);
            break;
        case CompareState::Missing:
            lines << "- " + contents.fullPath(index);
            break;
        case CompareState::New:
        case CompareState::Unreadable:
            lines << "? " + contents.fullPath(index);
            break;
        }
    }
    // Things added have no node and are listed from added() by their paths.
    for (const AddedThing& thing : comparison.added())
        lines << "+ " + thing.path;
    lines.sort();
    return lines;
}

// Each kind of change since the save is found, and only that: files changed, gone, added, only touched; a
// folder gone or replaced by a link (never gone through); a link given another target; a FIFO in place of a
// file (never opened: the compare would wait on it); values changed in data or type, gone, added; keys gone and
// added.
TEST_F(CompareSaveTest, EachChangeSinceTheSaveIsFound)
{
    // This folder is never saved; the row that turns sub/ into a link to it expects no line about
    // secret.txt, so the compare does not go through the link.
    const QString outside = path("outside");
    writeFile(outside + "/secret.txt", "never listed");
    struct Row
    {
        const char* what;
        std::function<void()> change;
        QStringList lines;
    };
    // Notable rows: an added folder gives one line, not its files; a gone folder or key gives a
    // line for itself and each node below; "link now a file" is a change though the file holds the
    // old target; a value of the same text but another type is changed.
    const Row rows[] = {
        {"nothing", [] {}, {}},
        {"content and time",
         [&] {
             writeFile(data() + "a.txt", "ALPHA");
             setTime(native(data() + "a.txt"), 2000000000);
         },
         {"~ " + data() + "a.txt"}},
        {"size", [&] { writeFile(data() + "a.txt", "alphabet"); }, {"~ " + data() + "a.txt"}},
        {"only touched", [&] { setTime(native(data() + "a.txt"), 1000000000); }, {}},
        {"file gone", [&] { QFile::remove(data() + "a.txt"); }, {"- " + data() + "a.txt"}},
        {"file added", [&] { writeFile(data() + "sub/new.txt", "n"); }, {"+ " + data() + "sub/new.txt"}},
        {"folder added", [&] { writeFile(data() + "newdir/x.txt", "n"); }, {"+ " + data() + "newdir/"}},
        {"folder gone",
         [&] { QDir(data() + "sub").removeRecursively(); },
         {"- " + data() + "sub/", "- " + data() + "sub/c.txt", "- " + data() + "sub/lien"}},
        {"folder now a link out",
         [&] {
             QDir(data() + "sub").removeRecursively();
             ::symlink(native(outside).constData(), native(data() + "sub").constData());
         },
         {"~ " + data() + "sub/", "- " + data() + "sub/c.txt", "- " + data() + "sub/lien"}},
        {"link target",
         [&] {
             QFile::remove(data() + "sub/lien");
             ::symlink("autre", native(data() + "sub/lien").constData());
         },
         {"~ " + data() + "sub/lien"}},
        {"link now a file",
         [&] {
             QFile::remove(data() + "sub/lien");
             writeFile(data() + "sub/lien", "c.txt");
         },
         {"~ " + data() + "sub/lien"}},
        {"FIFO for a file",
         [&] {
             QFile::remove(data() + "sub/c.txt");
             ::mkfifo(native(data() + "sub/c.txt").constData(), 0600);
         },
         {"~ " + data() + "sub/c.txt"}},
        {"values",
         [&] {
             reg("ADD \"" + kKey + "\" /v changed /d new /f");
             reg("ADD \"" + kKey + "\" /v number /t REG_SZ /d 7 /f");
             reg("DELETE \"" + kKey + "\" /v gone /f");
             reg("ADD \"" + kKey + "\" /v added /d a /f");
         },
         {"~ " + kKey + "\\changed", "~ " + kKey + "\\number", "- " + kKey + "\\gone", "+ " + kKey + "\\added"}},
        {"keys",
         [&] {
             reg("DELETE \"" + kKey + "\\Sous\" /f");
             reg("ADD \"" + kKey + "\\Autre\" /v m /d y /f");
         },
         {"- " + kKey + "\\Sous", "- " + kKey + "\\Sous\\v", "+ " + kKey + "\\Autre"}},
        {"all gone",
         [&] {
             QDir(data()).removeRecursively();
             reg("DELETE \"" + kKey + "\" /f");
         },
         {"- " + data(), "- " + data() + "a.txt", "- " + data() + "sub/", "- " + data() + "sub/c.txt",
          "- " + data() + "sub/lien", "- " + kKey, "- " + kKey + "\\changed", "- " + kKey + "\\gone",
          "- " + kKey + "\\number", "- " + kKey + "\\Sous", "- " + kKey + "\\Sous\\v"}},
    };
    for (const Row& row : rows) {
        // Every row starts from the same files, link, values and subkey, with a new save, so rows
        // do not see each other's changes.
        QDir(data()).removeRecursively();
        QDir(saves()).removeRecursively();
        // Unchecked because the key may not be there yet on the first row.
        reg("DELETE \"" + kKey + "\" /f");
        writeFile(data() + "a.txt", "alpha");
        writeFile(data() + "sub/c.txt", "gamma");
        ASSERT_EQ(::symlink("c.txt", native(data() + "sub/lien").constData()), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v changed /d old /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v number /t REG_DWORD /d 7 /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v gone /d g /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous\" /v v /d x /f"), 0);
        SaveContents contents;
        save(contents);
        row.change();

        SaveComparison comparison;
        ASSERT_TRUE(CompareSave(contents, {}, comparison)) << row.what;
        QStringList expected = row.lines;
        expected.sort();
        EXPECT_EQ(differences(contents, comparison), expected) << row.what;
        // No row may turn a change into a problem.
        EXPECT_TRUE(comparison.problems().isEmpty()) << row.what;
        bool differs = false;
        for (int root : contents.roots())
            differs = differs || comparison.differs(root);
        // A root differs exactly when the row expects a line, for any of the roots.
        EXPECT_EQ(differs, !row.lines.isEmpty()) << row.what;
    }
}

// A file of the same size and time but other content is found only when the content is compared; a file
// touched to another time but of the same content stays equal either way.
TEST_F(CompareSaveTest, ContentIsComparedWhereTimeDiffersOrWhenAsked)
{
    writeFile(data() + "same.txt", "12345");
    writeFile(data() + "touched.txt", "abcde");
    // The time of same.txt at save, restored after its rewrite so only its content differs.
    const std::time_t saved = timeOf(native(data() + "same.txt"));
    SaveContents contents;
    save(contents, {});
    // Same size as before, so size and restored time both match the save.
    writeFile(data() + "same.txt", "54321");
    setTime(native(data() + "same.txt"), saved);
    // One hour earlier with the same content: the time differs, the content is read and found
    // equal, so touched.txt gives no line in either row.
    setTime(native(data() + "touched.txt"), saved - 3600);

    struct Row
    {
        bool content;
        QStringList lines;
    };
    const Row rows[] = {
        {false, {}},
        {true, {"~ " + data() + "same.txt"}},
    };
    for (const Row& row : rows) {
        SaveComparison comparison;
        CompareOptions options;
        options.content = row.content;
        ASSERT_TRUE(CompareSave(contents, options, comparison));
        EXPECT_EQ(differences(contents, comparison), row.lines) << "content " << row.content;
    }
}

// A cancel stops the reading of files: the compare says it did not end.
TEST_F(CompareSaveTest, CancelStopsTheCompare)
{
    writeFile(data() + "a.txt", "alpha");
    SaveContents contents;
    save(contents, {});
    // The time now differs, so the compare has to read the file, which is where the cancel takes
    // effect.
    setTime(native(data() + "a.txt"), 1000000000);
    SetCancelRequested(true);
    SaveComparison comparison;
    // False tells that the compare did not end; the fixture's destructor clears the flag.
    EXPECT_FALSE(CompareSave(contents, {}, comparison));
}

} // namespace
