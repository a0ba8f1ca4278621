/*
 * Checks that PlanRestore lists exactly what RestoreSave then does, without changing anything
 * itself. treeState and keyState snapshot the files and the keys into maps. changesBetween turns
 * two snapshots into sorted lines in the same form as PlannedChangeLine, so a plan can be compared
 * with what the restore actually changed. The tests cover every combination of restore options
 * over changed or vanished state, folder modes and times, saves kept inside the emptied folder,
 * nested or repeated keys, and missing parent folders. The restore options are process-wide, so
 * each test sets them from the same RestoreOptions it gives the plan.
 */
#include "engine/RestorePlan.h"
#include "RecordingLog.h"
#include "RegistryState.h"
#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "platform/linux/RegistryTransaction.h"
#include "util/Utils.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MainFunctions;

namespace {

using TestFiles::readAll;
using TestFiles::reg;
using TestFiles::writeFile;

// The key every save here holds, with its sub-keys.
const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor";

// A folder's mode and modification time, to the second as the restore sets it.
QString folderAttributes(const struct stat& st)
{
    // The mode is masked to permission, set-id and sticky bits and printed in octal. For example,
    // a folder with mode 040750 and modification time 1700000000 gives "dir 750 1700000000".
    return "dir " + QString::number(st.st_mode & 07777, 8) + " " + QString::number(st.st_mtim.tv_sec);
}

// What lies at the folder and at each path below it: "dir" with the folder's mode and time, "link:target" or
// the file's content.
QMap<QString, QString> treeState(const QString& folder)
{
    QMap<QString, QString> out;
    struct stat root;
    // The root is read with lstat, so a link standing in the folder's place is not recorded as a
    // folder. A missing folder gives an empty map.
    if (lstat(QFile::encodeName(folder).constData(), &root) == 0 && S_ISDIR(root.st_mode))
        out[folder + "/"] = folderAttributes(root);
    // QDirIterator does not enter linked folders unless told to follow links, so anything reached
    // through a link stays out of the snapshot.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        lstat(QFile::encodeName(path).constData(), &st);
        // A link is recorded by its target, a folder by its attributes with a trailing "/"
        // matching the plan's folder paths, and a file by its content in hex so any bytes compare
        // exactly.
        if (S_ISLNK(st.st_mode))
            out[path] = "link:" + QFile::symLinkTarget(path);
        else if (S_ISDIR(st.st_mode))
            out[path + "/"] = folderAttributes(st);
        else
            out[path] = QString::fromLatin1(readAll(path).toHex());
    }
    return out;
}

// Every key below kKey (with itself) and every value, with its data.
QMap<QString, QString> keyState()
{
    // Values are printed with ReadableRegistryData, so a value's text here can be compared with
    // the plan's oldData and newData.
    return registryState("Software\\Kalpenor", ReadableRegistryData);
}

// The plan's line for a file or folder, without the mode and time a folder's has.
QString fileLine(const PlannedChange& change)
{
    // For example, "~ /w/data/ (drwx------ → drwxr-x---)" becomes "~ /w/data/". changesBetween
    // without values cannot produce the attribute text, so it is dropped here.
    if (change.target == PlannedChange::Target::Folder && change.kind == PlannedChange::Kind::Overwritten)
        return "~ " + change.path;
    return PlannedChangeLine(change);
}

// The changes between two states, as plan lines.
QStringList changesBetween(const QMap<QString, QString>& before, const QMap<QString, QString>& after, bool values)
{
    QStringList out;
    // A key's entry is "key" and carries no data, so only values get their data appended.
    const auto data = [values](const QString& text) { return values && text != "key" ? " " + text : QString(); };
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            out << "- " + it.key() + data(it.value());
        else if (after[it.key()] != it.value())
            out << "~ " + it.key() + (values ? " " + it.value() + " → " + after[it.key()] : QString());
    }
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            out << "+ " + it.key() + data(it.value());
    // Sorting makes the result independent of the order of the plan and of the maps.
    out.sort();
    return out;
}

class RestorePlanTest : public ::testing::Test
{
protected:
    RestorePlanTest()
    {
        // All options start off. Each test sets the ones it needs right before RestoreSave,
        // because the restore reads them from these process-wide settings.
        SetRestoreOptions(false, false, false, false);
        SetRestoreRegistry(QString(), true);
        SetUseRecycleBin(false);
    }

    SaveList makeSave()
    {
        QStringList folders{path("data")};
        EXPECT_FALSE(MakeSave("Plan", saves(), folders, 6, m_zip, {kKey}).isEmpty());
        SaveList list;
        LoadSaveList(list, saves(), true);
        return list;
    }
    QString saves() const { return m_work.filePath("saves"); }
    QString path(const QString& name) const { return m_work.filePath(name); }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    QTemporaryDir m_work;
    ZipMaster m_zip;
};

// The saved state: files, a folder, a key with a sub-key.
void writeSavedState(const QString& data)
{
    writeFile(data + "/a.txt", "alpha");
    writeFile(data + "/b.txt", "beta");
    writeFile(data + "/sub/c.txt", "gamma");
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v changed /d old /f"), 0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v removed /t REG_DWORD /d 7 /f"), 0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous\" /v n /d x /f"), 0);
    // The value's name holds backslashes, so its path cannot be split at the last backslash. The
    // test below checks the split against valueName.
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v \"C:\\dossier\\nom\" /d old /f"), 0);
}

enum class Change
{
    Edited, // each kind of change to the folder and the key since the save
    Gone,   // the folder and the key gone since the save
};

// The state before the restore: every kind of change since the save, or nothing left of it.
void writeChangedState(const QString& data, const QString& outside, Change change)
{
    // Everything is cleared first, so each round starts from the same state whatever the previous
    // restore did. DELETE may fail when the key is already gone.
    QDir(data).removeRecursively();
    reg("DELETE \"" + kKey + "\" /f");
    if (change == Change::Gone)
        return;
    writeFile(data + "/a.txt", "changed");          // file changed
    writeFile(data + "/extra.txt", "not saved");    // file added
    writeFile(data + "/newdir/x.txt", "not saved"); // folder added
    // The saved folder replaced by a link: never gone through.
    QDir().mkpath(outside);
    // The link replaces the saved sub folder and points to a folder outside the data.
    // treeState(outside) shows whether anything was written through it.
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(data + "/sub").constData()), 0);
    // b.txt removed; value changed, added, removed; sub-key removed, sub-key added.
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v changed /d new /f"), 0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\" /v added /d a /f"), 0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Autre\" /v m /d y /f"), 0);
    ASSERT_EQ(reg("ADD \"" + kKey + "\\Autre\" /v \"C:\\dossier\\nom\" /d new /f"), 0);
}

TEST_F(RestorePlanTest, PlanListsExactlyWhatTheRestoreChanges)
{
    writeSavedState(path("data"));
    SaveList list = makeSave();
    const QString outside = path("outside");

    // 2 states times 16 combinations of options. Bit 1 is clean folder, 2 erase files, 4 clean key
    // and 8 erase key. For example, options 5 cleans both the folder and the key.
    for (const Change change : {Change::Edited, Change::Gone}) {
        for (int options = 0; options < 16; ++options) {
            const RestoreOptions opts{bool(options & 1), bool(options & 2), bool(options & 4), bool(options & 8)};
            const std::string label =
                "options " + std::to_string(options) + (change == Change::Gone ? " over nothing" : " over changes");
            writeChangedState(path("data"), outside, change);
            const QMap<QString, QString> filesBefore = treeState(path("data"));
            const QMap<QString, QString> keysBefore = keyState();
            const QMap<QString, QString> outsideBefore = treeState(outside);

            RestorePlan plan;
            ASSERT_TRUE(PlanRestore(list, saves(), opts, &plan)) << label;
            EXPECT_TRUE(plan.problems.isEmpty()) << label << plan.problems.join('\n').toStdString();
            // Planning changes nothing.
            ASSERT_EQ(treeState(path("data")), filesBefore) << label;
            ASSERT_EQ(keyState(), keysBefore) << label;

            SetRestoreOptions(opts.cleanDirBeforeRestore, opts.eraseFileOnRestore, opts.cleanKeyBeforeRestore,
                              opts.eraseKeyOnRestore);
            ASSERT_TRUE(RestoreSave(list, saves(), m_zip)) << label;

            QStringList fileLines;
            QStringList keyLines;
            QStringList skipped;
            QStringList refused;
            // Skipped and refused entries change nothing on disk, so they are kept apart from the
            // lines compared with the snapshots.
            for (const PlannedChange& c : plan.changes) {
                const QString line = PlannedChangeLine(c);
                if (c.kind == PlannedChange::Kind::Skipped)
                    skipped << c.path;
                else if (c.kind == PlannedChange::Kind::Refused)
                    refused << c.path;
                else if (c.target == PlannedChange::Target::Key || c.target == PlannedChange::Target::Value)
                    keyLines << line;
                else
                    fileLines << fileLine(c);
            }
            fileLines.sort();
            keyLines.sort();
            // A value's name may hold backslashes: the path is its key's and its own.
            const QMap<QString, QString> keysAfter = keyState();
            for (const PlannedChange& c : plan.changes) {
                if (c.target != PlannedChange::Target::Value)
                    continue;
                // The key is the path minus the name and its separator. For example, a path ending
                // "\C:\dossier\nom" with that 14-character name loses 15 characters. The key must
                // exist before or after the restore.
                const QString key = c.path.left(c.path.size() - c.valueName.size() - 1);
                EXPECT_TRUE(c.path.endsWith("\\" + c.valueName) &&
                            (keysBefore.value(key) == "key" || keysAfter.value(key) == "key"))
                    << label << " " << c.path.toStdString() << " named " << c.valueName.toStdString();
            }
            const QString data = path("data") + "/";
            const QMap<QString, QString> filesAfter = treeState(path("data"));
            EXPECT_EQ(fileLines, changesBetween(filesBefore, filesAfter, false)) << label;
            // The key lines must match the snapshot difference with the value data included.
            EXPECT_EQ(keyLines, changesBetween(keysBefore, keyState(), true)) << label;
            // What is skipped is there and left as it was; nothing is written through the link.
            const bool kept = change == Change::Edited && !opts.cleanDirBeforeRestore && !opts.eraseFileOnRestore;
            EXPECT_EQ(skipped, kept ? QStringList{data + "a.txt"} : QStringList()) << label;
            for (const QString& file : skipped)
                EXPECT_EQ(filesAfter.value(file), filesBefore.value(file)) << label << " " << file.toStdString();
            EXPECT_EQ(treeState(outside), outsideBefore) << label;
            // Unless the folder is cleaned first, the link stays in place, and both the folder it
            // replaces and the file under it are refused.
            const bool linkInTheWay = change == Change::Edited && !opts.cleanDirBeforeRestore;
            const QStringList throughLink{data + "sub/", data + "sub/c.txt"};
            EXPECT_EQ(refused, linkInTheWay ? throughLink : QStringList()) << label;
        }
    }
}

// The folder that holds the save is never emptied: the plan leaves it out as the restore does.
TEST_F(RestorePlanTest, SavesInsideTheEmptiedFolderAreNotRemoved)
{
    writeFile(path("data/a.txt"), "alpha");
    QStringList folders{path("data")};
    const QString inside = path("data/saves");
    // The saves folder lies inside the folder the restore empties.
    ASSERT_FALSE(MakeSave("Plan", inside, folders, 6, m_zip, {}).isEmpty());
    SaveList list;
    LoadSaveList(list, inside, true);
    writeFile(path("data/extra.txt"), "not saved");
    writeFile(path("data/a.txt"), "changed");
    // A time the restore puts back, whatever the second of the save.
    const timespec anHourAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path("data")).constData(), anHourAgo, 0), 0);

    const QMap<QString, QString> before = treeState(path("data"));
    RestorePlan plan;
    ASSERT_TRUE(PlanRestore(list, inside, {true, true, false, false}, &plan));
    SetRestoreOptions(true, true, false, false);
    ASSERT_TRUE(RestoreSave(list, inside, m_zip));
    EXPECT_FALSE(WorkFailed()) << m_log.lines.join('\n').toStdString();

    QStringList lines;
    for (const PlannedChange& c : plan.changes)
        lines << fileLine(c);
    lines.sort();
    EXPECT_EQ(lines, changesBetween(before, treeState(path("data")), false));
    // The saves folder appears nowhere in the list: it is neither removed nor overwritten.
    EXPECT_EQ(lines, (QStringList{"- " + path("data/extra.txt"), "~ " + path("data/"), "~ " + path("data/a.txt")}));
}

void setFolderTime(const QString& folder, std::time_t mtime)
{
    // Only the modification time is set, and UTIME_OMIT leaves the access time unchanged.
    const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0) << folder.toStdString();
}

void setFolderMode(const QString& folder, mode_t mode)
{
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), mode), 0) << folder.toStdString();
}

// The extraction gives each folder of the archive, and the destination itself, its saved mode and time once
// the files are in place: the plan lists each folder whose mode or time that changes, with both, and no other.
TEST_F(RestorePlanTest, FolderModesAndTimes)
{
    // Two fixed times, so expected lines can be written in advance with FolderTimeText.
    constexpr std::time_t kSaved = 1700000000;
    constexpr std::time_t kLater = 1710000000;
    using Setup = std::function<void(const QString& data)>;
    const struct
    {
        const char* name;
        Setup change;
        // A row's lines are in the destination's terms, with the data path replaced by "D/".
        QStringList lines; // below the destination "D/"
    } rows[] = {
        {"nothing changed", [](const QString&) {}, {}},
        {"sub-folder re-moded",
         [](const QString& d) { setFolderMode(d + "/sub", 0700); },
         {"~ D/sub/ (drwx------ → drwxr-x---)"}},
        {"set-group bit added", // dropped as from every restored folder
         [](const QString& d) { setFolderMode(d + "/sub", 02750); },
         {"~ D/sub/ (drwxr-s--- → drwxr-x---)"}},
        {"sticky bit added",
         [](const QString& d) { setFolderMode(d + "/sub/deep", 01700); },
         {"~ D/sub/deep/ (drwx-----T → drwx------)"}},
        {"deepest folder touched",
         [](const QString& d) { setFolderTime(d + "/sub/deep", kLater); },
         {"~ D/sub/deep/ (" + FolderTimeText(kLater) + " → " + FolderTimeText(kSaved) + ")"}},
        {"destination re-moded and touched",
         [](const QString& d) {
             setFolderMode(d, 0700);
             setFolderTime(d, kLater);
         },
         {"~ D/ (drwx------ " + FolderTimeText(kLater) + " → drwxr-xr-x " + FolderTimeText(kSaved) + ")"}},
        {"file added, its folder's time with it",
         [](const QString& d) {
             writeFile(d + "/sub/new.txt", "not saved");
             setFolderTime(d + "/sub", kLater);
         },
         {"~ D/sub/ (" + FolderTimeText(kLater) + " → " + FolderTimeText(kSaved) + ")"}},
        {"folder added", // not in the archive: left as it is unless emptied
         [](const QString& d) {
             QDir().mkpath(d + "/other");
             setFolderTime(d + "/other", kLater);
             // The destination's time, changed by creating "other", is set back, so only the added
             // folder differs from the save.
             setFolderTime(d, kSaved);
         },
         {}},
    };
    // Each row gets its own data and saves folders so that no save sees another row's files.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const QString data = path("modes-" + QString::number(i));
        const QString saves = path("saves-modes-" + QString::number(i));
        writeFile(data + "/a.txt", "alpha");
        writeFile(data + "/sub/c.txt", "gamma");
        writeFile(data + "/sub/deep/d.txt", "delta");
        // Modes and times are set before the save so that the archive records them. The snapshot
        // taken after the save is the target every restore must return to.
        setFolderMode(data, 0755);
        setFolderMode(data + "/sub", 0750);
        setFolderMode(data + "/sub/deep", 0700);
        for (const QString& folder : {data, data + "/sub", data + "/sub/deep"})
            setFolderTime(folder, kSaved);
        QStringList folders{data};
        ASSERT_FALSE(MakeSave("Plan", saves, folders, 6, m_zip, {}).isEmpty()) << row.name;
        SaveList list;
        LoadSaveList(list, saves, true);
        const QMap<QString, QString> state = treeState(data);

        // Only the two file options vary: bit 1 cleans the folder and bit 2 erases files. The key
        // options stay off.
        for (int options = 0; options < 4; ++options) {
            const RestoreOptions opts{bool(options & 1), bool(options & 2), false, false};
            const std::string label = std::string(row.name) + ", options " + std::to_string(options);
            // The row's change is applied again every round, because the end of each round undoes
            // it.
            row.change(data);
            const QMap<QString, QString> before = treeState(data);

            RestorePlan plan;
            ASSERT_TRUE(PlanRestore(list, saves, opts, &plan)) << label;
            SetRestoreOptions(opts.cleanDirBeforeRestore, opts.eraseFileOnRestore, false, false);
            ASSERT_TRUE(RestoreSave(list, saves, m_zip)) << label;
            const QMap<QString, QString> after = treeState(data);

            QStringList planned;
            QStringList lines;
            for (const PlannedChange& c : plan.changes) {
                // Only overwritten folders are compared. Folders added and then removed by
                // cleaning are listed with other kinds.
                if (c.target != PlannedChange::Target::Folder || c.kind != PlannedChange::Kind::Overwritten)
                    continue;
                planned << c.path;
                lines << PlannedChangeLine(c).replace(data + "/", "D/");
            }
            // Folders there before and after, with another mode or time.
            QStringList changed;
            // Folders present both before and after whose mode or time string differs, already in
            // sorted order because QMap keys are sorted.
            for (auto it = before.begin(); it != before.end(); ++it)
                if (it.key().endsWith('/') && after.contains(it.key()) && after[it.key()] != it.value())
                    changed << it.key();
            planned.sort();
            EXPECT_EQ(planned, changed) << label;
            // Every folder of the archive, the destination with them, is back as saved.
            for (auto it = state.begin(); it != state.end(); ++it) {
                if (it.key().endsWith('/')) {
                    EXPECT_EQ(after.value(it.key()), it.value()) << label << " " << it.key().toStdString();
                }
            }
            EXPECT_EQ(lines, row.lines) << label;
            // The folder is back as saved for the next options.
            QDir(data + "/other").removeRecursively();
            QFile::remove(data + "/sub/new.txt");
            for (auto it = state.begin(); it != state.end(); ++it)
                if (it.key().endsWith('/')) {
                    // The mode is field 1 of the attribute text, read as octal, and the time is
                    // field 2. For example, "dir 750 1700000000" gives 0750 and 1700000000.
                    setFolderMode(it.key(), it.value().section(' ', 1, 1).toUInt(nullptr, 8));
                    setFolderTime(it.key(), it.value().section(' ', 2, 2).toLongLong());
                }
            // ASSERT, so the next round never starts from a state other than the saved one.
            ASSERT_EQ(treeState(data), state) << label;
        }
    }
}

// The key state the plan's registry changes would make of before; the data a change says a value had must be
// the data it has at that point of the plan.
QMap<QString, QString> applyKeyChanges(QMap<QString, QString> state, const QList<PlannedChange>& changes,
                                       QStringList& mismatches)
{
    using K = PlannedChange::Kind;
    // The state is passed by value, so the caller's snapshot is never changed.
    for (const PlannedChange& c : changes) {
        if (c.target != PlannedChange::Target::Key && c.target != PlannedChange::Target::Value)
            continue;
        const QString line = PlannedChangeLine(c);
        // A key's entry is always "key", while a value's entry is its data as the plan reports it.
        const QString had = c.target == PlannedChange::Target::Key ? "key" : c.oldData;
        const QString has = c.target == PlannedChange::Target::Key ? "key" : c.newData;
        switch (c.kind) {
        case K::Created:
            // A creation must find nothing at its path.
            if (state.contains(c.path))
                mismatches << line + " (already there: " + state[c.path] + ")";
            state[c.path] = has;
            break;
        case K::Overwritten:
        case K::Removed:
            // An overwrite or removal must find exactly the old data the plan claims. If it finds
            // nothing, the mismatch reports "nothing".
            if (state.value(c.path) != had)
                mismatches << line + " (there: " + state.value(c.path, "nothing") + ")";
            if (c.kind == K::Removed)
                state.remove(c.path);
            else
                state[c.path] = has;
            break;
        default:
            // Only creation, overwrite and removal change keys, so any other kind here is
            // reported.
            mismatches << line;
            break;
        }
    }
    return state;
}

// A save may name a key and one below it, or the same key twice: the restore imports them in order, each
// meeting what the ones before left, and so does the plan.
TEST_F(RestorePlanTest, NestedAndRepeatedKeysArePlannedInOrder)
{
    const QString sous = kKey + "\\Sous";
    const struct
    {
        const char* name;
        QStringList keys;
    } rows[] = {
        {"key then sub-key", {kKey, sous}},
        {"sub-key then key", {sous, kKey}},
        {"same key twice", {kKey, kKey}},
    };
    writeSavedState(path("data"));
    for (const auto& row : rows) {
        QStringList folders;
        const QString saves = path(QString("saves-") + row.name);
        // The save holds no folders, only the keys of the row, so its list of keys decides the
        // order of the imports.
        ASSERT_FALSE(MakeSave("Plan", saves, folders, 6, m_zip, row.keys).isEmpty()) << row.name;
        SaveList list;
        LoadSaveList(list, saves, true);
        for (const Change change : {Change::Edited, Change::Gone}) {
            for (int options = 0; options < 4; ++options) {
                // Bit 1 cleans the key before the restore, and bit 2 erases what the save does not
                // hold.
                const RestoreOptions opts{false, false, bool(options & 1), bool(options & 2)};
                const std::string label = std::string(row.name) + ", key options " + std::to_string(options) +
                                          (change == Change::Gone ? " over nothing" : " over changes");
                // The changed state is written again each round, because the previous restore
                // overwrote the keys.
                writeChangedState(path("data"), path("outside"), change);
                const QMap<QString, QString> before = keyState();

                RestorePlan plan;
                ASSERT_TRUE(PlanRestore(list, saves, opts, &plan)) << label;
                EXPECT_TRUE(plan.problems.isEmpty()) << label << plan.problems.join('\n').toStdString();
                SetRestoreOptions(false, false, opts.cleanKeyBeforeRestore, opts.eraseKeyOnRestore);
                ASSERT_TRUE(RestoreSave(list, saves, m_zip)) << label;

                QStringList mismatches;
                // Replaying the plan's changes, in order, over the state before the restore must
                // give the state after it.
                EXPECT_EQ(applyKeyChanges(before, plan.changes, mismatches), keyState()) << label;
                EXPECT_EQ(mismatches, QStringList()) << label;
            }
        }
    }
}

// A destination whose parents are gone is made with them: the plan lists each folder the restore creates.
TEST_F(RestorePlanTest, MissingFoldersAboveTheDestination)
{
    writeFile(path("deep/er/data/a.txt"), "alpha");
    QStringList folders{path("deep/er/data")};
    ASSERT_FALSE(MakeSave("Plan", saves(), folders, 6, m_zip, {}).isEmpty());
    SaveList list;
    LoadSaveList(list, saves(), true);
    // The destination is removed along with every folder above it up to deep.
    QDir(path("deep")).removeRecursively();

    RestorePlan plan;
    // The options are left at their defaults, all off.
    ASSERT_TRUE(PlanRestore(list, saves(), {}, &plan));
    ASSERT_TRUE(RestoreSave(list, saves(), m_zip));
    QStringList lines;
    for (const PlannedChange& c : plan.changes)
        lines << PlannedChangeLine(c);
    lines.sort();
    // Comparing with an empty before state means every line must be a creation.
    EXPECT_EQ(lines, changesBetween({}, treeState(path("deep")), false));
    EXPECT_EQ(lines, (QStringList{"+ " + path("deep/"), "+ " + path("deep/er/"), "+ " + path("deep/er/data/"),
                                  "+ " + path("deep/er/data/a.txt")}));
}

TEST(RestorePlanLines, MarkersAndValueData)
{
    using K = PlannedChange::Kind;
    using T = PlannedChange::Target;
    const struct
    {
        PlannedChange change;
        const char* line;
    } rows[] = {
        {{K::Created, T::File, "/d/a.txt", {}, {}, {}}, "+ /d/a.txt"},
        {{K::Overwritten, T::File, "/d/a.txt", {}, {}, {}}, "~ /d/a.txt"},
        {{K::Skipped, T::File, "/d/a.txt", {}, {}, {}}, "= /d/a.txt"},
        {{K::Removed, T::Folder, "/d/s/", {}, {}, {}}, "- /d/s/"},
        {{K::Refused, T::File, "/d/../x", {}, {}, {}}, "! /d/../x"},
        {{K::Overwritten, T::Value, "K\\v", "\"old\"", "\"new\"", "v"}, "~ K\\v \"old\" → \"new\""},
        {{K::Created, T::Value, "K\\v", {}, "dword:00000007 (7)", "v"}, "+ K\\v dword:00000007 (7)"},
        {{K::Removed, T::Key, "K\\S", {}, {}, {}}, "- K\\S"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PlannedChangeLine(row.change), QString::fromUtf8(row.line));
}

} // namespace
