/*
 * Shows the SaveListModel in a QTreeView set up as a flat, single-selection, read-only table, with
 * each column sized from a design width. The list holds the truth: refills and header clicks
 * reorder or replace the list through the model, then showSortIndicator and showSelection push the
 * list's order and selected row into the view. A selection made by the user flows the other way
 * through rowSelectionChanged, which m_showingSelection silences while showSelection is itself
 * changing the selection.
 */
#include "SaveListView.h"

#include "GridLineDelegate.h"
#include "SaveListModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

namespace {

// One column's layout: a design width, and a sample text the column must fit.
struct ColumnDesign
{
    int width;        // the design width, in pixels
    const char* room; // a text the column must show whole
};

// Name, date, time and descriptor file.
constexpr ColumnDesign kColumns[] = {{250, ""}, {100, "00/00/0000"}, {60, "00:00:00"}, {300, ""}};

} // namespace

SaveListView::SaveListView(QWidget* parent)
    : QTreeView(parent)
    , m_model(new SaveListModel(this))
{
    setModel(m_model);
    setItemDelegate(new GridLineDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSectionsMovable(false);
    // The design's widths, widened where this font needs more for a date, a time or a caption.
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
        const int content = fontMetrics().horizontalAdvance(QLatin1String(kColumns[column].room)) + margin;
        // The widest of three wins. For example, a date sample measuring 96 pixels with a 12-pixel
        // margin gives 108, beating the design's 100 unless the caption needs more. An empty
        // sample only adds the margin.
        header()->resizeSection(column, std::max({kColumns[column].width, content, header()->sectionSizeHint(column)}));
    }
    showSortIndicator();

    connect(header(), &QHeaderView::sectionClicked, this, &SaveListView::headerSectionClicked);
    // This connect comes after setModel, which is what gives the view its selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SaveListView::rowSelectionChanged);
}

MainFunctions::SaveList& SaveListView::list()
{
    return m_model->list();
}

const MainFunctions::SaveList& SaveListView::list() const
{
    return m_model->list();
}

void SaveListView::setList(MainFunctions::SaveList list)
{
    m_model->replace(std::move(list));
    showSortIndicator();
    showSelection();
}

void SaveListView::showSelection()
{
    // Set while the view follows the list, so rowSelectionChanged does not write back into it.
    m_showingSelection = true;
    const int row = list().selected();
    if (row < 0) {
        // A list with no selected row clears the view's selection.
        selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    }
    m_showingSelection = false;
}

void SaveListView::headerSectionClicked(int column)
{
    m_model->sortByColumnClick(column);
    showSortIndicator();
    showSelection();
}

void SaveListView::rowSelectionChanged()
{
    if (m_showingSelection)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Single selection gives at most one row; none selected gives -1.
    list().select(rows.isEmpty() ? -1 : rows.constFirst().row());
}

void SaveListView::showSortIndicator()
{
    // The header's own toggling is not the list's rule: the list says which order its rows are in.
    const QSignalBlocker blocker(header());
    header()->setSortIndicator(static_cast<int>(list().sortColumn()),
                               list().sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}
