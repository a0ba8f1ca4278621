/*
 * Tests the registry helpers. These cover how SplitRootKey splits a path at its root name, the
 * exact argument texts passed to the registry tool, and how RegKeyExists decides and reports. They
 * also cover an export, delete and import round trip with key and value names that break naive
 * quoting, a missing tool, and how SetBackupPrivilege raises and drops CAP_DAC_READ_SEARCH.
 * TempRegistry gives each registry test its own store, and ScriptedPrompter records every box a
 * call shows.
 */
#include "engine/RegistryAccess.h"
#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "util/CommandLine.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/capability.h>
#include <unistd.h>

using MainFunctions::RegKeyExists;
using MainFunctions::SplitRootKey;
using Platform::RootKey;

namespace {

using TestFiles::reg;

// Returns the tool's exit code. /f creates the key without a question.
int addKey(const QString& key)
{
    return reg("ADD " + CommandLine::quote(key) + " /f");
}

int addValue(const QString& key, const QString& name, const QString& type, const QString& data)
{
    // Key, name and data are quoted because the tests use names with blanks and quotes. The type
    // is a plain word and is passed as is.
    return reg("ADD " + CommandLine::quote(key) + " /v " + CommandLine::quote(name) + " /t " + type + " /d " +
               CommandLine::quote(data) + " /f");
}

// One case: the full path given, the root expected, and what the path must hold after SplitRootKey
// has taken the root off.
struct SplitRow
{
    const char16_t* path;
    RootKey root;
    const char16_t* rest;
};

class SplitRootKeyTest : public ::testing::TestWithParam<SplitRow>
{};

TEST_P(SplitRootKeyTest, RecognisesOnlyTheSevenFullNames)
{
    QString path = QString::fromUtf16(GetParam().path);
    EXPECT_EQ(SplitRootKey(path), GetParam().root);
    if (GetParam().root != RootKey::None) {
        // A rejected path carries no expected remainder, so the path is only checked when a root
        // was recognised.
        EXPECT_EQ(path, QString::fromUtf16(GetParam().rest));
    }
}

// All seven full root names are accepted only when followed by a backslash, and
// "HKEY_CURRENT_USER\" leaves an empty remainder. A bare root, an abbreviation, lower case, a
// leading backslash and the empty path all give None. Rows are named row0 to row12 by their index.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitRootKeyTest,
    ::testing::Values(SplitRow{u"HKEY_CURRENT_USER\\Software\\Exemple", RootKey::CurrentUser, u"Software\\Exemple"},
                      SplitRow{u"HKEY_CLASSES_ROOT\\.txt", RootKey::ClassesRoot, u".txt"},
                      SplitRow{u"HKEY_LOCAL_MACHINE\\SOFTWARE", RootKey::LocalMachine, u"SOFTWARE"},
                      SplitRow{u"HKEY_USERS\\.DEFAULT", RootKey::Users, u".DEFAULT"},
                      SplitRow{u"HKEY_PERFORMANCE_DATA\\x", RootKey::PerformanceData, u"x"},
                      SplitRow{u"HKEY_CURRENT_CONFIG\\Software", RootKey::CurrentConfig, u"Software"},
                      SplitRow{u"HKEY_DYN_DATA\\x", RootKey::DynData, u"x"},
                      SplitRow{u"HKEY_CURRENT_USER\\", RootKey::CurrentUser, u""},
                      SplitRow{u"HKEY_CURRENT_USER", RootKey::None, u""},
                      SplitRow{u"HKCU\\Software", RootKey::None, u""},
                      SplitRow{u"hkey_current_user\\Software", RootKey::None, u""},
                      SplitRow{u"\\Software", RootKey::None, u""}, SplitRow{u"", RootKey::None, u""}),
    [](const ::testing::TestParamInfo<SplitRow>& info) { return "row" + std::to_string(info.index); });

TEST(RegistryToolArguments, ExactTexts)
{
    // EXPORT is upper case and takes the key and the file path, each in quotes.
    EXPECT_EQ(MainFunctions::ExportKeyArguments("HKEY_CURRENT_USER\\Software\\Exemple", "/saves/B-1298284025.reg"),
              "EXPORT \"HKEY_CURRENT_USER\\Software\\Exemple\" \"/saves/B-1298284025.reg\"");
    // delete is lower case and ends with /f.
    EXPECT_EQ(MainFunctions::DeleteKeyArguments("HKEY_CURRENT_USER\\Software\\Exemple"),
              "delete \"HKEY_CURRENT_USER\\Software\\Exemple\" /f");
    // The import is given the stem, and ".reg" is added to it.
    EXPECT_EQ(MainFunctions::ImportKeyArguments("/saves/Mes projets-12980"), "IMPORT \"/saves/Mes projets-12980.reg\"");
    // A quote in a value is escaped, never ends the value's quotes.
    EXPECT_EQ(MainFunctions::DeleteKeyArguments("HKEY_CURRENT_USER\\A\" /va \"B"),
              "delete \"HKEY_CURRENT_USER\\A\\\" /va \\\"B\" /f");
    EXPECT_EQ(MainFunctions::RegistryToolPath(), Utils::GetSystemDir() + "kalpenor-reg");
}

TEST(RegKeyExists, OpensOnlyExistingKeysOfFullRoots)
{
    TempRegistry registry;
    ScriptedPrompter prompter;
    ASSERT_EQ(addKey("HKEY_CURRENT_USER\\Software\\Kalpenor Test"), 0);

    EXPECT_TRUE(RegKeyExists("HKEY_CURRENT_USER\\Software\\Kalpenor Test", true));
    // Below the root, names match in any case, while the root itself must be spelled exactly, as
    // the loop below checks.
    EXPECT_TRUE(RegKeyExists("HKEY_CURRENT_USER\\software\\kalpenor test", true)); // key names ignore case
    EXPECT_TRUE(RegKeyExists("HKEY_CURRENT_USER\\", true));
    EXPECT_TRUE(prompter.shown().isEmpty());

    // Each of these fails: a short or lower-case root, a root with no backslash, an absent key, or
    // a root that holds nothing here.
    for (const char* missing :
         {"HKCU\\Software\\Kalpenor Test", "hkey_current_user\\Software\\Kalpenor Test", "HKEY_CURRENT_USER",
          "HKEY_CURRENT_USER\\Software\\Absente", "HKEY_DYN_DATA\\Software", "HKEY_PERFORMANCE_DATA\\"}) {
        prompter.clear();
        EXPECT_FALSE(RegKeyExists(missing, false)) << missing;
        EXPECT_TRUE(prompter.shown().isEmpty());
        // With true the failure shows exactly one error box with this text, caption and icon, and
        // with false it shows none.
        EXPECT_FALSE(RegKeyExists(missing, true)) << missing;
        ASSERT_EQ(prompter.shown().size(), 1);
        EXPECT_EQ(prompter.shown()[0].text, "Cette clef de registre n'existe pas");
        EXPECT_EQ(prompter.shown()[0].caption, "Erreur");
        EXPECT_EQ(prompter.shown()[0].icon, Utils::MsgIcon::Error);
    }

    prompter.clear();
    // An empty path is refused silently even when a box is asked for.
    EXPECT_FALSE(RegKeyExists("", true));
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST(RegistryTool, ExportDeleteImportWithHostileNames)
{
    TempRegistry registry;
    ScriptedPrompter prompter;
    QTemporaryDir saves;
    // A key whose name holds a quote, a trailing-backslash look-alike and blanks, beside a sibling that a
    // badly quoted command line would hit instead.
    const QString sibling = "HKEY_CURRENT_USER\\Software\\Bad";
    // Up to its quote, this name reads like the sibling, so a command split at that quote would
    // hit the sibling key.
    const QString key = "HKEY_CURRENT_USER\\Software\\Bad\" /va /f \"x été";
    ASSERT_EQ(addValue(sibling, "garde", "REG_SZ", "moi"), 0);
    ASSERT_EQ(addValue(key, "nom \"cité\"", "REG_SZ", "valeur \\ \"entre\""), 0);
    ASSERT_EQ(addValue(key + "\\Sous clef", "n", "REG_DWORD", "0xffffffff"), 0);

    // The stem itself holds quotes and a blank. ExportKey takes the full file name, while
    // ImportKey takes only the stem and adds ".reg".
    const QString stem = saves.filePath("Mes \"projets\"-1298284025") + "0";
    EXPECT_EQ(MainFunctions::ExportKey(key, stem + ".reg"), 0);
    ASSERT_TRUE(QFile::exists(stem + ".reg"));

    EXPECT_EQ(MainFunctions::DeleteKey(key), 0);
    EXPECT_FALSE(RegKeyExists(key, false));
    // Deleting the key must leave the sibling that a badly split name would have removed.
    EXPECT_TRUE(RegKeyExists(sibling, false));

    EXPECT_EQ(MainFunctions::ImportKey(stem), 0);
    // The import brings back the sub-key and the value whose name contains quotes, and the sibling
    // keeps its value.
    EXPECT_TRUE(RegKeyExists(key + "\\Sous clef", false));
    EXPECT_EQ(reg("QUERY " + CommandLine::quote(key) + " /v " + CommandLine::quote("nom \"cité\"")), 0);
    EXPECT_EQ(reg("QUERY " + CommandLine::quote(sibling) + " /v garde"), 0);
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST(RegistryTool, ExportOfAMissingKeyFails)
{
    TempRegistry registry;
    QTemporaryDir saves;
    // A failed export returns non-zero and leaves no file.
    EXPECT_NE(MainFunctions::ExportKey("HKEY_CURRENT_USER\\Software\\Absente", saves.filePath("x.reg")), 0);
    EXPECT_FALSE(QFile::exists(saves.filePath("x.reg")));
}

TEST(RegistryTool, MissingToolShowsItsBoxAndFails)
{
    ScriptedPrompter prompter;
    QTemporaryDir empty;
    // With the system folder pointed at an empty one, the tool cannot be found.
    Utils::SetSystemDirOverride(empty.path());
    const int code = MainFunctions::DeleteKey("HKEY_CURRENT_USER\\Software\\X");
    // The path is read while the override is active, so it matches the one named in the box.
    const QString tool = MainFunctions::RegistryToolPath();
    // The override is removed before any ASSERT can leave the test early.
    Utils::SetSystemDirOverride({});

    EXPECT_EQ(code, Utils::ExecFailed);
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.shown()[0].text, "Impossible d'executer l'application " + tool);
}

bool capabilityIn(cap_flag_t set)
{
    // The process's capability state is fetched, one flag of CAP_DAC_READ_SEARCH is read in the
    // given set, and the state is freed. If the flag cannot be read, the result stays false.
    cap_t caps = cap_get_proc();
    cap_flag_value_t value = CAP_CLEAR;
    cap_get_flag(caps, CAP_DAC_READ_SEARCH, set, &value);
    cap_free(caps);
    return value == CAP_SET;
}

TEST(SetBackupPrivilege, RaisesAndDropsWhenPermitted)
{
    // Without the capability in the permitted set it cannot be raised, so the test is skipped.
    if (!capabilityIn(CAP_PERMITTED))
        GTEST_SKIP() << "this process may not hold CAP_DAC_READ_SEARCH";
    ScriptedPrompter prompter;
    EXPECT_TRUE(MainFunctions::SetBackupPrivilege(true));
    EXPECT_TRUE(capabilityIn(CAP_EFFECTIVE));
    EXPECT_TRUE(MainFunctions::SetBackupPrivilege(false));
    EXPECT_FALSE(capabilityIn(CAP_EFFECTIVE));
    // The test ends with the capability raised again, as it started.
    EXPECT_TRUE(MainFunctions::SetBackupPrivilege(true));
    EXPECT_TRUE(prompter.shown().isEmpty());
}

// Exit code of the child: 1 when the call said true, +2 per box shown.
void switchWithoutPermission()
{
    cap_t caps = cap_get_proc();
    const cap_value_t value = CAP_DAC_READ_SEARCH;
    // The capability is cleared from both the effective and the permitted set. Once it is dropped
    // from the permitted set this process cannot raise it again, which is why this runs in a child
    // process.
    cap_set_flag(caps, CAP_EFFECTIVE, 1, &value, CAP_CLEAR);
    cap_set_flag(caps, CAP_PERMITTED, 1, &value, CAP_CLEAR);
    cap_set_proc(caps);
    cap_free(caps);
    ScriptedPrompter prompter;
    const bool on = MainFunctions::SetBackupPrivilege(true);
    const bool off = MainFunctions::SetBackupPrivilege(false);
    // For example, if both calls return false and no box is shown the child exits with 0. If
    // raising returns true and one box is shown it exits with 3.
    _exit((on || off ? 1 : 0) + 2 * static_cast<int>(prompter.shown().size()));
}

TEST(SetBackupPrivilege, UserRunGetsFalseWithoutABox)
{
    // The threadsafe style runs the child as a fresh run of the test binary, limited to this test,
    // rather than as a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 means both calls returned false and no box was shown.
    EXPECT_EXIT(switchWithoutPermission(), ::testing::ExitedWithCode(0), "");
}

} // namespace
