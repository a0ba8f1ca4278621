/*
 * Tests AtomicFile::write, which replaces a file by way of a temporary name in the same folder. A
 * successful write keeps the old file's permission bits and leaves no other file behind. A write
 * that runs out of space fails with a reason and leaves the old content whole, both when called
 * directly and through IniFile::save. SmallDisk gives a small filesystem that fill() exhausts, and
 * REQUIRE_SMALL_DISK guards the test that needs it.
 */
#include "util/AtomicFile.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

using TestFiles::readAll;
using TestFiles::writeFile;

TEST(AtomicFile, ReplacesTheFileAndKeepsItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    ASSERT_TRUE(writeFile(path, "old"));
    ::chmod(QFile::encodeName(path).constData(), 0600);

    ASSERT_TRUE(AtomicFile::write(path, "new content"));
    EXPECT_EQ(readAll(path), "new content");
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // QDir::Hidden is included so that a leftover temporary whose name starts with a dot would
    // still show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.ini"});
}

// On a full disk nothing may be half written: the old file stays whole and the reason is told.
TEST(AtomicFile, FullDiskKeepsTheOldFileAndSaysWhy)
{
    SmallDisk disk(256 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const QString path = disk.filePath("save.ini");
    IniFile before(path);
    before.writeString("General", "Name", "avant");
    ASSERT_TRUE(before.save());
    const QByteArray old = readAll(path);
    disk.fill();

    // 64 KiB is far more than the filled disk can take, so the write must fail partway.
    const QByteArray big(64 * 1024, 'x');
    QString error;
    EXPECT_FALSE(AtomicFile::write(path, big, &error));
    EXPECT_EQ(error, "disque plein");

    IniFile after(path);
    after.writeString("General", "Name", QString(big));
    EXPECT_FALSE(after.save(&error));
    EXPECT_EQ(error, "disque plein");

    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "save.ini"}));
}

TEST(AtomicFile, TemporaryNames)
{
    // A suffix after a dot following the target name counts as a temporary name; a .old suffix
    // does not, nor does a suffix without the dot.
    EXPECT_TRUE(AtomicFile::isTemporaryNameFor("a-1.ini.Xy12Zw", "a-1.ini"));
    EXPECT_FALSE(AtomicFile::isTemporaryNameFor("a-1.ini.old", "a-1.ini"));
    EXPECT_FALSE(AtomicFile::isTemporaryNameFor("a-1.inix12345Z", "a-1.ini"));
}
