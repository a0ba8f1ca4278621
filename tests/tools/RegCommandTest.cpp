/*
 * Checks RegCommand::parse against a table of command lines. describe flattens a parsed command
 * into the operation name plus each field that is set, so each row's expectation is one string. A
 * row whose expectation is null must instead throw RegToolError with a one-line syntax error
 * message.
 */
#include "tools/reg/RegCommand.h"
#include "tools/reg/RegToolError.h"

#include <gtest/gtest.h>

namespace {

// Rows are named by their place: their texts hold characters that test names should not.
template <typename Row> std::string rowNumber(const ::testing::TestParamInfo<Row>& info)
{
    // Example: the third row is named row2.
    return "row" + std::to_string(info.index);
}

QString describe(const RegCommand& command)
{
    // The names are indexed by the integer value of the operation, so they assume the enum lists
    // them in this order.
    static const char* const kNames[] = {"Add", "Query", "Delete", "Export", "Import", "Help"};
    QStringList parts{QString::fromLatin1(kNames[static_cast<int>(command.operation)])};
    if (!command.key.isEmpty())
        parts << "key=" + command.key;
    if (!command.file.isEmpty())
        parts << "file=" + command.file;
    // Optional fields appear whenever present, even empty, so "v=" with nothing after it is /ve,
    // the unnamed value.
    if (command.valueName)
        parts << "v=" + *command.valueName;
    if (command.type)
        parts << "t=" + *command.type;
    if (command.separator)
        parts << "s=" + *command.separator;
    if (command.data)
        parts << "d=" + *command.data;
    // Flags appear only when set, each as one short word.
    if (command.allValues)
        parts << "va";
    if (command.recurse)
        parts << "recurse";
    if (command.force)
        parts << "f";
    if (command.overwriteFile)
        parts << "y";
    return parts.join(u' ');
}

struct CommandRow
{
    QStringList arguments;
    const char* expected; // nullptr: a syntax error
};

// Names the row in test output.
void PrintTo(const CommandRow& row, std::ostream* os)
{
    *os << row.arguments.join(u' ').toStdString();
}

class RegCommandParse : public ::testing::TestWithParam<CommandRow>
{};

TEST_P(RegCommandParse, TakesTheCommandLineApartAsRegDoes)
{
    const CommandRow& row = GetParam();
    // parse either returns a command or throws; the row's expected text says which one it must do.
    try {
        const RegCommand command = RegCommand::parse(row.arguments);
        // ASSERT ends the test if a row meant to be refused was accepted, and prints what the
        // parser made of it.
        ASSERT_TRUE(row.expected) << "accepted: " << describe(command).toStdString();
        EXPECT_EQ(describe(command).toStdString(), row.expected);
    } catch (const RegToolError& error) {
        EXPECT_FALSE(row.expected) << error.message().toStdString();
        // Every refusal must start with the fixed syntax error prefix and stay on one line.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("ERREUR : Syntaxe incorrecte (")));
        EXPECT_FALSE(error.message().contains(u'\n'));
    }
}

// Accepted rows show switches matched without regard to case and with either / or -, /reg:32 and
// /reg:64 taken and dropped, and /? giving Help even after an operation. Refused rows include no
// arguments, an unknown operation, a missing key or file, /v without a name, /v with /ve, a
// two-character separator, /s without a multi-string type, a repeated switch, a switch the
// operation does not take and an extra argument.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegCommandParse,
    ::testing::Values(CommandRow{{"ADD", "HKCU\\Software\\X"}, "Add key=HKCU\\Software\\X"},
                      CommandRow{{"add", "hkcu\\x", "/v", "Nom", "/t", "reg_dword", "/d", "0x10", "/f"},
                                 "Add key=hkcu\\x v=Nom t=reg_dword d=0x10 f"},
                      CommandRow{{"Add", "HKLM\\x", "-VE", "-D", "-données-", "-F"},
                                 "Add key=HKLM\\x v= d=-données- f"},
                      // A parameter is taken as it stands, even when it looks like a switch.
                      CommandRow{{"add", "k", "/v", "/f", "/d", "/v"}, "Add key=k v=/f d=/v"},
                      CommandRow{{"add", "k", "/v", "m", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#b"},
                                 "Add key=k v=m t=REG_MULTI_SZ s=# d=a#b"},
                      CommandRow{{"add", "k", "/reg:64", "/v", "a"}, "Add key=k v=a"},
                      CommandRow{{"QUERY", "HKCU", "/S"}, "Query key=HKCU recurse"},
                      CommandRow{{"query", "HKCU\\x", "/VE"}, "Query key=HKCU\\x v="},
                      CommandRow{{"delete", "HKCU\\x", "/va", "/f"}, "Delete key=HKCU\\x va f"},
                      CommandRow{{"DeLeTe", "HKCU\\x"}, "Delete key=HKCU\\x"},
                      // A path starting with a slash is a file, not a switch.
                      CommandRow{{"export", "HKCU\\x", "/tmp/out.reg", "/Y"}, "Export key=HKCU\\x file=/tmp/out.reg y"},
                      CommandRow{{"IMPORT", "/tmp/in.reg"}, "Import file=/tmp/in.reg"},
                      CommandRow{{"import", "-reg:32", "x.reg"}, "Import file=x.reg"}, CommandRow{{"/?"}, "Help"},
                      CommandRow{{"add", "/?"}, "Help"}, CommandRow{{}, nullptr},
                      CommandRow{{"frobnicate", "HKCU"}, nullptr}, CommandRow{{"add"}, nullptr},
                      CommandRow{{"add", "k", "/v"}, nullptr}, CommandRow{{"add", "k", "/v", "a", "/ve"}, nullptr},
                      CommandRow{{"add", "k", "/d", "x"}, nullptr},
                      CommandRow{{"add", "k", "/v", "a", "/t", "REG_MULTI_SZ", "/s", "ab"}, nullptr},
                      CommandRow{{"add", "k", "/v", "a", "/s", ","}, nullptr},
                      CommandRow{{"add", "k", "/f", "/F"}, nullptr}, CommandRow{{"add", "k", "extra"}, nullptr},
                      CommandRow{{"delete", "k", "/v", "a", "/va"}, nullptr}, CommandRow{{"query", "k", "/f"}, nullptr},
                      CommandRow{{"export", "k"}, nullptr}, CommandRow{{"import", "a.reg", "b.reg"}, nullptr}),
    rowNumber<CommandRow>);

} // namespace
