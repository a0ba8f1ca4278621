/*
 * Tests the restore preview dialog, which is built from a RestorePlan. It shows the planned
 * changes as a tree grouped under a common folder or registry key, with a line of counts and a
 * filter by kind and text. shownTree flattens the visible tree into indented strings so each check
 * compares one list. samplePlan holds changes of every kind across files, folders, keys and
 * values. The last test opens the preview from the restore tab, drives the modal dialog with a
 * polling timer, and checks that closing it leaves the files alone while going on restores after a
 * confirmation.
 */
#include "MainWindowFixture.h"
#include "ui/SaveListView.h"
#include "ui/TfmRestorePreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using MainFunctions::PlannedChange;
using K = PlannedChange::Kind;
using T = PlannedChange::Target;

// The names of the items shown, depth-first, indented by two spaces a level, with their change.
QStringList shownTree(const QTreeWidget* tree)
{
    QStringList out;
    // The walk is a std::function rather than a plain lambda so that it can call itself for the
    // children.
    const std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        // A hidden item is skipped along with its whole subtree. This is how a filtered tree is
        // read, since the filter hides items rather than removing them.
        if (item->isHidden())
            return;
        // Each level adds two spaces. For example, b.txt under docs/sub sits at depth 2 and gets
        // four spaces.
        QString line = QString(depth * 2, u' ') + item->text(0);
        // Columns 1 and 2 are added only when they are not empty, so a grouping node such as
        // "lien" prints as its bare name.
        if (!item->text(1).isEmpty())
            line += " | " + item->text(1);
        if (!item->text(2).isEmpty())
            line += " | " + item->text(2);
        out << line;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

MainFunctions::RestorePlan samplePlan()
{
    MainFunctions::RestorePlan plan;
    // Each row gives kind, target and path, then three more fields. Value rows carry two quoted
    // texts and the value's name last. Folder paths end with a slash.
    plan.changes = {
        {K::Removed, T::File, "/home/marie/docs/old.txt", {}, {}, {}},
        {K::Overwritten, T::File, "/home/marie/docs/a.txt", {}, {}, {}},
        {K::Created, T::Folder, "/home/marie/docs/sub/", {}, {}, {}},
        {K::Created, T::File, "/home/marie/docs/sub/b.txt", {}, {}, {}},
        {K::Skipped, T::File, "/home/marie/docs/c.txt", {}, {}, {}},
        {K::Refused, T::File, "/home/marie/docs/lien/d.txt", {}, {}, {}},
        {K::Created, T::Key, "HKEY_CURRENT_USER\\Software\\K\\Sous", {}, {}, {}},
        {K::Overwritten, T::Value, "HKEY_CURRENT_USER\\Software\\K\\Nom", "\"après\"", "\"avant\"", "Nom"},
        {K::Removed, T::Value, "HKEY_CURRENT_USER\\Software\\K\\Autre", "\"x\"", {}, "Autre"},
    };
    return plan;
}

class RestorePreviewTest : public MainWindowFixture
{};

TEST_F(RestorePreviewTest, TreeCountsAndFilter)
{
    TfmRestorePreview preview(samplePlan(), window.get());
    preview.show();
    const auto* tree = preview.findChild<QTreeWidget*>("tvChanges");
    ASSERT_TRUE(tree);
    // The nine changes counted by kind: three created (sub, b.txt and the Sous key), two replaced,
    // one skipped, two removed, one refused.
    EXPECT_EQ(preview.findChild<QLabel*>("lCounts")->text(),
              "3 créé(s), 2 remplacé(s), 1 gardé(s) tel(s) quel(s), 2 supprimé(s), 1 refusé(s)");
    // The common root becomes the top node. "lien" appears without a change because only d.txt
    // under it was planned. Values sit under their key with both quoted texts joined by an arrow.
    const QStringList whole{
        "/home/marie/docs",
        "  old.txt | Supprimé",
        "  a.txt | Remplacé",
        "  sub | Créé",
        "    b.txt | Créé",
        "  c.txt | Gardé tel quel",
        "  lien",
        "    d.txt | Refusé",
        "HKEY_CURRENT_USER\\Software\\K",
        "  Sous | Créé",
        "  Nom | Remplacé | \"après\" → \"avant\"",
        "  Autre | Supprimé | \"x\"",
    };
    EXPECT_EQ(shownTree(tree), whole);

    auto* kind = preview.findChild<QComboBox*>("cbKind");
    auto* text = preview.findChild<QLineEdit*>("eFilter");
    // Each row checks one setting of the kind combo box and the filter text. Index 0 keeps every
    // kind, 1 created, 2 replaced and 4 removed. The text ignores case and also matches values:
    // "AVANT" finds the value shown as "avant". Parents of a match stay shown, while siblings that
    // do not match are hidden. The last row clears both filters and expects the whole tree back.
    const struct
    {
        int kind;
        const char* text;
        QStringList shown;
    } rows[] = {
        {2,
         "",
         {"/home/marie/docs", "  a.txt | Remplacé", "HKEY_CURRENT_USER\\Software\\K",
          "  Nom | Remplacé | \"après\" → \"avant\""}},
        {4,
         "",
         {"/home/marie/docs", "  old.txt | Supprimé", "HKEY_CURRENT_USER\\Software\\K", "  Autre | Supprimé | \"x\""}},
        {0, "sub", {"/home/marie/docs", "  sub | Créé", "    b.txt | Créé"}},
        {0, "AVANT", {"HKEY_CURRENT_USER\\Software\\K", "  Nom | Remplacé | \"après\" → \"avant\""}},
        {1, "docs", {"/home/marie/docs", "  sub | Créé", "    b.txt | Créé"}},
        {5, "rien de tel", {}},
        {0, "", whole},
    };
    for (const auto& row : rows) {
        kind->setCurrentIndex(row.kind);
        text->setText(QString::fromUtf8(row.text));
        EXPECT_EQ(shownTree(tree), row.shown) << row.kind << " " << row.text;
    }
}

// A value's name may hold backslashes: the value stays under its key, named in full.
TEST_F(RestorePreviewTest, ValueNamesHoldingBackslashes)
{
    const struct
    {
        const char* key;
        const char* name;
        QStringList shown;
    } rows[] = {
        {"HKEY_CURRENT_USER\\Software\\K", "a\\b", {"HKEY_CURRENT_USER\\Software\\K", "  a\\b | Créé | \"v\""}},
        {"HKEY_CURRENT_USER\\Software\\K", "\\", {"HKEY_CURRENT_USER\\Software\\K", "  \\ | Créé | \"v\""}},
        {"HKEY_CURRENT_USER\\Software\\K",
         "C:\\Program Files\\x.exe",
         {"HKEY_CURRENT_USER\\Software\\K", "  C:\\Program Files\\x.exe | Créé | \"v\""}},
        {"HKEY_CURRENT_USER\\Software\\K", "@", {"HKEY_CURRENT_USER\\Software\\K", "  @ | Créé | \"v\""}},
    };
    for (const auto& row : rows) {
        MainFunctions::RestorePlan plan;
        const QString key = QString::fromUtf8(row.key);
        const QString name = QString::fromUtf8(row.name);
        // The full path joins key and name with a backslash, and the name is also given on its
        // own. For "a\b" the tree must use that name, not split the path at its last backslash,
        // which would give key K\a and value b.
        plan.changes = {{K::Created, T::Value, key + "\\" + name, {}, "\"v\"", name}};
        TfmRestorePreview preview(plan, window.get());
        EXPECT_EQ(shownTree(preview.findChild<QTreeWidget*>("tvChanges")), row.shown) << row.name;
    }
}

// A folder whose mode or time the restore sets is not said to be replaced: the change is shown.
TEST_F(RestorePreviewTest, FolderModeAndTimeChanges)
{
    MainFunctions::RestorePlan plan;
    plan.changes = {
        {K::Overwritten, T::File, "/home/marie/docs/sub/a.txt", {}, {}, {}},
        {K::Overwritten, T::Folder, "/home/marie/docs/sub/", "drwx------", "drwxr-x---", {}},
        {K::Overwritten, T::Folder, "/home/marie/docs/", "2026-12-01 10:00:00", "2026-11-30 09:00:00", {}},
    };
    TfmRestorePreview preview(plan, window.get());
    // A folder whose rights or time change becomes a node of its own with that label and both
    // texts. So docs, changed itself, is now shown under its parent instead of being the top node.
    EXPECT_EQ(
        shownTree(preview.findChild<QTreeWidget*>("tvChanges")),
        (QStringList{"/home/marie", "  docs | Droits ou date modifiés | 2026-12-01 10:00:00 → 2026-11-30 09:00:00",
                     "    sub | Droits ou date modifiés | drwx------ → drwxr-x---", "      a.txt | Remplacé"}));
}

TEST_F(RestorePreviewTest, NothingToChangeIsSaid)
{
    // An empty plan shows a single sentence instead of the counts.
    TfmRestorePreview preview(MainFunctions::RestorePlan{}, window.get());
    EXPECT_EQ(preview.findChild<QLabel*>("lCounts")->text(), "Cette restauration ne changerait rien.");
}

// From the restore tab: the preview shows the plan with the options ticked; closing it changes nothing,
// going on asks the restore's question and restores.
TEST_F(RestorePreviewTest, CloseChangesNothingGoingOnRestores)
{
    ASSERT_TRUE(TestFiles::writeFile(path("docs/a.txt"), "alpha"));
    makeSave("Ma sauvegarde", {path("docs")}, path("saves"));
    ASSERT_TRUE(idle());
    showRestoreTab(path("saves"));
    struct stat saved;
    ASSERT_EQ(stat(QFile::encodeName(path("docs")).constData(), &saved), 0);
    ASSERT_TRUE(TestFiles::writeFile(path("docs/a.txt"), "changed"));
    ASSERT_TRUE(TestFiles::writeFile(path("docs/new.txt"), "new"));
    // The folder's time as saved: the restore would not change it.
    const timespec times[2] = {{0, UTIME_OMIT}, saved.st_mtim};
    // The access time is left alone (UTIME_OMIT) and the folder's modification time is set back to
    // the one saved. Writing new.txt had changed it, and without this the folder would show up in
    // the preview as changed.
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path("docs")).constData(), times, 0), 0);
    child<QCheckBox>("cbEraseFileOnRestore")->setChecked(true);
    EXPECT_EQ(child<QPushButton>("btPreviewRestore")->text(), "Aperçu");

    for (const char* button : {"btClose", "btGoOn"}) {
        QStringList seen;
        // The preview is modal, so click() blocks until it closes. A 10 ms timer waits for the
        // dialog to become the active modal widget, reads its tree, presses the button, and stops
        // so that it acts only once.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TfmRestorePreview*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            seen = shownTree(dialog->findChild<QTreeWidget*>("tvChanges"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        poll.start(10);
        boxes.clear();
        // The answer is queued before the click because the confirmation box comes up inside the
        // blocking call.
        if (QLatin1String(button) == "btGoOn")
            boxes.answerNext("Oui");
        click("btPreviewRestore");
        EXPECT_EQ(seen, (QStringList{path("docs"), "  a.txt | Remplacé"})) << button;
        EXPECT_FALSE(window->findChild<TfmRestorePreview*>());
        if (QLatin1String(button) == "btClose") {
            EXPECT_TRUE(boxes.boxes().isEmpty());
            EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "changed");
        } else {
            // Going on shows two boxes, the restore's confirmation and then its completion
            // message.
            ASSERT_EQ(boxes.boxes().size(), 2) << boxes.texts().join('\n').toStdString();
            EXPECT_EQ(boxes.boxes()[0].caption, "Confirmation");
            EXPECT_TRUE(boxes.boxes()[1].text.startsWith("Restauration terminé en"));
            EXPECT_EQ(TestFiles::readAll(path("docs/a.txt")), "alpha");
        }
        // In both branches new.txt stays, in line with a preview that lists only a.txt.
        EXPECT_TRUE(QFile::exists(path("docs/new.txt")));
    }
}

} // namespace
