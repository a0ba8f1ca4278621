/*
 * Checks CommandLine::split against the Windows rules for breaking a line into arguments, and
 * checks that CommandLine::quote wraps any value so split returns it as exactly one argument. The
 * round trip puts each quoted value between fixed words. A value that closed its quotes early
 * would then show up as extra arguments or merge with its neighbours.
 */
#include "util/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// One parameterised case: the raw line and the argument list it must split into. char16_t lets a
// line hold non-ASCII text.
struct SplitCase
{
    const char16_t* line;
    QStringList expected;
};

class CommandLineSplit : public ::testing::TestWithParam<SplitCase>
{};

TEST_P(CommandLineSplit, FollowsWindowsRules)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(CommandLine::split(QString::fromUtf16(c.line)), c.expected);
}

// Each case is named from its index, because the lines contain characters that gtest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplit,
    ::testing::Values(SplitCase{u"", {}}, SplitCase{u"  a \t b  ", {"a", "b"}},
                      SplitCase{u"EXPORT \"HKEY_CURRENT_USER\\Software\\X\" \"/tmp/a b.reg\"",
                                {"EXPORT", "HKEY_CURRENT_USER\\Software\\X", "/tmp/a b.reg"}},
                      SplitCase{u"a\\\\b c\\d", {"a\\\\b", "c\\d"}}, // backslashes alone are literal
                      SplitCase{u"\"a\\\"b\"", {"a\"b"}},            // \" is a literal quote
                      SplitCase{u"\"a\\\\\" b", {"a\\", "b"}},       // \\" is one backslash, end of quotes
                      SplitCase{u"\"a\\\\\\\"b\"", {"a\\\"b"}},      // \\\" is a backslash and a quote
                      SplitCase{u"\"\"", {""}},                      // empty quoted argument
                      SplitCase{u"\"a\"\"b\"", {"a\"b"}},            // "" inside quotes
                      SplitCase{u"ab\"c d\"ef", {"abc def"}},        // quotes in the middle
                      SplitCase{u"\"unterminated arg", {"unterminated arg"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return "case" + std::to_string(info.index); });

// Values that try to end their quotes and smuggle in arguments of their own.
TEST(CommandLineQuote, HostileValuesStayOneArgument)
{
    const QStringList hostile = {
        QString(),
        "plain",
        "with blank",
        "tab\there",
        "quote\"inside",
        "\" /f \"",
        "x\" \"y",
        "trailing\\",
        "trailing\\\\",
        "\\\"",
        "\\\\\"\\\\",
        "\"\"\"",
        "HKEY_CURRENT_USER\\Software\\Bad\" /va /f \"",
        QString::fromUtf16(u"clé \"été\" \\ 日本 😀"),
        "new\nline",
    };
    for (const QString& value : hostile) {
        // The value sits between two other arguments, so any leak shows as a changed count or a
        // changed neighbour.
        const QString line = "delete " + CommandLine::quote(value) + " /f";
        EXPECT_EQ(CommandLine::split(line), (QStringList{"delete", value, "/f"})) << line.toStdString();
    }
}

TEST(CommandLineQuote, PlainValuesAreQuotedAsTheyStand)
{
    EXPECT_EQ(CommandLine::quote("HKEY_CURRENT_USER\\Software\\X"), "\"HKEY_CURRENT_USER\\Software\\X\"");
    // Values with and without blanks are both wrapped. Their backslashes stay single because none
    // stands before a quote.
    EXPECT_EQ(CommandLine::quote("/tmp/dest/a b0.reg"), "\"/tmp/dest/a b0.reg\"");
}

} // namespace
