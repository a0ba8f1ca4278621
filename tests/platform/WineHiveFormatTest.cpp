/*
 * Checks WineHiveFormat both ways: values survive a write and a read byte for byte, each value
 * type gets the exact line text the rows expect, text in the shapes Wine and people write it reads
 * into the expected tree, and a hive read from a file and written back changes only the lines of
 * the keys that were changed. Damaged text must raise a RegistryError of kind CorruptHive whose
 * message names the file and the line. Trees are compared through describe(), so a failure shows
 * the differing key or value line rather than a bare inequality. Every read goes through parse(),
 * which always passes the same file path so error messages can be checked for it.
 */
#include "platform/linux/WineHiveFormat.h"
#include "WineHiveFixtures.h"
#include "platform/linux/RegistryError.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <stdexcept>

using namespace Platform;
using namespace WineHiveFixtures;

namespace {

// Rows are named by their place: their texts hold characters that test names should not.
template <typename Row> std::string rowNumber(const ::testing::TestParamInfo<Row>& info)
{
    // Used by HiveValueLine, whose rows have no label and whose expected lines hold quotes and
    // backslashes, which test names may not contain.
    return "row" + std::to_string(info.index);
}

// Passes terminate on to utf16Data; describe() and stringLine() pass false for value names, while
// value data is built with the default.
QByteArray utf16(const QString& text, bool terminate = true)
{
    return utf16Data(text, terminate);
}

// Digits are read in pairs, so "0a00" gives the two bytes 0x0a and 0x00.
QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

// Keys, values and data of a whole tree, one line each, for comparisons that show what differs.
QString describe(const RegistryKey& key, const QString& path = {})
{
    // The root is printed as "[]" and each sub-key as its path with a leading backslash, such as
    // "[\A\B]"; a value becomes "  name|type|data", with the name as hex of its UTF-16 without a
    // terminator and the type in decimal, so a dword 1 with the default name reads "
    // |4|01000000".
    QString text = QStringLiteral("[%1]\n").arg(path);
    // Values are listed in the key's own order, so two trees with the same values in another order
    // do not compare equal.
    for (const RegistryValue& value : key.values())
        text += QStringLiteral("  %1|%2|%3\n")
                    .arg(QString::fromLatin1(utf16(value.name, false).toHex()))
                    .arg(value.type)
                    .arg(QString::fromLatin1(value.data.toHex()));
    // Depth first; the HiveReading rows expect sub-keys in name order whatever order they were
    // created in, as in "[\A\A]" coming before "[\A\B]".
    for (const RegistryKey* sub : key.subKeys())
        text += describe(*sub, path + u'\\' + sub->name());
    return text;
}

// The fixed path is what CorruptHive looks for in every error message.
std::unique_ptr<RegistryKey> parse(const QByteArray& text)
{
    return WineHiveFormat::parse(text, QStringLiteral("/reg/test.reg"));
}

// Four lines, with no blank line after them: serialize called with "\\Machine" on a tree that was
// never read begins with exactly this text, and the key blocks that follow each start with a blank
// line of their own.
const QByteArray kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";

// --- Round trip: any name and any data come back byte for byte ---

struct RoundTripRow
{
    // Names the test row.
    const char* label;
    // Name of the key made under Software; some rows use names holding characters special to the
    // format.
    QString keyName;
    // The value under test, put in the key before a plain second value.
    RegistryValue value;
};

// Names the row in test output.
void PrintTo(const RoundTripRow& row, std::ostream* os)
{
    *os << row.label;
}

class HiveRoundTrip : public ::testing::TestWithParam<RoundTripRow>
{};

// Builds a tree that was never read, writes it, reads it back, and writes that again; both the
// trees and the two texts must match.
TEST_P(HiveRoundTrip, GivesBackEveryByte)
{
    RegistryKey root;
    // The modified time 1234567 is not 0, so the key's time lines must also survive the round
    // trip.
    RegistryKey& key = root.ensureSubKey(QStringLiteral("Software"), 0).ensureSubKey(GetParam().keyName, 1234567);
    key.setValue(GetParam().value);
    // A plain value after the one under test shows whether that value's line ran on into the next
    // one or swallowed it.
    key.setValue({QStringLiteral("after"), RegType::Sz, utf16(QStringLiteral("next"))});

    const QByteArray text = WineHiveFormat::serialize(root, "\\\\Machine");
    const std::unique_ptr<RegistryKey> back = parse(text);
    // The written text is printed on failure to show which line went wrong.
    EXPECT_EQ(describe(*back), describe(root)) << text.toStdString();
    // Writing what was read must give back the same bytes, not merely an equal tree.
    EXPECT_EQ(WineHiveFormat::serialize(*back, "\\\\Machine"), text);
}

// The literal is split so that the '7' is not taken into the \x01 escape; a control character
// followed by a digit must be written so the digit is not read back as part of the escape, as the
// HiveValueLine row shows: "\x01" then "7" becomes "\0017", while "\x01" then "x" becomes "\1x".
const QString kControls = QString::fromUtf16(u"\a\b\t\n\v\f\r\x1b|\x01"
                                             u"7|\x01x|\x7f|\x1f");
// Non-ASCII characters followed by a hex digit, such as "é1", need a full four-digit escape
// ("\x00e91"); before a space the short form "\xe9" is enough.
const QString kAccents = QString::fromUtf16(u"é1 çà ÿ\u00ff0");
// The last character is followed by 'A', itself a hex digit, which the escape written before it
// must not take in.
const QString kCjk = QString::fromUtf16(u"中文键\u4e2dA");
// Characters outside the Basic Multilingual Plane take two UTF-16 units, which are written as two
// escapes, as in "\xd83d\xde00".
const QString kEmoji = QString::fromUtf16(u"😀 🎉");

// The rows cover data that is not well-formed terminated UTF-16 (an odd byte count, a missing or
// embedded terminator, a lone surrogate), names and data holding quotes, backslashes, brackets,
// '=', ';', '#', NUL or a literal "@" as distinct from the empty default name, dwords that are
// short or big-endian, empty and long binary data, and a type number the format has no word for;
// each must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, HiveRoundTrip,
    ::testing::Values(RoundTripRow{"string", "Plain", {"name", RegType::Sz, utf16("value")}},
                      RoundTripRow{"emptyString", "Empty", {"", RegType::Sz, utf16("")}},
                      RoundTripRow{"defaultValue", "Def", {"", RegType::Sz, utf16("défaut")}},
                      RoundTripRow{"oddSizedString", "Odd", {"odd", RegType::Sz, hex("610062")}},
                      RoundTripRow{"unterminatedString", "NoNul", {"s", RegType::Sz, hex("61006200")}},
                      RoundTripRow{"embeddedNul", "Nul", {"s", RegType::Sz, hex("6100000062000000")}},
                      RoundTripRow{"controls", "Ctl", {"c", RegType::Sz, utf16(kControls)}},
                      RoundTripRow{"accents", kAccents, {kAccents, RegType::Sz, utf16(kAccents)}},
                      RoundTripRow{"cjk", kCjk, {kCjk, RegType::ExpandSz, utf16(kCjk)}},
                      RoundTripRow{"emoji", kEmoji, {kEmoji, RegType::Sz, utf16(kEmoji)}},
                      RoundTripRow{"loneSurrogate", "Lone", {"l", RegType::Sz, hex("3dd8410000000000")}},
                      RoundTripRow{"quotesBackslashesBrackets",
                                   "a]b[c \"q\" d=e;f#g",
                                   {"\"quoted\" \\back\\ [x] =@;#", RegType::Sz, utf16("\"\\[]\\\\\"")}},
                      RoundTripRow{"nulInName", "N", {QString::fromUtf16(u"a\0b\0", 4), RegType::Sz, utf16("x")}},
                      RoundTripRow{"atName", "At", {"@", RegType::Sz, utf16("not the default")}},
                      RoundTripRow{"expand", "Exp", {"e", RegType::ExpandSz, utf16("%SystemRoot%\\x")}},
                      RoundTripRow{"multiWithEmptyStrings",
                                   "Multi",
                                   {"m", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0\0b\0", 5))}},
                      RoundTripRow{"multiUnterminated", "Multi2", {"m", RegType::MultiSz, hex("6100")}},
                      RoundTripRow{"dwordMax", "Dw", {"d", RegType::Dword, hex("ffffffff")}},
                      RoundTripRow{"dwordShort", "Dw3", {"d", RegType::Dword, hex("010203")}},
                      RoundTripRow{"dwordBigEndian", "Dwb", {"d", RegType::DwordBigEndian, hex("12345678")}},
                      RoundTripRow{"qword", "Qw", {"q", RegType::Qword, hex("0123456789abcdef")}},
                      RoundTripRow{"binaryEmpty", "Bin0", {"b", RegType::Binary, QByteArray()}},
                      RoundTripRow{"binaryLong", "Bin", {"b", RegType::Binary, QByteArray(300, '\xa5')}},
                      RoundTripRow{"noneEmpty", "None0", {"n", RegType::None, QByteArray()}},
                      RoundTripRow{"noneWithData", "None", {"n", RegType::None, hex("00ff10")}},
                      RoundTripRow{"unknownType", "Other", {"u", 0x12345678, hex("0102")}}),
    [](const ::testing::TestParamInfo<RoundTripRow>& info) { return std::string(info.param.label); });

// --- What a value line looks like, as Wine writes it ---

struct LineRow
{
    // The value put alone in key K.
    RegistryValue value;
    // The one value line serialize must write for it, with any continuation lines.
    const char* line;
};

// Names the row in test output.
void PrintTo(const LineRow& row, std::ostream* os)
{
    *os << row.line;
}

class HiveValueLine : public ::testing::TestWithParam<LineRow>
{};

// The key is made with time 0, so its header lines are "[K] 0" and "#time=000000000", and the
// value line is the only other text after kHeader.
TEST_P(HiveValueLine, IsWrittenAsWineWritesIt)
{
    RegistryKey root;
    root.ensureSubKey("K", 0).setValue(GetParam().value);
    const QByteArray text = WineHiveFormat::serialize(root, "\\\\Machine");
    const QByteArray expected = kHeader + "\n[K] 0\n#time=000000000\n" + GetParam().line + "\n";
    EXPECT_EQ(text.toStdString(), expected.toStdString());
}

// The rows show when each form is chosen: "=\"...\"" only for a terminated Sz, "str(2)" and
// "str(7)" for terminated ExpandSz and MultiSz, "dword:" only for exactly four bytes, and
// "hex(n):" for anything else, so an odd-sized Sz becomes hex(1) and a two-byte dword hex(4); a
// qword is always hex(b). In the long row, "\"bin\"=hex:" takes 10 characters, 23 bytes at 3
// characters each bring it to 79, and the backslash makes 80; each continuation line is 2 spaces,
// 25 bytes and a backslash, 78 characters.
INSTANTIATE_TEST_SUITE_P(
    Lines, HiveValueLine,
    ::testing::Values(
        LineRow{{"a", RegType::Sz, utf16("b")}, "\"a\"=\"b\""}, LineRow{{"", RegType::Sz, utf16("")}, "@=\"\""},
        LineRow{{"e", RegType::ExpandSz, utf16("%PATH%")}, "\"e\"=str(2):\"%PATH%\""},
        LineRow{{"m", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0b\0", 4))}, "\"m\"=str(7):\"a\\0b\\0\""},
        LineRow{{"m", RegType::MultiSz, hex("61")}, "\"m\"=hex(7):61"},
        LineRow{{"o", RegType::Sz, hex("610062")}, "\"o\"=hex(1):61,00,62"},
        LineRow{{"d", RegType::Dword, hex("0a000000")}, "\"d\"=dword:0000000a"},
        LineRow{{"d", RegType::Dword, hex("0a00")}, "\"d\"=hex(4):0a,00"},
        LineRow{{"q", RegType::Qword, hex("0100000000000000")}, "\"q\"=hex(b):01,00,00,00,00,00,00,00"},
        LineRow{{"n", RegType::None, {}}, "\"n\"=hex(0):"},
        LineRow{{"b", RegType::Binary, hex("00ff")}, "\"b\"=hex:00,ff"},
        LineRow{{"a\"b\\c", RegType::Sz, utf16("x\"y\\z")}, "\"a\\\"b\\\\c\"=\"x\\\"y\\\\z\""},
        LineRow{{"s", RegType::Sz, utf16(QString::fromUtf16(u"é1é z中"))}, "\"s\"=\"\\x00e91\\xe9 z\\x4e2d\""},
        LineRow{{"s", RegType::Sz,
                 utf16(QString::fromUtf16(u"\x01"
                                          u"7\x01x\t\x1b\x7f"))},
                "\"s\"=\"\\0017\\1x\\t\\e\x7f\""},
        LineRow{{"s", RegType::Sz, utf16(QString::fromUtf16(u"😀"))}, "\"s\"=\"\\xd83d\\xde00\""},
        // 23 bytes fill the first line up to Wine's limit, 25 each line after it.
        LineRow{{"bin", RegType::Binary,
                 QByteArray::fromHex("000102030405060708090a0b0c0d0e0f10111213141516"
                                     "1718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30")},
                "\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
                "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\\\n"
                "  30"}),
    rowNumber<LineRow>);

// "Soft]ware" is written "Soft\]ware" and "[x]" is written "\[x\]"; fileTimeFromUnix(1700000000)
// gives the line "1700000000" and the time 1da1747c66d0000, while the key made with 0 gets the
// zero forms.
TEST(WineHiveFormat, EscapesBracketsInKeyPathsAndWritesOnlyKeysThatNeedALine)
{
    RegistryKey root;
    RegistryKey& parent = root.ensureSubKey("Soft]ware", 0);
    parent.ensureSubKey("[x]", WineHiveFormat::fileTimeFromUnix(1700000000));
    root.ensureSubKey("Valued", 0).setValue({"v", RegType::Dword, hex("01000000")});
    const QByteArray text = WineHiveFormat::serialize(root, "\\\\Machine");
    // Soft]ware has a sub-key and no values: it stands only in its sub-key's path.
    EXPECT_EQ(text.toStdString(), (kHeader + "\n[Soft\\]ware\\\\\\[x\\]] 1700000000\n#time=1da1747c66d0000\n"
                                             "\n[Valued] 0\n#time=000000000\n\"v\"=dword:00000001\n")
                                      .toStdString());
}

// --- Reading a hive as Wine writes it ---

TEST(WineHiveFormat, ReadsAHiveWrittenByWine)
{
    // Text as Wine writes it, plus the legacy "str:" form and raw UTF-8 next to escaped text; the
    // last key is a link whose value has type 6.
    const QByteArray text = "WINE REGISTRY Version 2\n"
                            ";; All keys relative to \\\\Machine\n"
                            "\n"
                            "#arch=win64\n"
                            "\n"
                            "[Software\\\\Classes\\\\.txt] 1700000000\n"
                            "#time=1da1a1a1a1a1a1a\n"
                            "@=\"txtfile\"\n"
                            "\"Content Type\"=\"text/plain\"\n"
                            "\n"
                            "[Software\\\\Wine\\\\Fonts] 1600000000\n"
                            "#class=\"shell\"\n"
                            "\"Big\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
                            "  17,18\n"
                            "\"Path\"=str(2):\"%SystemRoot%\\\\fonts\"\n"
                            "\"List\"=str(7):\"a\\0b\\0\"\n"
                            "\"Num\"=dword:0000002a\n"
                            "\"Q\"=hex(b):2a,00,00,00,00,00,00,00\n"
                            "\"Escaped\"=\"caf\\xe9 \\x4e2d\\x6587\\t\\\"\"\n"
                            "\"Plain\"=\"caf\xc3\xa9 \xe4\xb8\xad\"\n"
                            "\"Legacy\"=str:\"old\"\n"
                            "\n"
                            "[System\\\\CurrentControlSet] 1600000000\n"
                            "#time=1d6b5ec3b5a2f28\n"
                            "#link\n"
                            "\"SymbolicLinkValue\"=hex(6):5c,00\n";
    const std::unique_ptr<RegistryKey> root = parse(text);

    // Names keep the case they have in the file.
    EXPECT_EQ(root->subKeyNames(), QStringList({"Software", "System"}));
    // Lookups ignore case: "SOFTWARE" finds "Software", as ".TXT" and "classes" do below.
    const RegistryKey* software = root->subKey(u"SOFTWARE");
    ASSERT_TRUE(software);
    EXPECT_EQ(software->subKeyNames(), QStringList({"Classes", "Wine"}));
    // Software exists only as part of longer paths, so it has no values of its own.
    EXPECT_TRUE(software->values().isEmpty());

    const RegistryKey* txt = software->subKey(u"classes")->subKey(u".TXT");
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->modified(), 0x1da1a1a1a1a1a1aULL); // #time wins over the seconds
    ASSERT_EQ(txt->values().size(), 2);
    EXPECT_EQ(txt->values()[0], (RegistryValue{"", RegType::Sz, utf16("txtfile")}));
    EXPECT_EQ(txt->values()[1].name, "Content Type");

    const RegistryKey* fonts = software->subKey(u"Wine")->subKey(u"Fonts");
    ASSERT_TRUE(fonts);
    // Fonts has no #time line, so its time comes from the seconds on its key line.
    EXPECT_EQ(fonts->modified(), WineHiveFormat::fileTimeFromUnix(1600000000));
    QStringList names;
    for (const RegistryValue& v : fonts->values())
        names << v.name;
    // Values keep their order in the file rather than being sorted.
    EXPECT_EQ(names, QStringList({"Big", "Path", "List", "Num", "Q", "Escaped", "Plain", "Legacy"}));
    // The 23 bytes before the continuation and the 2 after it join into one 25-byte value.
    EXPECT_EQ(fonts->value(u"big")->data, hex("000102030405060708090a0b0c0d0e0f101112131415161718"));
    // The doubled backslash in the file becomes one, and the data gets a UTF-16 terminator.
    EXPECT_EQ(*fonts->value(u"Path"), (RegistryValue{"Path", RegType::ExpandSz, utf16("%SystemRoot%\\fonts")}));
    EXPECT_EQ(fonts->value(u"List")->data, utf16(QString::fromUtf16(u"a\0b\0", 4)));
    EXPECT_EQ(fonts->value(u"List")->type, RegType::MultiSz);
    EXPECT_EQ(*fonts->value(u"Num"), (RegistryValue{"Num", RegType::Dword, hex("2a000000")}));
    EXPECT_EQ(fonts->value(u"Q")->type, RegType::Qword);
    // \xe9 and \x4e2d\x6587 decode to single characters, \t to a tab and \" to a quote.
    EXPECT_EQ(fonts->value(u"Escaped")->data, utf16(QString::fromUtf16(u"café 中文\t\"")));
    // Bytes outside ASCII that are not escaped are read as UTF-8.
    EXPECT_EQ(fonts->value(u"Plain")->data, utf16(QString::fromUtf16(u"café 中")));
    // The legacy "str:" form reads as a plain Sz.
    EXPECT_EQ(*fonts->value(u"Legacy"), (RegistryValue{"Legacy", RegType::Sz, utf16("old")}));

    // A type the format has no word for is kept as its number, here 6.
    EXPECT_EQ(root->subKey(u"System")->subKey(u"CurrentControlSet")->value(u"SymbolicLinkValue")->type, 6u);

    // What we write from it reads back the same.
    EXPECT_EQ(describe(*parse(WineHiveFormat::serialize(*root, "\\\\Machine"))), describe(*root));
}

// --- Lines read the same whichever way they are written ---

struct ReadRow
{
    // Names the test row.
    const char* label;
    // Text that follows kHeader.
    QByteArray body; // after the header
    // Expected tree, built from describe()'s line format.
    QString tree;    // as describe() gives it
};

// Names the row in test output.
void PrintTo(const ReadRow& row, std::ostream* os)
{
    *os << row.label;
}

class HiveReading : public ::testing::TestWithParam<ReadRow>
{};

TEST_P(HiveReading, GivesTheTree)
{
    // The header is fixed so each row only gives the lines that differ.
    EXPECT_EQ(describe(*parse(kHeader + GetParam().body)).toStdString(), GetParam().tree.toStdString());
}

// describe()'s line of a string value.
QString stringLine(const QString& name, const QString& data, quint32 type = RegType::Sz)
{
    // Repeats describe()'s value line for a string value, with the name unterminated and the data
    // terminated.
    return QStringLiteral("  %1|%2|%3\n")
        .arg(QString::fromLatin1(utf16(name, false).toHex()))
        .arg(type)
        .arg(QString::fromLatin1(utf16(data).toHex()));
}

// Rows: CRLF line ends are accepted, continuations included, and "01,\" then "02" give binary 0102
// (type 3); a key named again merges its values in reading order; \x005c inside a path splits it
// into A and B; a backslash before a UTF-8 character yields that character; octal escapes take up
// to three digits, so "\060" then "9" gives "09" and "\777" gives 511, U+01FF; blanks around '='
// and at line ends are skipped, and "dword:1" reads as 01000000; one-digit bytes and a comma
// opening a continuation line give 010a0b.
INSTANTIATE_TEST_SUITE_P(
    Lines, HiveReading,
    ::testing::Values(
        ReadRow{"crlfLineEnds", "[A] 0\r\n\"a\"=\"b\"\r\n\"h\"=hex:01,\\\r\n  02\r\n",
                "[]\n[\\A]\n" + stringLine("a", "b") + "  6800|3|0102\n"},
        // A key named again, in another case or after others, is the same key; its parents are found anew.
        ReadRow{"keysNamedAgain",
                "[A\\\\B\\\\C] 0\n\"1\"=\"x\"\n[A\\\\D] 0\n[a\\\\b\\\\c] 0\n\"2\"=\"y\"\n[A\\\\B] 0\n\"3\"=\"z\"\n",
                "[]\n[\\A]\n[\\A\\B]\n" + stringLine("3", "z") + "[\\A\\B\\C]\n" + stringLine("1", "x") +
                    stringLine("2", "y") + "[\\A\\D]\n"},
        ReadRow{"sameNamesAtOtherLevels", "[A\\\\B] 0\n[B\\\\A] 0\n[A\\\\A] 0\n\"v\"=\"w\"\n",
                "[]\n[\\A]\n[\\A\\A]\n" + stringLine("v", "w") + "[\\A\\B]\n[\\B]\n[\\B\\A]\n"},
        // The path is split after its escapes are read, as before.
        ReadRow{"escapedBackslashInAPath", "[A\\x005cB] 0\n", "[]\n[\\A]\n[\\A\\B]\n"},
        ReadRow{"utf8Names", "[Caf\xc3\xa9\\\\\xe4\xb8\xad] 0\n\"\xc3\xa9t\xc3\xa9\"=\"\xf0\x9f\x98\x80 \\x41\"\n",
                QString::fromUtf16(u"[]\n[\\Café]\n[\\Café\\中]\n") +
                    stringLine(QString::fromUtf16(u"été"), QString::fromUtf16(u"😀 A"))},
        ReadRow{"escapedUtf8Character", "[A] 0\n\"a\"=\"\\\xc3\xa9\\\xf0\x9f\x98\x80\"\n",
                "[]\n[\\A]\n" + stringLine("a", QString::fromUtf16(u"é😀"))},
        ReadRow{"octalAndShortHexEscapes", "[A] 0\n\"a\"=\"\\101\\0609\\x41g\\x0041\\777\"\n",
                "[]\n[\\A]\n" + stringLine("a", QString::fromUtf16(u"A09AgA\u01ff"))},
        ReadRow{"valueLinesWithBlanks", "[A] 0\n \t\"a\" = str(2):\"b\" \t\n@\t=dword:1\n",
                "[]\n[\\A]\n" + stringLine("a", "b", RegType::ExpandSz) + "  |4|01000000\n"},
        ReadRow{"oneDigitBytesOverLines", "[A] 0\n\"h\"=hex(0):1,\\\n  a\\\n,b\n", "[]\n[\\A]\n  6800|0|010a0b\n"}),
    [](const ::testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.label); });

// Key A's seconds have leading zeros, B's are the largest 64-bit number (2^64 is refused in
// dateTooLarge), and C has no seconds, so its time comes from #time alone.
TEST(WineHiveFormat, ReadsKeyDates)
{
    const std::unique_ptr<RegistryKey> root =
        parse(kHeader + "[A] 00000000000000000000000001\n[B] 18446744073709551615\n[C]\n#time=0123456789abcdef\n");
    EXPECT_EQ(root->subKey(u"A")->modified(), WineHiveFormat::fileTimeFromUnix(1));
    EXPECT_EQ(root->subKey(u"B")->modified(), WineHiveFormat::fileTimeFromUnix(18446744073709551615ULL));
    EXPECT_EQ(root->subKey(u"C")->modified(), 0x0123456789abcdefULL);
}

// "k\\k..." as a hive file writes a path of n names.
QByteArray deepHivePath(int n)
{
    // Names are joined with the two backslashes a hive file writes between them; 512 names are
    // accepted and 513 are refused.
    QByteArrayList names;
    for (int i = 0; i < n; ++i)
        names << "k";
    return names.join("\\\\");
}

TEST(WineHiveFormat, ReadsAndWritesAKeyAtTheDeepestLevel)
{
    // A key exactly 512 levels deep, written as serialize writes it.
    const QByteArray text = kHeader + "\n[" + deepHivePath(512) + "] 0\n#time=000000000\n\"v\"=\"x\"\n";
    const std::unique_ptr<RegistryKey> root = parse(text);
    const RegistryKey* key = root.get();
    // Walks down one "k" per level and stops early if a level is missing, which the next assertion
    // then reports.
    for (int i = 0; i < 512 && key; ++i)
        key = key->subKey(u"k");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->value(u"v")->data, utf16("x"));
    // The deep key, read and written again, gives the same text.
    EXPECT_EQ(WineHiveFormat::serialize(*root, "\\\\Machine"), text);
}

// --- Writing back a hive read from a file: only the lines of changed keys change ---

// The time changed keys get in the rows below, and the lines Wine starts such a key with.
const quint64 kChangeTime = WineHiveFormat::fileTimeFromUnix(1800000000);

// The key line's seconds and a #time in lower-case hex without padding, as QByteArray::number
// writes it in base 16.
QByteArray changedKeyLines(const QByteArray& path)
{
    return "[" + path + "] 1800000000\n#time=" + QByteArray::number(kChangeTime, 16) + "\n";
}

// Splits on single backslashes and walks from the root with case-insensitive lookups; a missing
// key throws, and the test then fails with the path in its message.
RegistryKey& keyAt(RegistryKey& root, const QString& path)
{
    RegistryKey* key = &root;
    for (const QString& name : path.split(u'\\')) {
        key = key->subKey(name);
        if (!key)
            throw std::runtime_error("no key " + path.toStdString());
    }
    return *key;
}

struct RewriteRow
{
    // Points at one of the fixture hives.
    const char* label;
    const QByteArray* file;
    // May be null, meaning the tree is written back untouched.
    std::function<void(RegistryKey& root)> change;
    // Empty when the whole file must come back unchanged; otherwise it must occur exactly once in
    // the file.
    QByteArray from; // the lines of the file that change
    QByteArray to;   // what stands in their place
};

// Names the row in test output.
void PrintTo(const RewriteRow& row, std::ostream* os)
{
    *os << row.label;
}

class HiveRewrite : public ::testing::TestWithParam<RewriteRow>
{};

TEST_P(HiveRewrite, ChangesOnlyTheLinesOfChangedKeys)
{
    // The expected text is the file with the one passage that changes replaced, so every other
    // byte, odd spacing and comments included, must come back as read.
    const RewriteRow& row = GetParam();
    // Checks that the row's passage occurs exactly once, so the replacement below cannot hit the
    // wrong place.
    ASSERT_TRUE(row.from.isEmpty() || row.file->count(row.from) == 1) << row.from.toStdString();
    const std::unique_ptr<RegistryKey> root = parse(*row.file);
    if (row.change)
        row.change(*root);
    const QByteArray expected = row.from.isEmpty() ? *row.file : QByteArray(*row.file).replace(row.from, row.to);
    // relativeTo is what a new hive would say: a hive read from a file keeps its own header.
    const QByteArray written = WineHiveFormat::serialize(*root, "\\\\Machine");
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    // The written text must also read back to the changed tree.
    EXPECT_EQ(describe(*parse(written)), describe(*root));
}

// The rows change a key through this helper, or call setModified themselves, so the changed key
// carries kChangeTime, which changedKeyLines writes in the expected text.
void setString(RegistryKey& key, const QString& name, const QString& text)
{
    key.setValue({name, RegType::Sz, utf16(text)});
    key.setModified(kChangeTime);
}

// In win32LastKeyChanged the passage starts at the seconds, so the escaped key name before it is
// expected unchanged. In keyAddedInWineOrder, "_new" goes before "Classes" because '_' (0x5f)
// sorts before 'c' (0x63) once names are folded to lower case. keyRemovedInTheMiddle drops Odd
// together with its sub-key Next and keeps one blank line between the neighbouring keys.
// lastKeyRemoved leaves the file ending in the single newline after "  03".
INSTANTIATE_TEST_SUITE_P(
    Changes, HiveRewrite,
    ::testing::Values(
        RewriteRow{"win32Unchanged", &kWin32User, nullptr, {}, {}},
        RewriteRow{"win64Unchanged", &kWin64System, nullptr, {}, {}},
        RewriteRow{"win32ValueChanged", &kWin32User,
                   [](RegistryKey& root) { setString(keyAt(root, "Control Panel\\Desktop"), "FontSmoothing", "1"); },
                   "[Control Panel\\\\Desktop] 1700000000\n#time=1da1a1a1a1a1a1a\n\"FontSmoothing\"=\"2\"\n",
                   changedKeyLines("Control Panel\\\\Desktop") + "\"FontSmoothing\"=\"1\"\n"},
        RewriteRow{"win32LastKeyChanged", &kWin32User,
                   [](RegistryKey& root) {
                       setString(keyAt(root, QString::fromUtf16(u"Software\\Jeu\\Paramètres")), "Nom", "b");
                   },
                   "1700000001\n#time=1da1a1a1a1a1a1b\n\"Nom\"=\"\\x4e2d\\x6587 caf\\xe9\"\n",
                   "1800000000\n#time=" + QByteArray::number(kChangeTime, 16) + "\n\"Nom\"=\"b\"\n"},
        // A link stays a link, its mark after the time line, where Wine writes it.
        RewriteRow{"linkKeyChanged", &kWin64System,
                   [](RegistryKey& root) { setString(keyAt(root, "Software\\Classes\\Wow6432Node\\AppId"), "x", "y"); },
                   "[Software\\\\Classes\\\\Wow6432Node\\\\AppId] 1700000000\n#time=1da1a1a1a1a1a1a\n#link\n"
                   "\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n",
                   changedKeyLines("Software\\\\Classes\\\\Wow6432Node\\\\AppId") +
                       "#link\n\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n\"x\"=\"y\"\n"},
        // A key with a class is written without values and with sub-keys, as Wine does.
        RewriteRow{"classKeyGainsASubKey", &kWin64System,
                   [](RegistryKey& root) {
                       RegistryKey& classy = keyAt(root, "Software\\Classy");
                       classy.ensureSubKey("Another", kChangeTime);
                       classy.setModified(kChangeTime);
                   },
                   "[Software\\\\Classy] 1700000001\n#time=1da1a1a1a1a1a1b\n#class=\"shell \\\"q\\\" \\xe9\"\n",
                   changedKeyLines("Software\\\\Classy") + "#class=\"shell \\\"q\\\" \\xe9\"\n\n" +
                       changedKeyLines("Software\\\\Classy\\\\Another")},
        // Lines that no longer follow what they followed are set off by one blank line.
        RewriteRow{"oddlySpacedKeyChanged", &kWin64System,
                   [](RegistryKey& root) { setString(keyAt(root, "Software\\Odd"), "spaced", "y"); },
                   "[Software\\\\Odd]   1700000002\n  \"spaced\" = \"x\"\n",
                   "\n" + changedKeyLines("Software\\\\Odd") + "\"spaced\"=\"y\"\n\n"},
        RewriteRow{"lastKeyChanged", &kWin64System,
                   [](RegistryKey& root) { setString(keyAt(root, "Software\\Wine"), "Version", "win7"); },
                   "[Software\\\\Wine] 1700000004\n#time=1da1a1a1a1a1a1c\n\"Version\"=\"win10\"\n",
                   changedKeyLines("Software\\\\Wine") + "\"Version\"=\"win7\"\n"},
        // Wine's order folds names to lower case: '_' comes before the letters.
        RewriteRow{"keyAddedInWineOrder", &kWin64System,
                   [](RegistryKey& root) { setString(keyAt(root, "Software").ensureSubKey("_new", 0), "v", "1"); },
                   "[Software\\\\Classes\\\\Wow6432Node\\\\AppId]",
                   changedKeyLines("Software\\\\_new") +
                       "\"v\"=\"1\"\n\n[Software\\\\Classes\\\\Wow6432Node\\\\AppId]"},
        RewriteRow{"keyAddedAtTheEnd", &kWin64System,
                   [](RegistryKey& root) { setString(keyAt(root, "Software").ensureSubKey("Zz", 0), "v", "1"); },
                   "\"Version\"=\"win10\"\n",
                   "\"Version\"=\"win10\"\n\n" + changedKeyLines("Software\\\\Zz") + "\"v\"=\"1\"\n"},
        RewriteRow{"keyRemovedInTheMiddle", &kWin64System,
                   [](RegistryKey& root) { keyAt(root, "Software").removeSubKey(u"Odd"); },
                   "[Software\\\\Odd]   1700000002\n  \"spaced\" = \"x\"\n[Software\\\\Odd\\\\Next] 1700000003\n"
                   "\"b\"=hex:01,02,\\\n  03\n\n",
                   "\n"},
        RewriteRow{"lastKeyRemoved", &kWin64System,
                   [](RegistryKey& root) { keyAt(root, "Software").removeSubKey(u"Wine"); },
                   "\n\n[Software\\\\Wine] 1700000004\n#time=1da1a1a1a1a1a1c\n\"Version\"=\"win10\"\n", "\n"}),
    [](const ::testing::TestParamInfo<RewriteRow>& info) { return std::string(info.param.label); });

TEST(WineHiveFormat, ReadsClassesAndLinks)
{
    const std::unique_ptr<RegistryKey> root = parse(kWin64System);
    // The #link line marks the key as a link.
    EXPECT_TRUE(keyAt(*root, "Software\\Classes\\Wow6432Node\\AppId").isLink());
    EXPECT_FALSE(keyAt(*root, "Software\\Classy").isLink());
    // Escapes inside #class are decoded as in values.
    EXPECT_EQ(keyAt(*root, "Software\\Classy").className(), QString::fromUtf16(u"shell \"q\" é"));
    // A key without a #class line has no class at all, which is not the same as an empty class.
    EXPECT_EQ(keyAt(*root, "Software\\Wine").className(), std::nullopt);
}

// A key given lines in two places takes its values from both: neither place is the whole key, so it is
// written anew, once, where Wine puts it.
TEST(WineHiveFormat, WritesAKeyNamedTwiceAsOneKey)
{
    // The second "[a]" names the same key as "[A]" in another case, with B's lines between the two
    // places.
    const QByteArray text =
        kHeader + "\n[A] 1\n#time=1\n\"a\"=\"1\"\n\n[B] 2\n#time=2\n\n[a] 3\n#time=3\n\"b\"=\"2\"\n";
    const std::unique_ptr<RegistryKey> root = parse(text);
    // The merged key is written where the first place was, with both values in reading order, the
    // later #time 3 and seconds 0; B, which was not changed, keeps its lines as read.
    EXPECT_EQ(WineHiveFormat::serialize(*root, "\\\\Machine").toStdString(),
              (kHeader + "\n[A] 0\n#time=000000003\n\"a\"=\"1\"\n\"b\"=\"2\"\n\n[B] 2\n#time=2\n").toStdString());
}

// A hive that was never read is written whole, keys in Wine's order.
TEST(WineHiveFormat, WritesANewHiveInWineOrder)
{
    // Names chosen to show the order: case folding, '_' before letters, a shorter name before a
    // longer one with the same start, and '[' before letters.
    RegistryKey root;
    for (const char* name : {"Alias", "_autodetect", "GB_2312-80", "GB2312", "b", "A", "a["})
        root.ensureSubKey(QString::fromLatin1(name), 0).setValue({"v", RegType::Dword, hex("01000000")});
    QByteArrayList keyLines;
    // Only key lines are kept; the header and value lines do not bear on the order.
    for (const QByteArray& line : WineHiveFormat::serialize(root, "\\\\Machine").split('\n')) {
        if (line.startsWith('['))
            keyLines << line;
    }
    // Folded to lower case, "_autodetect" starts with '_' (0x5f) and comes before any letter; "a"
    // comes before "a[", and '[' (0x5b) puts "a[" before "alias"; in "GB2312" the '2' (0x32) comes
    // before the '_' of "GB_2312-80"; the bracket is written escaped.
    EXPECT_EQ(keyLines, QByteArrayList({"[_autodetect] 0", "[A] 0", "[a\\[] 0", "[Alias] 0", "[b] 0", "[GB2312] 0",
                                        "[GB_2312-80] 0"}));
}

// --- Damaged hives are refused, naming the line ---

struct CorruptRow
{
    // Names the test row; names starting with "key" also get the depth message checked.
    const char* label;
    // Whole text of the file, header included.
    QByteArray text;
    int line;
};

// Names the row in test output.
void PrintTo(const CorruptRow& row, std::ostream* os)
{
    *os << row.label;
}

class CorruptHive : public ::testing::TestWithParam<CorruptRow>
{};

// parse must throw RegistryError; any other exception escapes the catch, and gtest fails the test
// with it.
TEST_P(CorruptHive, IsRefusedNamingFileAndLine)
{
    try {
        parse(GetParam().text);
        FAIL() << "read without an error";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.kind(), RegistryErrorKind::CorruptHive);
        EXPECT_TRUE(error.message().contains("/reg/test.reg")) << error.message().toStdString();
        // The message is in French and gives the line as "ligne N :".
        EXPECT_TRUE(error.message().contains(QStringLiteral("ligne %1 :").arg(GetParam().line)))
            << error.message().toStdString();
        // Only keyTooDeep and keyFarTooDeep have labels starting with "key"; the far deeper path
        // must get the same depth message, and at the line where it starts.
        if (QByteArrayView(GetParam().label).startsWith("key")) {
            EXPECT_TRUE(error.message().endsWith(" : clé de plus de 512 niveaux.")) << error.message().toStdString();
        }
    }
}

// kHeader takes lines 1 to 4.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptHive,
    ::testing::Values(CorruptRow{"empty", "", 1}, CorruptRow{"badHeader", "WINE REGISTRY Version 1\n[A] 0\n", 1},
                      CorruptRow{"notAHive", "\x89PNG\r\n\x1a\n", 1},
                      CorruptRow{"unterminatedString", kHeader + "[A] 0\n\"a\"=\"abc\n", 6},
                      CorruptRow{"unterminatedName", kHeader + "[A] 0\n\"a=\"abc\"\n", 6},
                      CorruptRow{"unterminatedKey", kHeader + "[A\\\\B 0\n", 5},
                      CorruptRow{"badHex", kHeader + "[A] 0\n\"a\"=hex:01,zz\n", 6},
                      CorruptRow{"hexWithoutCommas", kHeader + "[A] 0\n\"a\"=hex:01 02\n", 6},
                      CorruptRow{"hexEndingInAComma", kHeader + "[A] 0\n\"a\"=hex:01,02,\n", 6},
                      CorruptRow{"continuationAtEnd", kHeader + "[A] 0\n\"a\"=hex:01,02,\\\n", 6},
                      CorruptRow{"valueBeforeAnyKey", kHeader + "\"a\"=\"b\"\n[A] 0\n", 5},
                      CorruptRow{"unknownLine", kHeader + "[A] 0\ngarbage\n", 6},
                      CorruptRow{"unknownType", kHeader + "[A] 0\n\"a\"=blob:00\n", 6},
                      CorruptRow{"badDword", kHeader + "[A] 0\n\"a\"=dword:zz\n", 6},
                      CorruptRow{"emptyKeyName", kHeader + "[A\\\\\\\\B] 0\n", 5},
                      CorruptRow{"badEscape", kHeader + "[A] 0\n\"a\"=\"\\x\"\n", 6},
                      CorruptRow{"badUtf8", kHeader + "[A] 0\n\"a\"=\"\xff\"\n", 6},
                      CorruptRow{"cutInALine", kHeader + "[A] 0\n\"a\"=\"b\"\n\"c\"=dword:0000", 7},
                      CorruptRow{"keyTooDeep", kHeader + "[" + deepHivePath(513) + "] 0\n", 5},
                      CorruptRow{"keyFarTooDeep", kHeader + "[A] 0\n[" + deepHivePath(25000) + "] 0\n", 6},
                      CorruptRow{"dateTooLarge", kHeader + "[A] 18446744073709551616\n", 5},
                      CorruptRow{"textAfterAKey", kHeader + "[A] 0 x\n", 5},
                      CorruptRow{"badUtf8InAComment", kHeader + ";; \xc3\n", 5},
                      CorruptRow{"textOnAContinuation", kHeader + "[A] 0\n\"a\"=hex:01,\\\n\xc3\xa9\n", 7},
                      CorruptRow{"badUtf8OnAContinuation", kHeader + "[A] 0\n\"a\"=hex:01,\\\n 02\xff\n", 7},
                      CorruptRow{"continuationIntoTheLastLine", kHeader + "[A] 0\n\"a\"=hex:01,\\\n02,\\\n", 7},
                      CorruptRow{"threeDigitByte", kHeader + "[A] 0\n\"a\"=hex:012\n", 6},
                      CorruptRow{"dwordTooLong", kHeader + "[A] 0\n\"a\"=dword:000000001\n", 6},
                      CorruptRow{"typeWithoutParenthesis", kHeader + "[A] 0\n\"a\"=hex(3:01\n", 6},
                      CorruptRow{"unterminatedEscape", kHeader + "[A] 0\n\"a\"=\"b\\\n", 6}),
    [](const ::testing::TestParamInfo<CorruptRow>& info) { return std::string(info.param.label); });

} // namespace
