/*
 * Exercises RegistryTransaction, a read or write session over a folder of hive files (system.reg,
 * user.reg, userdef.reg), together with the registryStore() read access beside it. Each test works
 * in a TempRegistry, whose folder registryStore() and default transactions use while it lives.
 * Writes go through a Mode::Write session that touches the files only at commit(), and are then
 * checked through a new Mode::Read session or registryStore(). The errorOf and hiveFiles helpers
 * capture a thrown RegistryError and snapshot the three hives, so the failure tests can show the
 * files stayed byte for byte.
 */
#include "platform/linux/RegistryTransaction.h"
#include "FakeWineServer.h"
#include "SmallDisk.h"
#include "TempRegistry.h"
#include "WineHiveFixtures.h"
#include "platform/RegistryStore.h"
#include "platform/linux/HiveCache.h"
#include "platform/linux/RegistryError.h"
#include "platform/linux/RegistryRoots.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform;
using Mode = RegistryTransaction::Mode;

namespace {

// The encoding the tests store string data in, so expected data compares equal to what setValue
// was given.
QByteArray utf16(const QString& text)
{
    return utf16Data(text, true);
}

// An absent or unreadable file gives "<missing>" rather than empty bytes, so it never compares
// equal to an existing empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncate makes shorter content replace longer content with no old bytes left after it. A failed
// ASSERT here only leaves this helper, though it still marks the test failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns the kind of the RegistryError that action throws, and copies its message when asked.
// Exceptions of other types pass through. If nothing is thrown, the recorded failure fails the
// test even when the caller expected Io, so the returned Io cannot let a missing error pass.
RegistryErrorKind errorOf(const std::function<void()>& action, QString* message = nullptr)
{
    try {
        action();
    } catch (const RegistryError& error) {
        if (message)
            *message = error.message();
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return RegistryErrorKind::Io;
}

// One snapshot of all three hives, each prefixed by its name. A hive that appears or vanishes also
// changes the snapshot, through "<missing>".
QByteArray hiveFiles(const QString& folder)
{
    QByteArray all;
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        all += QByteArray(name) + ':' + readFile(folder + u'/' + QLatin1String(name)) + '\n';
    return all;
}

// n names below a root: "k\k\...".
QString deepPath(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("k");
    return names.join(u'\\');
}

// Three spellings of one key land in a single key, and the third call renames nothing: SECOND
// replaces the value first written as Second.
TEST(RegistryTransaction, KeepsNamesCaseInsensitiveAndCasePreservingAcrossCommits)
{
    TempRegistry registry;
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Software\\Kalpenor", {"Second", RegType::Sz, utf16("2")});
        writer.setValue(RootKey::CurrentUser, "SOFTWARE\\kalpenor", {"First", RegType::Dword, QByteArray(4, '\1')});
        writer.setValue(RootKey::CurrentUser, "software\\KALPENOR", {"SECOND", RegType::Sz, utf16("deux")});
        for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "_under"})
            EXPECT_TRUE(writer.createKey(RootKey::CurrentUser, QStringLiteral("Software\\Kalpenor\\") + name));
        // Returns false because BETA is the existing beta in another case, so no second subkey
        // appears.
        EXPECT_FALSE(writer.createKey(RootKey::CurrentUser, "software\\kalpenor\\BETA"));
        writer.commit();
    }
    RegistryTransaction reader(Mode::Read);
    // Answers with the spelling of the first creation, without the trailing backslash.
    EXPECT_EQ(reader.storedPath(RootKey::CurrentUser, "SOFTWARE\\KALPENOR\\"), "Software\\Kalpenor");
    // Sorted on the upper-case names, where '_' comes after the letters.
    EXPECT_EQ(reader.subKeyNames(RootKey::CurrentUser, "software\\kalpenor"),
              QStringList({"Alpha", "ALPHA2", "beta", "gamma", "_under"}));
    // Values keep their first spelling and their place when replaced.
    const QList<RegistryValue> values = reader.values(RootKey::CurrentUser, "Software\\Kalpenor");
    // Two values, not three, since SECOND replaced Second.
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0], (RegistryValue{"Second", RegType::Sz, utf16("deux")}));
    EXPECT_EQ(values[1].name, "First");
    // Value names are looked up without regard to case.
    EXPECT_EQ(reader.value(RootKey::CurrentUser, "Software\\Kalpenor", "first")->data, QByteArray(4, '\1'));
    // An absent value gives an empty result rather than an error.
    EXPECT_FALSE(reader.value(RootKey::CurrentUser, "Software\\Kalpenor", "third"));
}

// A reader on a folder that does not exist yet sees the roots but no keys below them.
TEST(RegistryTransaction, WritesNothingBeforeCommitAndReadsAMissingStoreAsEmpty)
{
    TempRegistry registry;
    const QString folder = registry.path() + "/sub/registry";
    {
        RegistryTransaction reader(Mode::Read, folder);
        EXPECT_TRUE(reader.keyExists(RootKey::LocalMachine, ""));
        EXPECT_TRUE(reader.subKeyNames(RootKey::CurrentUser, "").isEmpty());
        EXPECT_FALSE(reader.keyExists(RootKey::CurrentUser, "Software"));
    }
    // Reading created nothing, not even the folder.
    EXPECT_FALSE(QDir(folder).exists());
    {
        // This writer ends without commit, so its key is dropped and no file is written.
        RegistryTransaction writer(Mode::Write, folder);
        writer.createKey(RootKey::CurrentUser, "Software\\Dropped");
    }
    EXPECT_FALSE(QFile::exists(folder + "/user.reg"));
    {
        RegistryTransaction writer(Mode::Write, folder);
        // One commit spreads over all three hives: LocalMachine goes to system.reg, CurrentUser to
        // user.reg and Users\.default to userdef.reg.
        writer.createKey(RootKey::CurrentUser, "Software\\Kept\\Deep\\Er");
        writer.setValue(RootKey::LocalMachine, "Software", {"", RegType::Sz, utf16("x")});
        writer.setValue(RootKey::Users, ".default\\Console", {"v", RegType::Sz, utf16("y")});
        writer.commit();
    }
    EXPECT_TRUE(readFile(folder + "/user.reg")
                    .startsWith("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"));
    EXPECT_TRUE(readFile(folder + "/system.reg").contains(";; All keys relative to \\\\Machine\n"));
    EXPECT_TRUE(readFile(folder + "/userdef.reg").contains(";; All keys relative to \\\\User\\\\.Default\n"));
    // Keys in userdef.reg are written relative to .Default, so Users\.default\Console appears as
    // [Console].
    EXPECT_TRUE(readFile(folder + "/userdef.reg").contains("\n[Console] "));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList({"system.reg", "user.reg", "userdef.reg"}));
}

// Deleting a key takes its subkeys and values with it, while siblings stay.
TEST(RegistryTransaction, DeletesKeysWithEverythingUnderThem)
{
    TempRegistry registry;
    RegistryTransaction writer(Mode::Write);
    writer.setValue(RootKey::CurrentUser, "A\\B\\C", {"v", RegType::Sz, utf16("1")});
    writer.createKey(RootKey::CurrentUser, "A\\Sibling");
    // Matches a\b to A\B regardless of case and removes C as well.
    EXPECT_TRUE(writer.deleteKey(RootKey::CurrentUser, "a\\b"));
    EXPECT_FALSE(writer.keyExists(RootKey::CurrentUser, "A\\B\\C"));
    EXPECT_EQ(writer.subKeyNames(RootKey::CurrentUser, "A"), QStringList({"Sibling"}));
    // A second delete of the same key, or one below a missing key, returns false instead of
    // throwing.
    EXPECT_FALSE(writer.deleteKey(RootKey::CurrentUser, "A\\B"));
    EXPECT_FALSE(writer.deleteKey(RootKey::CurrentUser, "Missing\\Below"));
    // Unlike deleteKey, deleteAllValues on a missing key throws NotFound.
    EXPECT_EQ(errorOf([&] { writer.deleteAllValues(RootKey::CurrentUser, "Missing"); }), RegistryErrorKind::NotFound);
    // The empty name between the two backslashes makes the path invalid.
    EXPECT_EQ(errorOf([&] { writer.createKey(RootKey::CurrentUser, "A\\\\B"); }), RegistryErrorKind::InvalidName);

    // A value set after its key, or a parent of it, went is set in a new key.
    writer.setValue(RootKey::CurrentUser, "A\\Sibling\\Leaf", {"old", RegType::Sz, utf16("1")});
    // Leaf went with its parent, so its old value is gone too.
    EXPECT_TRUE(writer.deleteKey(RootKey::CurrentUser, "A\\Sibling"));
    EXPECT_EQ(errorOf([&] { writer.deleteValue(RootKey::CurrentUser, "A\\Sibling\\Leaf", "old"); }),
              RegistryErrorKind::NotFound);
    // Setting a value recreates the missing keys, and the new Leaf holds only the new value.
    writer.setValue(RootKey::CurrentUser, "A\\Sibling\\Leaf", {"new", RegType::Sz, utf16("2")});
    EXPECT_EQ(writer.values(RootKey::CurrentUser, "A\\Sibling\\Leaf"),
              QList<RegistryValue>({{"new", RegType::Sz, utf16("2")}}));
}

// --- Failed writes leave the store as it was ---

TEST(RegistryTransaction, FullDiskFailsTheCommitAndLeavesTheHiveWhole)
{
    // A small filesystem that can be filled, so a write runs out of space.
    SmallDisk disk(1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const QString folder = disk.filePath(QStringLiteral("registry"));
    {
        RegistryTransaction writer(Mode::Write, folder);
        for (const char* key : {"Software\\App1", "Software\\App2", "Software\\App3"})
            writer.setValue(RootKey::CurrentUser, key, {"s", RegType::Sz, utf16("v")});
        writer.commit();
    }
    // Snapshot of the hive before the disk is filled, to prove the failed commit left it
    // untouched.
    const QByteArray before = readFile(folder + "/user.reg");
    disk.fill();

    QString message;
    EXPECT_EQ(errorOf(
                  [&] {
                      RegistryTransaction writer(Mode::Write, folder);
                      writer.setValue(RootKey::CurrentUser, "Software\\App4", {"s", RegType::Sz, utf16("v4")});
                      writer.commit();
                  },
                  &message),
              RegistryErrorKind::Io);
    // The message names the hive being replaced, not any temporary file.
    EXPECT_EQ(message, "Impossible d'écrire le fichier de Registre « " + folder + "/user.reg » : disque plein.");
    EXPECT_EQ(readFile(folder + "/user.reg"), before);
    // The partial write left no file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"user.reg"}));

    // Once space is back, the same change commits and the earlier keys survive beside it.
    disk.free();
    RegistryTransaction writer(Mode::Write, folder);
    writer.setValue(RootKey::CurrentUser, "Software\\App4", {"s", RegType::Sz, utf16("v4")});
    writer.commit();
    EXPECT_EQ(writer.subKeyNames(RootKey::CurrentUser, "Software"), QStringList({"App1", "App2", "App3", "App4"}));
}

// One session changes three hives and the write of one of them fails: none of them changes. The failure is
// a folder standing where that hive is first written whole.
class FailedHiveWrite : public ::testing::TestWithParam<const char*>
{};

TEST_P(FailedHiveWrite, LeavesEveryHiveAsItWas)
{
    TempRegistry registry;
    const auto setAll = [](RegistryTransaction& writer, const char* text) {
        writer.setValue(RootKey::LocalMachine, "Software\\A", {"v", RegType::Sz, utf16(text)});
        writer.setValue(RootKey::CurrentUser, "Software\\A", {"v", RegType::Sz, utf16(text)});
        writer.setValue(RootKey::Users, ".DEFAULT\\A", {"v", RegType::Sz, utf16(text)});
    };
    {
        RegistryTransaction writer(Mode::Write);
        setAll(writer, "old");
        writer.commit();
    }
    const QByteArray before = hiveFiles(registry.path());
    // Each hive is first written whole to its name plus ".next". A folder at that path makes that
    // one write fail.
    const QString blocker = registry.path() + u'/' + QLatin1String(GetParam()) + ".next";

    {
        RegistryTransaction writer(Mode::Write);
        setAll(writer, "new");
        // Made after the changes and before the commit, so only the commit meets it.
        ASSERT_TRUE(QDir().mkdir(blocker));
        QString message;
        EXPECT_EQ(errorOf([&] { writer.commit(); }, &message), RegistryErrorKind::Io);
        // The message names the hive itself, not the .next path that failed.
        EXPECT_EQ(message, "Impossible d'écrire le fichier de Registre « " + registry.path() + u'/' +
                               QLatin1String(GetParam()) + " » : est un dossier.");
        // The two hives whose writes could succeed were not replaced either.
        EXPECT_EQ(hiveFiles(registry.path()), before);
        EXPECT_EQ(QDir(registry.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"system.reg", "user.reg", "userdef.reg"}));

        // Nothing was taken as written: once the way is clear, the next commit writes all three.
        ASSERT_TRUE(QDir().rmdir(blocker));
        // The same session commits again with all its changes still pending.
        writer.commit();
    }
    RegistryTransaction reader(Mode::Read);
    for (auto [root, path] : {std::pair{RootKey::LocalMachine, "Software\\A"},
                              std::pair{RootKey::CurrentUser, "Software\\A"}, std::pair{RootKey::Users, ".DEFAULT\\A"}})
        EXPECT_EQ(reader.value(root, path, "v")->data, utf16("new")) << path;
}

// Test names are the hive names without ".reg": system, user and userdef.
INSTANTIATE_TEST_SUITE_P(Hives, FailedHiveWrite, ::testing::Values("system.reg", "user.reg", "userdef.reg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

TEST(RegistryTransaction, WritingSessionRemovesWhatAKilledWriterLeft)
{
    TempRegistry registry;
    {
        RegistryTransaction writer(Mode::Write);
        writer.createKey(RootKey::CurrentUser, "Software");
        writer.commit();
    }
    // Leftovers are a hive name with a six-character suffix, or with ".next" alone or followed by
    // six characters. The others differ in suffix length (bak, abcdefg) or in base name, and must
    // stay.
    const QStringList leftovers = {"user.reg.Ab12Cd", "system.reg.q1w2e3", "userdef.reg.XXXXXX", "user.reg.next",
                                   "system.reg.next.a1b2c3"};
    const QStringList others = {"user.reg.bak", "user.reg.abcdefg", "notes.txt.abcdef", "other.reg.Ab12Cd"};
    for (const QString& name : leftovers + others)
        writeFile(registry.path() + u'/' + name, "partial");
    const QStringList all = QDir(registry.path()).entryList(QDir::Files | QDir::Hidden);

    // A reader may not touch them: a writer may be at work on them.
    {
        // A reader leaves every file in place.
        RegistryTransaction reader(Mode::Read);
    }
    EXPECT_EQ(QDir(registry.path()).entryList(QDir::Files | QDir::Hidden), all);

    {
        // Opening a writer is enough to remove them; no commit is needed.
        RegistryTransaction writer(Mode::Write);
    }
    // Only user.reg exists, because the first commit changed nothing but CurrentUser.
    QStringList expected = others + QStringList({"user.reg"});
    expected.sort();
    EXPECT_EQ(QDir(registry.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// --- A Wine prefix's hives ---

// A prefix's three hives, as Wine wrote them, in folder.
void writePrefixHives(const QString& folder)
{
    // The fixtures stand for the files of a prefix that Wine wrote, with their own headers and key
    // layout.
    writeFile(folder + "/system.reg", WineHiveFixtures::kWin64System);
    writeFile(folder + "/user.reg", WineHiveFixtures::kWin32User);
    writeFile(folder + "/userdef.reg", WineHiveFixtures::kWin32UserDefault);
}

const QStringList kHiveNames = {"system.reg", "user.reg", "userdef.reg"};

// A change rewrites only the lines of the changed key. The header, the other keys and the
// untouched hives keep their bytes.
TEST(RegistryTransaction, ChangesInAPrefixOnlyTheLinesOfTheChangedKey)
{
    TempRegistry registry;
    writePrefixHives(registry.path());
    {
        RegistryTransaction reader(Mode::Read);
        EXPECT_EQ(reader.value(RootKey::CurrentUser, "Control Panel\\Desktop", "FontSmoothing")->data, utf16("2"));
    }
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Control Panel\\Desktop", {"FontSmoothing", RegType::Sz, utf16("1")});
        writer.commit();
    }
    // The header (the user's SID, #arch=win32) and the other key as they were; the changed key with its new time.
    const QByteArray& old = WineHiveFixtures::kWin32User;
    // The old file splits around the changed key: the bytes before it and the bytes from the next
    // key on must reappear unchanged.
    const qsizetype changedStart = old.indexOf("[Control Panel");
    const qsizetype nextStart = old.indexOf("[Software");
    const QByteArray now = readFile(registry.path() + "/user.reg");
    ASSERT_TRUE(now.startsWith(old.left(changedStart))) << now.toStdString();
    ASSERT_TRUE(now.endsWith(old.mid(nextStart))) << now.toStdString();
    // The middle of the new file is its length minus the unchanged head (changedStart) and tail
    // (old.size() - nextStart). It holds the rewritten key alone.
    const QString changed =
        QString::fromLatin1(now.mid(changedStart, now.size() - changedStart - (old.size() - nextStart)));
    // The key line keeps its number, a new hex #time follows, and Wallpaper stays after the
    // changed value.
    EXPECT_TRUE(QRegularExpression("^\\[Control Panel\\\\\\\\Desktop\\] [0-9]+\n#time=[0-9a-f]+\n"
                                   "\"FontSmoothing\"=\"1\"\n\"Wallpaper\"=\"\"\n\n$")
                    .match(changed)
                    .hasMatch())
        << changed.toStdString();
    // Hives with no change are not rewritten at all.
    EXPECT_EQ(readFile(registry.path() + "/system.reg"), WineHiveFixtures::kWin64System);
    EXPECT_EQ(readFile(registry.path() + "/userdef.reg"), WineHiveFixtures::kWin32UserDefault);
    // Nothing of ours is left in the prefix.
    EXPECT_EQ(QDir(registry.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), kHiveNames);
}

// While FakeWineServer runs on the prefix, a commit throws Busy and writes nothing. The changes
// stay pending for a later commit.
TEST(RegistryTransaction, WritesNothingWhileAWineServerRunsOnThePrefix)
{
    TempRegistry registry;
    writePrefixHives(registry.path());
    const QByteArray before = hiveFiles(registry.path());
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Software\\Kalpenor", {"v", RegType::Sz, utf16("x")});
        writer.setValue(RootKey::LocalMachine, "Software\\Kalpenor", {"v", RegType::Sz, utf16("x")});
        {
            FakeWineServer server(registry.path());
            ASSERT_TRUE(server.running());
            QString message;
            // Busy, not Io: the commit refuses before writing anything.
            EXPECT_EQ(errorOf([&] { writer.commit(); }, &message), RegistryErrorKind::Busy);
            EXPECT_EQ(message, "Des programmes Windows utilisent ce registre (« " + registry.path() +
                                   " ») : il ne peut être modifié tant que Wine fonctionne.");
            // Neither changed hive was touched, and no temporary file was left.
            EXPECT_EQ(hiveFiles(registry.path()), before);
            EXPECT_EQ(QDir(registry.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), kHiveNames);
        }
        // The changes wait for the server to end.
        writer.commit();
    }
    RegistryTransaction reader(Mode::Read);
    // Both hives received the changes that had waited for the server to end.
    EXPECT_EQ(reader.value(RootKey::CurrentUser, "Software\\Kalpenor", "v")->data, utf16("x"));
    EXPECT_EQ(reader.value(RootKey::LocalMachine, "Software\\Kalpenor", "v")->data, utf16("x"));
}

// --- Keys lie at most 512 levels below their hive's root ---

struct DepthRow
{
    const char* label;
    RootKey root;
    // Path below the root, built by deepPath.
    QString path;
    // Whether the key is within the depth limit.
    bool allowed;
};

// Names the row in test output.
void PrintTo(const DepthRow& row, std::ostream* os)
{
    *os << row.label;
}

class KeyDepth : public ::testing::TestWithParam<DepthRow>
{};

// Allowed rows write and read the key back. Refused rows must fail every kind of access the same
// way.
TEST_P(KeyDepth, IsRefusedBeyondTheLimit)
{
    TempRegistry registry;
    const DepthRow& row = GetParam();
    const RegistryValue value{"v", RegType::Sz, utf16("x")};
    if (row.allowed) {
        {
            RegistryTransaction writer(Mode::Write);
            writer.setValue(row.root, row.path, value);
            writer.commit();
        }
        RegistryTransaction reader(Mode::Read);
        EXPECT_EQ(reader.value(row.root, row.path, "v"), value);
        return;
    }
    // The store refuses to open the key for reading as well.
    EXPECT_FALSE(registryStore().canOpenForRead(row.root, row.path));
    RegistryTransaction writer(Mode::Write);
    QString message;
    EXPECT_EQ(errorOf([&] { writer.setValue(row.root, row.path, value); }, &message), RegistryErrorKind::TooDeep);
    EXPECT_EQ(message, "Clé de plus de 512 niveaux : le Registre n'en admet pas davantage.");
    EXPECT_EQ(errorOf([&] { writer.createKey(row.root, row.path); }), RegistryErrorKind::TooDeep);
    // Even keyExists throws TooDeep rather than answering false.
    EXPECT_EQ(errorOf([&] { writer.keyExists(row.root, row.path); }), RegistryErrorKind::TooDeep);
    // Nothing was recorded, so the commit writes no file.
    writer.commit();
    EXPECT_EQ(QDir(registry.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The .DEFAULT row shows that .DEFAULT itself does not count: 512 names below it are still
// allowed.
INSTANTIATE_TEST_SUITE_P(Depths, KeyDepth,
                         ::testing::Values(DepthRow{"deepest", RootKey::CurrentUser, deepPath(512), true},
                                           DepthRow{"oneTooMany", RootKey::CurrentUser, deepPath(513), false},
                                           DepthRow{"farTooDeep", RootKey::CurrentUser, deepPath(25000), false},
                                           // .DEFAULT is the root of its own hive.
                                           DepthRow{"defaultUserDeepest", RootKey::Users, ".DEFAULT\\" + deepPath(512),
                                                    true}),
                         [](const ::testing::TestParamInfo<DepthRow>& info) { return std::string(info.param.label); });

// hiveDepth(root, n) gives the level that n names below root reach in their hive.
TEST(RegistryRoots, HiveDepthAgreesWithTheStore)
{
    // The .reg reader counts levels with hiveDepth before the store sees the key: both must say the same.
    using RegistryRoots::hiveDepth;
    for (RootKey root : {RootKey::ClassesRoot, RootKey::CurrentUser, RootKey::LocalMachine, RootKey::CurrentConfig}) {
        TempRegistry registry;
        RegistryTransaction writer(Mode::Write);
        // Counts up to the largest number of names whose depth stays within kMaxKeyDepth. For a
        // view root this may be fewer than 512, as the view lies below its hive's root.
        qsizetype names = 1;
        while (hiveDepth(root, names + 1) <= RegistryRoots::kMaxKeyDepth)
            ++names;
        // Exactly that many names must be accepted by the store, and one more refused.
        EXPECT_NO_THROW(writer.createKey(root, deepPath(int(names)))) << int(root);
        EXPECT_EQ(errorOf([&] { writer.createKey(root, deepPath(int(names + 1))); }), RegistryErrorKind::TooDeep)
            << int(root);
    }
    // With Users, the first name (.DEFAULT) is the hive's root, so 513 names reach level 512.
    EXPECT_EQ(hiveDepth(RootKey::Users, 513), 512);
}

// --- Views and roots ---

struct ViewRow
{
    const char* label;
    RootKey viewRoot;
    const char* viewPath;
    RootKey realRoot;
    const char* realPath;
};

// Names the row in test output.
void PrintTo(const ViewRow& row, std::ostream* os)
{
    *os << row.label;
}

class RegistryView : public ::testing::TestWithParam<ViewRow>
{};

// A value written through a view root is read at the key the view stands for, under the real root.
TEST_P(RegistryView, ShowsTheSameKeyBothWays)
{
    TempRegistry registry;
    const ViewRow& row = GetParam();
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(row.viewRoot, row.viewPath, {"v", RegType::Sz, utf16("through the view")});
        writer.commit();
    }
    RegistryTransaction reader(Mode::Read);
    EXPECT_EQ(reader.value(row.realRoot, row.realPath, "v")->data, utf16("through the view"));
    // A lower-cased view path gives back the spelling it was written with.
    EXPECT_EQ(reader.storedPath(row.viewRoot, QString(row.viewPath).toLower()), row.viewPath);
    EXPECT_TRUE(reader.keyExists(row.viewRoot, ""));
}

// The usersDefault row shows that .DEFAULT and .default are one key.
INSTANTIATE_TEST_SUITE_P(
    Views, RegistryView,
    ::testing::Values(ViewRow{"classesRoot", RootKey::ClassesRoot, ".txt\\Shell", RootKey::LocalMachine,
                              "Software\\Classes\\.txt\\Shell"},
                      ViewRow{"currentConfig", RootKey::CurrentConfig, "Software\\Fonts", RootKey::LocalMachine,
                              "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"},
                      ViewRow{"usersDefault", RootKey::Users, ".DEFAULT\\Control Panel", RootKey::Users,
                              ".default\\control panel"}),
    [](const ::testing::TestParamInfo<ViewRow>& info) { return std::string(info.param.label); });

// Users lists only .DEFAULT. Roots and .DEFAULT itself cannot be deleted, and no other key can be
// created under Users.
TEST(RegistryTransaction, UsersHoldsOnlyTheDefaultUserAndRootsCannotGo)
{
    TempRegistry registry;
    RegistryTransaction writer(Mode::Write);
    EXPECT_EQ(writer.subKeyNames(RootKey::Users, ""), QStringList({".DEFAULT"}));
    EXPECT_TRUE(writer.keyExists(RootKey::Users, ".DEFAULT"));
    EXPECT_FALSE(writer.keyExists(RootKey::Users, "S-1-5-18"));
    EXPECT_EQ(errorOf([&] { writer.createKey(RootKey::Users, "S-1-5-18"); }), RegistryErrorKind::AccessDenied);
    // Even the root of Users takes no value.
    EXPECT_EQ(errorOf([&] { writer.setValue(RootKey::Users, "", {}); }), RegistryErrorKind::AccessDenied);
    // A lone backslash counts as the root itself.
    for (auto [root, path] : {std::pair{RootKey::Users, ".DEFAULT"}, std::pair{RootKey::Users, ""},
                              std::pair{RootKey::CurrentUser, ""}, std::pair{RootKey::ClassesRoot, "\\"}})
        EXPECT_EQ(errorOf([&] { writer.deleteKey(root, path); }), RegistryErrorKind::AccessDenied) << path;
}

class RootThatOpensNothing : public ::testing::TestWithParam<RootKey>
{};

// These roots open nothing, not even themselves. Reads answer empty or NotFound, and every write
// is AccessDenied.
TEST_P(RootThatOpensNothing, OpensNoKeyAndTakesNoWrite)
{
    TempRegistry registry;
    const RootKey root = GetParam();
    EXPECT_FALSE(registryStore().canOpenForRead(root, ""));
    EXPECT_FALSE(registryStore().canOpenForRead(root, "Software"));
    // Gives no list at all, as against an empty one.
    EXPECT_FALSE(registryStore().subKeyNames(root, ""));
    RegistryTransaction writer(Mode::Write);
    // keyExists answers false here, where values() throws.
    EXPECT_FALSE(writer.keyExists(root, ""));
    EXPECT_EQ(errorOf([&] { writer.values(root, ""); }), RegistryErrorKind::NotFound);
    EXPECT_EQ(errorOf([&] { writer.createKey(root, "Software"); }), RegistryErrorKind::AccessDenied);
    EXPECT_EQ(errorOf([&] { writer.setValue(root, "", {}); }), RegistryErrorKind::AccessDenied);
    EXPECT_EQ(errorOf([&] { writer.deleteKey(root, "Software"); }), RegistryErrorKind::AccessDenied);
}

INSTANTIATE_TEST_SUITE_P(Roots, RootThatOpensNothing, ::testing::Values(RootKey::PerformanceData, RootKey::DynData),
                         [](const ::testing::TestParamInfo<RootKey>& info) {
                             return info.param == RootKey::DynData ? "dynData" : "performanceData";
                         });

// --- The program's read access ---

TEST(RegistryStore, OpensExistingKeysOfTheStoreNamedNow)
{
    TempRegistry outer;
    {
        RegistryTransaction writer(Mode::Write);
        writer.createKey(RootKey::CurrentUser, "Software\\Outer\\B");
        writer.createKey(RootKey::CurrentUser, "Software\\Outer\\a");
        writer.commit();
    }
    // The path is matched without regard to case.
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::CurrentUser, "software\\outer"));
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::CurrentUser, ""));
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::ClassesRoot, ""));
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Missing"));
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::None, "Software"));
    // Names are sorted on their upper-case form, so "a" comes before "B".
    EXPECT_EQ(registryStore().subKeyNames(RootKey::CurrentUser, "Software\\Outer"), QStringList({"a", "B"}));
    // A missing key gives no list rather than an empty one.
    EXPECT_FALSE(registryStore().subKeyNames(RootKey::CurrentUser, "Software\\Missing"));
    {
        // The inner registry redirects the store while it lives, so the outer key is not found.
        TempRegistry inner;
        EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Outer"));
    }
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Outer"));
}

TEST(RegistryStore, CannotOpenKeysOfAnUnreadableHive)
{
    // root can read a file whatever its permissions, so the test could not fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempRegistry registry;
    {
        RegistryTransaction writer(Mode::Write);
        writer.createKey(RootKey::CurrentUser, "Software");
        writer.commit();
    }
    // With every permission removed, user.reg can no longer be read.
    QFile::setPermissions(registry.path() + "/user.reg", {});
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software"));
    // Even the CurrentUser root will not open, while the other hives stay readable.
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, ""));
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::LocalMachine, ""));
}

// The program asks about key after key: each answer comes from the hive files as they are at that call,
// whichever way they were changed since the last.

struct HiveChangeRow
{
    const char* label;
    // Each change keeps the file's size, so the store must notice it by other means.
    std::function<void(const QString& hive)> change; // turns Software\Aaaa into Software\Bbbb
};

// Names the row in test output.
void PrintTo(const HiveChangeRow& row, std::ostream* os)
{
    *os << row.label;
}

// The modification time with nanoseconds, so a change within one second shows.
struct timespec modifiedTime(const QString& path)
{
    struct stat st;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mtim;
}

// Sets both access and modification time to time.
void setModifiedTime(const QString& path, struct timespec time)
{
    const struct timespec times[2] = {time, time};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Aaaa and Bbbb have the same length, so the file size does not change.
QByteArray renamedKey(const QString& hive)
{
    return readFile(hive).replace("Aaaa", "Bbbb");
}

class HiveChange : public ::testing::TestWithParam<HiveChangeRow>
{};

TEST_P(HiveChange, IsSeenByTheNextCall)
{
    TempRegistry registry;
    const QString hive = registry.path() + "/user.reg";
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Software\\Aaaa", {"v", RegType::Sz, utf16("x")});
        writer.commit();
    }
    // This first call reads the hive, so the change below must be noticed after it.
    ASSERT_TRUE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Aaaa"));
    GetParam().change(hive);
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Aaaa"));
    EXPECT_EQ(registryStore().subKeyNames(RootKey::CurrentUser, "Software"), QStringList({"Bbbb"}));
}

INSTANTIATE_TEST_SUITE_P(Changes, HiveChange,
                         ::testing::Values(HiveChangeRow{"committed",
                                                         [](const QString&) {
                                                             RegistryTransaction writer(Mode::Write);
                                                             writer.deleteKey(RootKey::CurrentUser, "Software\\Aaaa");
                                                             writer.createKey(RootKey::CurrentUser, "Software\\Bbbb");
                                                             writer.commit();
                                                         }},
                                           // Same size and inode: only the time tells, within the same second.
                                           HiveChangeRow{"rewrittenInPlace",
                                                         [](const QString& hive) {
                                                             // The same inode and size, with the time moved by
                                                             // one nanosecond. It wraps within the second, so
                                                             // 999999999 becomes 0 and the time still differs.
                                                             struct timespec time = modifiedTime(hive);
                                                             writeFile(hive, renamedKey(hive));
                                                             time.tv_nsec = (time.tv_nsec + 1) % 1000000000;
                                                             setModifiedTime(hive, time);
                                                         }},
                                           // Same size and time: only the inode tells.
                                           HiveChangeRow{"replacedKeepingItsTime",
                                                         [](const QString& hive) {
                                                             // Renaming gives the hive a new inode while its size
                                                             // and time stay as before.
                                                             writeFile(hive + ".new", renamedKey(hive));
                                                             setModifiedTime(hive + ".new", modifiedTime(hive));
                                                             ASSERT_TRUE(QFile::remove(hive));
                                                             ASSERT_TRUE(QFile::rename(hive + ".new", hive));
                                                         }}),
                         [](const ::testing::TestParamInfo<HiveChangeRow>& info) {
                             return std::string(info.param.label);
                         });

TEST(RegistryStore, ReadsADamagedHiveAgainOnceRepaired)
{
    TempRegistry registry;
    const QString hive = registry.path() + "/user.reg";
    {
        RegistryTransaction writer(Mode::Write);
        writer.createKey(RootKey::CurrentUser, "Software\\Kalpenor");
        writer.commit();
    }
    const QByteArray good = readFile(hive);
    // W1NE has the same length as WINE, so only the content tells the hive is damaged.
    writeFile(hive, QByteArray(good).replace("WINE", "W1NE"));
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Kalpenor"));
    EXPECT_FALSE(registryStore().subKeyNames(RootKey::CurrentUser, ""));
    // Damage to user.reg leaves system.reg readable.
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::LocalMachine, ""));
    // Removed and written anew, the repaired hive has a new inode and is read again.
    ASSERT_TRUE(QFile::remove(hive));
    writeFile(hive, good);
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Kalpenor"));
    ASSERT_TRUE(QFile::remove(hive));
    // Once the hive is gone, CurrentUser reads as empty, not as damaged.
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Kalpenor"));
    EXPECT_EQ(registryStore().subKeyNames(RootKey::CurrentUser, ""), QStringList());
}

// --- Damaged hives stay as they are ---

struct DamageRow
{
    const char* label;
    std::function<QByteArray(const QByteArray&)> damage;
    // The line the error message must point to.
    int line;
};

// Names the row in test output.
void PrintTo(const DamageRow& row, std::ostream* os)
{
    *os << row.label;
}

class DamagedHive : public ::testing::TestWithParam<DamageRow>
{};

// A write over a damaged hive fails with CorruptHive, naming the file and the line. The file keeps
// its damaged bytes, and only this hive is held back.
TEST_P(DamagedHive, FailsEveryWriteAndIsLeftByteForByte)
{
    TempRegistry registry;
    const QString userHive = registry.path() + "/user.reg";
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Software\\Kalpenor", {"long", RegType::Sz, utf16("a long string")});
        writer.setValue(RootKey::CurrentUser, "Software\\Kalpenor\\Sub", {"after", RegType::Sz, utf16("x")});
        writer.commit();
    }
    const QByteArray damaged = GetParam().damage(readFile(userHive));
    writeFile(userHive, damaged);

    try {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Software\\New", {"v", RegType::Sz, utf16("y")});
        writer.commit();
        FAIL() << "written over a damaged hive";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.kind(), RegistryErrorKind::CorruptHive);
        EXPECT_TRUE(error.message().contains(userHive)) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("ligne %1").arg(GetParam().line)))
            << error.message().toStdString();
    }
    // The failed commit did not rewrite the damaged file.
    EXPECT_EQ(readFile(userHive), damaged);
    EXPECT_FALSE(registryStore().canOpenForRead(RootKey::CurrentUser, "Software\\Kalpenor"));

    // The other hives are not held back.
    {
        // A commit that touches only system.reg still succeeds.
        RegistryTransaction writer(Mode::Write);
        writer.createKey(RootKey::LocalMachine, "Software\\Fine");
        writer.commit();
    }
    EXPECT_TRUE(registryStore().canOpenForRead(RootKey::LocalMachine, "Software\\Fine"));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedHive,
    ::testing::Values(DamageRow{"corruptHeader",
                                [](const QByteArray& bytes) { return QByteArray(bytes).replace("WINE", "W1NE"); }, 1},
                      // Cut inside "a long string", on the line of that value.
                      DamageRow{"truncated",
                                [](const QByteArray& bytes) { return bytes.left(bytes.indexOf("a long") + 3); }, 8}),
    [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.label); });

} // namespace

// --- Reading every hive at once ---

struct ReadAheadRow
{
    const char* label;
    // A null pointer means every hive is sound.
    const char* damaged; // the hive file spoilt before reading, or nullptr
};

class ReadAllHives : public ::testing::TestWithParam<ReadAheadRow>
{};

// Reading all hives at once gives the same answers as reading them one at a time. A damaged hive's
// error is raised only when that hive is asked about, with or without a HiveCache.
TEST_P(ReadAllHives, AnswersAsHiveByHiveAndKeepsEachHiveItsError)
{
    TempRegistry registry;
    {
        RegistryTransaction writer(Mode::Write);
        writer.createKey(RootKey::LocalMachine, "Software\\Machine");
        writer.createKey(RootKey::CurrentUser, "Software\\User");
        writer.createKey(RootKey::Users, ".DEFAULT\\Software\\Default");
        writer.commit();
    }
    if (GetParam().damaged) {
        const QString path = registry.path() + u'/' + QLatin1String(GetParam().damaged);
        writeFile(path, readFile(path).replace("WINE", "W1NE"));
    }
    const std::pair<RootKey, const char*> keys[] = {{RootKey::LocalMachine, "Software\\Machine"},
                                                    {RootKey::CurrentUser, "Software\\User"},
                                                    {RootKey::Users, ".DEFAULT\\Software\\Default"}};
    const char* const files[] = {"system.reg", "user.reg", "userdef.reg"};
    // Without a cache there is one pass. With one, a second pass runs on the same HiveCache.
    for (const bool cached : {false, true}) {
        HiveCache cache;
        for (int pass = 0; pass < (cached ? 2 : 1); ++pass) {
            RegistryTransaction reader(Mode::Read, registry.path(), cached ? &cache : nullptr);
            // Not inside errorOf: reading ahead throws nothing, even when a hive is damaged.
            reader.readAllHives();
            for (size_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(files[i]);
                // Only the damaged hive's key throws, and it throws at the first question about
                // it.
                if (GetParam().damaged && qstrcmp(GetParam().damaged, files[i]) == 0)
                    EXPECT_EQ(errorOf([&] { reader.subKeyNames(keys[i].first, keys[i].second); }),
                              RegistryErrorKind::CorruptHive);
                else
                    EXPECT_EQ(reader.subKeyNames(keys[i].first, keys[i].second), QStringList());
            }
            reader.readAllHives(); // nothing left to read, errors stay
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RegistryTransaction, ReadAllHives,
    ::testing::Values(ReadAheadRow{"AllSound", nullptr}, ReadAheadRow{"MachineDamaged", "system.reg"},
                      ReadAheadRow{"UserDamaged", "user.reg"}, ReadAheadRow{"DefaultUserDamaged", "userdef.reg"}),
    [](const ::testing::TestParamInfo<ReadAheadRow>& info) { return std::string(info.param.label); });

// With no hive files, reading ahead finds empty hives, and Users still shows .DEFAULT.
TEST(RegistryTransaction, ReadAllHivesOfAStoreWithoutFilesFindsItEmpty)
{
    TempRegistry registry;
    RegistryTransaction reader(Mode::Read);
    reader.readAllHives();
    EXPECT_EQ(reader.subKeyNames(RootKey::LocalMachine, ""), QStringList());
    EXPECT_EQ(reader.subKeyNames(RootKey::Users, ""), QStringList({".DEFAULT"}));
}

// After releaseHivesWithoutFreeing, the session reads the hive from its file again when next
// asked.
TEST(RegistryTransaction, HivesReleasedWithoutFreeingAreReadAgainWhenAsked)
{
    TempRegistry registry;
    {
        RegistryTransaction writer(Mode::Write);
        writer.setValue(RootKey::CurrentUser, "Software\\Kalpenor", {"v", RegType::Sz, utf16("kept")});
        writer.commit();
        writer.releaseHivesWithoutFreeing();
        // The committed value is found in the hive read again.
        ASSERT_TRUE(writer.value(RootKey::CurrentUser, "Software\\Kalpenor", "v"));
        EXPECT_EQ(writer.value(RootKey::CurrentUser, "Software\\Kalpenor", "v")->data, utf16("kept"));
        // A change after the release goes to the hive read again, not to the one let go.
        writer.setValue(RootKey::CurrentUser, "Software\\Kalpenor", {"w", RegType::Sz, utf16("after")});
        writer.commit();
    }
    RegistryTransaction reader(Mode::Read);
    // Both values are there: the second commit started from the hive read again, which already
    // held v.
    EXPECT_EQ(reader.values(RootKey::CurrentUser, "Software\\Kalpenor").size(), 2);
}
