#include "RegToolTestSupport.h"
#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace Platform;
using Mode = RegistryTransaction::Mode;

namespace {

// The tool's whole success line, trailing newline included.
const QString kSuccess = QStringLiteral("L'opération a réussi.\n");
// The not-found error shared by QUERY, DELETE and EXPORT of an absent key or value.
const QString kNotFound =
    QStringLiteral("ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée.\n");

// String value data in these tests is built this way, so read-back values compare equal only when
// they hold the same UTF-16 bytes.
QByteArray utf16(const QString& text)
{
    return utf16Data(text, true);
}

// Creates the key before setting values, so an empty list still leaves an empty key; everything
// for one key is committed together.
void setValues(RootKey root, const QString& path, const QList<RegistryValue>& values)
{
    RegistryTransaction registry(Mode::Write);
    registry.createKey(root, path);
    for (const RegistryValue& value : values)
        registry.setValue(root, path, value);
    registry.commit();
}

// --- QUERY ---

class RegToolQuery : public ::testing::Test
{
protected:
    // One value of each type under one key, plus a subkey with one value and an empty subkey; the
    // names sub1 and Sub2 differ in case so listings show the stored spelling.
    void SetUp() override
    {
        setValues(RootKey::CurrentUser, "Software\\Kalpenor",
                  {{"", RegType::Sz, utf16("défaut")},
                   {"Nom", RegType::Sz, utf16("valeur é")},
                   {"Nombre", RegType::Dword, QByteArray::fromHex("1a000000")},
                   {"Grand", RegType::Qword, QByteArray::fromHex("0000000001000000")},
                   {"Bin", RegType::Binary, QByteArray::fromHex("00ff10")},
                   {"Liste", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0\0b\0", 5))},
                   {"Chemin", RegType::ExpandSz, utf16("%TEMP%\\x")},
                   {"Rien", RegType::None, {}}});
        setValues(RootKey::CurrentUser, "Software\\Kalpenor\\sub1", {{"x", RegType::Sz, utf16("1")}});
        setValues(RootKey::CurrentUser, "Software\\Kalpenor\\Sub2", {});
    }

    // As a member it is constructed before SetUp runs, so the seeded values go into this test's
    // store.
    TempRegistry m_registry;
};

// Each line is four spaces, name, four spaces, type, four spaces, data. The default value shows as
// "(par défaut)", DWORD bytes 1a000000 read little-endian as 0x1a, the QWORD as 0x100000000,
// binary as upper-case hex, and the multi-string a, NUL, NUL, b as a\0\0b with its trailing
// terminators not shown.
const QString kKalpenorValues = QStringLiteral("    (par défaut)    REG_SZ    défaut\n"
                                               "    Nom    REG_SZ    valeur é\n"
                                               "    Nombre    REG_DWORD    0x1a\n"
                                               "    Grand    REG_QWORD    0x100000000\n"
                                               "    Bin    REG_BINARY    00FF10\n"
                                               "    Liste    REG_MULTI_SZ    a\\0\\0b\n"
                                               "    Chemin    REG_EXPAND_SZ    %TEMP%\\x\n"
                                               "    Rien    REG_NONE    \n");

// The key is given in lower case and printed in its stored case; values come first, then a blank
// line, then subkeys by name only.
TEST_F(RegToolQuery, ListsValuesThenSubKeys)
{
    const ToolResult result = runInProcess({"QUERY", "hkcu\\software\\kalpenor"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\nHKEY_CURRENT_USER\\Software\\Kalpenor\n" + kKalpenorValues +
                              "\n"
                              "HKEY_CURRENT_USER\\Software\\Kalpenor\\sub1\n"
                              "HKEY_CURRENT_USER\\Software\\Kalpenor\\Sub2\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(RegToolQuery, ShowsOneValue)
{
    // The value name NOMBRE finds Nombre and Sub1 finds sub1, so lookups ignore case; /ve on a key
    // with no default value prints "(valeur non définie)".
    EXPECT_EQ(runInProcess({"query", "HKEY_CURRENT_USER\\Software\\Kalpenor", "/v", "NOMBRE"}).out,
              "\nHKEY_CURRENT_USER\\Software\\Kalpenor\n    Nombre    REG_DWORD    0x1a\n\n");
    EXPECT_EQ(runInProcess({"query", "HKCU\\Software\\Kalpenor\\Sub1", "/ve"}).out,
              "\nHKEY_CURRENT_USER\\Software\\Kalpenor\\sub1\n    (par défaut)    REG_SZ    (valeur non définie)\n\n");

    // A missing value prints nothing on standard output, one error line, and exits 1.
    const ToolResult missing = runInProcess({"query", "HKCU\\Software\\Kalpenor", "/v", "absente"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, kNotFound);
}

TEST_F(RegToolQuery, SearchesSubKeysAndCountsWhatItFound)
{
    // The count 11 is the 8 values of Kalpenor, plus sub1 and its value x, plus Sub2.
    const ToolResult all = runInProcess({"QUERY", "HKCU\\Software\\Kalpenor", "/s"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out, "\nHKEY_CURRENT_USER\\Software\\Kalpenor\n" + kKalpenorValues +
                           "\nHKEY_CURRENT_USER\\Software\\Kalpenor\\sub1\n"
                           "    x    REG_SZ    1\n"
                           "\nHKEY_CURRENT_USER\\Software\\Kalpenor\\Sub2\n"
                           "\nFin de la recherche : 11 correspondance(s) trouvée(s).\n");

    // /v X with /s searches the whole Software tree and finds only x in sub1, so the count is 1.
    const ToolResult one = runInProcess({"QUERY", "HKCU\\Software", "/v", "X", "/s"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.out, "\nHKEY_CURRENT_USER\\Software\\Kalpenor\\sub1\n"
                       "    x    REG_SZ    1\n"
                       "\nFin de la recherche : 1 correspondance(s) trouvée(s).\n");

    // A search that finds nothing exits 1.
    EXPECT_EQ(runInProcess({"QUERY", "HKCU\\Software", "/v", "absente", "/s"}).exitCode, 1);
}

// --- Failures: one line on standard error, exit code 1, nothing changed ---

struct FailureRow
{
    // Label used as the generated test name.
    const char* label;
    // Arguments for the tool, where "<dir>" stands for the temporary folder.
    QStringList arguments;
    // The whole error line without its newline, "<dir>" replaced as above.
    const char* error;
};

// Names the row in test output.
void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.label;
}

class RegToolFailure : public ::testing::TestWithParam<FailureRow>
{};

// Besides exit 1, an empty standard output and the exact error line, the hive files must keep
// their bytes and the temporary folder must stay empty, so a failed EXPORT or IMPORT leaves no
// file behind.
TEST_P(RegToolFailure, SaysWhyAndChangesNothing)
{
    TempRegistry registry;
    setValues(RootKey::CurrentUser, "Software\\Kalpenor", {{"v", RegType::Sz, utf16("x")}});
    const QByteArray before = hiveFiles(registry.path());
    QTemporaryDir dir;
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings("<dir>", dir.path());

    const ToolResult result = runInProcess(arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, QString::fromUtf8(GetParam().error).replace("<dir>", dir.path()) + "\n");
    EXPECT_EQ(hiveFiles(registry.path()), before);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Covers absent keys and values including the default, an unreadable root, unknown or remote
// roots, an empty key component, 0x100000000 (one more than a DWORD holds), bad hex, an unknown
// type, roots or keys that cannot be written or deleted, missing files and folders, and a switch
// with no parameter.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegToolFailure,
    ::testing::Values(
        FailureRow{"queryMissingKey",
                   {"QUERY", "HKCU\\Absente"},
                   "ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée."},
        FailureRow{"deleteMissingKey",
                   {"DELETE", "HKCU\\Absente", "/f"},
                   "ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée."},
        FailureRow{"deleteMissingValue",
                   {"DELETE", "HKCU\\Software\\Kalpenor", "/v", "w", "/f"},
                   "ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée."},
        FailureRow{"deleteMissingDefault",
                   {"DELETE", "HKCU\\Software\\Kalpenor", "/ve", "/f"},
                   "ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée."},
        FailureRow{"queryPerformanceData",
                   {"QUERY", "HKEY_PERFORMANCE_DATA"},
                   "ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée."},
        FailureRow{"exportMissingKey",
                   {"EXPORT", "HKCU\\Absente", "<dir>/x.reg"},
                   "ERREUR : Le système n'a pas trouvé la clé ou la valeur de Registre spécifiée."},
        FailureRow{"unknownRoot", {"QUERY", "HKXX\\Software"}, "ERREUR : Nom de clé non valide."},
        FailureRow{"remoteKey", {"QUERY", "\\\\serveur\\HKLM\\Software"}, "ERREUR : Nom de clé non valide."},
        FailureRow{"emptyKeyName", {"ADD", "HKCU\\a\\\\b", "/f"}, "ERREUR : Nom de clé non valide."},
        FailureRow{"dwordOutOfRange",
                   {"ADD", "HKCU\\x", "/v", "n", "/t", "REG_DWORD", "/d", "0x100000000", "/f"},
                   "ERREUR : Données non valides pour le type REG_DWORD."},
        FailureRow{"badBinary",
                   {"ADD", "HKCU\\x", "/v", "n", "/t", "REG_BINARY", "/d", "0q", "/f"},
                   "ERREUR : Données non valides pour le type REG_BINARY."},
        FailureRow{"unknownType",
                   {"ADD", "HKCU\\x", "/v", "n", "/t", "REG_FOO"},
                   "ERREUR : Type de données non valide : REG_FOO."},
        FailureRow{"otherUser", {"ADD", "HKU\\S-1-5-18\\x", "/f"}, "ERREUR : Accès refusé."},
        FailureRow{"dynData", {"ADD", "HKEY_DYN_DATA\\x", "/v", "a", "/f"}, "ERREUR : Accès refusé."},
        FailureRow{"deleteRoot", {"DELETE", "HKCU", "/f"}, "ERREUR : Accès refusé."},
        FailureRow{"deleteDefaultUser", {"DELETE", "HKU\\.DEFAULT", "/f"}, "ERREUR : Accès refusé."},
        FailureRow{"importMissingFile",
                   {"IMPORT", "<dir>/absent.reg"},
                   "ERREUR : Impossible d'ouvrir le fichier « <dir>/absent.reg ». (fichier ou dossier introuvable)"},
        FailureRow{
            "importFolder", {"IMPORT", "<dir>"}, "ERREUR : Impossible d'ouvrir le fichier « <dir> ». (est un dossier)"},
        FailureRow{"exportIntoMissingFolder",
                   {"EXPORT", "HKCU\\Software\\Kalpenor", "<dir>/absent/x.reg"},
                   "ERREUR : Impossible d'écrire le fichier « <dir>/absent/x.reg ». (fichier ou dossier introuvable)"},
        FailureRow{"syntax",
                   {"ADD", "HKCU\\x", "/v"},
                   "ERREUR : Syntaxe incorrecte (/v attend un paramètre). Tapez « kalpenor-reg /? » pour l'aide."}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.label); });

// A store that cannot be read or written is named, with the reason.
TEST(RegToolStoreFailure, SaysWhichFileAndWhy)
{
    // A folder named user.reg where the hive file should be must be reported with the path and the
    // reason.
    TempRegistry registry;
    ASSERT_TRUE(QDir(registry.path()).mkdir("user.reg"));
    ToolResult result = runInProcess({"QUERY", "HKCU\\Software"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "ERREUR : Impossible de lire le fichier de Registre « " + registry.path() +
                              "/user.reg » : est un dossier.\n");

    // A regular file given as the store location cannot become the store folder, and the error
    // names it.
    const QString notAFolder = registry.path() + "/fichier";
    writeFileBytes(notAFolder, "");
    qputenv("KALPENOR_REGISTRY", notAFolder.toUtf8());
    result = runInProcess({"ADD", "HKLM\\Software", "/f"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "ERREUR : Impossible de créer le dossier du Registre « " + notAFolder + " ». (n'est pas un dossier)\n");
}

// --- Questions: asked without /f (or /y), and end of input means No ---

struct QuestionRow
{
    // Label used as the generated test name.
    const char* label;
    QStringList arguments;
    // Bytes fed to standard input; empty means input ends at once.
    QByteArray input;
    // Whether the "(Oui/Non) ? " question must appear in the output.
    bool asks;
    // Whether the registry or the export file must change.
    bool changes;
};

// Names the row in test output.
void PrintTo(const QuestionRow& row, std::ostream* os)
{
    *os << row.label;
}

class RegToolQuestion : public ::testing::TestWithParam<QuestionRow>
{};

TEST_P(RegToolQuestion, ChangesOnlyOnYes)
{
    TempRegistry registry;
    setValues(RootKey::CurrentUser, "Software\\Kalpenor", {{"v", RegType::Sz, utf16("ancienne")}});
    setValues(RootKey::CurrentUser, "Software\\Kalpenor\\Sub", {});
    QTemporaryDir dir;
    const QString exportFile = dir.filePath("export.reg");
    writeFileBytes(exportFile, "older export");
    // The registry snapshot and the export file bytes are joined into one string, so one
    // comparison covers a change to either.
    const QString before = snapshot(RootKey::CurrentUser, "Software") + readFileBytes(exportFile);
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings("<file>", exportFile);

    const ToolResult result = runInProcess(arguments, GetParam().input);
    const QString after = snapshot(RootKey::CurrentUser, "Software") + readFileBytes(exportFile);
    EXPECT_EQ(result.out.contains("(Oui/Non) ? "), GetParam().asks) << result.out.toStdString();
    EXPECT_EQ(after != before, GetParam().changes);
    // A change must come with exit 0, no error and the success line; no change must come with exit
    // 1 and the cancellation error.
    EXPECT_EQ(result.exitCode, GetParam().changes ? 0 : 1);
    EXPECT_EQ(result.err, GetParam().changes ? "" : "ERREUR : L'opération a été annulée.\n");
    EXPECT_EQ(result.out.endsWith(kSuccess), GetParam().changes);
}

// The existing value is named "v", so "V" only prompts if names are matched regardless of case.
const QStringList kAddOver = {"ADD", "HKCU\\Software\\Kalpenor", "/v", "V", "/d", "nouvelle"};
const QStringList kDeleteKey = {"delete", "HKCU\\Software\\Kalpenor"};
const QStringList kDeleteValue = {"delete", "HKCU\\Software\\Kalpenor", "/v", "v"};
// /va targets every value of the key.
const QStringList kDeleteAll = {"delete", "HKCU\\Software\\Kalpenor", "/va"};
const QStringList kExportOver = {"EXPORT", "HKCU\\Software\\Kalpenor", "<file>"};

// Yes is accepted as oui, Oui, O or o and no as non or n; an unrecognised answer asks again; /f,
// /F and /y skip the question; adding a value that does not exist yet asks nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegToolQuestion,
    ::testing::Values(QuestionRow{"addNoInput", kAddOver, "", true, false},
                      QuestionRow{"addYes", kAddOver, "oui\n", true, true},
                      QuestionRow{"addShortYes", kAddOver, "O\n", true, true},
                      QuestionRow{"addAsksAgainUntilNo", kAddOver, "peut-être\nnon\n", true, false},
                      QuestionRow{"addForced", kAddOver + QStringList{"/f"}, "", false, true},
                      QuestionRow{"addNewValue", {"ADD", "HKCU\\Software\\Kalpenor", "/v", "w"}, "", false, true},
                      QuestionRow{"deleteKeyNoInput", kDeleteKey, "", true, false},
                      QuestionRow{"deleteKeyYes", kDeleteKey, "Oui\n", true, true},
                      QuestionRow{"deleteKeyForced", kDeleteKey + QStringList{"/F"}, "", false, true},
                      QuestionRow{"deleteValueNo", kDeleteValue, "n\n", true, false},
                      QuestionRow{"deleteValueYes", kDeleteValue, "o\n", true, true},
                      QuestionRow{"deleteAllValuesNoInput", kDeleteAll, "", true, false},
                      QuestionRow{"deleteAllValuesYes", kDeleteAll, "oui\n", true, true},
                      QuestionRow{"exportOverFileNoInput", kExportOver, "", true, false},
                      QuestionRow{"exportOverFileYes", kExportOver, "oui\n", true, true},
                      QuestionRow{"exportOverFileForced", kExportOver + QStringList{"/y"}, "", false, true}),
    [](const ::testing::TestParamInfo<QuestionRow>& info) { return std::string(info.param.label); });

// --- EXPORT ---

TEST(RegToolExport, WritesRegedit5Bytes)
{
    // The export must match exactly: header, blank lines and CR LF endings, UTF-16LE with a byte
    // order mark, and no stray file.
    TempRegistry registry;
    // Bytes 0 to 39, long enough to make the binary line wrap.
    QByteArray bytes40;
    for (char i = 0; i < 40; ++i)
        bytes40.append(i);
    setValues(RootKey::CurrentUser, "Software\\Exp",
              {{"", RegType::Sz, utf16("défaut")},
               {"s", RegType::Sz, utf16("a\"b\\c")},
               {"na\"me\\", RegType::Sz, utf16("")},
               {"odd", RegType::Sz, QByteArray::fromHex("610062")},
               {"lines", RegType::Sz, utf16("a\r\nb")},
               {"dw", RegType::Dword, QByteArray::fromHex("ffffffff")},
               {"q", RegType::Qword, QByteArray::fromHex("0807060504030201")},
               {"m", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0\0b\0", 5))},
               {"n0", RegType::None, {}},
               {"n1", RegType::None, QByteArray::fromHex("00ff")},
               {"e", RegType::ExpandSz, utf16("%T%")},
               {"bin", RegType::Binary, bytes40},
               {"dw3", RegType::Dword, QByteArray::fromHex("010203")}});
    setValues(RootKey::CurrentUser, "Software\\Exp\\Sub", {{"x", RegType::Sz, utf16("1")}});
    setValues(RootKey::CurrentUser, QString::fromUtf16(u"Software\\Exp\\中😀"), {});
    QTemporaryDir dir;
    const QString file = dir.filePath("out.reg");

    // The key is given in lower case; the section headers must use the stored case.
    const ToolResult result = runInProcess({"EXPORT", "hkcu\\software\\exp", file});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, kSuccess);

    // Default as @, quotes and backslashes escaped in names and data, the odd-sized string and the
    // one holding CR LF as hex(1), QWORD as hex(b), multi-string as hex(7), REG_NONE as hex(0),
    // expand string as hex(2), the 3-byte DWORD as hex(4). The binary line wraps after 23 bytes
    // with ",\" and goes on indented by two spaces with the other 17.
    const QString expected =
        QString::fromUtf16(u"Windows Registry Editor Version 5.00\r\n"
                           u"\r\n"
                           u"[HKEY_CURRENT_USER\\Software\\Exp]\r\n"
                           u"@=\"défaut\"\r\n"
                           u"\"s\"=\"a\\\"b\\\\c\"\r\n"
                           u"\"na\\\"me\\\\\"=\"\"\r\n"
                           u"\"odd\"=hex(1):61,00,62\r\n"
                           u"\"lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
                           u"\"dw\"=dword:ffffffff\r\n"
                           u"\"q\"=hex(b):08,07,06,05,04,03,02,01\r\n"
                           u"\"m\"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00\r\n"
                           u"\"n0\"=hex(0):\r\n"
                           u"\"n1\"=hex(0):00,ff\r\n"
                           u"\"e\"=hex(2):25,00,54,00,25,00,00,00\r\n"
                           u"\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
                           u"  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\r\n"
                           u"\"dw3\"=hex(4):01,02,03\r\n"
                           u"\r\n"
                           u"[HKEY_CURRENT_USER\\Software\\Exp\\Sub]\r\n"
                           u"\"x\"=\"1\"\r\n"
                           u"\r\n"
                           u"[HKEY_CURRENT_USER\\Software\\Exp\\中😀]\r\n"
                           u"\r\n");
    const QByteArray bytes = readFileBytes(file);
    // The first 16 bytes must be the byte order mark FF FE followed by "Windows" as UTF-16LE.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\xFF\xFEW\0i\0n\0d\0o\0w\0s\0", 16)));
    // Compares the decoded text first so a failure shows a readable difference; the next check
    // then requires the exact bytes.
    EXPECT_EQ(utf16Text(bytes.mid(2)).toStdString(), expected.toStdString());
    EXPECT_EQ(bytes, QByteArray("\xFF\xFE") + utf16Data(expected, false));
    // Hidden files are listed too, so no temporary file may remain beside out.reg.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.reg"}));
}

// --- IMPORT ---

enum class Encoding
{
    // Version 5 header with a UTF-16LE body behind FF FE; the next two forms are UTF-8 with and
    // without a BOM, the last two the version 4 header in Latin-1 or UTF-8.
    Regedit5Utf16,
    Regedit5Utf8Bom,
    Regedit5Utf8,
    Regedit4Latin1,
    Regedit4Utf8,
};

// Two lower-case hex digits per byte, joined by commas: bytes 0x01 and 0xAB give "01,ab".
QString hexList(const QByteArray& bytes)
{
    QStringList parts;
    for (char c : bytes)
        parts << QStringLiteral("%1").arg(static_cast<uchar>(c), 2, 16, QLatin1Char('0'));
    return parts.join(u',');
}

// One file in each of the forms IMPORT reads, all asking for the same changes.
QByteArray importFile(Encoding encoding)
{
    // Version 4 forms carry the expand and multi-string data as 8-bit text with NUL terminators,
    // version 5 forms as UTF-16, yet all must import to the same UTF-16 values.
    const bool v4 = encoding == Encoding::Regedit4Latin1 || encoding == Encoding::Regedit4Utf8;
    const auto eightBit = [&](const QString& text) {
        return encoding == Encoding::Regedit4Latin1 ? text.toLatin1() : text.toUtf8();
    };
    const QByteArray expand =
        v4 ? eightBit(QString::fromUtf16(u"%TEMP%\\é")) + '\0' : utf16Data(QString::fromUtf16(u"%TEMP%\\é"), true);
    // For version 4 the multi-string is "a", NUL, "é", NUL and a closing NUL.
    const QByteArray multi = v4 ? eightBit("a") + '\0' + eightBit(QString::fromUtf16(u"é")) + '\0' + '\0'
                                : utf16Data(QString::fromUtf16(u"a\0é\0", 4), true);
    // The text covers a comment line, a trailing "; après" comment, a value line with leading
    // spaces, escaped quotes and backslashes, a hex line continued with "\", a value deletion with
    // "=-", a key deletion under the short root name HKCU, and a lower-case section that creates
    // "Sous clé".
    const QString text = (v4 ? QStringLiteral("REGEDIT4") : QStringLiteral("Windows Registry Editor Version 5.00")) +
                         QString::fromUtf16(u"\r\n\r\n; un commentaire\r\n"
                                            u"[HKEY_CURRENT_USER\\Software\\Importé]\r\n"
                                            u"@=\"défaut\"\r\n"
                                            u"\"Texte\"=\"café \\\"cité\\\" \\\\ fin\" ; après\r\n"
                                            u"  \"Chemin\"=hex(2):") +
                         hexList(expand) + QStringLiteral("\r\n\"Liste\"=hex(7):") + hexList(multi) +
                         QString::fromUtf16(u"\r\n\"Nombre\"=dword:0000002A\r\n"
                                            u"\"Bin\"=hex:01,\\\r\n"
                                            u"    02\r\n"
                                            u"\"Gone\"=-\r\n"
                                            u"\r\n"
                                            u"[-HKCU\\Software\\Obsolete]\r\n"
                                            u"\r\n"
                                            u"[hkcu\\software\\importé\\Sous clé]\r\n");
    // UTF-16 gets the FF FE mark and UTF-8 with BOM gets EF BB BF; both plain UTF-8 forms fall out
    // of the switch to the shared return.
    switch (encoding) {
    case Encoding::Regedit5Utf16:
        return QByteArray("\xFF\xFE") + utf16Data(text, false);
    case Encoding::Regedit5Utf8Bom:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case Encoding::Regedit4Latin1:
        return text.toLatin1();
    case Encoding::Regedit5Utf8:
    case Encoding::Regedit4Utf8:
        break;
    }
    return text.toUtf8();
}

class RegToolImport : public ::testing::TestWithParam<Encoding>
{};

// "Gone" and Obsolete\Deep are seeded first so that the file's deletions have something to remove.
TEST_P(RegToolImport, AppliesEveryChangeOfTheFile)
{
    TempRegistry registry;
    setValues(RootKey::CurrentUser, QString::fromUtf16(u"Software\\Importé"), {{"Gone", RegType::Sz, utf16("x")}});
    setValues(RootKey::CurrentUser, "Software\\Obsolete\\Deep", {{"v", RegType::Sz, utf16("x")}});
    QTemporaryDir dir;
    const QString file = dir.filePath("in.reg");
    writeFileBytes(file, importFile(GetParam()));

    const ToolResult result = runInProcess({"IMPORT", file});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, kSuccess);

    RegistryTransaction reader(Mode::Read);
    const QString key = QString::fromUtf16(u"Software\\Importé");
    const QList<RegistryValue> expected = {
        {"", RegType::Sz, utf16(QString::fromUtf16(u"défaut"))},
        {"Texte", RegType::Sz, utf16(QString::fromUtf16(u"café \"cité\" \\ fin"))},
        {"Chemin", RegType::ExpandSz, utf16(QString::fromUtf16(u"%TEMP%\\é"))},
        {"Liste", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0é\0", 4))},
        {"Nombre", RegType::Dword, QByteArray::fromHex("2a000000")},
        {"Bin", RegType::Binary, QByteArray::fromHex("0102")},
    };
    // Comparing lists also checks order: the surviving values must come in the file's order, with
    // "Gone" gone.
    EXPECT_EQ(reader.values(RootKey::CurrentUser, key), expected);
    EXPECT_EQ(reader.subKeyNames(RootKey::CurrentUser, key), QStringList({QString::fromUtf16(u"Sous clé")}));
    // Deleting Obsolete must take its Deep subkey with it.
    EXPECT_FALSE(reader.keyExists(RootKey::CurrentUser, "Software\\Obsolete"));
}

std::string encodingName(const ::testing::TestParamInfo<Encoding>& info)
{
    static const char* const kNames[] = {"regedit5Utf16", "regedit5Utf8Bom", "regedit5Utf8", "regedit4Latin1",
                                         "regedit4Utf8"};
    // The array is indexed by the enum value, so its order must follow the order in which Encoding
    // declares them.
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Encodings, RegToolImport,
                         ::testing::Values(Encoding::Regedit5Utf16, Encoding::Regedit5Utf8Bom, Encoding::Regedit5Utf8,
                                           Encoding::Regedit4Latin1, Encoding::Regedit4Utf8),
                         encodingName);

// A file that cannot be read to its end changes nothing, though its first lines were good.
struct BadFileRow
{
    // Label used as the generated test name.
    const char* label;
    // Whole content of the file given to IMPORT.
    QByteArray bytes;
    const char* error;
};

// Names the row in test output.
void PrintTo(const BadFileRow& row, std::ostream* os)
{
    *os << row.label;
}

class RegToolBadFile : public ::testing::TestWithParam<BadFileRow>
{};

// The file's valid opening lines would delete Sub and change v, so unchanged hive bytes after the
// error show that nothing is written once any later line fails.
TEST_P(RegToolBadFile, ChangesNothing)
{
    TempRegistry registry;
    setValues(RootKey::CurrentUser, "Software\\Kalpenor", {{"v", RegType::Sz, utf16("ancienne")}});
    setValues(RootKey::CurrentUser, "Software\\Kalpenor\\Sub", {});
    const QByteArray before = hiveFiles(registry.path());
    QTemporaryDir dir;
    const QString file = dir.filePath("bad.reg");
    writeFileBytes(file, GetParam().bytes);

    const ToolResult result = runInProcess({"IMPORT", file});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(GetParam().error).replace("<file>", file)))
        << result.err.toStdString();
    EXPECT_EQ(result.err.count(u'\n'), 1);
    EXPECT_EQ(hiveFiles(registry.path()), before);
}

const QByteArray kGoodStart = "Windows Registry Editor Version 5.00\r\n"
                              "\r\n"
                              "[-HKEY_CURRENT_USER\\Software\\Kalpenor\\Sub]\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Kalpenor]\r\n"
                              "\"v\"=\"nouvelle\"\r\n"; // lines 1 to 5

QByteArray utf16File(const QByteArray& text)
{
    // The byte order mark, then the text in UTF-16 without a terminator.
    return QByteArray("\xFF\xFE") + utf16Data(QString::fromUtf8(text), false);
}

// Covers a wrong header version, a big-endian byte order mark, bad, one-digit and comma-ended hex,
// a continuation at end of file, a nine-digit DWORD, an unknown data type, unknown and unwritable
// roots, an unclosed or empty key name, values with no key or under a deleted key, unterminated
// strings, an odd UTF-16 byte count and invalid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegToolBadFile,
    ::testing::Values(
        BadFileRow{"badHeader", "Windows Registry Editor Version 4.00\r\n[HKCU\\x]\r\n",
                   "ERREUR : Le fichier « <file> » n'est pas un fichier de Registre valide, ligne 1 : "},
        BadFileRow{"utf16BigEndian", "\xFE\xFF\0W", "ligne 1 : "},
        BadFileRow{"unknownLine", kGoodStart + "v=1\r\n", "ligne 6 : ligne non reconnue."},
        BadFileRow{"badHex", kGoodStart + "\"b\"=hex:01,0g\r\n", "ligne 6 : données hexadécimales incorrectes."},
        BadFileRow{"hexOneDigit", kGoodStart + "\"b\"=hex:01,2\r\n", "ligne 6 : données hexadécimales incorrectes."},
        BadFileRow{"hexEndingInAComma", kGoodStart + "\"b\"=hex:01,\r\n", "ligne 6 : "},
        BadFileRow{"continuationAtEnd", kGoodStart + "\"b\"=hex:01,\\\r\n", "ligne 6 : suite de ligne attendue"},
        BadFileRow{"badDword", kGoodStart + "\"d\"=dword:123456789\r\n", "ligne 6 : données incorrectes."},
        BadFileRow{"unknownData", kGoodStart + "\"d\"=qword:1\r\n", "ligne 6 : données incorrectes."},
        BadFileRow{"unknownRoot", kGoodStart + "[HKEY_NOWHERE\\x]\r\n", "ligne 6 : racine inconnue HKEY_NOWHERE."},
        BadFileRow{"performanceData", kGoodStart + "[HKEY_PERFORMANCE_DATA\\x]\r\n",
                   "ligne 6 : aucune clé ne peut être écrite sous HKEY_PERFORMANCE_DATA."},
        BadFileRow{"unclosedKey", kGoodStart + "[HKEY_CURRENT_USER\\x\r\n", "ligne 6 : ligne de clé incorrecte."},
        BadFileRow{"emptyKeyName", kGoodStart + "[HKEY_CURRENT_USER\\a\\\\b]\r\n",
                   "ligne 6 : ligne de clé incorrecte."},
        BadFileRow{"valueBeforeAnyKey", "REGEDIT4\r\n\"v\"=\"x\"\r\n", "ligne 2 : valeur en dehors de toute clé."},
        BadFileRow{"valueUnderADeletedKey", kGoodStart + "[-HKCU\\x]\r\n\"v\"=\"x\"\r\n", "ligne 7 : "},
        BadFileRow{"unterminatedString", kGoodStart + "\"w\"=\"abc\r\n", "ligne 6 : chaîne non terminée."},
        BadFileRow{"truncatedUtf16", utf16File(kGoodStart + "\"w\"=\"abc"), "ligne 6 : chaîne non terminée."},
        BadFileRow{"oddSizedUtf16", utf16File(kGoodStart + "\"w\"=\"abc\"\r\n").chopped(1),
                   "ligne 6 : texte mal codé."},
        BadFileRow{"badUtf8AfterBom", "\xEF\xBB\xBF" + kGoodStart + "\"w\"=\"\xff\"\r\n", "ligne 6 : texte mal codé."},
        // Read whole, then refused while writing: still nothing at all is changed.
        BadFileRow{"otherUser", kGoodStart + "[HKEY_USERS\\S-1-5-18\\x]\r\n", "ERREUR : Accès refusé."}),
    [](const ::testing::TestParamInfo<BadFileRow>& info) { return std::string(info.param.label); });

} // namespace
