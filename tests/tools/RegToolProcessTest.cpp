/*
 * Runs the registry tool as a separate process against a throwaway store and checks behaviour that
 * only shows across processes: a byte-exact export, delete and import round trip, concurrent ADDs
 * to one key, answers read from standard input, a full disk, a bound of 512 key levels reached by
 * three routes, streamed imports under a memory limit, unwritable output and escaping of control
 * characters on a terminal. Each test creates its TempRegistry first, and the tests rely on
 * RegistryTransaction and the tool then seeing the same store. snapshot turns a subtree into text
 * so whole trees compare in one check. The parameterised suites take rows whose label names each
 * generated test.
 */
#include "ChildProcess.h"
#include "RegToolTestSupport.h"
#include "SmallDisk.h"
#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <vector>

using namespace Platform;
using Mode = RegistryTransaction::Mode;

namespace {

// The tool's whole success line, trailing newline included; outputs are compared against it
// exactly.
const QString kSuccess = QStringLiteral("L'opération a réussi.\n");

// String value data in these tests is built this way, so a read-back value compares equal only if
// it holds the same UTF-16 bytes, for example ADD /d nouvelle against utf16("nouvelle").
QByteArray utf16(const QString& text)
{
    return utf16Data(text, true);
}

// Seeds a key whose name and values carry quoting, non-BMP text, line breaks, a default value,
// odd-sized, unterminated and embedded-NUL strings, a wrong-sized DWORD and an unknown type
// number, then requires EXPORT, a forced DELETE and IMPORT to give back the exact snapshot while a
// sibling key stays as it was.
TEST(RegToolProcess, ExportDeleteImportGivesBackEveryByte)
{
    TempRegistry registry;
    // The name mixes backslash levels with quotes, brackets, '=', ';' and '@', which all mean
    // something in .reg text, so the round trip passes only if export writes them in a form that
    // import reads back as the same path.
    const QString key = QString::fromUtf16(u"Software\\Kalpenor \"cité\" été\\中文 😀\\[crochets] = ; @");
    // All 256 byte values once, in order, used as REG_BINARY data.
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    {
        RegistryTransaction writer(Mode::Write);
        // Each entry is named for the case it carries; the empty name is the key's default value,
        // and the explicit lengths passed to fromUtf16 keep the embedded NULs that a plain literal
        // would cut off.
        const QList<RegistryValue> values = {
            {"", RegType::Sz, utf16(QString::fromUtf16(u"défaut"))},
            {"binary", RegType::Binary, everyByte},
            {"multi", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0\0b\0\0\0", 7))},
            {"dword", RegType::Dword, QByteArray::fromHex("ffffffff")},
            {"qword", RegType::Qword, QByteArray::fromHex("0123456789abcdef")},
            {"empty", RegType::Sz, utf16("")},
            {"none", RegType::None, {}},
            {"noneData", RegType::None, QByteArray::fromHex("000102")},
            {"odd", RegType::Sz, QByteArray::fromHex("61006200c3")},
            {"unterminated", RegType::Sz, QByteArray::fromHex("61006200")},
            {"embeddedNul", RegType::Sz, QByteArray::fromHex("610000006200000000")},
            {"lines", RegType::Sz, utf16("un\r\ndeux\nfin")},
            {QString::fromUtf16(u"\"nom\" \\ é 中 😀"), RegType::Sz, utf16(QString::fromUtf16(u"\"x\" \\ \\\\ é 中 😀"))},
            {QString::fromUtf16(u"ligne\r\nnul\0", 10), RegType::ExpandSz, utf16("%TEMP%")},
            {"loneSurrogate", RegType::Sz, QByteArray::fromHex("3dd8410000000000")},
            {"shortDword", RegType::Dword, QByteArray::fromHex("01")},
            {"bigEndian", RegType::DwordBigEndian, QByteArray::fromHex("12345678")},
            {"other", 0x7fffffff, QByteArray::fromHex("ff")},
        };
        // All writes go through one transaction committed at the end of the block, so the store is
        // complete before any tool process starts.
        for (const RegistryValue& value : values)
            writer.setValue(RootKey::CurrentUser, key, value);
        // A nested subkey and an empty subkey must both survive the round trip, and the sibling
        // key outside the tree must not be touched by the forced delete.
        writer.setValue(RootKey::CurrentUser, key + "\\Sub\\Deeper", {"x", RegType::Sz, utf16("1")});
        writer.createKey(RootKey::CurrentUser, key + "\\Empty");
        writer.setValue(RootKey::CurrentUser, "Software\\Sibling", {"keep", RegType::Sz, utf16("me")});
        writer.commit();
    }
    // The tool is given the long root name, while the transaction API takes the root and the path
    // separately.
    const QString fullKey = "HKEY_CURRENT_USER\\" + key;
    // Both snapshots are taken after the commit and before any tool run, so they are the reference
    // the import must restore.
    const QString before = snapshot(RootKey::CurrentUser, key);
    const QString sibling = snapshot(RootKey::CurrentUser, "Software\\Sibling");
    QTemporaryDir dir;
    const QString file = dir.filePath("sauvegarde.reg");

    // The commands are spelled in mixed case here, EXPORT and IMPORT against delete, so the test
    // also relies on command names being matched regardless of case.
    const ToolResult exported = runTool({"EXPORT", fullKey, file});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, kSuccess);

    // /f skips the confirmation question, which would otherwise be answered No because the process
    // gets no input.
    const ToolResult deleted = runTool({"delete", fullKey, "/f"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_EQ(snapshot(RootKey::CurrentUser, key), "<none>");

    const ToolResult imported = runTool({"IMPORT", file});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out, kSuccess);
    // Compared as std::string so that a failure prints both snapshots in full.
    EXPECT_EQ(snapshot(RootKey::CurrentUser, key).toStdString(), before.toStdString());
    EXPECT_EQ(snapshot(RootKey::CurrentUser, "Software\\Sibling"), sibling);
}

// All eight processes are started before any is waited on, so their ADDs to the same key can
// overlap; a lost update shows as fewer than eight values or as a missing vN.
TEST(RegToolProcess, ParallelToolsLoseNoChange)
{
    TempRegistry registry;
    constexpr int kTools = 8;
    std::vector<QProcess*> tools;
    for (int i = 0; i < kTools; ++i)
        tools.push_back(startTool({"ADD", "HKCU\\Software\\Parallel", "/v", QStringLiteral("v%1").arg(i), "/t",
                                   "REG_DWORD", "/d", QString::number(i), "/f"}));
    for (QProcess* tool : tools) {
        const ToolResult result = finish(tool);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    RegistryTransaction reader(Mode::Read);
    // Exactly kTools values: none lost and none duplicated.
    EXPECT_EQ(reader.values(RootKey::CurrentUser, "Software\\Parallel").size(), kTools);
    for (int i = 0; i < kTools; ++i) {
        const std::optional<RegistryValue> value =
            reader.value(RootKey::CurrentUser, "Software\\Parallel", QStringLiteral("v%1").arg(i));
        ASSERT_TRUE(value) << i;
        // REG_DWORD data i is stored as four little-endian bytes: for i = 5 that is 05 00 00 00.
        EXPECT_EQ(value->data, QByteArray(1, char(i)) + QByteArray(3, '\0'));
    }
}

// Without /f, a question on a value or key that already exists is answered No when input ends, and
// the store keeps its bytes.
TEST(RegToolProcess, RunWithoutInputTakesNoAsTheAnswer)
{
    TempRegistry registry;
    // The value does not exist yet, so this ADD asks nothing and succeeds without /f.
    ASSERT_EQ(runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "ancienne"}).exitCode, 0);
    const QString before = snapshot(RootKey::CurrentUser, "Software");

    // The same value now exists, so the tool asks; with no input it cancels, exits 1 and prints
    // one error line.
    const ToolResult hidden = runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "nouvelle"});
    EXPECT_EQ(hidden.exitCode, 1);
    EXPECT_EQ(hidden.err, "ERREUR : L'opération a été annulée.\n");
    // DELETE without /f is cancelled the same way.
    EXPECT_EQ(runTool({"DELETE", "HKCU\\Software\\K"}).exitCode, 1);
    // After both cancellations the whole Software subtree snapshot is unchanged.
    EXPECT_EQ(snapshot(RootKey::CurrentUser, "Software"), before);

    // "Oui\n" on standard input answers yes; the output begins with the question text, followed by
    // the change.
    const ToolResult answered = runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "nouvelle"}, "Oui\n");
    EXPECT_EQ(answered.exitCode, 0) << answered.err.toStdString();
    EXPECT_TRUE(answered.out.startsWith(QString::fromUtf8("La valeur « v » existe déjà.")));
    RegistryTransaction reader(Mode::Read);
    EXPECT_EQ(reader.value(RootKey::CurrentUser, "Software\\K", "v")->data, utf16("nouvelle"));
}

// A full disk fails the command, says why, and leaves every key where it was.
TEST(RegToolProcess, FullDiskFailsTheCommandAndKeepsTheStore)
{
    // A 1 MiB disk, small enough for fill() to leave no room for the next write.
    SmallDisk disk(1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    TempRegistry registry;
    const QString store = disk.filePath("registry");
    // Points the tool at a store folder on the small disk; the expected error below names
    // store/user.reg as the hive file.
    qputenv("KALPENOR_REGISTRY", store.toUtf8());
    for (const char* key : {"HKCU\\Software\\App1", "HKCU\\Software\\App2", "HKCU\\Software\\App3"})
        ASSERT_EQ(runTool({"ADD", key, "/v", "s", "/d", "v", "/f"}).exitCode, 0);
    const QString exported = disk.filePath("export.reg");
    ASSERT_EQ(runTool({"EXPORT", "HKCU\\Software", exported}).exitCode, 0);
    // Byte copies of the hive and of the earlier export are taken before the disk is filled, so
    // the failed writes can be shown to leave both files as they were.
    const QByteArray hive = readFileBytes(store + "/user.reg");
    const QByteArray oldExport = readFileBytes(exported);
    disk.fill();

    // With the disk full, ADD must fail with nothing on standard output and a single error naming
    // the hive file.
    const ToolResult added = runTool({"ADD", "HKCU\\Software\\App4", "/v", "s", "/d", "v4", "/f"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err,
              "ERREUR : Impossible d'écrire le fichier de Registre « " + store + "/user.reg » : disque plein.\n");
    EXPECT_EQ(readFileBytes(store + "/user.reg"), hive);

    // /y allows overwriting the existing export; the write still fails and the old export must
    // keep its bytes.
    const ToolResult replaced = runTool({"EXPORT", "HKCU\\Software\\App1", exported, "/y"});
    EXPECT_EQ(replaced.exitCode, 1);
    EXPECT_EQ(replaced.err, "ERREUR : Impossible d'écrire le fichier « " + exported + " ». (disque plein)\n");
    EXPECT_EQ(readFileBytes(exported), oldExport);
    // Hidden files are listed too, so no leftover file from either failed write can remain beside
    // user.reg.
    EXPECT_EQ(QDir(store).entryList(QDir::Files | QDir::Hidden), QStringList({"user.reg"}));

    // Once space is freed, the store still loads and the listing ends with the three keys added
    // before the disk filled.
    disk.free();
    const ToolResult query = runTool({"QUERY", "HKCU\\Software"});
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_TRUE(query.out.endsWith("\\App1\nHKEY_CURRENT_USER\\Software\\App2\nHKEY_CURRENT_USER\\Software\\App3\n"))
        << query.out.toStdString();
}

// Keys lie at most 512 levels down, whichever way they come in; deeper ones are refused with the store unchanged,
// and keys at the limit go through every command.
enum class Entry
{
    // The deep key arrives as an ADD argument, in a .reg file given to IMPORT, or written straight
    // into the hive text that the next command must load.
    CommandLine,
    RegFile,
    HiveFile,
};

// One depth case: how the key comes in, how deep it is and the expected end of the error line.
struct DepthRow
{
    const char* label;
    Entry entry;
    // Counts path components including "Software": 512 gives "Software" followed by 511 "k"
    // components.
    int levels;
    // Expected tail of standard error; "<store>" is replaced with the store path before comparing.
    const char* error; // nullptr: accepted
};

// Names the row in test output.
void PrintTo(const DepthRow& row, std::ostream* os)
{
    *os << row.label;
}

class RegToolKeyDepth : public ::testing::TestWithParam<DepthRow>
{};

// A refused key must give exit 1, exactly one error line and an unchanged hive; an accepted one
// must appear in QUERY /s and survive export, delete and import unchanged.
TEST_P(RegToolKeyDepth, IsBoundedByTheRegistryLimit)
{
    const DepthRow& row = GetParam();
    TempRegistry registry;
    // The HiveFile case appends to user.reg, so a first ADD makes sure that file exists; it also
    // leaves an unrelated value in the tree.
    ASSERT_EQ(runTool({"ADD", "HKCU\\Software\\Other", "/v", "keep", "/d", "me", "/f"}).exitCode, 0);
    QTemporaryDir dir;
    QStringList names = {"Software"};
    while (names.size() < row.levels)
        names << "k";
    // For 3 levels the loop gives "Software\k\k".
    const QString path = names.join(u'\\');
    const QString hiveFile = registry.path() + "/user.reg";

    QStringList command;
    switch (row.entry) {
    case Entry::CommandLine:
        command = {"ADD", "HKCU\\" + path, "/v", "v", "/d", "x", "/f"};
        break;
    case Entry::RegFile:
        writeFileBytes(dir.filePath("deep.reg"), "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" +
                                                     path.toUtf8() + "]\r\n\"v\"=\"x\"\r\n");
        command = {"IMPORT", dir.filePath("deep.reg")};
        break;
    case Entry::HiveFile:
        // Appends a key section to the hive text, doubling each backslash; the following ADD
        // touches an unrelated key, so the depth check must happen while the hive is loaded.
        writeFileBytes(hiveFile,
                       readFileBytes(hiveFile) + "\n[" + path.toUtf8().replace("\\", "\\\\") + "] 0\n\"v\"=\"x\"\n");
        command = {"ADD", "HKCU\\Software\\Other", "/v", "w", "/d", "x", "/f"};
        break;
    }
    // Taken after the HiveFile case has written, so for that case the hive is compared with its
    // edited bytes, not the original.
    const QByteArray before = readFileBytes(hiveFile);
    const ToolResult result = runTool(command);
    if (row.error) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.startsWith("ERREUR : ")) << result.err.toStdString();
        EXPECT_TRUE(result.err.endsWith(QString::fromUtf8(row.error).replace("<store>", registry.path()) + "\n"))
            << result.err.toStdString();
        // Exactly one newline: the refusal is a single line, not a cascade of errors.
        EXPECT_EQ(result.err.count(u'\n'), 1);
        EXPECT_EQ(readFileBytes(hiveFile), before);
        return;
    }
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Recursive query over Software must list the deepest key with its value in the four-space
    // column layout.
    const ToolResult query = runTool({"QUERY", "HKCU\\Software", "/s"});
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_TRUE(query.out.contains("HKEY_CURRENT_USER\\" + path + "\n    v    REG_SZ    x\n"));
    // Export, delete and import give back the same tree.
    const QString tree = snapshot(RootKey::CurrentUser, "Software");
    const QString file = dir.filePath("export.reg");
    EXPECT_EQ(runTool({"EXPORT", "HKCU\\Software", file}).exitCode, 0);
    EXPECT_EQ(runTool({"DELETE", "HKCU\\Software", "/f"}).exitCode, 0);
    EXPECT_EQ(runTool({"IMPORT", file}).exitCode, 0);
    EXPECT_EQ(snapshot(RootKey::CurrentUser, "Software"), tree);
}

// Shared by the command-line rows; the file rows expect messages with a line number instead.
const char* const kTooDeep = "ERREUR : Clé de plus de 512 niveaux : le Registre n'en admet pas davantage.";

// Each route is tried at exactly 512 levels (accepted), at 513 and, for two routes, at 25000; the
// last argument names each generated test after its row label.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegToolKeyDepth,
    ::testing::Values(DepthRow{"commandLineDeepest", Entry::CommandLine, 512, nullptr},
                      DepthRow{"commandLineTooDeep", Entry::CommandLine, 513, kTooDeep},
                      DepthRow{"commandLineFarTooDeep", Entry::CommandLine, 25000, kTooDeep},
                      DepthRow{"regFileDeepest", Entry::RegFile, 512, nullptr},
                      DepthRow{"regFileTooDeep", Entry::RegFile, 513, "ligne 3 : clé de plus de 512 niveaux."},
                      DepthRow{"regFileFarTooDeep", Entry::RegFile, 25000, "ligne 3 : clé de plus de 512 niveaux."},
                      DepthRow{"hiveFileDeepest", Entry::HiveFile, 512, nullptr},
                      DepthRow{"hiveFileTooDeep", Entry::HiveFile, 513,
                               "Le fichier de Registre « <store>/user.reg » est endommagé à la ligne 10 : clé de plus "
                               "de 512 niveaux."}),
    [](const ::testing::TestParamInfo<DepthRow>& info) { return std::string(info.param.label); });

// IMPORT opens its file without waiting and reads it piece by piece, in little memory: a FIFO or a file of
// zeros is refused at once, a huge export goes in whole.
struct StreamRow
{
    // Label used as the generated test name.
    const char* label;
    // Creates the input at the given path, returning false if it could not.
    std::function<bool(const QString& file)> make;
    // Expected exit code of IMPORT.
    int exitCode;
    // Substring required in the combined output.
    const char* said; // in the output
};

// Names the row in test output.
void PrintTo(const StreamRow& row, std::ostream* os)
{
    *os << row.label;
}

class RegToolStream : public ::testing::TestWithParam<StreamRow>
{};

// Every input is created fresh, then IMPORT runs under a limit of rlim_t(1) << 30 bytes (1 GiB)
// while the zero-filled inputs are 8 GiB, so reading one of them whole would not fit.
TEST_P(RegToolStream, ImportsOnlyRegularFilesInBoundedMemory)
{
    TempRegistry registry;
    QTemporaryDir dir;
    const QString file = dir.filePath("entree.reg");
    ASSERT_TRUE(GetParam().make(file));
    const ChildProcess::Result result = ChildProcess::withMemoryLimit(toolPath(), {"IMPORT", file}, rlim_t(1) << 30);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.output.constData();
    EXPECT_TRUE(result.output.contains(GetParam().said)) << result.output.constData();
    // Only the successful row checks the value written after the long comment run, which proves
    // the file was read to its end.
    if (GetParam().exitCode == 0) {
        RegistryTransaction reader(Mode::Read);
        EXPECT_EQ(reader.value(RootKey::CurrentUser, "Software\\Gros", "fin")->data, utf16("oui"));
    }
}

// Writes start, then resizes the file to size; QFile::resize fills the extension with zero bytes,
// and the && chain returns false at the first step that fails.
bool sparseFile(const QString& path, const QByteArray& start, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(start) == start.size() && file.resize(size);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RegToolStream,
    ::testing::Values(
        StreamRow{"fifo", [](const QString& file) { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; },
                  1, "ce n'est pas un fichier ordinaire"},
        StreamRow{"zeros", [](const QString& file) { return sparseFile(file, {}, qint64(8) << 30); }, 1,
                  "ligne 1 : en-tête de fichier de Registre absent"},
        StreamRow{"utf16Zeros", [](const QString& file) { return sparseFile(file, "\xFF\xFE", qint64(8) << 30); }, 1,
                  "ligne 1 : en-tête de fichier de Registre absent"},
        StreamRow{"longLine",
                  [](const QString& file) {
                      return sparseFile(file, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Gros]\r\n\"v\"=\"",
                                        qint64(8) << 30);
                  },
                  1, "ligne 3 : ligne trop longue"},
        StreamRow{"hugeExport",
                  [](const QString& file) {
                      // Header and key line, then 400000 comment lines of 1004 bytes each ("; ",
                      // 1000 'c', CR LF), about 401.6 MB, then a value that only counts if it is
                      // reached.
                      QFile out(file);
                      if (!out.open(QIODevice::WriteOnly))
                          return false;
                      out.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Gros]\r\n");
                      const QByteArray comments = QByteArray("; ") + QByteArray(1000, 'c') + "\r\n";
                      for (int i = 0; i < 400000; ++i)
                          out.write(comments);
                      // The result depends only on the last write having written something.
                      return out.write("\"fin\"=\"oui\"\r\n") > 0;
                  },
                  0, "L'opération a réussi."}),
    [](const ::testing::TestParamInfo<StreamRow>& info) { return std::string(info.param.label); });

// What could not be written is a failure: a QUERY lost on a full disk or a closed output is no success.
TEST(RegToolProcess, AnOutputThatCannotBeWrittenFails)
{
    // A value is added first so QUERY has output to lose.
    TempRegistry registry;
    ASSERT_EQ(runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "x", "/f"}).exitCode, 0);
    // sh -c passes toolPath() as $0; each doubled backslash reaches the tool as one, giving
    // HKCU\Software\K. Writing to /dev/full fails, and >&- closes standard output altogether.
    for (const char* script : {"exec \"$0\" QUERY HKCU\\\\Software\\\\K >/dev/full", "exec \"$0\" /? >/dev/full",
                               "exec \"$0\" QUERY HKCU\\\\Software\\\\K >&-"}) {
        QProcess p;
        p.start("/bin/sh", {"-c", script, toolPath()});
        // Waits at most 60000 ms for each run.
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 1) << script;
    }
}

// On a terminal, key names and data show their control characters; a pipe gets them as they are.
TEST(RegToolProcess, ControlCharactersAreEscapedOnlyOnATerminal)
{
    TempRegistry registry;
    // The key name holds ESC and BEL characters and the data holds an ESC sequence, so both the
    // key and the data path get checked.
    ASSERT_EQ(runTool({"ADD", "HKCU\\Software\\Titre\x1b]0;pirate\x07", "/v", "v", "/d", "\x1b[2J", "/f"}).exitCode, 0);

    // On a terminal the control characters must appear as \x1b and \x07 text, and no raw ESC or
    // BEL byte may remain.
    const ChildProcess::Result shown = ChildProcess::onTerminal(toolPath(), {"QUERY", "HKCU\\Software", "/s"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.output.contains("HKEY_CURRENT_USER\\Software\\Titre\\x1b]0;pirate\\x07"))
        << shown.output.constData();
    EXPECT_TRUE(shown.output.contains("REG_SZ    \\x1b[2J")) << shown.output.constData();
    EXPECT_FALSE(shown.output.contains('\x1b'));
    EXPECT_FALSE(shown.output.contains('\x07'));

    // Through a pipe the same query must give the bytes back raw.
    const ToolResult piped = runTool({"QUERY", "HKCU\\Software", "/s"});
    EXPECT_TRUE(piped.out.contains("HKEY_CURRENT_USER\\Software\\Titre\x1b]0;pirate\x07\n"));
    EXPECT_TRUE(piped.out.contains("REG_SZ    \x1b[2J\n"));
}

} // namespace
