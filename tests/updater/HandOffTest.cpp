// The hand-off record as the updater reads it, its file names, and the replacement of the program file.
#include "updater/HandOff.h"
#include "updater/ProgramFile.h"

#include "SmallDisk.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the permission bits plus the setuid, setgid and sticky bits of the file the path leads to,
// following links, or 0 when stat fails, so a missing file reads as mode 0.
mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(HandOff, ReadsTheRecordWithItsWidthsAndDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Kalpenor_updater.ini"));

    // A missing file: every default, so both versions are empty and equal.
    HandOff::TConf none = HandOff::ReadHandOff(ini);
    EXPECT_EQ(none.ActualVer, QString());
    EXPECT_EQ(none.NewVer, QString());
    EXPECT_EQ(none.FileToDown, QStringLiteral("nothing"));
    EXPECT_EQ(none.FileSize, 0);
    EXPECT_EQ(none.FileSizeStr, QStringLiteral("0"));
    EXPECT_EQ(none.FileMD5, QStringLiteral("XXXXXXX"));
    EXPECT_EQ(none.OldFilePath, QStringLiteral("nothing"));
    EXPECT_EQ(none.Language, QStringLiteral("fra"));
    EXPECT_FALSE(none.UpdateAtRun);

    // Sixty and a hundred and twenty characters are longer than the widths the record keeps for
    // Author and Mail, which are 50 and 100 as checked below.
    const QString author(60, QLatin1Char('a'));
    const QString mail(120, QLatin1Char('m'));
    // The record is written as another platform may leave it, with a UTF-8 byte order mark and
    // CRLF line ends. It also carries an unknown key, Extra, which must not disturb the keys
    // around it.
    ASSERT_TRUE(TestFiles::writeFile(ini, ("\xEF\xBB\xBF[Main]\r\n"
                                           "ActualVer=1.0.2.48.123456789012\r\n"
                                           "NewVer=1.0.3.50\r\n"
                                           "FileToDown=https://example.org/Kalpenor\r\n"
                                           "FileSize=1049600\r\n"
                                           "FileMD5=0123456789abcdef0123456789abcdef\r\n"
                                           "Author=" +
                                           author.toUtf8() + "\r\nMail=" + mail.toUtf8() +
                                           "\r\n"
                                           "WebPage=https://example.org/\r\n"
                                           "OldFilePath=/opt/kalpenor/Kalpenor\r\n"
                                           "Language=FRANCAIS\r\n"
                                           "Skin=/tmp/skin2.skn\r\n"
                                           "UpdateAtRun=1\r\n"
                                           "Extra=kept\r\n")));
    const HandOff::TConf c = HandOff::ReadHandOff(ini);
    // ActualVer keeps only its first 15 characters, so "1.0.2.48.123456789012" becomes
    // "1.0.2.48.123456".
    EXPECT_EQ(c.ActualVer, QStringLiteral("1.0.2.48.123456"));
    EXPECT_EQ(c.NewVer, QStringLiteral("1.0.3.50"));
    EXPECT_EQ(c.FileToDown, QStringLiteral("https://example.org/Kalpenor"));
    EXPECT_EQ(c.FileSize, 1049600);
    // FileSizeStr is the size in kilobytes: 1049600 / 1024 = 1025. A missing record gives "0" from
    // a size of 0.
    EXPECT_EQ(c.FileSizeStr, QStringLiteral("1025"));
    // The digest is read in upper case whatever case the record uses.
    EXPECT_EQ(c.FileMD5, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(c.Author, author.left(50));
    EXPECT_EQ(c.Mail, mail.left(100));
    EXPECT_EQ(c.OldFilePath, QStringLiteral("/opt/kalpenor/Kalpenor"));
    // The long language name is read as the code "fra", the same value a missing record gives.
    EXPECT_EQ(c.Language, QStringLiteral("fra"));
    EXPECT_EQ(c.Skin, QStringLiteral("/tmp/skin2.skn"));
    EXPECT_TRUE(c.UpdateAtRun);
}

// Each name comes from the updater's own path. The .ini and .diz names replace the extension, or
// add one when there is none, and a dot in a folder name such as "x.d" is not taken for an
// extension. The download name is the temporary folder, then the updater's base name without
// ".exe", then "_tmp".
TEST(HandOff, NamesTheFilesAfterTheUpdater)
{
    EXPECT_EQ(HandOff::handOffPath(QStringLiteral("/tmp/x/Kalpenor_updater")),
              QStringLiteral("/tmp/x/Kalpenor_updater.ini"));
    EXPECT_EQ(HandOff::notesPath(QStringLiteral("/tmp/x/Kalpenor_updater")),
              QStringLiteral("/tmp/x/Kalpenor_updater.diz"));
    EXPECT_EQ(HandOff::handOffPath(QStringLiteral("/tmp/x.d/Dovaz_updater.exe")),
              QStringLiteral("/tmp/x.d/Dovaz_updater.ini"));
    EXPECT_EQ(HandOff::downloadPath(QStringLiteral("/a/Kalpenor_updater"), QStringLiteral("/t/")),
              QStringLiteral("/t/Kalpenor_updater_tmp"));
    EXPECT_EQ(HandOff::downloadPath(QStringLiteral("/a/Dovaz_updater.exe"), QStringLiteral("/t/")),
              QStringLiteral("/t/Dovaz_updater_tmp"));
}

TEST(HandOff, FormatsVersionsAndDurations)
{
    EXPECT_EQ(HandOff::FormatBuild(QStringLiteral("1.0.3.50")), QStringLiteral("1.0.3 Build: 50"));
    EXPECT_EQ(HandOff::FormatBuild(QString()), QStringLiteral(" Build: "));
    // Durations are shown as hours, minutes and seconds within one day. 90061 = 86400 + 3661, so
    // the whole day is dropped and "01:01:01" is left. Negative counts show as zero.
    const std::pair<qint64, const char*> durations[] = {
        {-5, "00:00:00"},   {0, "00:00:00"},     {59, "00:00:59"},
        {3661, "01:01:01"}, {86399, "23:59:59"}, {90061, "01:01:01"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(HandOff::FormatDuration(seconds), QLatin1String(text)) << seconds;
}

// Versions are four numbers compared in order as numbers; anything else is no version and never newer.
TEST(HandOff, ComparesVersionsPartByPartAsNumbers)
{
    const struct
    {
        const char* candidate;
        const char* installed;
        bool newer;
        bool same;
    } cases[] = {
        {"1.0.3.50", "1.0.2.48", true, false},
        {"1.0.10.0", "1.0.9.99", true, false},
        {"2.0.0.0", "1.32767.32767.32767", true, false},
        {"1.0.2.48", "1.0.3.50", false, false},
        {"1.0.3.50", "1.0.3.50", false, true},
        {"1.0.03.050", "1.0.3.50", false, true},
        {"1.0.3", "1.0.2.48", false, false},
        {"1.0.3.50.1", "1.0.2.48", false, false},
        {"1.0.32768.0", "1.0.2.48", false, false},
        {"1.0.-3.0", "1.0.2.48", false, false},
        {"1.0.+3.0", "1.0.2.48", false, false},
        {"1.0. 3.0", "1.0.2.48", false, false},
        {"1.0.3.50", "", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " / " + c.installed);
        EXPECT_EQ(HandOff::IsNewerVersion(QString::fromLatin1(c.candidate), QString::fromLatin1(c.installed)), c.newer);
        EXPECT_EQ(HandOff::SameVersion(QString::fromLatin1(c.candidate), QString::fromLatin1(c.installed)), c.same);
    }
}

TEST(ProgramFile, DigestIsComparedWithoutRegardToCase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(TestFiles::writeFile(file, "Kalpenor"));
    const QByteArray hex = QCryptographicHash::hash("Kalpenor", QCryptographicHash::Md5).toHex();
    // FileMD5 gives upper-case hex.
    EXPECT_EQ(ProgramFile::FileMD5(file), QString::fromLatin1(hex.toUpper()));
    // DigestMatches accepts either case. It refuses the record's default digest, and it refuses a
    // file that does not exist.
    EXPECT_TRUE(ProgramFile::DigestMatches(file, QString::fromLatin1(hex)));
    EXPECT_TRUE(ProgramFile::DigestMatches(file, QString::fromLatin1(hex.toUpper())));
    EXPECT_FALSE(ProgramFile::DigestMatches(file, QStringLiteral("XXXXXXX")));
    EXPECT_FALSE(ProgramFile::DigestMatches(dir.filePath(QStringLiteral("missing")), QString::fromLatin1(hex)));
}

TEST(ProgramFile, ReplacesTheProgramKeepingItsBitsWithinAndAcrossFileSystems)
{
    // A 1 MiB disk gives a second file system when one can be mounted. Without it only the
    // same-file-system case runs.
    SmallDisk otherDisk(1024 * 1024);
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QString downloadDir;
    };
    QList<Case> cases{{"same file system", dir.path()}};
    if (otherDisk.mounted())
        cases.append({"across file systems", otherDisk.path()});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir.filePath(QStringLiteral("bin/Kalpenor"));
        const QString download = c.downloadDir + QStringLiteral("/Kalpenor_updater_tmp");
        ASSERT_TRUE(TestFiles::writeFile(program, "old"));
        // The program gets a mode the download does not have, so the check after the replacement
        // shows that the old file's permissions carry over.
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
        ASSERT_TRUE(TestFiles::writeFile(download, "new program"));
        // The program is reached through a link, as a menu entry may name it: the file is replaced.
        const QString link = dir.filePath(QStringLiteral("Kalpenor-link"));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(program, link));

        QString error;
        // The link path is passed, not the program path, and the error text is printed if the call
        // fails.
        ASSERT_TRUE(ProgramFile::ReplaceProgram(download, link, &error)) << error.toStdString();
        EXPECT_EQ(TestFiles::readAll(program), "new program");
        EXPECT_EQ(modeOf(program), 0750u);
        // The link is still a link, so its target was replaced and not the link itself.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // A successful replacement uses up the download.
        EXPECT_FALSE(QFileInfo::exists(download));
        // Nothing left beside the program.
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("bin"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// Each refused target must leave the download in place, so that a later attempt can still use it.
TEST(ProgramFile, AProgramThatCannotBeReplacedKeepsTheDownload)
{
    QTemporaryDir dir;
    const QString download = dir.filePath(QStringLiteral("Kalpenor_updater_tmp"));
    ASSERT_TRUE(TestFiles::writeFile(download, "new program"));

    // No program file: a relative name, a missing file, a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // "nothing" is also the OldFilePath a missing record gives, so such a record never replaces
    // any file.
    for (const QString& target :
         {QStringLiteral("nothing"), dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("folder"))}) {
        SCOPED_TRACE(target.toStdString());
        QString error;
        EXPECT_FALSE(ProgramFile::ReplaceProgram(download, target, &error));
        // Every refusal comes with an error text.
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(TestFiles::readAll(download), "new program");
    }
}

TEST(ProgramFile, ADownloadSomeoneElseCouldChangeIsNeverInstalled)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Kalpenor"));
    const QString real = dir.filePath(QStringLiteral("real"));
    const QString download = dir.filePath(QStringLiteral("Kalpenor_updater_tmp"));
    const QByteArray content = "new program";
    // The digest is lower-case hex, which DigestMatches accepts as the last check shows.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());

    struct Case
    {
        const char* name;
        std::function<bool()> make;
    };
    // Each case puts something at the download path other than a plain file of the user's own with
    // a single name. The cases are a symbolic link, a hard link (two names for one file) and a
    // named pipe.
    QList<Case> cases{
        {"a link to a file", [&] { return TestFiles::writeFile(real, content) && QFile::link(real, download); }},
        {"a file with a second name",
         [&] {
             return TestFiles::writeFile(real, content) &&
                    ::link(QFile::encodeName(real).constData(), QFile::encodeName(download).constData()) == 0;
         }},
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(download).constData(), 0600) == 0; }},
    };
    // Only root can give a file to another user, so this case runs only as root.
    if (::geteuid() == 0)
        cases.append({"a file of another user", [&] {
                          return TestFiles::writeFile(download, content) &&
                                 ::chown(QFile::encodeName(download).constData(), 65534, 65534) == 0;
                      }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are removed first, because the previous case left its own kind of file
        // behind.
        QFile::remove(download);
        QFile::remove(real);
        ASSERT_TRUE(TestFiles::writeFile(program, "old"));
        ASSERT_TRUE(c.make());
        EXPECT_FALSE(ProgramFile::IsOwnPlainFile(download));
        // Only the pipe is also fed to DigestMatches, since opening a pipe for reading can block.
        if (QString(QLatin1String(c.name)) == QLatin1String("a pipe")) {
            EXPECT_FALSE(ProgramFile::DigestMatches(download, digest)); // and does not wait for a writer
        }
        QString error;
        EXPECT_FALSE(ProgramFile::ReplaceProgram(download, program, &error));
        EXPECT_FALSE(error.isEmpty());
        // Every refused download leaves the old program untouched.
        EXPECT_EQ(TestFiles::readAll(program), "old");
    }
    // A fresh plain file with the same content passes both checks. This shows the refusals above
    // come from the kind of file, not from its content.
    QFile::remove(download);
    ASSERT_TRUE(TestFiles::writeFile(download, content));
    EXPECT_TRUE(ProgramFile::IsOwnPlainFile(download));
    EXPECT_TRUE(ProgramFile::DigestMatches(download, digest));
}

TEST(ProgramFile, AProgramInAFolderTheUserCannotWriteStaysAsItWas)
{
    QTemporaryDir dir;
    const QString download = dir.filePath(QStringLiteral("Kalpenor_updater_tmp"));
    ASSERT_TRUE(TestFiles::writeFile(download, "new program"));

    // As root only a read-only file system refuses; otherwise a folder without write permission.
    SmallDisk disk(256 * 1024);
    QString folder;
    if (::geteuid() == 0) {
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs could be mounted";
        folder = disk.path();
    } else {
        folder = dir.filePath(QStringLiteral("bin"));
    }
    const QString program = folder + QStringLiteral("/Kalpenor");
    ASSERT_TRUE(TestFiles::writeFile(program, "old"));
    // The mode is set so it can be checked afterwards: a failed replacement must not change it
    // either.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    if (::geteuid() == 0)
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    else
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    QString error;
    EXPECT_FALSE(ProgramFile::ReplaceProgram(download, program, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(TestFiles::readAll(program), "old");
    EXPECT_EQ(modeOf(program), 0755u);
    // The download survives the failure.
    EXPECT_EQ(TestFiles::readAll(download), "new program");

    // Write access is restored so that the temporary folder and the small disk can be cleaned up.
    if (::geteuid() == 0)
        ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, nullptr);
    else
        ::chmod(QFile::encodeName(folder).constData(), 0755);
}
