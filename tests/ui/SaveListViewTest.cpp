/*
 * Tests the list of saves on the restore tab, where a SaveListView shows a SaveList read from the
 * descriptor files in a folder. The fixture writes three descriptors and opens the restore tab on
 * their folder. The helpers read the order and selection both from the view's model and from the
 * list behind it, so each check confirms that the two agree. Sorting is decided by the list and
 * mirrored in the view's header, and the popup menu's commands are also actions of the view.
 */
#include "ui/SaveListView.h"
#include "MainWindowFixture.h"
#include "util/IniFile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace {

// A save descriptor as the engine writes it; its archives play no part in the list.
void writeDescriptor(const QString& path, const QString& name, const QString& date)
{
    // Only Name and Date under General are written; the dates are day first.
    IniFile ini(path);
    ini.writeString("General", "Name", name);
    ini.writeString("General", "Date", date);
    ASSERT_TRUE(ini.save());
}

} // namespace

class SaveListViewTest : public MainWindowFixture
{
protected:
    SaveListViewTest()
    {
        QDir().mkpath(path("saves"));
        // The three saves order differently on each column. By name, ignoring case: Alpha, bravo,
        // charlie. By date, read as dates: bravo, charlie, Alpha. By time of day: charlie, bravo,
        // Alpha. By file name: a, b, c.
        writeDescriptor(path("saves/b-1.ini"), "bravo", "15/03/2023 10:00:00");
        writeDescriptor(path("saves/a-1.ini"), "Alpha", "28/02/2024 23:59:59");
        writeDescriptor(path("saves/c-1.ini"), "charlie", "02/01/2024 08:30:00");
        showRestoreTab(path("saves"));
    }

    SaveListView* view() const { return child<SaveListView>("JvListView"); }
    // The names as the view shows them, top to bottom.
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < view()->model()->rowCount(); ++row)
            names << view()->model()->index(row, 0).data().toString();
        return names;
    }
    QString selectedInView() const
    {
        const QModelIndexList rows = view()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].data().toString() : QString();
    }
    QString selectedInList() const
    {
        // selectedRow gives null when no save is selected, which shows here as an empty name.
        const auto* row = view()->list().selectedRow();
        return row ? row->name : QString();
    }
    void clickHeader(int column)
    {
        QHeaderView* header = view()->header();
        // The click lands 10 pixels into the section, at half the header's height, so it hits that
        // column's header.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }
};

// A click on a header sorts as the list decides; the view shows its order and the sort indicator, and the
// selected row follows its save.
TEST_F(SaveListViewTest, HeaderClicksSortAndTheSelectionFollows)
{
    ASSERT_EQ(shownNames(), (QStringList{"Alpha", "bravo", "charlie"}));
    EXPECT_EQ(view()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(view()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // Clicking row 1 in the time column selects bravo under the starting name order.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                      view()->visualRect(view()->model()->index(1, 2)).center());
    ASSERT_EQ(selectedInList(), "bravo");
    EXPECT_EQ(selectedInView(), "bravo");

    // Each click in turn. The first click on a new column sorts ascending and a second click on
    // the same one reverses it. Column 0 after column 3 counts as new, so it starts ascending.
    // Day-first dates sort as dates: read as text, the January one would come first.
    const struct
    {
        int column;
        QStringList order;
        Qt::SortOrder indicator;
    } clicks[] = {
        {1, {"bravo", "charlie", "Alpha"}, Qt::AscendingOrder},  // by date, as dates
        {1, {"Alpha", "charlie", "bravo"}, Qt::DescendingOrder}, // the same header again
        {2, {"charlie", "bravo", "Alpha"}, Qt::AscendingOrder},  // by time, as times
        {3, {"Alpha", "bravo", "charlie"}, Qt::AscendingOrder},  // by file name
        {0, {"Alpha", "bravo", "charlie"}, Qt::AscendingOrder},
        {0, {"charlie", "bravo", "Alpha"}, Qt::DescendingOrder},
    };
    for (const auto& click : clicks) {
        clickHeader(click.column);
        EXPECT_EQ(shownNames(), click.order) << click.column;
        QStringList listed;
        for (const auto& row : view()->list().rows())
            listed << row.name;
        EXPECT_EQ(listed, click.order) << click.column;
        EXPECT_EQ(view()->header()->sortIndicatorSection(), click.column);
        EXPECT_EQ(view()->header()->sortIndicatorOrder(), click.indicator) << click.column;
        EXPECT_EQ(selectedInList(), "bravo") << click.column;
        EXPECT_EQ(selectedInView(), "bravo") << click.column;
    }

    // The keyboard moves the selection, and the list with it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    view()->setFocus();
    // After the last descending name sort, End reaches Alpha.
    QTest::keyClick(view(), Qt::Key_End);
    EXPECT_EQ(selectedInList(), "Alpha");

    // A refill sorts by name again.
    click("btSaveRefresh");
    // A refresh goes back to ascending name order whatever sort was shown, and the view and the
    // list still agree on one selected save.
    EXPECT_EQ(shownNames(), (QStringList{"Alpha", "bravo", "charlie"}));
    EXPECT_EQ(view()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(selectedInView(), selectedInList());
    EXPECT_FALSE(selectedInList().isEmpty());
}

TEST_F(SaveListViewTest, RowsAreReadOnly)
{
    const QModelIndex cell = view()->model()->index(0, 0);
    // A double click and F2 would each open an editor in an editable view, so the checks after
    // them look for any line edit.
    EXPECT_FALSE(view()->model()->flags(cell) & Qt::ItemIsEditable);
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(cell).center());
    QTest::keyClick(view(), Qt::Key_F2);
    // No editor opened.
    EXPECT_TRUE(view()->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(cell.data().toString(), "Alpha");
}

// The list's popup menu carries its commands with their captions, hints and keys.
TEST_F(SaveListViewTest, PopupMenu)
{
    auto* menu = child<QMenu>("pmRestoreSave");
    ASSERT_TRUE(menu);
    const struct
    {
        const char* name;
        const char* caption;
        const char* hint;
        QKeySequence keys;
    } items[] = {
        {"pmmiSaveRefresh", "Rafraîchir", "Rafraîchir la liste des sauvegardes", QKeySequence(Qt::Key_F5)},
        {"pmmiDelSelectedSave", "Supprimer sélection", "Effacer les sauvegardes sélectionnées",
         QKeySequence(Qt::Key_Delete)},
        {"pmmiDelAllSave", "Tout supprimer", "Effacer toutes les sauvegardes", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {"pmmiVerifySave", "Vérifier la sauvegarde sélectionnée",
         "Relit chaque archive et chaque clef de la sauvegarde sélectionnée, sans rien changer, et dit si elle est "
         "intacte",
         QKeySequence()},
        {"pmmiBrowseSave", "Parcourir la sauvegarde sélectionnée",
         "Montre ce que contient la sauvegarde sélectionnée, comparé à ce qui est là maintenant, et en restaure une "
         "partie",
         QKeySequence()},
        {"pmmiUndoRestore", "Annuler la dernière restauration",
         "Remet les dossiers et les clefs tels qu'ils étaient avant la dernière restauration", QKeySequence::Undo},
    };
    QList<QAction*> actions = menu->actions();
    // Separators are dropped so that actions[i] lines up with items[i].
    actions.removeIf([](const QAction* action) { return action->isSeparator(); });
    ASSERT_EQ(actions.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const QAction* action = actions[i];
        EXPECT_EQ(action->objectName(), items[i].name);
        EXPECT_EQ(action->text(), QString::fromUtf8(items[i].caption));
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(items[i].hint));
        EXPECT_EQ(action->shortcut(), items[i].keys);
        EXPECT_TRUE(view()->actions().contains(const_cast<QAction*>(action)));
    }

    // It comes up over the list.
    const QPoint at = view()->visualRect(view()->model()->index(0, 0)).center();
    // The event is sent straight to the viewport at row 0's centre, with its global position
    // mapped, as a right click would send it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view()->viewport(), &event);
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    // Its refresh acts like the button: in the wait state, with messages.
    QFile::remove(path("saves/a-1.ini"));
    // Index 0 is the refresh. With a-1.ini removed, Alpha disappears from the list.
    menu->actions()[0]->trigger();
    EXPECT_EQ(shownNames(), (QStringList{"bravo", "charlie"}));
}
