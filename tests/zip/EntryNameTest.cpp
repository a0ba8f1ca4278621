/*
 * Checks that EntryName::split accepts an archive entry name only when it is relative and stays
 * inside the destination, that isUtf8 accepts only well-formed UTF-8, and that ExtendedTimestamp
 * carries the modification time both ways. Backslashes and drive prefixes are path syntax only on
 * Windows, so kWindows flips the expected result of those rows. The helper joined wraps each
 * component in brackets so that a whole split compares as one string.
 */
#include "zip/EntryName.h"
#include "zip/ExtendedTimestamp.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>

namespace {

#ifdef Q_OS_WIN
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Copies each component into the result before returning, so nothing returned depends on the views
// in parts; "sub/deep/b.bin" gives "[sub][deep][b.bin]", and a rejected name usually leaves "".
std::string joined(std::string_view name, bool& ok, bool& folder)
{
    std::vector<std::string_view> parts;
    ok = EntryName::split(name, parts, folder);
    std::string out;
    for (std::string_view part : parts) {
        out += '[';
        out += part;
        out += ']';
    }
    return out;
}

TEST(EntryName, SplitAcceptsOnlyRelativeNamesThatStayInside)
{
    // A trailing slash marks a folder and adds no empty component ("sub/" gives "[sub]" with
    // folder set), while "..x" is an ordinary component and only a bare ".", ".." or an empty
    // component is refused.
    const struct
    {
        std::string_view name;
        bool ok;
        const char* parts;
        bool folder;
    } rows[] = {
        {"a.txt", true, "[a.txt]", false},
        {"sub/deep/b.bin", true, "[sub][deep][b.bin]", false},
        {"sub/", true, "[sub]", true},
        {".hidden/..x", true, "[.hidden][..x]", false},
        {"caf\xE9", true, "[caf\xE9]", false},
        {"", false, "", false},
        {"/", false, "", false},
        {"/etc/passwd", false, "", false},
        {"../evil", false, "", false},
        {"a/../../evil", false, "", false},
        {"a/./b", false, "", false},
        {"a//b", false, "", false},
        // Backslashes and drive prefixes change where a file lands on Windows only; elsewhere they are
        // characters of a name, and ".." between backslashes is no component.
        {"C:\\x", !kWindows, "[C:\\x]", false},
        {"c:x", !kWindows, "[c:x]", false},
        {"a\\..\\..\\x", !kWindows, "[a\\..\\..\\x]", false},
        {"sub/mnt-data\\x2dstore.mount", !kWindows, "[sub][mnt-data\\x2dstore.mount]", false},
        {"c:/x", !kWindows, "[c:][x]", false},
    };
    for (const auto& row : rows) {
        bool ok = false, folder = false;
        const std::string parts = joined(row.name, ok, folder);
        EXPECT_EQ(ok, row.ok) << row.name;
        // For a rejected name only the refusal is checked, not what split left in parts or folder.
        if (row.ok) {
            EXPECT_EQ(parts, row.parts) << row.name;
            EXPECT_EQ(folder, row.folder) << row.name;
        }
    }
}

TEST(EntryName, Utf8IsRecognisedStrictly)
{
    const struct
    {
        std::string_view bytes;
        bool utf8;
    } rows[] = {
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true}, // été
        {"\xF0\x9F\x98\x80", true},  // an emoji, four bytes
        {"caf\xE9", false},          // Latin-1
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xE2\x82", false},         // cut short
    };
    for (const auto& row : rows)
        EXPECT_EQ(EntryName::isUtf8(row.bytes), row.utf8) << row.bytes;
    // A byte that is not UTF-8 is shown as one U+FFFD, so the name stays printable.
    EXPECT_EQ(EntryName::display("caf\xE9"), QString("caf") + QChar(0xFFFD));
}

TEST(ExtendedTimestamp, CarriesTheModificationTimeBothWays)
{
    // The upper value is the largest a signed 32-bit field holds; decode is given 5 bytes, one
    // flags byte plus four bytes of time.
    for (std::time_t t : {std::time_t(0), std::time_t(1298284025), std::time_t(0x7FFFFFFF)}) {
        const auto field = ExtendedTimestamp::encode(t);
        ASSERT_TRUE(field.has_value());
        EXPECT_EQ((*field)[0], 1); // modification time only
        EXPECT_EQ(ExtendedTimestamp::decode(field->data(), 5), t);
    }
    // Times before zero or past 0x7FFFFFFF cannot be encoded, so encode returns nothing rather
    // than a wrapped value.
    EXPECT_FALSE(ExtendedTimestamp::encode(-1).has_value());
    EXPECT_FALSE(ExtendedTimestamp::encode(std::time_t(0x80000000)).has_value());
    // Info-ZIP's local form: modification and access times.
    const std::uint8_t local[9] = {3, 0x79, 0x3A, 0x62, 0x4D, 0, 0, 0, 0};
    // The four bytes after the flags are read little-endian, 0x79, 0x3A, 0x62, 0x4D giving
    // 0x4D623A79, and the trailing access time is ignored.
    EXPECT_EQ(ExtendedTimestamp::decode(local, 9), std::time_t(0x4D623A79));
    const std::uint8_t accessOnly[5] = {2, 1, 2, 3, 4};
    // Flags 2 has no modification bit, so there is no time to return.
    EXPECT_FALSE(ExtendedTimestamp::decode(accessOnly, 5).has_value());
    // Three bytes cannot hold the flags byte and a four-byte time.
    EXPECT_FALSE(ExtendedTimestamp::decode(local, 3).has_value());
}

} // namespace
