#include "CliRun.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestFiles::writeFile;

const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor Parcours";

void setTime(const QByteArray& path, std::time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class CliBrowse : public ::testing::Test
{
protected:
    CliBrowse()
    {
        writeFile(data() + "a b.txt", "alpha");
        writeFile(data() + "été/c.txt", "gamma");
        m_nonUtf8 = QFile::encodeName(data()) + "caf\xe9.txt";
        const int fd = ::open(m_nonUtf8.constData(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "latin1", 6), 6);
        ::close(fd);
        for (const QString file : {"a b.txt", "été/c.txt", "été"})
            setTime(QFile::encodeName(data() + file), 1700000000);
        setTime(m_nonUtf8, 1700000000);
        EXPECT_EQ(run("kalpenor-reg", {"ADD", kKey, "/v", "Nom", "/d", "avant", "/f"}).exitCode, 0);
        EXPECT_EQ(run("kalpenor-reg", {"ADD", kKey + "\\Sous", "/v", "N", "/t", "REG_DWORD", "/d", "5", "/f"}).exitCode,
                  0);
        const ToolRun save = cli({"save", "--dest", saves(), "--dir", path("data"), "--key", kKey});
        EXPECT_EQ(save.exitCode, 0) << save.out.toStdString();
        m_descriptor = QDir(saves()).entryList({"*.ini"}).value(0);
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    ~CliBrowse() override { QProcess::execute("rm", {"-rf", m_work.path()}); }

    QString path(const QString& name) const { return m_work.filePath(name); }
    QString data() const { return path("data") + "/"; }
    QString saves() const { return path("saves"); }

    TempRegistry m_registry;
    QTemporaryDir m_work;
    QByteArray m_nonUtf8;
    QString m_descriptor;
};

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// ls prints one line per entry (kind, size, date, path) with names as their bytes; a path narrows it to a
// folder, a file, a key or a value, written as the user knows it; one the save does not hold is an error.
TEST_F(CliBrowse, LsListsWhatTheSaveHolds)
{
    const QByteArray date =
        "\t" + utf8(QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss")) + "\t";
    const QByteArray d = utf8(data());
    const QByteArray key = utf8(kKey);
    const QByteArray fileA = "fichier\t5" + date + d + "a b.txt\n";
    const QByteArray fileLatin = "fichier\t6" + date + m_nonUtf8 + "\n";
    const QByteArray folder = "dossier\t-" + date + d + utf8("été/\n");
    const QByteArray fileC = "fichier\t5" + date + d + utf8("été/c.txt\n");
    const QByteArray keyLines = "clef\t-\t-\t" + key + "\nREG_SZ\t12\t-\t" + key + "\\Nom\nclef\t-\t-\t" + key +
                                "\\Sous\nREG_DWORD\t4\t-\t" + key + "\\Sous\\N\n";
    struct Row
    {
        QStringList path;
        int exitCode;
        QByteArray out; // after the saved folder's own line when the whole save is listed
    };
    const Row rows[] = {
        {{}, 0, fileA + fileLatin + folder + fileC + keyLines},
        {{path("data/été")}, 0, folder + fileC},
        {{path("data/été/")}, 0, folder + fileC},
        {{path("data/a b.txt")}, 0, fileA},
        {{path("data/absent.txt")}, 2, {}},
        {{"hkcu\\software\\kalpenor parcours\\sous"},
         0,
         "clef\t-\t-\t" + key + "\\Sous\nREG_DWORD\t4\t-\t" + key + "\\Sous\\N\n"},
        {{kKey + "\\Nom"}, 0, "REG_SZ\t12\t-\t" + key + "\\Nom\n"},
        {{kKey + "\\Autre"}, 2, {}},
        {{path("ailleurs")}, 2, {}},
        // "." and ".." as the shell would take them, never above the saved folder.
        {{path("data/été/../a b.txt")}, 0, fileA},
        {{path("data/./été/./c.txt")}, 0, fileC},
        {{path("data/../data/été")}, 0, folder + fileC},
        {{path("data/../saves")}, 2, {}},
        {{path("data/été/../../data/a b.txt")}, 0, fileA},
        {{path("data/../../../../../..") + data() + "a b.txt"}, 0, fileA},
    };
    for (const Row& row : rows) {
        const RawRun ls = rawCli(QStringList{"ls", saves(), m_descriptor} + row.path);
        const std::string label = row.path.join(' ').toStdString();
        EXPECT_EQ(ls.exitCode, row.exitCode) << label << ls.err.toStdString();
        if (row.path.isEmpty()) {
            ASSERT_TRUE(ls.out.contains('\n')) << label;
            EXPECT_TRUE(ls.out.startsWith("dossier\t-\t")) << label;
            EXPECT_EQ(ls.out.mid(ls.out.indexOf('\n') + 1), row.out) << label;
        } else {
            EXPECT_EQ(ls.out, row.out) << label;
        }
        if (row.exitCode == 2) {
            EXPECT_TRUE(ls.err.contains("n'est pas dans la sauvegarde")) << label << ls.err.toStdString();
        }
    }
    EXPECT_EQ(rawCli({"ls", saves(), "Aucune-1.ini"}).exitCode, 3);
    EXPECT_EQ(rawCli({"ls", saves()}).exitCode, 2);
}

// A NUL, which no file name holds, is never printed as such, even where names go out as their bytes: it is
// escaped as a terminal shows control characters.
TEST_F(CliBrowse, LsEscapesANulInAnEntryName)
{
    const QString archive = saves() + '/' + QDir(saves()).entryList({"*.zip"}).value(0);
    QByteArray bytes = TestFiles::readAll(archive);
    ASSERT_EQ(bytes.count("a b.txt"), 2);
    bytes.replace("a b.txt", QByteArray("a\0b.txt", 7));
    ASSERT_TRUE(writeFile(archive, bytes));

    const RawRun ls = rawCli({"ls", saves(), m_descriptor});

    EXPECT_FALSE(ls.out.contains('\0'));
    EXPECT_TRUE(ls.out.contains(utf8(data()) + "a\\x00b.txt\n")) << ls.out.toStdString();
}

// diff prints each difference with its marker and ends 0 when there is none, 1 otherwise: files changed, gone
// and added, values changed, gone and added; a file of the same size and time but other content only with
// --content, a file only touched never.
TEST_F(CliBrowse, DiffPrintsWhatDiffersSinceTheSave)
{
    const QByteArray d = utf8(data());
    const QByteArray key = utf8(kKey);
    struct Row
    {
        const char* what;
        std::function<void()> change;
        QStringList options;
        int exitCode;
        QByteArray out;
    };
    const Row rows[] = {
        {"nothing", [] {}, {}, 0, {}},
        {"touched", [&] { setTime(QFile::encodeName(data() + "a b.txt"), 1800000000); }, {}, 0, {}},
        {"same size and time, other content",
         [&] {
             writeFile(data() + "a b.txt", "ALPHA");
             setTime(QFile::encodeName(data() + "a b.txt"), 1700000000);
         },
         {},
         0,
         {}},
        {"same size and time, other content, compared",
         [&] {
             writeFile(data() + "a b.txt", "ALPHA");
             setTime(QFile::encodeName(data() + "a b.txt"), 1700000000);
         },
         {"--content"},
         1,
         "~ " + d + "a b.txt\n"},
        {"files",
         [&] {
             writeFile(data() + "a b.txt", "changed");
             ::unlink(m_nonUtf8.constData());
             writeFile(data() + "été/new.txt", "n");
         },
         {},
         1,
         "~ " + d + "a b.txt\n- " + m_nonUtf8 + "\n+ " + d + utf8("été/new.txt\n")},
        {"values",
         [&] {
             run("kalpenor-reg", {"ADD", kKey, "/v", "Nom", "/d", "après", "/f"});
             run("kalpenor-reg", {"DELETE", kKey + "\\Sous", "/v", "N", "/f"});
             run("kalpenor-reg", {"ADD", kKey, "/v", "Autre", "/d", "x", "/f"});
         },
         {},
         1,
         "~ " + key + utf8("\\Nom \"avant\" → \"après\"\n- ") + key + "\\Sous\\N dword:00000005 (5)\n+ " + key +
             "\\Autre \"x\"\n"},
    };
    // Each row on the state the save was made of.
    const QString saved = path("saved");
    ASSERT_TRUE(QProcess::execute("cp", {"-a", data(), saved}) == 0);
    const QString registryCopy = path("registry");
    ASSERT_TRUE(QProcess::execute("cp", {"-a", m_registry.path(), registryCopy}) == 0);
    for (const Row& row : rows) {
        ASSERT_EQ(QProcess::execute("sh", {"-c", "rm -rf \"$1\" && cp -a \"$2\" \"$1\" && cp -a \"$3\"/. \"$4\"/", "sh",
                                           path("data"), saved, registryCopy, m_registry.path()}),
                  0);
        row.change();
        const RawRun diff = rawCli(QStringList{"diff", saves(), m_descriptor} + row.options);
        EXPECT_EQ(diff.exitCode, row.exitCode) << row.what << diff.err.toStdString();
        EXPECT_EQ(diff.out, row.out) << row.what;
    }
    EXPECT_EQ(rawCli({"diff", saves(), "Aucune-1.ini"}).exitCode, 3);
    EXPECT_EQ(rawCli({"diff", saves()}).exitCode, 2);
}

// The keys of a save made from a Wine prefix are compared with that prefix only: a hive of it that cannot be
// read is said as such (an error), never taken for keys gone by comparing with another registry.
TEST_F(CliBrowse, DiffOfAPrefixWhoseHiveCannotBeReadSaysSo)
{
    const QString prefix = path("prefix");
    const QString key = "HKEY_CURRENT_USER\\Software\\Kalpenor Préfixe";
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(prefix));
    const int added = run("kalpenor-reg", {"ADD", key, "/v", "Nom", "/d", "x", "/f"}).exitCode;
    qputenv("KALPENOR_REGISTRY", QFile::encodeName(m_registry.path()));
    ASSERT_EQ(added, 0);
    for (const char* hive : {"/system.reg", "/userdef.reg"})
        if (!QFileInfo::exists(prefix + hive))
            writeFile(prefix + hive, "WINE REGISTRY Version 2\n");
    const ToolRun save = cli({"save", "--dest", path("prefix-saves"), "--registry", prefix, "--key", key});
    ASSERT_EQ(save.exitCode, 0) << save.out.toStdString();
    const QString descriptor = QDir(path("prefix-saves")).entryList({"*.ini"}).value(0);
    ASSERT_EQ(rawCli({"diff", path("prefix-saves"), descriptor}).exitCode, 0);
    const QString hive = prefix + "/user.reg";
    ASSERT_TRUE(QFile::rename(hive, hive + ".gardé"));

    const struct
    {
        const char* what;
        std::function<bool()> make;
        const char* said;
    } rows[] = {
        {"gone", [] { return true; }, "fichier ou dossier introuvable"},
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(hive).constData(), 0644) == 0; }, "fichier ordinaire"},
        {"a folder", [&] { return QDir().mkdir(hive); }, "fichier ordinaire"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(hive);
        QDir().rmdir(hive);
        ASSERT_TRUE(row.make());

        const RawRun diff = rawCli({"diff", path("prefix-saves"), descriptor});

        EXPECT_EQ(diff.exitCode, 1);
        EXPECT_FALSE(diff.out.contains("- HKEY")) << diff.out.toStdString();
        EXPECT_TRUE(diff.err.contains("Impossible de comparer « " + key +
                                      " » : Impossible de lire le fichier de "
                                      "Registre « " +
                                      hive + " »"))
            << diff.err.toStdString();
        EXPECT_TRUE(diff.err.contains(row.said)) << diff.err.toStdString();
    }
}

} // namespace
