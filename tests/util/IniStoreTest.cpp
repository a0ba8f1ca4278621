/*
 * Tests IniStore, a settings-file model that keeps the lines it does not use and writes them back.
 * Reading trims lines, matches section and key names without regard to case, lets the first of two
 * equal keys win, and merges repeated sections. A list is a section of ItemN keys plus a Count
 * key. readList and writeList keep these consistent even after hand edits, gaps or a Count that
 * cannot be used. On write, values with leading or trailing blanks are quoted and values with line
 * breaks are refused. readAsSettings tells a settings file from other text.
 */
#include "util/IniStore.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <optional>

namespace {

// Puts the UTF-16LE byte-order mark in front of the encoded text so that parse can tell the
// encoding.
QByteArray utf16le(const QString& text)
{
    return QByteArray("\xFF\xFE", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
}

} // namespace

TEST(IniStore, ReadingRules)
{
    IniStore ini;
    // Traced: lost comes before any section and is dropped. "  [ Main ]  " trims to Main. The long
    // key is trimmed around its first equals sign, and its value keeps the inner double blank. The
    // comment and the line without equals are not values. Count=1 wins over count=2. [main] joins
    // Main.
    ini.parse("lost=before any section\r\n"
              "  [ Main ]  \r\n"
              "  eNameForSave_Text  =  deux  mots = un signe  \r\n"
              "; a comment=no\r\n"
              "\r\n"
              "a line without equals\r\n"
              "Count=1\r\n"
              "count=2\r\n"
              "[main]\n"
              "Later=merged into Main\n");
    // Only one section results, because the blanks inside the brackets are trimmed and section
    // names ignore case.
    EXPECT_EQ(ini.sections(), QStringList{"Main"});
    EXPECT_EQ(ini.value("MAIN", "enameforsave_text"), "deux  mots = un signe");
    EXPECT_EQ(ini.value("Main", "Count"), "1"); // the first of two equal keys
    EXPECT_EQ(ini.value("Main", "Later"), "merged into Main");
    EXPECT_FALSE(ini.value("Main", "lost"));
    EXPECT_FALSE(ini.value("Main", "; a comment"));
    EXPECT_FALSE(ini.value("Main", "a line without equals"));

    // What it does not use is written back; comments and lines before the first section are not.
    ini.setValue("Main", "Count", "3");
    // The key keeps its original case. The comment, the blank line and the line before the first
    // section are gone, while the line without equals and the second count are kept in place.
    EXPECT_EQ(ini.toBytes(), QByteArray("\xEF\xBB\xBF"
                                        "[Main]\r\n"
                                        "eNameForSave_Text=deux  mots = un signe\r\n"
                                        "a line without equals\r\n"
                                        "Count=3\r\n"
                                        "count=2\r\n"
                                        "Later=merged into Main\r\n"
                                        "\r\n"));
}

TEST(IniStore, EncodingsAreReadAndTheWideOneKept)
{
    const QString folder = QString::fromUtf16(u"/home/élodie/Données €");
    const QString text = "[Main\\lbDirForSave_Items]\r\nItem0=" + folder + "\r\nCount=1\r\n\r\n";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray written;
    };
    const QByteArray utf8Bom = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // Both UTF-8 inputs come back with the mark. UTF-16 input keeps its encoding and byte order.
    // The Windows-1252 file comes back as UTF-8.
    const Case cases[] = {
        {"UTF-8 with mark", utf8Bom, utf8Bom},
        {"UTF-8 without mark", text.toUtf8(), utf8Bom},
        {"UTF-16LE", utf16le(text), utf16le(text)},
        {"UTF-16BE", QByteArray("\xFE\xFF", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text)),
         QByteArray("\xFE\xFF", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text))},
        // A copy from Windows: its code page, with the euro sign where Latin-1 has a control character.
        {"Windows-1252",
         "[Main\\lbDirForSave_Items]\r\nItem0=/home/\xE9lodie/Donn\xE9"
         "es \x80\r\nCount=1\r\n\r\n",
         utf8Bom},
    };
    for (const Case& c : cases) {
        IniStore ini;
        ini.parse(c.bytes);
        // The lookup in other case still finds the list, and Count=1 with Item0 gives the single
        // folder.
        EXPECT_EQ(ini.readList("main\\LBDIRFORSAVE_ITEMS"), QStringList{folder}) << c.name;
        EXPECT_EQ(ini.toBytes(), c.written) << c.name;
    }
}

TEST(IniStore, ListsReplaceTheirItemsAndDropLeftovers)
{
    IniStore ini;
    ini.setValue("Main", "FormVersion", "0");
    ini.writeList("Main\\lbDirForSave_Items", {"a", "b", "c", "d", "e"});
    // Writing three items over five removes Item3 and Item4, so nothing is left beyond the new
    // Count.
    ini.writeList("Main\\lbDirForSave_Items", {"x", "y", "z"});
    // An empty list still gets its section, holding Count=0.
    ini.writeList("Main\\lbKeyForSave_Items", {});
    EXPECT_EQ(ini.toBytes(), QByteArray("\xEF\xBB\xBF"
                                        "[Main]\r\nFormVersion=0\r\n\r\n"
                                        "[Main\\lbDirForSave_Items]\r\nItem0=x\r\nItem1=y\r\nItem2=z\r\nCount=3\r\n\r\n"
                                        "[Main\\lbKeyForSave_Items]\r\nCount=0\r\n\r\n"));

    // A hand-edited list: items out of order, one missing, a stray one beyond Count.
    IniStore edited;
    // Traced: Count=3 allows Item0 to Item2. Item1 is missing and is skipped, and Item9 lies
    // beyond Count, so the list is a then c.
    edited.parse("[L]\nItem2=c\nItem0=a\nItem9=stray\nCount=3\nOther=kept\n");
    EXPECT_EQ(edited.readList("L"), (QStringList{"a", "c"}));
    edited.writeList("L", {"only"});
    // The old Item2 and the stray Item9 are gone. The list's own keys come first and the unrelated
    // Other follows.
    EXPECT_EQ(edited.keys("L"), (QStringList{"Item0", "Count", "Other"}));

    // A line break would cut a folder's name into another folder's: such a line is not stored.
    IniStore broken;
    broken.setValue("Main", "eDirWhereSave_Text", "/srv/avant");
    // The value with a line break is refused, and the earlier value stays in place.
    broken.setValue("Main", "eDirWhereSave_Text", "/srv/a\nb");
    // Only the item with CR LF is dropped, and the rest close up into a list of two.
    broken.writeList("L", {"/srv/un", "/srv/deux\r\ntrois", "/srv/quatre"});
    EXPECT_EQ(broken.value("Main", "eDirWhereSave_Text"), "/srv/avant");
    EXPECT_EQ(broken.readList("L"), (QStringList{"/srv/un", "/srv/quatre"}));

    IniStore huge;
    // Traced: item0 repeats Item0 in other case, so the first one wins. Item01 and Item-1 are not
    // plain indexes. Count=2000000000 is far beyond the items, yet only a and b are read.
    huge.parse("[L]\nItem1=b\nItem0=a\nitem0=second a\nItem01=not an item\nItem-1=nor this\nCount=2000000000\n");
    EXPECT_EQ(huge.readList("L"), (QStringList{"a", "b"}));

    IniStore noCount;
    noCount.parse("[L]\nCount=beaucoup\n[M]\nOther=1\n");
    // L has an unusable Count and no items, M has neither, and Absent has no section, so none of
    // them yields a list.
    EXPECT_FALSE(noCount.readList("L"));
    EXPECT_FALSE(noCount.readList("M"));
    EXPECT_FALSE(noCount.readList("Absent"));
}

// A Count that says nothing usable does not cost the items that are there: the list is read from them, and
// written back whole.
TEST(IniStore, ListsWithoutAUsableCountKeepTheirItems)
{
    const struct
    {
        const char* name;
        const char* count;
        QStringList expected;
    } cases[] = {
        {"missing", "", {"a", "b", "d"}},
        {"minus one", "Count=-1\n", {"a", "b", "d"}},
        {"beyond an integer", "Count=99999999999\n", {"a", "b", "d"}},
        {"not a number", "Count=beaucoup\n", {"a", "b", "d"}},
        {"huge", "Count=2000000000\n", {"a", "b", "d"}},
        {"smaller than the items", "Count=2\n", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniStore ini;
        // Items 0, 1 and 3 exist. Without a usable Count all three are read and the gap is closed.
        // Count=2 limits the read to Item0 and Item1.
        ini.parse(QByteArray("[L]\nItem1=b\nItem0=a\nItem3=d\n") + c.count);
        const std::optional<QStringList> read = ini.readList("L");
        EXPECT_EQ(read, c.expected);
        // Writing back and parsing again must give the same list, so the rewrite has to store a
        // Count that matches the items it writes.
        ini.writeList("L", read.value_or(QStringList()));
        IniStore again;
        again.parse(ini.toBytes());
        EXPECT_EQ(again.readList("L"), c.expected);
    }
}

// Reading trims each line, so a value that starts or ends with a blank goes between quotes, and comes back
// with its blanks; what older runs wrote reads as it always did.
TEST(IniStore, ValuesKeepTheirBlanks)
{
    // Blanks at either end or doubled inside, mixed with quotes that belong to the value. A quote
    // added only to protect blanks must stay distinguishable from one that is part of the text.
    const QStringList values = {"/x/sp ",   " /x/lead",   "\t/x/tab\t", "/x/deux  blancs",
                                "\"/x/q\"", "\"entre\" ", "\"",         "a\"",
                                "",         "  ",         "\"\"",       "/x/\"mi\"lieu"};
    IniStore ini;
    // Each value is stored both as a plain key and as a list item, so both ways of writing are
    // checked.
    for (qsizetype i = 0; i < values.size(); ++i)
        ini.setValue("Main", QStringLiteral("V%1").arg(i), values[i]);
    ini.writeList("L", values);
    IniStore again;
    again.parse(ini.toBytes());
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(again.value("Main", QStringLiteral("V%1").arg(i)), values[i]) << i;
    EXPECT_EQ(again.readList("L"), values);
    // The trailing blank makes the written item go between quotes.
    EXPECT_TRUE(ini.toBytes().contains("\r\nItem0=\"/x/sp \"\r\n"));
    // Blanks inside a value do not cause quoting.
    EXPECT_TRUE(ini.toBytes().contains("\r\nItem3=/x/deux  blancs\r\n"));

    // Written by an earlier run: nothing quoted, blanks already gone. A value the program does not read is
    // written back as it stands.
    IniStore older;
    // Cle sits in a section that no reader uses, so its quotes must survive as written rather than
    // be stripped.
    older.parse("[Main]\r\neDirWhereSave_Text=/srv/sauvegardes\r\n\r\n[Autre]\r\nCle=\"tel quel\"\r\n\r\n"
                "[Main\\lbDirForSave_Items]\r\nItem0=/x/a b\r\nCount=1\r\n\r\n");
    EXPECT_EQ(older.value("Main", "eDirWhereSave_Text"), "/srv/sauvegardes");
    EXPECT_EQ(older.readList("Main\\lbDirForSave_Items"), QStringList{"/x/a b"});
    EXPECT_TRUE(older.toBytes().contains("\r\nCle=\"tel quel\"\r\n"));
}

// What reads as a settings file, and what is another kind of file that writing would destroy.
TEST(IniStore, WhatReadsAsASettingsFile)
{
    // Empty text, a mark alone or blank lines count as settings. Otherwise the file needs a
    // section, and before it only comments and key=value lines. Text lines before the first
    // section, values or comments with no section at all, and NUL or control bytes all make the
    // file not a settings file.
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool settings;
    } cases[] = {
        {"empty", "", true},
        {"a mark alone", "\xEF\xBB\xBF", true},
        {"blank lines", "\r\n  \r\n", true},
        {"sections", "\xEF\xBB\xBF[Main]\r\nFormVersion=0\r\n\r\n[fmLogAction]\r\nFormVersion=1\r\n", true},
        {"comments and values before the first section", "; mes r\xC3\xA9glages\r\nlost=1\r\n[Main]\r\n", true},
        {"a line without equals inside a section", "[Main]\r\nune ligne\r\n", true},
        {"UTF-16", QByteArray("\xFF\xFE[\0M\0]\0\r\0\n\0", 12), true},
        {"a shell's start file",
         "# ~/.bashrc: executed by bash(1) for non-login shells.\n\n[ -z \"$PS1\" ] && return\nHISTSIZE=1000\n", false},
        {"values without any section", "HISTSIZE=1000\nPATH=/usr/bin\n", false},
        {"comments alone", "; rien\n", false},
        {"text before the first section", "bonjour\n[Main]\nA=1\n", false},
        {"binary", QByteArray("[Main]\nA=\0\x01\x02", 12), false},
    };
    for (const auto& c : cases) {
        IniStore ini;
        ini.parse(c.bytes);
        EXPECT_EQ(ini.readAsSettings(), c.settings) << c.name;
    }
}

TEST(IniStore, ValueFormats)
{
    // True, yes and Y in any case are true, and so is any nonzero decimal such as -2. False, No, n
    // and 0 are false. Other words, the empty string and hex such as 0x1 give no value.
    const std::pair<const char*, std::optional<bool>> booleans[] = {
        {"TRUE", true}, {"yes", true},           {"Y", true},        {"1", true},
        {"-2", true},   {"false", false},        {"No", false},      {"n", false},
        {"0", false},   {"maybe", std::nullopt}, {"", std::nullopt}, {"0x1", std::nullopt},
    };
    for (const auto& [text, expected] : booleans)
        EXPECT_EQ(IniStore::toBoolean(text), expected) << text;

    // Leading zeros are accepted, so 007 reads as 7. A decimal point, a word or a number beyond
    // int range gives no value.
    const std::pair<const char*, std::optional<int>> integers[] = {
        {"9", 9}, {"-3", -3}, {"007", 7}, {"2.5", std::nullopt}, {"neuf", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : integers)
        EXPECT_EQ(IniStore::toInteger(text), expected) << text;

    // fromBoolean writes upper-case words, which toBoolean reads back because it ignores case.
    EXPECT_EQ(IniStore::fromBoolean(true), "TRUE");
    EXPECT_EQ(IniStore::fromBoolean(false), "FALSE");
}
