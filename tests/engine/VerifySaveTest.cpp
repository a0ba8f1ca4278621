/*
 * Tests for save verification. Each parameterized case builds one save from a small data folder
 * and one registry value, then damages one of its files: the archive, the registry export or the
 * descriptor. It then runs VerifySave and checks the result, the single "ERREUR" log line and the
 * one message box. Fixed tests cover cancelling midway, a save with nothing to verify, and
 * verifying all saves when one is damaged. makeSave must run before any check, because it fills
 * m_list and clears the prompter and log that the checks read.
 */
#include "engine/VerifySave.h"
#include "RecordingLog.h"
#include "ScriptedPrompter.h"
#include "ScriptedPump.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "util/IniFile.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace MainFunctions;

namespace {

using TestFiles::readAll;
using TestFiles::reg;
using TestFiles::writeFile;

// Registry key whose value each save exports; every save made below lists it as its only key.
const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor";

// The save's own files, as the folder holds them.
struct SaveFiles
{
    // descriptor, archive and exportFile are bare file names found by extension in the saves
    // folder, and path() joins one of them to folder.
    QString folder;
    QString descriptor;
    QString archive; // file name
    QString exportFile;

    QString path(const QString& name) const { return folder + '/' + name; }
};

// Flips one byte of an entry's stored data: the entry's local header is the first place its name appears.
void flipEntryByte(const QString& archive, const QByteArray& entry)
{
    QByteArray bytes = readAll(archive);
    const qsizetype name = bytes.indexOf(entry);
    // A ZIP local file header has 30 fixed bytes before the name, so the name cannot start
    // earlier; the signature check confirms that the first match of the name really sits in that
    // header.
    ASSERT_GE(name, 30);
    const qsizetype header = name - 30;
    ASSERT_EQ(bytes.mid(header, 4), QByteArray("PK\x03\x04", 4));
    const auto u16 = [&](qsizetype at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    // Stored data follows the name and the extra field, whose little-endian 16-bit lengths sit at
    // header offsets 26 and 28; e.g. "sub/f20.txt" found at 130 with an empty extra field puts the
    // data at 130 + 11 + 0 = 141.
    const qsizetype data = name + u16(header + 26) + u16(header + 28);
    // Toggles one bit of the sixth data byte and leaves the sizes and the recorded CRC as they
    // were, so only a content check can notice.
    bytes[data + 5] = char(bytes[data + 5] ^ 0x10);
    writeFile(archive, bytes);
}

// Reads a whole file, lets the caller edit the bytes in place, and writes them back.
void rewrite(const QString& file, const std::function<void(QByteArray&)>& change)
{
    QByteArray bytes = readAll(file);
    change(bytes);
    writeFile(file, bytes);
}

// One damage scenario; an empty line means the save must verify as whole.
struct VerifyCase
{
    const char* name;
    int level;     // of the save
    qint64 budget; // the zip component's memory: a small one streams the entries
    // Runs after the save is made and before verification, on the files as found in the folder.
    std::function<void(const SaveFiles&)> damage;
    // The fault line, with %ZIP, %REG and %INI for the save's files; a prefix when it ends in "…".
    QString line;
};

// gtest picks this up to print a case by its name.
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class VerifySaveTest : public ::testing::TestWithParam<VerifyCase>
{
protected:
    VerifySaveTest() { SetRestoreOptions(false, false, false, false); }

    // Creates four data files and one registry value, makes a save at the given level, reloads
    // m_list and returns the names of the files produced; the prompter and log are cleared last so
    // that checks see only what verification does.
    SaveFiles makeSave(int level)
    {
        writeFile(path("data/a.txt"), "alpha");
        QByteArray text;
        for (int i = 0; i < 4000; ++i)
            text += "ligne " + QByteArray::number(i * 7919 % 1000) + "\n";
        writeFile(path("data/sub/f20.txt"), text);
        // 300000 identical bytes give an entry far above kStreams.
        writeFile(path("data/sub/z.bin"), QByteArray(300000, 'z'));
        writeFile(path("data/petit.txt"), text.left(1000)); // small enough to be checked without a worker
        EXPECT_EQ(reg("ADD \"" + kKey + "\" /v Nom /d valeur /f"), 0);
        QStringList folders{path("data")};
        EXPECT_FALSE(MakeSave("Ma sauvegarde", saves(), folders, level, m_zip, {kKey}).isEmpty());
        LoadSaveList(m_list, saves(), true);
        SaveFiles files;
        files.folder = saves();
        const QDir dir(saves());
        // value(0) yields an empty name when no file matches the pattern.
        files.descriptor = dir.entryList({"*.ini"}).value(0);
        files.archive = dir.entryList({"*.zip"}).value(0);
        files.exportFile = dir.entryList({"*.reg"}).value(0);
        m_prompter.clear();
        m_log.lines.clear();
        m_log.totalProgress.clear();
        return files;
    }
    QString saves() const { return m_work.filePath("saves"); }
    QString path(const QString& name) const { return m_work.filePath(name); }
    QString log() const { return m_log.messages().join('\n'); }
    // Fault lines are told apart from other log messages by the "ERREUR" marker.
    QStringList faultLines() const { return m_log.messages().filter("ERREUR"); }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    QTemporaryDir m_work;
    ZipMaster m_zip;
    SaveList m_list;
};

TEST_P(VerifySaveTest, EachFaultIsOneLineAndTheBoxSaysDamaged)
{
    const VerifyCase& c = GetParam();
    const SaveFiles files = makeSave(c.level);
    // The budget is set after makeSave, so the save itself is made with the default budget and
    // only verification changes between the whole and streamed reading.
    m_zip.setMemoryBudget(c.budget);
    c.damage(files);

    const VerifyResult result = VerifySave(m_list, saves(), m_zip);

    QString expected = c.line;
    // Placeholders become the actual file names, which depend on how MakeSave named the files.
    expected.replace("%ZIP", files.archive).replace("%REG", files.exportFile).replace("%INI", files.descriptor);
    // Checked before the branch, so whole and damaged cases alike must show exactly one box.
    ASSERT_EQ(m_prompter.shown().size(), 1) << log().toStdString();
    const Utils::MessageBoxRequest& box = m_prompter.shown().last();
    if (expected.isEmpty()) {
        EXPECT_EQ(result, VerifyResult::Whole);
        EXPECT_TRUE(faultLines().isEmpty()) << log().toStdString();
        EXPECT_EQ(box.icon, Utils::MsgIcon::Information);
        EXPECT_TRUE(box.text.endsWith("la sauvegarde est intacte.")) << box.text.toStdString();
        return;
    }
    EXPECT_EQ(result, VerifyResult::Damaged);
    EXPECT_TRUE(WorkFailed());
    const QStringList faults = faultLines();
    ASSERT_EQ(faults.size(), 1) << log().toStdString();
    // A trailing ellipsis makes the expected line a prefix: chopped(1) drops the ellipsis, and
    // only the start of the fault line must match.
    if (expected.endsWith(u'…'))
        EXPECT_TRUE(faults[0].startsWith(expected.chopped(1))) << faults[0].toStdString();
    else
        EXPECT_EQ(faults[0], expected);
    EXPECT_EQ(box.icon, Utils::MsgIcon::Error);
    EXPECT_TRUE(box.text.endsWith("la sauvegarde est endommagée, regarder la fenêtre de log."))
        << box.text.toStdString();
}

// 96 << 20 is 96 MiB.
const qint64 kAmple = 96 << 20;
const qint64 kStreams = 1000; // every entry larger than this goes through libzip's inflater

// Faults in archive data are paired with both budgets, so each is checked with entries read whole
// and streamed; level 0 stores entries, so the flipped byte is expected to surface as a CRC
// mismatch, while at level 9 it lands in deflated data.
INSTANTIATE_TEST_SUITE_P(
    Faults, VerifySaveTest,
    ::testing::Values(
        VerifyCase{"Whole", 6, kAmple, [](const SaveFiles&) {}, {}},
        VerifyCase{"WholeStreamed", 6, kStreams, [](const SaveFiles&) {}, {}},
        VerifyCase{"FlippedStoredByte", 0, kAmple,
                   [](const SaveFiles& f) { flipEntryByte(f.path(f.archive), "sub/f20.txt"); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : sub/f20.txt : données endommagées (CRC)"},
        VerifyCase{"FlippedStoredByteStreamed", 0, kStreams,
                   [](const SaveFiles& f) { flipEntryByte(f.path(f.archive), "sub/f20.txt"); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : sub/f20.txt : données endommagées (CRC)"},
        VerifyCase{"FlippedStoredByteOfASmallFile", 0, kAmple,
                   [](const SaveFiles& f) { flipEntryByte(f.path(f.archive), "petit.txt"); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : petit.txt : données endommagées (CRC)"},
        VerifyCase{"FlippedDeflatedByte", 9, kAmple,
                   [](const SaveFiles& f) { flipEntryByte(f.path(f.archive), "sub/f20.txt"); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : sub/f20.txt : données endommagées…"},
        VerifyCase{"FlippedDeflatedByteStreamed", 9, kStreams,
                   [](const SaveFiles& f) { flipEntryByte(f.path(f.archive), "sub/f20.txt"); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : sub/f20.txt : données endommagées…"},
        VerifyCase{"TruncatedArchive", 6, kAmple,
                   [](const SaveFiles& f) {
                       // Halving the file cuts off the end of the archive, where the ZIP central
                       // directory lies.
                       QFile file(f.path(f.archive));
                       ASSERT_TRUE(file.resize(file.size() / 2));
                   },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : archive endommagée"},
        VerifyCase{"MissingArchive", 6, kAmple, [](const SaveFiles& f) { QFile::remove(f.path(f.archive)); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %ZIP : archive introuvable"},
        VerifyCase{"MissingExport", 6, kAmple, [](const SaveFiles& f) { QFile::remove(f.path(f.exportFile)); },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %REG : " + kKey + " : …"},
        VerifyCase{"ExportOfAnotherKey", 6, kAmple,
                   [](const SaveFiles& f) {
                       // The key path is rewritten in both 8-bit and UTF-16LE spellings; the 20
                       // bytes are the ten characters "Software\K" at two bytes each.
                       rewrite(f.path(f.exportFile), [](QByteArray& bytes) {
                           bytes.replace("Software\\Kalpenor]", "Software\\Autre]");
                           bytes.replace(QByteArray::fromRawData("S\0o\0f\0t\0w\0a\0r\0e\0\\\0K\0", 20),
                                         QByteArray::fromRawData("S\0o\0f\0t\0w\0a\0r\0e\0\\\0X\0", 20));
                       });
                   },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %REG : " + kKey + " : …"},
        VerifyCase{"DescriptorWithoutDate", 6, kAmple,
                   [](const SaveFiles& f) {
                       rewrite(f.path(f.descriptor), [](QByteArray& bytes) {
                           // Removes the Date line together with its line break.
                           const qsizetype at = bytes.indexOf("Date=");
                           bytes.remove(at, bytes.indexOf('\n', at) + 1 - at);
                       });
                   },
                   "ERREUR : sauvegarde \"Ma sauvegarde\", %INI : la date de la sauvegarde manque"}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(VerifySaveTest, CancelMidwayStopsWithoutFaultNorBox)
{
    makeSave(6);
    // The small budget makes the archive go through the streaming path while the pump below can
    // run.
    m_zip.setMemoryBudget(kStreams);
    ScriptedPump pump;
    // Once the archive check has logged its start, cancel is requested both through RequestCancel
    // and on the zip component.
    pump.onEvents([this](int) {
        if (!m_log.lines.filter("Vérification archive").isEmpty()) {
            RequestCancel();
            m_zip.setCancel(true);
        }
    });

    EXPECT_EQ(VerifySave(m_list, saves(), m_zip), VerifyResult::Cancelled);
    EXPECT_TRUE(faultLines().isEmpty()) << log().toStdString();
    EXPECT_TRUE(m_prompter.shown().isEmpty());
    EXPECT_TRUE(log().contains("Opération annulée"));
}

TEST_F(VerifySaveTest, NothingToVerifyIsNotFound)
{
    const SaveFiles files = makeSave(6);
    // The descriptor is replaced by one holding only a name and a date, so the save still lists
    // but names no archive or export.
    writeFile(files.path(files.descriptor), "[General]\r\nName=Ma sauvegarde\r\nDate=14/12/2026 10:00:00\r\n");
    LoadSaveList(m_list, saves(), true);
    ASSERT_EQ(m_list.count(), 1);
    EXPECT_EQ(VerifySave(m_list, saves(), m_zip), VerifyResult::NotFound);
    // With the descriptor gone, verification still runs against the m_list loaded earlier and must
    // again report NotFound.
    QFile::remove(files.path(files.descriptor));
    EXPECT_EQ(VerifySave(m_list, saves(), m_zip), VerifyResult::NotFound);
    // One box per call.
    EXPECT_EQ(m_prompter.shown().size(), 2);
}

TEST_F(VerifySaveTest, AllSavesNameOnlyTheDamagedOne)
{
    // Level 0 keeps the flipped byte in stored data, so the first save yields the CRC fault.
    const SaveFiles first = makeSave(0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v Autre /d x /f"), 0);
    QStringList folders{path("data")};
    ASSERT_FALSE(MakeSave("Deuxième", saves(), folders, 6, m_zip, {kKey}).isEmpty());
    LoadSaveList(m_list, saves(), true);
    ASSERT_EQ(m_list.count(), 2);
    // Only the first save is damaged, after both exist, so the single fault line must name it and
    // the second must verify without fault.
    flipEntryByte(first.path(first.archive), "sub/f20.txt");
    m_log.lines.clear();
    m_prompter.clear();

    EXPECT_EQ(VerifyAllSaves(m_list, saves(), m_zip), VerifyResult::Damaged);
    EXPECT_EQ(faultLines(), QStringList{"ERREUR : sauvegarde \"Ma sauvegarde\", " + first.archive +
                                        " : sub/f20.txt : données endommagées (CRC)"});
    ASSERT_EQ(m_prompter.shown().size(), 1);
    EXPECT_TRUE(m_prompter.shown()[0].text.contains("au moins une sauvegarde est endommagée"));
    // Checks the position that the overall progress ends on.
    EXPECT_EQ(m_log.totalProgress.back().position, 4);
}

} // namespace
