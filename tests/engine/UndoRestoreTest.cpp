#include "engine/UndoRestore.h"
#include "EnvironmentOverride.h"
#include "FakeWineServer.h"
#include "FolderState.h"
#include "RecordingLog.h"
#include "RegistryState.h"
#include "ScriptedPrompter.h"
#include "SmallDisk.h"
#include "TempRegistry.h"
#include "TempTrash.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "engine/RestoreLock.h"
#include "engine/RestorePlan.h"
#include "platform/linux/RegistryTransaction.h"
#include "zip/ArchiveListing.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MainFunctions;

namespace {

using TestFiles::readAll;
using TestFiles::reg;
using TestFiles::writeFile;

const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor";

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Everything below a folder as an undo must give it back: kind, mode, modification time to the nanosecond,
// and the bytes of each file or the target of each link; the folder's own mode and time as ".".
QMap<QByteArray, QByteArray> treeOf(const QString& folder)
{
    QMap<QByteArray, QByteArray> out;
    struct stat st;
    if (::stat(native(folder).constData(), &st) == 0)
        out["."] = QByteArray::number(st.st_mode, 8) + " " + QByteArray::number(qint64(st.st_mtim.tv_sec)) + "." +
                   QByteArray::number(qint64(st.st_mtim.tv_nsec));
    FolderState::collect(native(folder), QByteArray(), true, out);
    return out;
}

// Every key below HKEY_CURRENT_USER\Software and every value, with its type and data.
QMap<QString, QString> keyState()
{
    return registryState("Software", [](const Platform::RegistryValue& value) {
        return QString::number(value.type) + " " + QString::fromLatin1(value.data.toHex());
    });
}

QStringList trashed()
{
    return QDir(TempTrashEnvironment::trashPath() + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

class UndoRestoreTest : public ::testing::Test
{
protected:
    UndoRestoreTest()
    {
        SetRestoreOptions(false, false, false, false);
        SetRestoreRegistry(QString(), true);
        SetUseRecycleBin(false);
        QDir(UndoFolder()).removeRecursively();
        QDir(TempTrashEnvironment::trashPath()).removeRecursively();
    }

    ~UndoRestoreTest() override
    {
        // A name that is not UTF-8 is beyond QTemporaryDir's cleaning.
        ::unlink((native(path("data")) + "/caf\xe9.txt").constData());
    }

    // A save of two folders and a key with a sub-key.
    SaveList makeSave()
    {
        writeFile(path("data/a.txt"), "alpha");
        writeFile(path("data/b.txt"), "beta");
        writeFile(path("data/sub/c.txt"), "gamma");
        writeFile(path("more/d.txt"), "delta");
        EXPECT_EQ(reg("ADD \"" + kKey + "\" /v changed /d old /f"), 0);
        EXPECT_EQ(reg("ADD \"" + kKey + "\" /v removed /t REG_DWORD /d 7 /f"), 0);
        EXPECT_EQ(reg("ADD \"" + kKey + "\\Sous\" /v n /d x /f"), 0);
        QStringList folders{path("data"), path("more")};
        EXPECT_FALSE(MakeSave("Undo", saves(), folders, 6, m_zip, {kKey}).isEmpty());
        SaveList list;
        LoadSaveList(list, saves(), true);
        return list;
    }

    // The state a restore meets: every kind of change since the save, and what an undo must bring back
    // exactly: a link, a FIFO, a read-only file, a folder of its own mode, names that are not UTF-8 or hold a
    // line break, times to the nanosecond.
    void writeChangedState()
    {
        QDir(path("data")).removeRecursively();
        QDir(path("more")).removeRecursively();
        reg("DELETE \"" + kKey + "\" /f");
        writeFile(path("data/a.txt"), "changed");
        writeFile(path("data/extra.txt"), "not saved");
        writeFile(path("data/newdir/x.txt"), "not saved");
        writeFile(path("data/sub/mine.txt"), "mine");
        writeFile(path("data/line\nbreak.txt"), "lb");
        const int fd = ::open((native(path("data")) + "/caf\xe9.txt").constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "latin-1", 7), 7);
        ::close(fd);
        ASSERT_EQ(::symlink("a.txt", native(path("data/link")).constData()), 0);
        ASSERT_EQ(::mkfifo(native(path("data/fifo")).constData(), 0640), 0);
        ASSERT_EQ(::chmod(native(path("data/sub")).constData(), 0750), 0);
        ASSERT_EQ(::chmod(native(path("data/extra.txt")).constData(), 0444), 0);
        const timespec times[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
        for (const char* name : {"data/a.txt", "data/sub", "data/newdir", "data"})
            ASSERT_EQ(::utimensat(AT_FDCWD, native(path(name)).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v changed /d new /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v added /d a /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\\Autre\" /v m /d y /f"), 0);
    }

    struct State
    {
        QMap<QByteArray, QByteArray> data;
        QMap<QByteArray, QByteArray> more;
        QMap<QString, QString> keys;
        bool operator==(const State&) const = default;
    };
    State state() const { return {treeOf(path("data")), treeOf(path("more")), keyState()}; }

    bool restore(const SaveList& list, const RestoreOptions& o)
    {
        SetRestoreOptions(o.cleanDirBeforeRestore, o.eraseFileOnRestore, o.cleanKeyBeforeRestore, o.eraseKeyOnRestore);
        return RestoreSave(list, saves(), m_zip);
    }

    QString log() const { return m_log.lines.join('\n'); }
    QString saves() const { return m_work.filePath("saves"); }
    QString path(const QString& name) const { return m_work.filePath(name); }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    QTemporaryDir m_work;
    ZipMaster m_zip;
};

::testing::AssertionResult sameState(const QMap<QByteArray, QByteArray>& expected,
                                     const QMap<QByteArray, QByteArray>& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (actual.value(it.key()) != it.value())
            failure << "\n  " << it.key().toStdString() << ": " << it.value().left(60).toStdString() << " became "
                    << (actual.contains(it.key()) ? actual[it.key()].left(60).toStdString() : "(missing)");
    for (auto it = actual.begin(); it != actual.end(); ++it)
        if (!expected.contains(it.key()))
            failure << "\n  " << it.key().toStdString() << ": added";
    return failure;
}

TEST_F(UndoRestoreTest, EachKindOfRestoreIsTakenBackExactly)
{
    const SaveList list = makeSave();
    for (int options = 0; options < 16; ++options) {
        const RestoreOptions o{bool(options & 1), bool(options & 2), bool(options & 4), bool(options & 8)};
        for (const bool gone : {false, true}) {
            const std::string label = "options " + std::to_string(options) + (gone ? " over nothing" : "");
            writeChangedState();
            if (gone) {
                QDir(path("data")).removeRecursively();
                QDir(path("more")).removeRecursively();
                reg("DELETE \"" + kKey + "\" /f");
            }
            const State before = state();
            ASSERT_TRUE(restore(list, o)) << label << log().toStdString();
            ASSERT_EQ(UndoableRestores().size(), 1) << label;

            EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << label << log().toStdString();
            const State after = state();
            EXPECT_TRUE(sameState(before.data, after.data)) << label;
            EXPECT_TRUE(sameState(before.more, after.more)) << label;
            EXPECT_EQ(before.keys, after.keys) << label;
            // Taken back once: nothing is left to take back, and nothing of the undo's work stays behind.
            EXPECT_TRUE(UndoableRestores().isEmpty()) << label;
            EXPECT_EQ(UndoLastRestore(false), UndoResult::Nothing) << label;
        }
    }
}

// What the restore created goes to the trash; what the user changed after the restore as well, before the
// old content comes back; what the restore wrote and nobody touched is in the save and just goes.
TEST_F(UndoRestoreTest, WhatTheUndoReplacesGoesToTheTrashWhenItIsNotInTheSave)
{
    const SaveList list = makeSave();
    writeChangedState();
    QFile::remove(path("data/b.txt"));
    const State before = state();
    ASSERT_TRUE(restore(list, {false, true, false, false}));
    writeFile(path("data/a.txt"), "edited after the restore");

    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    EXPECT_TRUE(sameState(before.data, state().data));
    QStringList inTrash = trashed();
    inTrash.sort();
    // Created by the restore (a file, a whole folder); changed since.
    EXPECT_EQ(inTrash, (QStringList{"a.txt", "b.txt", "c.txt", "more"}));
    EXPECT_EQ(readAll(TempTrashEnvironment::trashPath() + "/files/a.txt"), "edited after the restore");
    EXPECT_TRUE(log().contains("Créé par la restauration, mis à la corbeille : " + path("data/b.txt")));
    EXPECT_TRUE(log().contains("Modifié depuis la restauration, mis à la corbeille : " + path("data/a.txt")));
    EXPECT_TRUE(log().contains("Dossier remis comme avant la restauration : " + path("data")));
}

// A file the restore wrote is removed for good only when it is provably as the restore left it. An edit that
// keeps the size and puts the time back (dd conv=notrunc, then touch -r) still shows in the change time; a
// record written before the change time was kept proves nothing. Either way the file goes to the trash.
TEST_F(UndoRestoreTest, AFileThatMayHaveChangedSinceTheRestoreGoesToTheTrash)
{
    const struct
    {
        const char* label;
        QByteArray edit; // written over the restored bytes, its time put back after; empty: left alone
        bool oldRecord;  // the record of what the restore left as an earlier version wrote it
    } rows[] = {
        {"same size, time put back", "ALPHA", false},
        {"record without change time", {}, true},
    };
    const SaveList list = makeSave();
    for (const auto& row : rows) {
        writeChangedState();
        const State before = state();
        ASSERT_TRUE(restore(list, {false, true, false, false})) << row.label;
        ASSERT_EQ(readAll(path("data/a.txt")), "alpha") << row.label;
        const QByteArray file = native(path("data/a.txt"));
        if (!row.edit.isEmpty()) {
            struct stat restored;
            ASSERT_EQ(::stat(file.constData(), &restored), 0);
            const int fd = ::open(file.constData(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, row.edit.constData(), size_t(row.edit.size())), row.edit.size());
            ::close(fd);
            const timespec times[2] = {restored.st_atim, restored.st_mtim};
            // The change time has the clock's coarse step: the edit is made to fall in a later one.
            struct stat edited;
            do {
                ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
                ASSERT_EQ(::stat(file.constData(), &edited), 0);
            } while (edited.st_ctim.tv_sec == restored.st_ctim.tv_sec &&
                     edited.st_ctim.tv_nsec == restored.st_ctim.tv_nsec);
            ASSERT_EQ(edited.st_size, restored.st_size);
            ASSERT_EQ(edited.st_mtim.tv_nsec, restored.st_mtim.tv_nsec);
        }
        if (row.oldRecord) {
            const QString afterFile = UndoableRestores().first().folder + "after";
            QByteArray old;
            for (const QByteArray& line : readAll(afterFile).split('\n')) {
                QList<QByteArray> f = line.split(' ');
                if (f.size() == 11)
                    f.resize(9);
                old += f.join(' ') + (line.isEmpty() ? "" : "\n");
            }
            writeFile(afterFile, old);
        }

        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << row.label << log().toStdString();
        EXPECT_TRUE(sameState(before.data, state().data)) << row.label;
        EXPECT_EQ(readAll(TempTrashEnvironment::trashPath() + "/files/a.txt"),
                  row.edit.isEmpty() ? QByteArray("alpha") : row.edit)
            << row.label;
        EXPECT_TRUE(log().contains("Modifié depuis la restauration, mis à la corbeille : " + path("data/a.txt")))
            << row.label;
        QDir(TempTrashEnvironment::trashPath()).removeRecursively();
    }
}

// A folder the restore created and the user filled since stays, with what the user put there: only what the
// restore wrote goes to the trash. When the restore was killed before it noted what it left, nothing tells the
// user's entries from the restore's: the folder goes to the trash whole, where nothing is lost.
TEST_F(UndoRestoreTest, WhatTheUserPutsInAFolderTheRestoreCreatedStaysThere)
{
    const SaveList list = makeSave();
    for (const bool killed : {false, true}) {
        const std::string label = killed ? "killed" : "whole";
        QDir(path("data")).removeRecursively();
        QDir(path("more")).removeRecursively();
        QDir(TempTrashEnvironment::trashPath()).removeRecursively();
        ASSERT_TRUE(restore(list, {false, true, false, false})) << label;
        writeFile(path("data/sub/mine.txt"), "mine");
        writeFile(path("data/own/x.txt"), "x");
        writeFile(path("data/b.txt"), "edited");
        if (killed) {
            ASSERT_TRUE(QFile::remove(UndoableRestores().first().folder + "after"));
        }

        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << label << log().toStdString();
        QStringList inTrash = trashed();
        inTrash.sort();
        EXPECT_FALSE(QFile::exists(path("more"))) << label;
        if (killed) {
            EXPECT_FALSE(QFile::exists(path("data"))) << label;
            EXPECT_EQ(inTrash, (QStringList{"data", "more"})) << label;
            continue;
        }
        QMap<QByteArray, QByteArray> left = treeOf(path("data"));
        left.remove(".");
        EXPECT_EQ(left.keys(), (QList<QByteArray>{"/own", "/own/x.txt", "/sub", "/sub/mine.txt"})) << label;
        EXPECT_EQ(readAll(path("data/sub/mine.txt")), "mine");
        EXPECT_EQ(inTrash, (QStringList{"a.txt", "b.txt", "c.txt", "more"}));
        EXPECT_EQ(readAll(TempTrashEnvironment::trashPath() + "/files/b.txt"), "edited");
        EXPECT_TRUE(
            log().contains("Dossier créé par la restauration gardé, avec ce qui y a été mis depuis : " + path("data")))
            << log().toStdString();
        EXPECT_TRUE(log().contains("Créé par la restauration, mis à la corbeille : " + path("data/sub/c.txt")));
        EXPECT_TRUE(log().contains("Modifié depuis la restauration, mis à la corbeille : " + path("data/b.txt")));
    }
}

// A file the emptying replaced by a folder comes back; the folder goes to the trash whole, as what was changed
// deep inside it since the restore leaves no trace on the folder itself.
TEST_F(UndoRestoreTest, AFolderInPlaceOfAFileGoesToTheTrashWhole)
{
    const SaveList list = makeSave();
    writeChangedState();
    QDir(path("data/sub")).removeRecursively();
    writeFile(path("data/sub"), "a file where the save has a folder");
    const State before = state();
    ASSERT_TRUE(restore(list, {true, false, false, false}));
    ASSERT_EQ(readAll(path("data/sub/c.txt")), "gamma");
    // Edited in place, same size: the folder's time does not change.
    QFile edited(path("data/sub/c.txt"));
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    ASSERT_EQ(edited.write("GAMMA"), 5);
    edited.close();

    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    EXPECT_TRUE(sameState(before.data, state().data));
    EXPECT_EQ(readAll(TempTrashEnvironment::trashPath() + "/files/sub/c.txt"), "GAMMA");
}

TEST_F(UndoRestoreTest, ACancelledRestoreIsTakenBack)
{
    const SaveList list = makeSave();
    writeChangedState();
    const State before = state();
    // Stopped once the first folder is back: the second folder and the key are as they were.
    m_zip.onProgress = [](int percent) {
        if (percent >= 100)
            RequestCancel();
    };
    EXPECT_FALSE(restore(list, {true, true, true, true}));
    m_zip.onProgress = {};
    ASSERT_NE(treeOf(path("data")), before.data);
    ASSERT_EQ(UndoableRestores().size(), 1);

    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    EXPECT_EQ(state(), before);
}

// A restore killed before its end never noted what it left: the undo still brings everything back, and what
// it finds in place of the kept state goes to the trash, as it cannot tell whether the user changed it.
TEST_F(UndoRestoreTest, ARestoreKilledBeforeItsEndIsTakenBack)
{
    const SaveList list = makeSave();
    writeChangedState();
    const State before = state();
    ASSERT_TRUE(restore(list, {false, true, false, true}));
    const QList<UndoableRestore> restores = UndoableRestores();
    ASSERT_EQ(restores.size(), 1);
    ASSERT_TRUE(QFile::remove(restores[0].folder + "after"));
    EXPECT_FALSE(UndoableRestores()[0].whole);

    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    EXPECT_EQ(before, state());
    EXPECT_TRUE(trashed().contains("a.txt")) << trashed().join(' ').toStdString();
}

TEST_F(UndoRestoreTest, ThreeRestoresAreTakenBackOneByOne)
{
    const SaveList list = makeSave();
    writeChangedState();
    QList<State> states;
    const RestoreOptions kinds[] = {{false, true, false, true}, {true, false, true, false}, {true, true, true, true}};
    for (int i = 0; i < 4; ++i) {
        states << state();
        ASSERT_TRUE(restore(list, kinds[i % 3])) << log().toStdString();
        // The user works between restores.
        writeFile(path("data/work" + QString::number(i) + ".txt"), "work");
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v work" + QString::number(i) + " /d w /f"), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path("data")).constData(), nullptr, 0), 0);
    }
    // Only the last three are kept.
    ASSERT_EQ(UndoableRestores().size(), kUndoableRestores);
    for (int i = 3; i >= 1; --i) {
        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << i << log().toStdString();
        // The state before it is back; what the user made since, and no restore touched, stays.
        const State now = state();
        QMap<QByteArray, QByteArray> expected = states[i].data;
        for (int j = i; j < 4; ++j) {
            const QByteArray work = "/work" + QByteArray::number(j) + ".txt";
            ASSERT_TRUE(now.data.contains(work)) << i << " " << j;
            expected[work] = now.data[work];
        }
        EXPECT_TRUE(sameState(expected, now.data)) << i;
        EXPECT_EQ(states[i].keys, now.keys) << i;
    }
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Nothing);
}

// The order of restores is the program's own, not the clock's: restores made after a move of the clock (a
// change of time zone here) come back newest first, and the copy just written is never the one pruned. A copy
// an earlier version named by its local time counts older than all.
TEST_F(UndoRestoreTest, RestoresAreTakenBackInTheOrderTheyWereMadeWhateverTheClock)
{
    const SaveList list = makeSave();
    writeChangedState();
    EnvironmentOverride environment;
    const auto restoreAt = [&](const char* zone, const RestoreOptions& o) {
        environment.set("TZ", zone);
        ::tzset();
        const bool done = restore(list, o);
        environment.restore();
        ::tzset();
        return done;
    };
    ASSERT_TRUE(restoreAt("UTC-14", {true, true, true, true}));
    const QString earlier = UndoFolder() + "/20991231-235959999-1";
    ASSERT_TRUE(QDir().rename(UndoableRestores().first().folder, earlier));
    ASSERT_EQ(UndoableRestores().first().folder, earlier + "/");

    QList<State> states;
    const char* zones[] = {"UTC-14", "UTC-14", "UTC+12"};
    const RestoreOptions kinds[] = {{false, true, false, true}, {true, false, true, false}, {true, true, true, true}};
    for (int i = 0; i < 3; ++i) {
        states << state();
        ASSERT_TRUE(restoreAt(zones[i], kinds[i])) << log().toStdString();
        // The user works between restores: what no restore touched stays through the undos.
        writeFile(path("data/work" + QString::number(i) + ".txt"), "work");
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path("data")).constData(), nullptr, 0), 0);
    }
    ASSERT_EQ(UndoableRestores().size(), kUndoableRestores);
    for (int i = 2; i >= 0; --i) {
        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << i << log().toStdString();
        const State now = state();
        QMap<QByteArray, QByteArray> expected = states[i].data;
        for (int j = i; j < 3; ++j) {
            const QByteArray work = "/work" + QByteArray::number(j) + ".txt";
            expected[work] = now.data.value(work);
        }
        EXPECT_TRUE(sameState(expected, now.data)) << i;
        EXPECT_EQ(states[i].keys, now.keys) << i;
    }
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Nothing);
}

// A folder made read-only by binding it onto itself: nothing in it can be renamed or removed, even by root.
// Needs root; elsewhere bound() is false and the test skips itself.
class ReadOnlyBind
{
public:
    explicit ReadOnlyBind(const QString& folder)
        : m_folder(QFile::encodeName(folder))
    {
        if (::geteuid() != 0 || ::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_bound = true;
        ::mount(nullptr, m_folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
    }
    ~ReadOnlyBind() { release(); }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;
    bool bound() const { return m_bound; }
    void release()
    {
        if (m_bound)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_bound = false;
    }

private:
    QByteArray m_folder;
    bool m_bound = false;
};

// A restore is taken back once. A copy that cannot be marked as taken is not used: the undo fails, nothing
// changes, and it can be tried again. A copy marked, then not removable, is never offered again and the log
// says why; the next restore removes what is left of it.
TEST_F(UndoRestoreTest, ARestoreIsNeverTakenBackTwice)
{
    const SaveList list = makeSave();
    for (const char* readOnly : {"", "files"}) {
        const bool marked = *readOnly != 0;
        writeChangedState();
        const State before = state();
        ASSERT_TRUE(restore(list, {false, true, false, false})) << readOnly;
        const State restored = state();
        const QString copy = UndoableRestores().first().folder;
        ReadOnlyBind bind(copy + readOnly);
        if (!bind.bound())
            GTEST_SKIP() << "needs root to bind a folder read-only";
        m_log.lines.clear();

        const UndoResult result = UndoLastRestore(false);
        if (!marked) {
            EXPECT_EQ(result, UndoResult::Failed) << log().toStdString();
            EXPECT_TRUE(log().contains("ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la "
                                       "restauration : impossible de marquer comme utilisée la copie de sécurité"))
                << log().toStdString();
            EXPECT_EQ(restored, state());
            ASSERT_EQ(UndoableRestores().size(), 1);
            bind.release();
            EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
            EXPECT_EQ(before, state());
            continue;
        }
        EXPECT_EQ(result, UndoResult::Done) << log().toStdString();
        EXPECT_EQ(before, state());
        EXPECT_TRUE(WorkFailed());
        EXPECT_TRUE(log().contains("ERREUR : La copie de sécurité \"" + copy.chopped(1) +
                                   "\" n'a pas pu être supprimée ; elle ne sera plus proposée"))
            << log().toStdString();
        EXPECT_TRUE(UndoableRestores().isEmpty());
        EXPECT_EQ(UndoLastRestore(false), UndoResult::Nothing);
        EXPECT_EQ(before, state());
        bind.release();
        ASSERT_TRUE(restore(list, {false, true, false, false}));
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    }
}

// A safety copy is the user's own and holds only its own copies and what the restore changed: a state folder or
// copy another user owns or may write to, a copy taken from outside its files/, a copy of another kind than
// recorded, records outside the restored folders are refused before anything changes.
TEST_F(UndoRestoreTest, ASafetyCopyThatIsNotTheUsersOwnIsRefused)
{
    const SaveList list = makeSave();
    writeFile(path("secret"), "secret");
    ASSERT_EQ(::chmod(native(path("secret")).constData(), 0600), 0);
    writeFile(path("outside/keep.txt"), "keep");
    ASSERT_EQ(::chmod(native(path("outside")).constData(), 0700), 0);
    const QByteArray secret = native(path("secret"));
    // Each line of the manifest through edit; a line "end" may be preceded by more.
    const auto editManifest = [](const QString& copy, const std::function<QByteArray(const QByteArray&)>& edit) {
        QByteArray out;
        for (const QByteArray& line : readAll(copy + "manifest").split('\n'))
            if (!line.isEmpty())
                out += edit(line) + '\n';
        writeFile(copy + "manifest", out);
    };
    // Gives the record of data/a.txt another copy name.
    const auto copyNamed = [&](const QString& copy, const QByteArray& name) {
        editManifest(copy, [&](const QByteArray& line) {
            QList<QByteArray> f = line.split(' ');
            if (f[0] == "F" && QByteArray::fromPercentEncoding(f[1]).endsWith("/data/a.txt"))
                f[10] = name.toPercentEncoding();
            return f.join(' ');
        });
    };
    const struct
    {
        const char* label;
        std::function<void(const QString& copy)> forge;
        QString reason;
    } rows[] = {
        {"state folder open to others", [](const QString&) { ::chmod(native(UndoFolder()).constData(), 0777); },
         "d'autres utilisateurs peuvent écrire dans \"" + UndoFolder() + "\""},
        {"manifest of another user",
         [](const QString& copy) { ::chown(native(copy + "manifest").constData(), 65534, 65534); },
         "\"" + UndoFolder() + "/*/manifest\" n'appartient pas à l'utilisateur qui annule"},
        {"copy out of files/",
         [&](const QString& copy) { copyNamed(copy, QByteArray("../").repeated(30) + secret.mid(1)); },
         "la copie de sécurité est refusée : \"" + path("data/a.txt") + "\" n'y est pas à sa place"},
        {"copy of another kind",
         [&](const QString& copy) {
             copyNamed(copy, "evil");
             ::symlink(secret.constData(), native(copy + "files/evil").constData());
         },
         "la copie de sécurité est refusée : \"" + path("data/a.txt") + "\" n'y est pas à sa place"},
        {"files/ elsewhere",
         [&](const QString& copy) {
             QDir().rename(copy + "files", copy + "files.real");
             ::symlink(native(copy + "files.real").constData(), native(copy + "files").constData());
         },
         "la copie de sécurité est refusée : \"" + UndoFolder() + "/*/files\" n'y est pas à sa place"},
        {"folder outside the restored ones",
         [&](const QString& copy) {
             editManifest(copy, [&](const QByteArray& line) {
                 return line == "end" ? "D " + native(path("outside")).toPercentEncoding() + " 40777 0 0 0 0 0 0 0\nend"
                                      : line;
             });
         },
         "la copie de sécurité est refusée : \"" + path("outside") + "\" n'y est pas à sa place"},
        {"path climbing out of a restored folder",
         [&](const QString& copy) {
             editManifest(copy, [&](const QByteArray& line) {
                 return line == "end"
                            ? "D " + native(path("data/../outside")).toPercentEncoding() + " 40777 0 0 0 0 0 0 0\nend"
                            : line;
             });
         },
         "la copie de sécurité est refusée : \"" + path("data/../outside") + "\" n'y est pas à sa place"},
        {"created file outside the restored ones",
         [&](const QString& copy) {
             editManifest(copy, [&](const QByteArray& line) {
                 return line == "end" ? "C " + native(path("outside/keep.txt")).toPercentEncoding() + "\nend" : line;
             });
         },
         "la copie de sécurité est refusée : \"" + path("outside/keep.txt") + "\" n'y est pas à sa place"},
    };
    for (const auto& row : rows) {
        writeChangedState();
        ASSERT_TRUE(restore(list, {false, true, false, false})) << row.label;
        const State restored = state();
        const QString copy = UndoableRestores().first().folder;
        row.forge(copy);
        m_log.lines.clear();

        EXPECT_EQ(UndoLastRestore(false), UndoResult::Failed) << row.label << log().toStdString();
        const QString expected =
            "ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la restauration : " +
            QString(row.reason).replace("/*/", "/" + QDir(copy).dirName() + "/");
        EXPECT_TRUE(log().contains(expected)) << row.label << "\n"
                                              << expected.toStdString() << "\n"
                                              << log().toStdString();
        EXPECT_EQ(restored, state()) << row.label;
        EXPECT_TRUE(trashed().isEmpty()) << row.label;
        EXPECT_EQ(readAll(path("outside/keep.txt")), "keep") << row.label;
        EXPECT_EQ(QFileInfo(path("outside")).permissions() & QFileDevice::WriteOther, 0) << row.label;
        struct stat st;
        ASSERT_EQ(::stat(secret.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << row.label;
        EXPECT_EQ(st.st_nlink, 1u) << row.label;
        QDir(UndoFolder()).removeRecursively();
    }
}

// The undo is all or nothing: a key that cannot be written back (Windows programs started meanwhile) leaves
// the folders as the restore left them, and the safety copy for another try.
TEST_F(UndoRestoreTest, AFailedUndoLeavesTheStateAfterTheRestore)
{
    const SaveList list = makeSave();
    writeChangedState();
    const State before = state();
    ASSERT_TRUE(restore(list, {true, true, true, true}));
    const State restored = state();

    std::unique_ptr<FakeWineServer> wine;
    SetProgressCallbacks(
        [&](const QString& text) {
            if (text == "Remise en place")
                wine = std::make_unique<FakeWineServer>(m_registry.path());
        },
        {}, {});
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Failed);
    ASSERT_TRUE(wine && wine->running());
    EXPECT_TRUE(log().contains("ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la restauration"))
        << log().toStdString();
    EXPECT_TRUE(sameState(restored.data, state().data));
    EXPECT_EQ(restored, state());
    EXPECT_TRUE(trashed().isEmpty());

    wine.reset();
    SetProgressCallbacks({}, {}, {});
    ASSERT_EQ(UndoableRestores().size(), 1);
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    EXPECT_EQ(before, state());
}

TEST_F(UndoRestoreTest, ACancelledUndoChangesNothing)
{
    const SaveList list = makeSave();
    writeChangedState();
    ASSERT_TRUE(restore(list, {true, true, true, true}));
    const State restored = state();
    // Stopped once everything is staged: the staging goes, and the folders get their times back.
    SetProgressCallbacks({},
                         [](int position, int maximum) {
                             if (position == maximum)
                                 RequestCancel();
                         },
                         {});
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Cancelled);
    SetProgressCallbacks({}, {}, {});
    EXPECT_EQ(restored, state());
    EXPECT_TRUE(log().contains("Annulation interrompue : rien n'a changé depuis la restauration"));
    EXPECT_EQ(UndoableRestores().size(), 1);
}

// A restored folder replaced since by a link to another folder, or by another folder: the undo would write,
// trash, and set modes and times there. It refuses, naming the folder, and changes nothing anywhere; a copy
// made before the folders' identities were kept refuses at least a link. A folder that was already a link to a
// folder when it was restored is taken back through it.
TEST_F(UndoRestoreTest, AnUndoTouchesOnlyTheFoldersItRestored)
{
    const SaveList list = makeSave();
    enum class Then
    {
        Link,
        OtherFolder,
        LinkOldCopy,
        LinkFromTheStart,
    };
    for (const Then then : {Then::Link, Then::OtherFolder, Then::LinkOldCopy, Then::LinkFromTheStart}) {
        const std::string label = "case " + std::to_string(int(then));
        QDir(path("elsewhere")).removeRecursively();
        QDir(path("real")).removeRecursively();
        QFile::remove(path("data"));
        writeChangedState();
        if (then == Then::LinkFromTheStart) {
            ASSERT_TRUE(QDir().rename(path("data"), path("real")));
            ASSERT_EQ(::symlink(native(path("real")).constData(), native(path("data")).constData()), 0);
        }
        const State before = state();
        ASSERT_TRUE(restore(list, {true, true, false, false})) << label << log().toStdString();
        ASSERT_EQ(UndoableRestores().size(), 1) << label;
        if (then == Then::LinkOldCopy) {
            // As an earlier version wrote it: the folder's path alone.
            const QString manifest = UndoableRestores()[0].folder + "manifest";
            QByteArray bytes = readAll(manifest);
            QByteArray rewritten;
            for (const QByteArray& line : bytes.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                rewritten += (f[0] == "root" ? f[0] + ' ' + f[1] : line) + '\n';
            }
            rewritten.chop(1);
            ASSERT_NE(rewritten, bytes);
            writeFile(manifest, rewritten);
        }
        if (then != Then::LinkFromTheStart) {
            // What stands at the folder's path now holds what the restore left, so every path the undo looks
            // for is there.
            QProcess::execute("cp", {"-a", path("data"), path("elsewhere")});
            ASSERT_TRUE(QDir().rename(path("data"), path("real")));
            if (then == Then::OtherFolder)
                ASSERT_TRUE(QDir().rename(path("elsewhere"), path("data")));
            else
                ASSERT_EQ(::symlink(native(path("elsewhere")).constData(), native(path("data")).constData()), 0);
        }
        const auto elsewhere = treeOf(path(then == Then::OtherFolder ? "data" : "elsewhere"));
        const auto real = treeOf(path("real"));
        m_prompter.clear();

        const UndoResult result = UndoLastRestore(false);
        if (then == Then::LinkFromTheStart) {
            EXPECT_EQ(result, UndoResult::Done) << label << log().toStdString();
            EXPECT_TRUE(sameState(before.data, state().data)) << label;
            EXPECT_TRUE(UndoableRestores().isEmpty());
            continue;
        }
        EXPECT_EQ(result, UndoResult::Failed) << label;
        EXPECT_TRUE(log().contains("ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la "
                                   "restauration : \"" +
                                   path("data") +
                                   "\" n'est plus le dossier restauré (remplacé par un autre ou par un lien) : rien "
                                   "n'y est touché"))
            << label << log().toStdString();
        EXPECT_EQ(m_prompter.shown().size(), 1) << label;
        EXPECT_TRUE(sameState(elsewhere, treeOf(path(then == Then::OtherFolder ? "data" : "elsewhere")))) << label;
        EXPECT_TRUE(sameState(real, treeOf(path("real")))) << label;
        EXPECT_TRUE(trashed().isEmpty()) << label;
        EXPECT_EQ(UndoableRestores().size(), 1) << label;
        QDir(UndoFolder()).removeRecursively();
        QFile::remove(path("data"));
        QDir(path("data")).removeRecursively();
        ASSERT_TRUE(QDir().rename(path("real"), path("data")));
    }
}

// Every name below a folder (links not followed), as paths relative to it.
QStringList namesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size() + 1);
    names.sort();
    return names;
}

// A restore or an undo killed at work leaves its hidden folders in the user's: no save takes them in, and the
// next restore or undo that touches the folder puts back what they hold of the user's where its name is free,
// and sends the rest to the trash. A restore still at work (its process runs) keeps its own.
TEST_F(UndoRestoreTest, WhatAKilledRestoreOrUndoLeftIsPutBackAndNeverSaved)
{
    const SaveList list = makeSave();
    writeChangedState();
    const QString aside = path("data/.kalpenor-avant-restauration-2147483646");
    const QString running = path("data/.kalpenor-avant-restauration-1/data/theirs.txt");
    writeFile(aside + "/data/old-only.txt", "old only");
    writeFile(aside + "/data/a.txt", "old a");
    writeFile(path("data/.kalpenor-annulation-1f2e/sub/c.txt"), "staged");
    writeFile(path("data/sub/.kalpenor-annulation-1f2e-1/moved.txt"), "moved away");
    writeFile(running, "theirs");

    QStringList folders{path("data")};
    ASSERT_FALSE(MakeSave("Leftovers", path("saves2"), folders, 6, m_zip, {}).isEmpty());
    const QStringList archives = QDir(path("saves2")).entryList({"*.zip"});
    ASSERT_EQ(archives.size(), 1);
    std::vector<ArchiveListing::Entry> entries;
    QString why;
    ASSERT_TRUE(ArchiveListing::read(path("saves2/") + archives[0], entries, &why)) << why.toStdString();
    ASSERT_GT(entries.size(), 5u);
    for (const ArchiveListing::Entry& entry : entries)
        EXPECT_EQ(entry.name.find(".kalpenor-"), std::string::npos) << entry.name;

    ASSERT_TRUE(restore(list, {false, true, false, false})) << log().toStdString();
    EXPECT_EQ(readAll(path("data/old-only.txt")), "old only");
    EXPECT_EQ(readAll(path("data/sub/moved.txt")), "moved away");
    EXPECT_EQ(readAll(running), "theirs");
    QStringList left = namesBelow(path("data")).filter(".kalpenor-");
    EXPECT_EQ(left, (QStringList{".kalpenor-avant-restauration-1", ".kalpenor-avant-restauration-1/data",
                                 ".kalpenor-avant-restauration-1/data/theirs.txt"}));
    // What could not go back (its name taken) and an undo's staging are in the trash.
    const QString trash = TempTrashEnvironment::trashPath() + "/files";
    QStringList inTrash = QDir(trash).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    inTrash.sort();
    EXPECT_EQ(inTrash, (QStringList{".kalpenor-annulation-1f2e", ".kalpenor-avant-restauration-2147483646"}));
    EXPECT_EQ(readAll(trash + "/.kalpenor-avant-restauration-2147483646/data/a.txt"), "old a");
    EXPECT_TRUE(log().contains("Remis à leur place : les fichiers qu'une restauration ou une annulation interrompue "
                               "avait mis de côté dans \"" +
                               path("data/sub/.kalpenor-annulation-1f2e-1") + "\""))
        << log().toStdString();
    EXPECT_TRUE(
        log().contains("Laissé par une restauration ou une annulation interrompue, mis à la corbeille : " + aside));

    // An undo killed at work: its staging and what it had moved out of its way.
    writeFile(path("data/.kalpenor-annulation-77/a.txt"), "staged");
    ASSERT_TRUE(QDir().mkpath(path("data/sub/.kalpenor-annulation-77-1")));
    ASSERT_TRUE(QDir().rename(path("data/sub/mine.txt"), path("data/sub/.kalpenor-annulation-77-1/mine.txt")));
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    EXPECT_EQ(readAll(path("data/old-only.txt")), "old only");
    EXPECT_EQ(readAll(path("data/sub/moved.txt")), "moved away");
    EXPECT_EQ(readAll(path("data/sub/mine.txt")), "mine");
    left = namesBelow(path("data")).filter(".kalpenor-");
    EXPECT_EQ(left.size(), 3) << left.join(' ').toStdString();
    QDir(path("data/.kalpenor-avant-restauration-1")).removeRecursively();
}

// A small tmpfs mounted on a folder, as root; elsewhere mounted() is false and the test skips itself.
class MountedBelow
{
public:
    explicit MountedBelow(const QString& folder)
        : m_folder(native(folder))
    {
        QDir().mkpath(folder);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~MountedBelow()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// A file system mounted below a restored folder is left as it is, with all it holds, by the plan, the restore
// and the undo alike, and each says so: neither emptied nor written, and the undo takes back the rest.
TEST_F(UndoRestoreTest, AMountPointBelowARestoredFolderIsLeftInPlace)
{
    writeFile(path("data/mnt/saved.txt"), "in the save");
    const SaveList list = makeSave();
    writeChangedState();
    MountedBelow disk(path("data/mnt"));
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs can be mounted only as root";
    writeFile(path("data/mnt/usb.txt"), "on the mounted disk");
    const State before = state();
    const QString kept = "Point de montage laissé tel quel : " + path("data/mnt");

    for (const RestoreOptions& options :
         {RestoreOptions{true, true, false, false}, RestoreOptions{false, true, false, false}}) {
        const std::string label = options.cleanDirBeforeRestore ? "emptied" : "overwritten";
        RestorePlan plan;
        ASSERT_TRUE(PlanRestore(list, saves(), options, &plan)) << label;
        QStringList lines;
        for (const PlannedChange& change : plan.changes)
            lines << PlannedChangeLine(change);
        EXPECT_TRUE(lines.contains("= " + path("data/mnt/"))) << label << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter("/mnt/").size() == 1) << label << lines.join('\n').toStdString();

        m_prompter.clear();
        ASSERT_TRUE(restore(list, options)) << label << log().toStdString();
        EXPECT_FALSE(WorkFailed()) << label << log().toStdString();
        EXPECT_TRUE(log().contains(kept)) << label << log().toStdString();
        EXPECT_EQ(readAll(path("data/a.txt")), "alpha") << label;
        EXPECT_EQ(namesBelow(path("data/mnt")), QStringList{"usb.txt"}) << label;

        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << label << log().toStdString();
        EXPECT_TRUE(sameState(before.data, state().data)) << label;
        EXPECT_EQ(readAll(path("data/mnt/usb.txt")), "on the mounted disk") << label;
    }
}

// Another restore or undo of the same user at work: the lock file held as kalpenor-cli or the window holds it.
class HeldRestoreLock
{
public:
    HeldRestoreLock()
    {
        QDir().mkpath(QFileInfo(RestoreLock::path()).path());
        m_fd = ::open(native(RestoreLock::path()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldRestoreLock() { ::close(m_fd); }
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Two runs at once would each take the other's work for changes made since the restore: the second is refused
// at once, changes nothing, and says why; each run holds the lock for its whole time.
TEST_F(UndoRestoreTest, OneRestoreOrUndoAtATime)
{
    const SaveList list = makeSave();
    writeChangedState();
    const State before = state();
    const QString busy = "une autre restauration ou annulation est en cours : attendez qu'elle se termine";
    {
        HeldRestoreLock other;
        ASSERT_TRUE(other.held());
        m_prompter.clear();
        EXPECT_FALSE(restore(list, {true, true, true, true}));
        EXPECT_TRUE(WorkFailed());
        EXPECT_TRUE(log().contains("ERREUR : La restauration n'a pas commencé, rien n'a changé : " + busy))
            << log().toStdString();
        ASSERT_EQ(m_prompter.shown().size(), 1);
        EXPECT_TRUE(m_prompter.shown()[0].text.contains(busy));
        EXPECT_EQ(before, state());
        EXPECT_TRUE(UndoableRestores().isEmpty());
    }

    // While a restore works, and while an undo works, nobody else can take the lock.
    bool heldWhileRestoring = false;
    bool heldWhileUndoing = false;
    SetProgressCallbacks(
        [&](const QString& text) {
            RestoreLock probe;
            QString why;
            if (text.startsWith("Restauration dossier"))
                heldWhileRestoring = !probe.take(&why) && why == busy;
            else if (text == "Remise en place")
                heldWhileUndoing = !probe.take(&why) && why == busy;
        },
        [](int, int) {}, [](int, int) {});
    ASSERT_TRUE(restore(list, {true, true, true, true})) << log().toStdString();
    EXPECT_TRUE(heldWhileRestoring);
    const State restored = state();
    {
        HeldRestoreLock other;
        ASSERT_TRUE(other.held());
        m_prompter.clear();
        EXPECT_EQ(UndoLastRestore(false), UndoResult::Failed);
        EXPECT_TRUE(log().contains("ERREUR : L'annulation n'a pas pu se faire, rien n'a changé depuis la "
                                   "restauration : " +
                                   busy))
            << log().toStdString();
        ASSERT_EQ(m_prompter.shown().size(), 1);
        EXPECT_EQ(restored, state());
        EXPECT_TRUE(trashed().isEmpty());
    }
    EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();
    SetProgressCallbacks({}, {}, {});
    EXPECT_TRUE(heldWhileUndoing);
    EXPECT_EQ(before, state());
}

// A restore that cannot keep its safety copy does not start.
TEST_F(UndoRestoreTest, ARestoreWhoseSafetyCopyCannotBeWrittenDoesNotStart)
{
    SmallDisk disk(256 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const SaveList list = makeSave();
    writeChangedState();
    // The files to keep are larger than the state folder can hold, on another file system: no link there.
    writeFile(path("data/a.txt"), QByteArray(512 * 1024, 'a'));
    const State before = state();
    m_prompter.clear();
    EnvironmentOverride environment;
    environment.set("XDG_STATE_HOME", native(disk.path()));
    const bool ran = restore(list, {false, true, false, true});
    environment.restore();

    EXPECT_FALSE(ran);
    EXPECT_TRUE(WorkFailed());
    EXPECT_TRUE(log().contains("ERREUR : La restauration n'a pas commencé, rien n'a changé : impossible de garder "
                               "une copie de \"" +
                               path("data/a.txt") + "\" (disque plein)"))
        << log().toStdString();
    ASSERT_EQ(m_prompter.shown().size(), 1) << m_prompter.shown().first().text.toStdString();
    EXPECT_EQ(before, state());
    // Nothing half-written is left on the small disk.
    EXPECT_TRUE(QDir(disk.path() + "/Kalpenor/undo").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
