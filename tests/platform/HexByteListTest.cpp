/*
 * Table tests for readHexByteList. Each row feeds its lines through HexByteListLines, whose
 * callback hands out the next line on request, and checks the returned fault, the bytes when there
 * is no fault, and how many lines were pulled. The rows contrast the kWine and kRegFile syntaxes
 * on one-digit bytes, form feeds, ';' comments and backslash continuation.
 */
#include "platform/linux/HexByteList.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Platform;

namespace {

// The rows show kWine taking one-digit bytes and form feed as a blank but rejecting ';' comments,
// while kRegFile takes comments and continuation but rejects one-digit bytes and form feed.
constexpr HexByteListSyntax kWine{u" \t\r\f\v", true, false};
constexpr HexByteListSyntax kRegFile{u" \t", false, true};

struct HexRow
{
    const char* name;
    HexByteListSyntax syntax;
    QStringList lines; // the list starts on the first line; an empty last line stands for the final line break
    HexByteListFault fault;
    const char* bytes;  // in hex, when the list is read to its end
    qsizetype lastLine; // where reading stopped
};

class ReadHexByteList : public ::testing::TestWithParam<HexRow>
{};

TEST_P(ReadHexByteList, ReadsBytesOrNamesTheFault)
{
    const HexRow& row = GetParam();
    QString text = row.lines.first();
    qsizetype pos = 0;
    qsizetype index = 0;
    HexByteListLines lines{
        text, pos, 0, row.lines.size(), row.lines.last().trimmed().isEmpty(), [&] { return row.lines[++index]; }};
    QByteArray data;
    EXPECT_EQ(readHexByteList(row.syntax, lines, data), row.fault);
    // Bytes are compared only for rows that are read to their end.
    if (row.fault == HexByteListFault::None) {
        EXPECT_EQ(data, QByteArray::fromHex(row.bytes));
    }
    EXPECT_EQ(index, row.lastLine);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadHexByteList,
    ::testing::Values(HexRow{"empty", kRegFile, {QString(), QString()}, HexByteListFault::None, "", 0},
                      HexRow{"twoBytes", kRegFile, {"01, ff", ""}, HexByteListFault::None, "01ff", 0},
                      HexRow{"continued", kRegFile, {"01,\\", "  02", ""}, HexByteListFault::None, "0102", 1},
                      HexRow{"comment", kRegFile, {"01 ; note", ""}, HexByteListFault::None, "01", 0},
                      HexRow{"commentInHive", kWine, {"01 ;", ""}, HexByteListFault::BadData, "", 0},
                      HexRow{"oneDigit", kWine, {"1,a", ""}, HexByteListFault::None, "010a", 0},
                      HexRow{"oneDigitInRegFile", kRegFile, {"1", ""}, HexByteListFault::BadData, "", 0},
                      HexRow{"threeDigits", kWine, {"123", ""}, HexByteListFault::BadData, "", 0},
                      HexRow{"twoCommas", kRegFile, {"01,,02", ""}, HexByteListFault::BadData, "", 0},
                      HexRow{"afterComma", kWine, {"01,", ""}, HexByteListFault::EndsAfterComma, "", 0},
                      HexRow{"textAfterBackslash", kRegFile, {"01,\\ x", "02", ""}, HexByteListFault::BadData, "", 0},
                      HexRow{"backslashOnLast", kRegFile, {"01,\\", ""}, HexByteListFault::ContinuationAtEnd, "", 0},
                      HexRow{"formFeedInHive", kWine, {"01,\f02", ""}, HexByteListFault::None, "0102", 0},
                      HexRow{"formFeedInRegFile", kRegFile, {"01,\f02", ""}, HexByteListFault::BadData, "", 0}),
    [](const ::testing::TestParamInfo<HexRow>& info) { return std::string(info.param.name); });

} // namespace
