/*
 * Tests IniFile. It keeps sections and keys in the order first written, matches names without
 * regard to case, and writes UTF-8 with a byte-order mark and CRLF line ends. Reading accepts
 * UTF-8 with or without the mark, UTF-16 in either byte order, and 8-bit text that is not UTF-8.
 * Only the first equals sign splits name from value, and lines that fit no rule are skipped.
 * Saving leaves no temporary file when it fails. Paths whose bytes are not UTF-8 survive a round
 * trip through NativeName.
 */
#include "util/IniFile.h"
#include "util/NativeName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

TEST(IniFile, WritesSectionsInOrderWithBomAndCrLf)
{
    IniFile ini;
    ini.writeString("Dirs", "B0", "/home/u/Projets/");
    ini.writeString("Keys", "B0", "HKEY_CURRENT_USER\\Software\\Exemple");
    ini.writeString("General", "Name", "Mes projets");
    // Because case is ignored, this call overwrites the General/Name entry instead of adding a
    // section, so only one General section is written.
    ini.writeString("general", "name", "Mes projets"); // same entry, names ignore case
    // Each section, the last one included, ends with an empty CRLF line.
    EXPECT_EQ(ini.toBytes(), QByteArray("\xEF\xBB\xBF"
                                        "[Dirs]\r\nB0=/home/u/Projets/\r\n\r\n"
                                        "[Keys]\r\nB0=HKEY_CURRENT_USER\\Software\\Exemple\r\n\r\n"
                                        "[General]\r\nName=Mes projets\r\n\r\n"));
}

TEST(IniFile, ReadsEveryEncodingItMayFind)
{
    const QString text = QString::fromUtf16(u"[General]\r\nName=Été 日本 = égal\r\nDate=21/02/2011 10:28:41\r\n");
    QStringEncoder le(QStringEncoder::Utf16LE);
    QStringEncoder be(QStringEncoder::Utf16BE);
    // The same text in four forms: UTF-8 with and without the mark, and UTF-16LE and UTF-16BE,
    // each with its own mark.
    const QList<QByteArray> files = {
        QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
        text.toUtf8(),
        QByteArray("\xFF\xFE") + QByteArray(le(text)),
        QByteArray("\xFE\xFF") + QByteArray(be(text)),
    };
    for (const QByteArray& bytes : files) {
        IniFile ini;
        ini.parse(bytes);
        // The section is looked up in upper case to show that case is ignored. The value holds an
        // equals sign of its own, which must stay in it.
        EXPECT_EQ(ini.readString("GENERAL", "name"), QString::fromUtf16(u"Été 日本 = égal"));
        EXPECT_EQ(ini.readString("General", "Date"), "21/02/2011 10:28:41");
    }

    // 8-bit text that is not UTF-8 keeps its characters.
    IniFile latin;
    // The byte \xE9 on its own is not valid UTF-8, so the parser has to fall back to an 8-bit
    // reading to give the expected été.
    latin.parse("[S]\nk=\xE9t\xE9\n");
    EXPECT_EQ(latin.readString("S", "k"), QString::fromUtf16(u"été"));
}

TEST(IniFile, FirstEqualsEndsTheNameAndOddLinesAreSkipped)
{
    IniFile ini;
    // Traced: orphan=1 comes before any section and is dropped. "  a = x=y " gives the trimmed
    // name a and the untrimmed value " x=y ". The line without an equals sign is skipped. The
    // second [S] joins the first.
    ini.parse("orphan=1\n[S]\n  a = x=y \nno equals sign\n\n[T]\nb=\n[S]\nc=2\n");
    EXPECT_EQ(ini.readString("S", "a"), " x=y ");
    EXPECT_EQ(ini.readString("S", "c"), "2"); // a repeated section adds to the first
    EXPECT_TRUE(ini.valueExists("T", "b"));
    // An empty value still exists, so the default is not returned. Only a missing key, as on the
    // next line, returns it.
    EXPECT_EQ(ini.readString("T", "b", "default"), "");
    EXPECT_EQ(ini.readString("T", "missing", "default"), "default");
    EXPECT_FALSE(ini.valueExists("", "orphan"));
    EXPECT_EQ(ini.sections(), (QStringList{"S", "T"}));
    EXPECT_EQ(ini.readInteger("S", "c", 0), 2);
    // " x=y " is not a number, so readInteger returns the default 7.
    EXPECT_EQ(ini.readInteger("S", "a", 7), 7);
}

TEST(IniFile, SaveIsWholeOrNothing)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("b.ini"));
    ini.writeString("General", "Name", "x");
    ASSERT_TRUE(ini.save());
    IniFile back(dir.filePath("b.ini"));
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.readString("General", "Name"), "x");

    // The folder does not exist, so the save fails, and the error text must be filled in.
    IniFile nowhere(dir.filePath("missing/b.ini"));
    QString error;
    EXPECT_FALSE(nowhere.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"b.ini"}); // no temporary file left
}

// A path whose names are not UTF-8 is written as its bytes and read back as the same text.
TEST(IniFile, PathsKeepTheirBytes)
{
    // The folder's bytes include sequences that are not valid UTF-8. fromNative must turn them
    // into a QString in a way that toNative can undo.
    const QByteArray folder = "/home/u/caf\xE9/\xFF\xE2\x82/";
    IniFile ini;
    ini.writeString("Dirs", "B0", NativeName::fromNative(folder));
    const QByteArray bytes = ini.toBytes();
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF[Dirs]\r\nB0=") + folder + "\r\n\r\n");
    IniFile back;
    back.parse(bytes);
    EXPECT_EQ(NativeName::toNative(back.readString("Dirs", "B0")), folder);
    // Writing the parsed file again gives the same bytes, so the raw bytes also survive parse, not
    // just toNative.
    EXPECT_EQ(back.toBytes(), bytes);
}
