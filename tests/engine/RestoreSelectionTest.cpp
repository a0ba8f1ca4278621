#include "engine/RestoreSelection.h"
#include "FolderState.h"
#include "RecordingLog.h"
#include "RegistryState.h"
#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TempTrash.h"
#include "TestFiles.h"
#include "engine/MainFunctions.h"
#include "engine/UndoRestore.h"
#include "util/NativeName.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace MainFunctions;
using Utils::MsgButton;

namespace {

using TestFiles::reg;
using TestFiles::writeFile;

const QString kKey = "HKEY_CURRENT_USER\\Software\\Kalpenor";
// A name that is not UTF-8 (Latin-1 "é"), as the file system holds it and as the program's text carries it.
const QByteArray kLatin1Name = "caf\xe9.txt";

QByteArray native(const QString& path)
{
    return NativeName::toNative(path);
}

// Files by their raw names: Qt's file classes would name another file for bytes that are not UTF-8.
void writeNative(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

// Every file and folder of the work folder (the save's own folder left out) and every key and value below
// HKEY_CURRENT_USER\Software, as one map: a restore that changes anything else shows here.
QMap<QByteArray, QByteArray> machineState(const QString& work)
{
    QMap<QByteArray, QByteArray> out;
    FolderState::collect(native(work), QByteArray(), false, out);
    out.removeIf([](const auto& item) { return item.key().startsWith("/saves"); });
    const QMap<QString, QString> keys = registryState("Software", [](const Platform::RegistryValue& value) {
        return QString::number(value.type) + " " + QString::fromLatin1(value.data.toHex());
    });
    for (auto it = keys.begin(); it != keys.end(); ++it)
        out[it.key().toUtf8()] = it.value().toUtf8();
    return out;
}

// The same with each entry's mode and time to the nanosecond, for what an undo must give back exactly; the saves
// left out.
QMap<QByteArray, QByteArray> exactTree(const QString& work)
{
    QMap<QByteArray, QByteArray> out = FolderState::of(native(work), true);
    out.removeIf([](const auto& item) { return item.key() == "/saves" || item.key().startsWith("/saves/"); });
    return out;
}

// The DWORD data of a value as the registry state shows it.
QByteArray dword(quint32 n)
{
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char((n >> (8 * i)) & 0xff);
    return "4 " + data.toHex();
}

QByteArray sz(const QString& text)
{
    return "1 " + Platform::utf16Data(text).toHex();
}

class RestoreSelectionTest : public ::testing::Test
{
protected:
    RestoreSelectionTest()
    {
        SetRestoreRegistry(QString(), true);
        SetUseRecycleBin(false);
        std::filesystem::remove_all(native(TempTrashEnvironment::trashPath()).toStdString());
    }
    // QTemporaryDir cannot remove names that are not UTF-8; an undo puts such names in the trash too.
    ~RestoreSelectionTest() override
    {
        std::filesystem::remove_all(native(m_work.path()).toStdString());
        std::filesystem::remove_all(native(TempTrashEnvironment::trashPath()).toStdString());
    }

    // A save of two folders (names with accents, blanks and bytes that are not UTF-8, a link, nested folders)
    // and a key with values and a sub-key; then everything changed since. Whatever an earlier one left goes first.
    void makeSave()
    {
        for (const char* name : {"data", "more", "saves", "elsewhere", "new", "outside"})
            std::filesystem::remove_all(native(path(name)).toStdString());
        reg("DELETE \"" + kKey + "\" /f");
        QDir(UndoFolder()).removeRecursively();
        writeFile(path("data/a.txt"), "alpha");
        writeFile(path("data/b c é.txt"), "accents");
        writeFile(path("data/sub/c.txt"), "gamma");
        writeFile(path("data/sub/deeper/d.txt"), "delta");
        writeFile(path("data/subway.txt"), "not below sub");
        writeNative(native(path("data/")) + kLatin1Name, "latin-1");
        ASSERT_EQ(::symlink("a.txt", native(path("data/link")).constData()), 0);
        writeFile(path("more/e.txt"), "epsilon");
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v changed /d old /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v removed /t REG_DWORD /d 7 /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v same /d same /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /ve /d first /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous clef\" /v n /d x /f"), 0);
        QStringList folders{path("data"), path("more")};
        const QString descriptor = MakeSave("Choix", saves(), folders, 6, m_zip, {kKey});
        ASSERT_FALSE(descriptor.isEmpty());
        m_descriptor = descriptor.mid(descriptor.lastIndexOf('/') + 1);

        writeFile(path("data/a.txt"), "changed a");
        QFile::remove(path("data/b c é.txt"));
        writeFile(path("data/sub/c.txt"), "changed c");
        std::filesystem::remove_all(native(path("data/sub/deeper")).toStdString());
        writeFile(path("data/subway.txt"), "changed subway");
        writeNative(native(path("data/")) + kLatin1Name, "changed latin-1");
        writeFile(path("data/new.txt"), "not in the save");
        writeFile(path("more/e.txt"), "changed e");
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v changed /d new /f"), 0);
        ASSERT_EQ(reg("DELETE \"" + kKey + "\" /v removed /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /v added /d a /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\" /ve /d second /f"), 0);
        ASSERT_EQ(reg("ADD \"" + kKey + "\\Sous clef\" /v n /d y /f"), 0);
        m_prompter.clear();
        m_log.lines.clear();
    }

    Selection resolve(const QStringList& items)
    {
        Selection selection;
        QStringList errors;
        EXPECT_TRUE(ResolveSelection(saves(), m_descriptor, items, &selection, &errors))
            << errors.join('\n').toStdString();
        return selection;
    }

    SelectionResult restore(const QStringList& items, const SelectionOptions& options)
    {
        return RestoreSelection(resolve(items), options, m_zip);
    }

    QList<Utils::MessageBoxRequest> conflictQuestions() const
    {
        QList<Utils::MessageBoxRequest> out;
        for (const Utils::MessageBoxRequest& box : m_prompter.shown())
            if (box.has(MsgButton::YesToAll))
                out << box;
        return out;
    }

    QString log() const { return m_log.lines.join('\n'); }
    QString saves() const { return m_work.filePath("saves"); }
    QString path(const QString& name) const { return m_work.filePath(name); }
    QMap<QByteArray, QByteArray> state() const { return machineState(m_work.path()); }

    TempRegistry m_registry;
    ScriptedPrompter m_prompter;
    RecordingLog m_log;
    QTemporaryDir m_work;
    ZipMaster m_zip;
    QString m_descriptor;
};

const QByteArray kKeyShown = "HKEY_CURRENT_USER\\Software\\Kalpenor";

// Each kind of item, in place and into another folder: exactly what was selected changes, nothing else on disk
// or in the registry.
TEST_F(RestoreSelectionTest, OnlyTheSelectionComesBack)
{
    const QString to = "elsewhere";
    const struct
    {
        const char* name;
        QStringList items; // relative to the work folder for files, full for keys
        bool toFolder;
        QMap<QByteArray, QByteArray> changed; // what differs after, from the work folder; "" for gone
    } rows[] = {
        {"a file", {"data/a.txt"}, false, {{"/data/a.txt", "alpha"}}},
        {"a file gone since", {"data/b c é.txt"}, false, {{"/data/b c é.txt", "accents"}}},
        {"a name not in UTF-8",
         {"data/" + NativeName::fromNative(kLatin1Name)},
         false,
         {{"/data/" + kLatin1Name, "latin-1"}}},
        {"a folder",
         {"data/sub"},
         false,
         {{"/data/sub/c.txt", "gamma"}, {"/data/sub/deeper", "folder"}, {"/data/sub/deeper/d.txt", "delta"}}},
        {"a folder given with a slash",
         {"data/sub/deeper/"},
         false,
         {{"/data/sub/deeper", "folder"}, {"/data/sub/deeper/d.txt", "delta"}}},
        {"a link", {"data/link"}, true, {{"/elsewhere", "folder"}, {"/elsewhere/link", "-> a.txt"}}},
        {"a key", {kKey + "\\Sous clef"}, false, {{kKeyShown + "\\Sous clef\\n", sz("x")}}},
        {"a value gone since", {kKey + "\\removed"}, false, {{kKeyShown + "\\removed", dword(7)}}},
        {"a value changed since", {kKey + "\\changed"}, false, {{kKeyShown + "\\changed", sz("old")}}},
        {"the default value", {kKey + "\\@"}, false, {{kKeyShown + "\\@", sz("first")}}},
        {"a file into a folder", {"data/a.txt"}, true, {{"/elsewhere", "folder"}, {"/elsewhere/a.txt", "alpha"}}},
        {"a folder into a folder",
         {"data/sub"},
         true,
         {{"/elsewhere", "folder"},
          {"/elsewhere/sub", "folder"},
          {"/elsewhere/sub/c.txt", "gamma"},
          {"/elsewhere/sub/deeper", "folder"},
          {"/elsewhere/sub/deeper/d.txt", "delta"}}},
        {"a file of each folder and a value",
         {"data/a.txt", "more/e.txt", kKey + "\\changed"},
         false,
         {{"/data/a.txt", "alpha"}, {"/more/e.txt", "epsilon"}, {kKeyShown + "\\changed", sz("old")}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeSave();
        QStringList items;
        for (const QString& item : row.items)
            items << (item.startsWith("HKEY_") ? item : path(item));
        QMap<QByteArray, QByteArray> expected = state();
        for (auto it = row.changed.begin(); it != row.changed.end(); ++it)
            expected[it.key()] = it.value();
        SelectionOptions options;
        options.files = ConflictChoice::Overwrite;
        options.keys = ConflictChoice::Overwrite;
        if (row.toFolder)
            options.toFolder = path(to);

        EXPECT_EQ(restore(items, options), SelectionResult::Done) << log().toStdString();

        EXPECT_EQ(state(), expected);
        EXPECT_TRUE(conflictQuestions().isEmpty());
    }
}

// Each answer to the overwrite question, on three files that exist and a value that differs. "Pour tout" holds
// for files, or for keys and values, as their options do.
TEST_F(RestoreSelectionTest, EachConflictIsAnsweredByTheUser)
{
    const struct
    {
        const char* name;
        QList<MsgButton> answers;
        int questions;
        QByteArray a, c, e, value; // after the restore
        SelectionResult result;
    } rows[] = {
        {"yes no yes, no",
         {MsgButton::Yes, MsgButton::No, MsgButton::Yes, MsgButton::No},
         4,
         "alpha",
         "changed c",
         "epsilon",
         sz("new"),
         SelectionResult::Done},
        {"yes to all, yes",
         {MsgButton::YesToAll, MsgButton::Yes},
         2,
         "alpha",
         "gamma",
         "epsilon",
         sz("old"),
         SelectionResult::Done},
        {"no, no to all, yes",
         {MsgButton::No, MsgButton::NoToAll, MsgButton::Yes},
         3,
         "changed a",
         "changed c",
         "changed e",
         sz("old"),
         SelectionResult::Done},
        {"no, yes to all, no to all",
         {MsgButton::No, MsgButton::YesToAll, MsgButton::NoToAll},
         3,
         "changed a",
         "gamma",
         "epsilon",
         sz("new"),
         SelectionResult::Done},
        {"cancel",
         {MsgButton::Cancel},
         1,
         "changed a",
         "changed c",
         "changed e",
         sz("new"),
         SelectionResult::NotStarted},
        {"cancel at the value",
         {MsgButton::YesToAll, MsgButton::Cancel},
         2,
         "changed a",
         "changed c",
         "changed e",
         sz("new"),
         SelectionResult::NotStarted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeSave();
        QMap<QByteArray, QByteArray> expected = state();
        expected["/data/a.txt"] = row.a;
        expected["/data/sub/c.txt"] = row.c;
        expected["/more/e.txt"] = row.e;
        expected[kKeyShown + "\\changed"] = row.value;
        for (MsgButton answer : row.answers)
            m_prompter.answerNext(answer);

        EXPECT_EQ(restore({path("data/a.txt"), path("data/sub/c.txt"), path("more/e.txt"), kKey + "\\changed"}, {}),
                  row.result)
            << log().toStdString();

        EXPECT_EQ(state(), expected);
        const QList<Utils::MessageBoxRequest> asked = conflictQuestions();
        ASSERT_EQ(asked.size(), row.questions);
        EXPECT_TRUE(asked[0].text.contains(path("data/a.txt"))) << asked[0].text.toStdString();
        EXPECT_EQ(asked[0].defaultButton, MsgButton::No);
        // A restore cancelled at a question has changed nothing, and has nothing to take back.
        EXPECT_EQ(UndoableRestores().isEmpty(), row.result == SelectionResult::NotStarted);
    }
}

// Everything kept at the questions: nothing to restore, so no folder is made and no safety copy kept.
TEST_F(RestoreSelectionTest, ASelectionKeptWholeChangesNothing)
{
    makeSave();
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    writeFile(path("elsewhere/a.txt"), "mine");
    const QMap<QByteArray, QByteArray> before = state();
    const struct
    {
        const char* name;
        QString to;
    } rows[] = {{"in place", {}}, {"into a folder", path("elsewhere")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_prompter.clear();
        m_prompter.answerNext(MsgButton::No);
        SelectionOptions options;
        options.toFolder = row.to;

        EXPECT_EQ(restore({path("data/a.txt")}, options), SelectionResult::Done) << log().toStdString();

        EXPECT_EQ(conflictQuestions().size(), 1);
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(UndoableRestores().isEmpty());
        EXPECT_TRUE(log().contains("Conservé tel quel : " + path(row.to.isEmpty() ? "data/a.txt" : "elsewhere/a.txt")));
    }
}

// What a selection restore changed, in place or in a new folder, the undo takes back exactly.
TEST_F(RestoreSelectionTest, TheUndoTakesASelectionBack)
{
    for (const bool toFolder : {false, true}) {
        SCOPED_TRACE(toFolder ? "into a new folder" : "in place");
        makeSave();
        const QMap<QByteArray, QByteArray> before = exactTree(m_work.path());
        const QMap<QByteArray, QByteArray> keysBefore = state();
        SelectionOptions options;
        options.files = ConflictChoice::Overwrite;
        options.keys = ConflictChoice::Overwrite;
        QStringList items{path("data/a.txt"), path("data/sub"), path("data/") + NativeName::fromNative(kLatin1Name)};
        if (toFolder)
            options.toFolder = path("new/folder");
        else
            items << kKey + "\\changed" << kKey + "\\Sous clef";
        ASSERT_EQ(restore(items, options), SelectionResult::Done) << log().toStdString();
        ASSERT_NE(state(), keysBefore);

        EXPECT_EQ(UndoLastRestore(false), UndoResult::Done) << log().toStdString();

        const QMap<QByteArray, QByteArray> after = exactTree(m_work.path());
        EXPECT_EQ(after, before);
        EXPECT_EQ(state(), keysBefore);
    }
}

// Items the save does not hold, or holds only as the beginning of another name, are each named; nothing is found
// by a partial name.
TEST_F(RestoreSelectionTest, WhatTheSaveDoesNotHoldIsNamed)
{
    makeSave();
    const QStringList missing{
        path("data/nothing.txt"),
        path("data/su"),               // the beginning of "sub" and "subway.txt"
        path("dat"),                   // the beginning of a saved folder
        path("elsewhere/a.txt"),       // no saved folder
        path("data/a.txt/more"),       // below a file
        kKey + "\\nothing",            // neither key nor value
        kKey + "X",                    // the beginning of a saved key
        "HKEY_CURRENT_USER\\Software", // above it
        kKey + "\\Sous",               // the beginning of a sub-key
    };
    for (const QString& item : missing) {
        SCOPED_TRACE(item.toStdString());
        Selection selection;
        QStringList errors;
        EXPECT_FALSE(ResolveSelection(saves(), m_descriptor, {path("data/a.txt"), item}, &selection, &errors));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], "« " + item + " » n'est pas dans la sauvegarde « Choix »");
    }
    // And what it holds is found as what it is.
    const struct
    {
        QString item;
        SelectedItem::Kind kind;
    } found[] = {
        {path("data"), SelectedItem::Kind::Folder},
        {path("data/sub"), SelectedItem::Kind::Folder},
        {path("data/subway.txt"), SelectedItem::Kind::File},
        {path("data/link"), SelectedItem::Kind::File},
        {kKey, SelectedItem::Kind::Key},
        {"HKEY_CURRENT_USER\\software\\KALPENOR\\sous clef", SelectedItem::Kind::Key},
        {kKey + "\\Sous clef\\n", SelectedItem::Kind::Value},
        {kKey + "\\SAME", SelectedItem::Kind::Value},
        {kKey + "\\@", SelectedItem::Kind::Value},
        {kKey + "\\Sous clef\\", SelectedItem::Kind::Key},
    };
    for (const auto& row : found) {
        SCOPED_TRACE(row.item.toStdString());
        const Selection selection = resolve({row.item});
        ASSERT_EQ(selection.items.size(), 1);
        EXPECT_EQ(selection.items[0].kind, row.kind);
    }
}

// An archive that cannot be read is named as such, not as lacking the path.
TEST_F(RestoreSelectionTest, ADamagedArchiveIsNamedAsUnreadable)
{
    makeSave();
    const QStringList archives = QDir(saves()).entryList({"*0.zip"});
    ASSERT_EQ(archives.size(), 1);
    QFile archive(saves() + "/" + archives[0]);
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    ASSERT_TRUE(archive.resize(archive.size() / 2));
    archive.close();
    Selection selection;
    QStringList errors;

    EXPECT_FALSE(
        ResolveSelection(saves(), m_descriptor, {path("data/a.txt"), kKey + "\\changed"}, &selection, &errors));

    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("« " + path("data/a.txt") + " » ne peut pas être lu dans la sauvegarde : "))
        << errors[0].toStdString();
}

// Keys and values have no place in a folder: the restore refuses before anything changes.
TEST_F(RestoreSelectionTest, KeysCannotGoToAFolder)
{
    makeSave();
    const QMap<QByteArray, QByteArray> before = state();
    SelectionOptions options;
    options.toFolder = path("elsewhere");
    options.files = ConflictChoice::Overwrite;

    EXPECT_EQ(restore({path("data/a.txt"), kKey + "\\changed"}, options), SelectionResult::NotStarted);

    EXPECT_EQ(state(), before);
    EXPECT_TRUE(log().contains("« " + kKey + "\\changed » est une clef ou une valeur")) << log().toStdString();
    EXPECT_TRUE(UndoableRestores().isEmpty());
}

// A link on the way in the target folder is never followed: what lies behind it does not change.
TEST_F(RestoreSelectionTest, NothingIsWrittenThroughALinkInTheTarget)
{
    makeSave();
    writeFile(path("outside/c.txt"), "outside");
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_EQ(::symlink(native(path("outside")).constData(), native(path("elsewhere/sub")).constData()), 0);
    SelectionOptions options;
    options.toFolder = path("elsewhere");
    options.files = ConflictChoice::Overwrite;

    EXPECT_EQ(restore({path("data/sub")}, options), SelectionResult::DoneWithErrors) << log().toStdString();

    EXPECT_EQ(TestFiles::readAll(path("outside/c.txt")), "outside");
    QMap<QByteArray, QByteArray> outside;
    FolderState::collect(native(path("outside")), QByteArray(), false, outside);
    EXPECT_EQ(outside, (QMap<QByteArray, QByteArray>{{"/c.txt", "outside"}}));
}

// The preview of a selection lists only its changes, as the restore would make them without asking.
TEST_F(RestoreSelectionTest, ThePlanListsOnlyTheSelection)
{
    makeSave();
    SelectionOptions options;
    options.keys = ConflictChoice::Overwrite;
    const RestorePlan plan =
        PlanSelection(resolve({path("data/a.txt"), path("data/sub"), kKey + "\\changed", kKey + "\\same"}), options);
    QStringList lines;
    for (const PlannedChange& change : plan.changes)
        lines << PlannedChangeLine(change);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"+ " + path("data/sub/deeper/"), "+ " + path("data/sub/deeper/d.txt"),
                                  "= " + path("data/a.txt"), "= " + path("data/sub/c.txt"),
                                  "~ " + kKey + "\\changed \"new\" → \"old\""}))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(plan.problems.isEmpty());
}

} // namespace
