/*
 * Table tests for RegData: fromText turns reg's /d text into the bytes stored for a type, toText
 * turns stored bytes into what a query prints, and the type names map both ways. Expected bytes
 * are written as lowercase hex so that a failure shows both sides as readable text.
 */
#include "tools/reg/RegData.h"
#include "platform/linux/RegistryValue.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

// Rows are named by their place: their texts hold characters that test names should not.
template <typename Row> std::string rowNumber(const ::testing::TestParamInfo<Row>& info)
{
    return "row" + std::to_string(info.index);
}

// An absent text means no /d at all, which differs from an empty one: for REG_DWORD the first
// stores zero and the second is refused.
struct FromTextRow
{
    quint32 type;
    std::optional<QString> text;
    std::optional<QChar> separator;
    const char* expectedHex; // nullptr: refused
};

// Names the row in test output.
void PrintTo(const FromTextRow& row, std::ostream* os)
{
    *os << "type " << row.type << " " << (row.text ? row.text->toStdString() : "<no data>");
}

class RegDataFromText : public ::testing::TestWithParam<FromTextRow>
{};

TEST_P(RegDataFromText, StoresWhatRegStores)
{
    const FromTextRow& row = GetParam();
    const std::optional<QByteArray> data = RegData::fromText(row.type, row.text, row.separator);
    if (!row.expectedHex) {
        // The message is only built when the check fails, which is when data holds a value, so the
        // dereference reads a present value.
        EXPECT_FALSE(data) << data->toHex().toStdString();
        return;
    }
    ASSERT_TRUE(data);
    EXPECT_EQ(data->toHex().toStdString(), row.expectedHex);
}

// Worked rows: REG_SZ "ab" becomes UTF-16LE 61 00 62 00 plus a two-byte terminator; REG_DWORD 10
// is 0a000000, little-endian, and big-endian keeps byte order as written; REG_MULTI_SZ splits on
// \0 unless /s names a separator, adds a final terminator and refuses an empty string inside;
// REG_BINARY pads an odd digit count with a leading zero, so abc gives 0abc. Out-of-range numbers,
// signs, spaces, bare 0x and non-ASCII digits are refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegDataFromText,
    ::testing::Values(
        FromTextRow{RegType::Sz, "ab", {}, "610062000000"}, FromTextRow{RegType::Sz, {}, {}, "0000"},
        FromTextRow{RegType::ExpandSz, "%A%", {}, "2500410025000000"},
        FromTextRow{RegType::MultiSz, "a\\0b", {}, "61000000620000000000"},
        FromTextRow{RegType::MultiSz, "a\\0b\\0", {}, "61000000620000000000"},
        FromTextRow{RegType::MultiSz, "", {}, "0000"}, FromTextRow{RegType::MultiSz, "a\\0\\0b", {}, nullptr},
        FromTextRow{RegType::MultiSz, "\\0", {}, nullptr},
        FromTextRow{RegType::MultiSz, "a#b", QChar(u'#'), "61000000620000000000"},
        FromTextRow{RegType::MultiSz, "a\\0b", QChar(u'#'), "61005c003000620000000000"},
        FromTextRow{RegType::Dword, "10", {}, "0a000000"}, FromTextRow{RegType::Dword, "0X1f", {}, "1f000000"},
        FromTextRow{RegType::Dword, "4294967295", {}, "ffffffff"},
        FromTextRow{RegType::Dword, "0xFFFFFFFF", {}, "ffffffff"}, FromTextRow{RegType::Dword, {}, {}, "00000000"},
        FromTextRow{RegType::Dword, "4294967296", {}, nullptr}, FromTextRow{RegType::Dword, "0x100000000", {}, nullptr},
        FromTextRow{RegType::Dword, "-1", {}, nullptr}, FromTextRow{RegType::Dword, "", {}, nullptr},
        FromTextRow{RegType::Dword, "0x", {}, nullptr}, FromTextRow{RegType::Dword, "12a", {}, nullptr},
        FromTextRow{RegType::Dword, " 1", {}, nullptr},
        FromTextRow{RegType::Dword, QString::fromUtf16(u"١"), {}, nullptr}, // an Arabic-Indic one is no digit here
        FromTextRow{RegType::DwordBigEndian, "0x12345678", {}, "12345678"},
        FromTextRow{RegType::Qword, "18446744073709551615", {}, "ffffffffffffffff"},
        FromTextRow{RegType::Qword, "0x0123456789ABCDEF", {}, "efcdab8967452301"},
        FromTextRow{RegType::Qword, "18446744073709551616", {}, nullptr},
        FromTextRow{RegType::Binary, "00fF10", {}, "00ff10"}, FromTextRow{RegType::Binary, "abc", {}, "0abc"},
        FromTextRow{RegType::Binary, "", {}, ""}, FromTextRow{RegType::Binary, "0g", {}, nullptr},
        FromTextRow{RegType::Binary, "0x10", {}, nullptr}, FromTextRow{RegType::None, {}, {}, ""},
        FromTextRow{RegType::None, "x", {}, "78000000"}),
    rowNumber<FromTextRow>);

struct ToTextRow
{
    quint32 type;
    const char* dataHex;
    const char* shown;
};

// Names the row in test output.
void PrintTo(const ToTextRow& row, std::ostream* os)
{
    *os << "type " << row.type << " " << row.dataHex;
}

class RegDataToText : public ::testing::TestWithParam<ToTextRow>
{};

TEST_P(RegDataToText, ShowsWhatQueryShows)
{
    EXPECT_EQ(RegData::toText(GetParam().type, QByteArray::fromHex(GetParam().dataHex)).toStdString(),
              GetParam().shown);
}

// REG_SZ stops at the first terminator and takes a missing one, REG_MULTI_SZ keeps empty strings
// inside, numbers print as 0x hex without leading zeros, REG_BINARY prints uppercase hex, and
// DWORD data of the wrong size or an unknown type prints as plain hex.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegDataToText,
    ::testing::Values(ToTextRow{RegType::Sz, "610062000000", "ab"}, ToTextRow{RegType::Sz, "6100000062000000", "a"},
                      ToTextRow{RegType::Sz, "6100", "a"}, ToTextRow{RegType::ExpandSz, "2500410025000000", "%A%"},
                      ToTextRow{RegType::MultiSz, "61000000620000000000", "a\\0b"},
                      ToTextRow{RegType::MultiSz, "610000000000620000000000", "a\\0\\0b"},
                      ToTextRow{RegType::MultiSz, "0000", ""}, ToTextRow{RegType::Dword, "1a000000", "0x1a"},
                      ToTextRow{RegType::Dword, "010203", "010203"},
                      ToTextRow{RegType::DwordBigEndian, "0000001a", "0x1a"},
                      ToTextRow{RegType::Qword, "0000000001000000", "0x100000000"},
                      ToTextRow{RegType::Binary, "00ff1a", "00FF1A"}, ToTextRow{RegType::None, "", ""},
                      ToTextRow{0x20, "0102", "0102"}),
    rowNumber<ToTextRow>);

// typeFromName ignores case, takes the little-endian DWORD alias and needs the REG_ prefix;
// typeName falls back to 0x hex for unknown types.
TEST(RegData, TypeNames)
{
    EXPECT_EQ(RegData::typeFromName(u"reg_sz"), RegType::Sz);
    EXPECT_EQ(RegData::typeFromName(u"REG_DWORD_LITTLE_ENDIAN"), RegType::Dword);
    EXPECT_EQ(RegData::typeFromName(u"Reg_Qword"), RegType::Qword);
    EXPECT_FALSE(RegData::typeFromName(u"REG_LINK"));
    EXPECT_FALSE(RegData::typeFromName(u"SZ"));
    EXPECT_EQ(RegData::typeName(RegType::Dword), "REG_DWORD");
    EXPECT_EQ(RegData::typeName(RegType::None), "REG_NONE");
    EXPECT_EQ(RegData::typeName(0x20), "0x20");
}

} // namespace
