/*
 * Tests the hand-off to the updater. It covers naming the updater and its .ini and .diz files from
 * the program path, and building the .ini bytes from a HandOff and an UpdateInfo. It also covers
 * StartUpdater, which writes the updater from the :/rcdata/UPDATER resource, writes the .ini and
 * the notes, then starts it. The updater from that resource writes updater-started beside itself
 * with its argument count, which waitForFile polls for. The failure tests check that a throw
 * leaves no hand-off file and starts nothing.
 */
#include "update/UpdaterHandOff.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

using namespace Update;

namespace {

// Gives empty bytes for an unreadable file as for an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Polls every 20 ms for up to 10 s. The file must exist and hold content, since an empty file may
// be seen before its write lands.
bool waitForFile(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path) || QFileInfo(path).size() == 0) {
        if (timer.elapsed() > 10000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The default comment holds a CRLF break; the start test passes an empty one, so the notes become
// a bare line break.
UpdateInfo sampleInfo(const QString& comment = "Version 1.0.3\r\n- corrections")
{
    UpdateInfo info;
    info.NewVer = "1.0.3.50";
    info.FileToDown = "https://www.kalpenor.org/Kalpenor";
    info.FileSize = "1366528";
    info.FileMD5 = "0123456789abcdef0123456789abcdef";
    info.Author = "Zorvane";
    info.Mail = "contact@kalpenor.org";
    info.WebPage = "https://www.kalpenor.org/";
    info.Comment = comment;
    return info;
}

// Language is always empty here; the skin is empty unless a test passes one.
HandOff sampleHandOff(const QString& skin = QString())
{
    return HandOff{"1.0.2.48", "/opt/kalpenor/bin/Kalpenor", QString(), skin};
}

// The expected fresh hand-off: one [Main] section of CRLF lines in a fixed key order, ending with
// UpdateAtRun=1 and a blank line.
const QByteArray kFreshHandOff = "[Main]\r\n"
                                 "ActualVer=1.0.2.48\r\n"
                                 "NewVer=1.0.3.50\r\n"
                                 "FileToDown=https://www.kalpenor.org/Kalpenor\r\n"
                                 "FileSize=1366528\r\n"
                                 "FileMD5=0123456789abcdef0123456789abcdef\r\n"
                                 "Author=Zorvane\r\n"
                                 "Mail=contact@kalpenor.org\r\n"
                                 "WebPage=https://www.kalpenor.org/\r\n"
                                 "OldFilePath=/opt/kalpenor/bin/Kalpenor\r\n"
                                 "Language=\r\n"
                                 "Skin=\r\n"
                                 "UpdateAtRun=1\r\n"
                                 "\r\n";

TEST(HandOffTest, UpdaterNamedAfterTheProgramFile)
{
    // The folder and any extension of the program file are dropped, and _updater is appended under
    // the given folder. A dot in a folder name is no extension, and a Windows path works the same
    // way.
    const struct
    {
        QString program;
        QString updater;
    } cases[] = {
        {"/opt/kalpenor/bin/Kalpenor", "/tmp/x/Kalpenor_updater"},
        {"/opt/kalpenor/bin/Kalpenor.bin", "/tmp/x/Kalpenor_updater"},
        {"C:/Programmes/Dovaz.exe", "/tmp/x/Dovaz_updater"},
        {"/opt/kalpenor.d/Kalpenor", "/tmp/x/Kalpenor_updater"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdaterNameFor(c.program, "/tmp/x/"), c.updater) << c.program.toStdString();
    // The .ini and .diz names add their suffix to the whole updater path.
    EXPECT_EQ(HandOffFileFor("/tmp/x/Kalpenor_updater"), "/tmp/x/Kalpenor_updater.ini");
    EXPECT_EQ(NotesFileFor("/tmp/x/Kalpenor_updater"), "/tmp/x/Kalpenor_updater.diz");
}

TEST(HandOffTest, FreshFileHoldsTheTwelveKeysInOrder)
{
    EXPECT_EQ(HandOffBytes(QByteArray(), sampleHandOff(), sampleInfo()), kFreshHandOff);
}

TEST(HandOffTest, AnEarlierFileKeepsItsOtherKeysAndSections)
{
    // The three leading bytes are not kept. [Other] and the section's lower case are kept, as is
    // Extra. NewVer and UpdateAtRun are updated where they stand, and the missing keys follow in
    // the fresh order.
    const QByteArray earlier = "\xEF\xBB\xBF[Other]\r\nA=1\r\n\r\n[main]\r\nExtra=gardé\r\nNewVer=1.0.1.0\r\n"
                               "UpdateAtRun=0\r\n\r\n";
    const QByteArray expected = "[Other]\r\nA=1\r\n\r\n"
                                "[main]\r\n"
                                "Extra=gardé\r\n"
                                "NewVer=1.0.3.50\r\n"
                                "UpdateAtRun=1\r\n"
                                "ActualVer=1.0.2.48\r\n"
                                "FileToDown=https://www.kalpenor.org/Kalpenor\r\n"
                                "FileSize=1366528\r\n"
                                "FileMD5=0123456789abcdef0123456789abcdef\r\n"
                                "Author=Zorvane\r\n"
                                "Mail=contact@kalpenor.org\r\n"
                                "WebPage=https://www.kalpenor.org/\r\n"
                                "OldFilePath=/opt/kalpenor/bin/Kalpenor\r\n"
                                "Language=\r\n"
                                "Skin=/tmp/x/skin3.skn\r\n"
                                "\r\n";
    EXPECT_EQ(HandOffBytes(earlier, sampleHandOff("/tmp/x/skin3.skn"), sampleInfo()), expected);
}

TEST(HandOffTest, FileSizeMustBeAnInteger)
{
    UpdateInfo info = sampleInfo();
    // Not an integer, so HandOffBytes throws HandOffError.
    info.FileSize = "1,3 Mo";
    EXPECT_THROW(HandOffBytes(QByteArray(), sampleHandOff(), info), HandOffError);
    // Leading zeros are accepted and dropped: 00042 is written as 42.
    info.FileSize = "00042";
    EXPECT_TRUE(HandOffBytes(QByteArray(), sampleHandOff(), info).contains("\r\nFileSize=42\r\n"));
}

TEST(HandOffTest, NotesAreTheCommentAndALineBreak)
{
    // An empty comment still gives one CRLF.
    EXPECT_EQ(NotesBytes(QString()), QByteArray("\r\n"));
    // The comment is written as UTF-8 followed by CRLF.
    EXPECT_EQ(NotesBytes("Version 1.0.3\r\n- l'été"), QByteArray("Version 1.0.3\r\n- l'\xC3\xA9t\xC3\xA9\r\n"));
}

TEST(HandOffTest, StartUpdaterWritesTheThreeFilesAndStartsTheUpdaterWithoutArguments)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString updater = UpdaterNameFor("/opt/kalpenor/bin/Kalpenor", temp.path() + "/");
    // An earlier hand-off with a key of its own, and an earlier updater and notes to be replaced.
    QFile earlier(HandOffFileFor(updater));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("[Main]\r\nExtra=1\r\n");
    earlier.close();
    QFile oldNotes(NotesFileFor(updater));
    ASSERT_TRUE(oldNotes.open(QIODevice::WriteOnly));
    // Longer than the new notes, so any old bytes left past the new end would show.
    oldNotes.write("anciennes notes, bien plus longues que les nouvelles\r\n");
    oldNotes.close();
    QFile oldUpdater(updater);
    ASSERT_TRUE(oldUpdater.open(QIODevice::WriteOnly));
    oldUpdater.write("old");
    oldUpdater.close();

    StartUpdater(updater, sampleHandOff(), sampleInfo(QString()));

    EXPECT_EQ(readAll(updater), readAll(":/rcdata/UPDATER"));
    EXPECT_TRUE(QFileInfo(updater).isExecutable());
    // mid(8) skips the 8 bytes of the [Main] line and its CRLF, since the earlier file already
    // supplies that header.
    EXPECT_EQ(readAll(HandOffFileFor(updater)), "[Main]\r\nExtra=1\r\n" + kFreshHandOff.mid(8));
    EXPECT_EQ(readAll(NotesFileFor(updater)), QByteArray("\r\n"));
    // The stand-in updater writes how many arguments it was given.
    const QString started = temp.filePath("updater-started");
    ASSERT_TRUE(waitForFile(started));
    // "0" and a newline: the updater was started with no arguments.
    EXPECT_EQ(readAll(started), QByteArray("0\n"));
}

TEST(HandOffTest, AnUpdaterThatCannotBeReplacedIsNeverStarted)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString updater = UpdaterNameFor("/opt/kalpenor/bin/Kalpenor", temp.path() + "/");
    // Something at the updater's path that cannot be removed.
    ASSERT_TRUE(QDir().mkpath(updater + "/inside"));

    EXPECT_THROW(StartUpdater(updater, sampleHandOff(), sampleInfo()), KalpenorError);
    EXPECT_FALSE(QFileInfo::exists(HandOffFileFor(updater)));
    EXPECT_FALSE(QFileInfo::exists(NotesFileFor(updater)));
    // Gives an updater that was started by mistake time to write its marker before the test checks
    // there is none.
    QThread::msleep(200);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("updater-started")));
}

TEST(HandOffTest, ABadFileSizeWritesNoHandOffAndStartsNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString updater = UpdaterNameFor("/opt/kalpenor/bin/Kalpenor", temp.path() + "/");
    UpdateInfo info = sampleInfo();
    info.FileSize = "abc";
    EXPECT_THROW(StartUpdater(updater, sampleHandOff(), info), HandOffError);
    // The updater is already written when the size check throws, but the hand-off file is not, and
    // nothing is started.
    EXPECT_TRUE(QFileInfo::exists(updater));
    EXPECT_FALSE(QFileInfo::exists(HandOffFileFor(updater)));
    QThread::msleep(200);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("updater-started")));
}

} // namespace
