/*
 * Presents a save's contents as a Qt tree model whose rows are either saved nodes or things
 * present now but absent from the save, both packed into the internal id of a QModelIndex.
 * Top-level rows are the saved roots. A root shows no children until fetchMore loads it, compares
 * it and adds it to m_shown; after that its saved children come first and the comparison's added
 * things follow. m_comparison holds the states. m_incomplete marks roots whose run was cancelled,
 * so they show no state yet still pass the differs filter. compareAll and setCompareContent
 * compare roots in bulk and tell the view through dataChanged or a reset.
 */
#include "SaveContentsModel.h"

#include "engine/Reporting.h"
#include "engine/RestorePlan.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/StandardStreams.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>

using MainFunctions::CompareState;
using MainFunctions::SaveContents;

namespace {

// The ids of rows new now carry this bit, beside their place in the comparison's list.
constexpr quintptr kAddedBit = quintptr(1) << (sizeof(quintptr) * 8 - 1);

// Folders, keys and their roots share the directory icon and links get the link icon; files,
// values and any kind the switch does not name fall through to the plain file icon.
QIcon iconOf(SaveContents::Kind kind)
{
    QStyle* style = QApplication::style();
    switch (kind) {
    case SaveContents::Kind::FolderRoot:
    case SaveContents::Kind::Folder:
    case SaveContents::Kind::KeyRoot:
    case SaveContents::Kind::Key:
        return style->standardIcon(QStyle::SP_DirIcon);
    case SaveContents::Kind::Link:
        return style->standardIcon(QStyle::SP_FileLinkIcon);
    case SaveContents::Kind::File:
    case SaveContents::Kind::Value:
        break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

// A name on the one line of its row: line breaks, tabs and other control characters written as \xNN, bytes that
// are not UTF-8 as the program shows them elsewhere.
QString rowName(const QString& name)
{
    QString shown = StandardStreams::escapeControls(NativeName::display(name));
    // Any newline or tab still present after escapeControls is written in the same \xNN form, so a
    // name never breaks its row onto two lines.
    shown.replace(u'\n', QStringLiteral("\\x0a")).replace(u'\t', QStringLiteral("\\x09"));
    return shown;
}

// The type's name, one space, then the readable data; the DataColumn of both saved and new values
// is built from this.
QString valueText(const Platform::RegistryValue& value)
{
    return MainFunctions::RegistryTypeName(value.type) + u' ' + MainFunctions::ReadableRegistryData(value);
}

} // namespace

SaveContentsModel::SaveContentsModel(SaveContents& contents, QObject* parent)
    : QAbstractItemModel(parent)
    , m_contents(contents)
{}

quintptr SaveContentsModel::idOf(const Row& row)
{
    // A saved node's id is its index; an added thing sets the top bit and keeps its index in the
    // bits below. For example, on a 64-bit build, added index 3 gives 0x8000000000000003 and node
    // 3 gives 3, so the two never collide while node indices stay below the top bit.
    return row.node >= 0 ? quintptr(row.node) : (kAddedBit | quintptr(row.added));
}

SaveContentsModel::Row SaveContentsModel::rowOf(quintptr id)
{
    // The inverse of idOf: the top bit picks the added half and is masked off to recover the
    // index.
    if (id & kAddedBit)
        return {-1, int(id & ~kAddedBit)};
    return {int(id), -1};
}

SaveContentsModel::Row SaveContentsModel::rowAt(const QModelIndex& index) const
{
    // An invalid index gives a Row with both fields at -1, which every caller treats as no node.
    return index.isValid() ? rowOf(index.internalId()) : Row{};
}

int SaveContentsModel::childCount(int node) const
{
    const SaveContents::Node& n = m_contents.node(node);
    // A saved folder or key shows its rows once opened.
    if (n.parent < 0 && !m_shown.contains(node))
        return 0;
    // Saved children come first, then the things new now under this node; index() and rowIn() both
    // rely on this order.
    return int(n.children.size()) + int(m_comparison.addedIn(node).size());
}

int SaveContentsModel::parentNode(const Row& row) const
{
    if (row.node >= 0)
        return m_contents.node(row.node).parent;
    // An added thing's parent is the saved node the comparison recorded it under.
    return m_comparison.added()[std::size_t(row.added)].parent;
}

int SaveContentsModel::rowIn(const Row& row) const
{
    if (row.node >= 0)
        return m_contents.node(row.node).row;
    const int parent = m_comparison.added()[std::size_t(row.added)].parent;
    // Added things sit after the saved children. For example, a node with 4 children and an added
    // thing at place 1 in addedIn gives row 4 + 1 = 5.
    return int(m_contents.node(parent).children.size()) + int(m_comparison.addedIn(parent).indexOf(row.added));
}

QModelIndex SaveContentsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid()) {
        const std::vector<int>& roots = m_contents.roots();
        // Top-level rows map by position to roots(); a row past the end gives an invalid index.
        return row < int(roots.size()) ? createIndex(row, column, idOf({roots[std::size_t(row)], -1})) : QModelIndex();
    }
    const Row above = rowAt(parent);
    // Added rows cannot be parents, and childCount keeps an unopened root at zero rows.
    if (above.node < 0 || row >= childCount(above.node))
        return {};
    const std::vector<int>& children = m_contents.node(above.node).children;
    if (row < int(children.size()))
        return createIndex(row, column, idOf({children[std::size_t(row)], -1}));
    // Rows past the saved children index into addedIn, offset by the children count.
    return createIndex(row, column, idOf({-1, m_comparison.addedIn(above.node).at(row - int(children.size()))}));
}

QModelIndex SaveContentsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int node = parentNode(rowAt(child));
    if (node < 0)
        return {};
    // A parent is always a saved node, and its index is made in column 0 as Qt expects of a tree's
    // parent.
    return createIndex(rowIn({node, -1}), 0, idOf({node, -1}));
}

int SaveContentsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_contents.roots().size());
    // Only column 0 carries children, and added rows never have any.
    if (parent.column() != 0)
        return 0;
    const Row row = rowAt(parent);
    return row.node >= 0 ? childCount(row.node) : 0;
}

int SaveContentsModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool SaveContentsModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_contents.roots().empty();
    const Row row = rowAt(parent);
    if (row.node < 0)
        return false;
    // A saved folder or key not opened yet may hold anything; one that cannot be read holds nothing.
    if (m_contents.node(row.node).parent < 0 && !m_shown.contains(row.node))
        return m_contents.problem(row.node).isEmpty();
    // An opened root or any deeper node answers by its real row count.
    return childCount(row.node) > 0;
}

bool SaveContentsModel::canFetchMore(const QModelIndex& parent) const
{
    // An invalid parent gives node -1, so there is nothing to fetch.
    const Row row = rowAt(parent);
    // Read already for the differences of the whole save, a root still shows its rows only once opened.
    return row.node >= 0 && m_contents.node(row.node).parent < 0 && !m_shown.contains(row.node) &&
           m_contents.problem(row.node).isEmpty();
}

bool SaveContentsModel::compareRoot(int root, MainFunctions::SaveComparison& comparison)
{
    // A run stopped before leaves no cancel behind for this one.
    MainFunctions::SetCancelRequested(false);
    // The given comparison is filled rather than m_comparison, so setCompareContent can build a
    // fresh one; the result is false when the run was cancelled.
    const bool whole = MainFunctions::CompareRoot(m_contents, root, m_options, comparison);
    // What a stopped comparison did not reach would pass for identical: the root shows no state instead.
    if (whole)
        m_incomplete.remove(root);
    else
        m_incomplete.insert(root);
    return whole;
}

QString SaveContentsModel::unreadableText(int root) const
{
    return MainMsg::Format(
        MainMsg::sBrowseUnreadable,
        {m_contents.node(root).name, NativeName::display(m_contents.rootFile(root)), m_contents.problem(root)});
}

bool SaveContentsModel::loadRoot(int root)
{
    // A root already loaded is not read again.
    if (m_contents.loaded(root))
        return true;
    // Said once, in the log as any item of a save that cannot be read.
    if (m_contents.load(root))
        return true;
    MainFunctions::AddLog(unreadableText(root));
    return false;
}

void SaveContentsModel::openRoot(int root)
{
    // A root already compared, for example by compareAll, is only loaded; the comparing signals
    // bracket the run so the window can offer a cancel.
    if (!loadRoot(root) || m_comparison.compared(root))
        return;
    Q_EMIT comparing(true);
    // The result is not needed here, because compareRoot records a stopped run in m_incomplete.
    compareRoot(root, m_comparison);
    Q_EMIT comparing(false);
}

void SaveContentsModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const int root = rowAt(parent).node;
    // Read and compared first, then shown: the rows come in one piece.
    openRoot(root);
    // Counted after openRoot, because the comparison may add rows beside the saved children.
    const int count = int(m_contents.node(root).children.size()) + int(m_comparison.addedIn(root).size());
    // With nothing to show, beginInsertRows would get the range 0 to -1, so no insertion is
    // announced.
    if (count > 0)
        beginInsertRows(parent, 0, count - 1);
    // m_shown changes between begin and end because childCount reads it; the view must see the new
    // count only once the insertion is announced.
    m_shown.insert(root);
    if (count > 0)
        endInsertRows();
    // The root's own row is repainted across every column, since its state is only known after the
    // comparison.
    Q_EMIT dataChanged(parent.siblingAtColumn(0), parent.siblingAtColumn(ColumnCount - 1));
}

QVariant SaveContentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Row row = rowAt(index);
    if (row.added >= 0) {
        const MainFunctions::AddedThing& thing = m_comparison.added()[std::size_t(row.added)];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case NameColumn:
                // An unnamed value shows as "@", like its saved counterpart.
                return thing.kind == SaveContents::Kind::Value && thing.name.isEmpty() ? QStringLiteral("@")
                                                                                       : rowName(thing.name);
            case StateColumn:
                // Everything added is by definition not in the save, so its state is always New.
                return MainFunctions::CompareStateText(CompareState::New);
            case DataColumn:
                return thing.kind == SaveContents::Kind::Value ? valueText(thing.value) : QVariant();
            default:
                return {};
            }
        }
        if (role == Qt::DecorationRole && index.column() == NameColumn)
            return iconOf(thing.kind);
        if (role == Qt::ToolTipRole)
            return thing.path;
        return {};
    }

    const SaveContents::Node& node = m_contents.node(row.node);
    const int root = m_contents.rootOf(row.node);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NameColumn:
            return node.kind == SaveContents::Kind::Value && node.name.isEmpty() ? QStringLiteral("@")
                                                                                 : rowName(node.name);
        case StateColumn:
            // An unreadable root states so, whatever the comparison holds.
            if (node.parent < 0 && !m_contents.problem(row.node).isEmpty())
                return MainFunctions::CompareStateText(CompareState::Unreadable);
            // There is no state until the root is compared, or if its run was stopped.
            if (!m_comparison.compared(root) || m_incomplete.contains(root))
                return {};
            // A folder or key that is there as saved but holds differences is told changed, as a whole.
            if (const CompareState state = m_comparison.state(row.node);
                state != CompareState::Same || !m_comparison.differs(row.node))
                return MainFunctions::CompareStateText(state);
            // Reached only when the node is Same as saved yet something below it differs.
            return MainFunctions::CompareStateText(CompareState::Changed);
        case SizeColumn:
            // Only files show a size, with digits grouped as the French locale groups them.
            return node.kind == SaveContents::Kind::File ? QLocale(QLocale::French).toString(qulonglong(node.size))
                                                         : QVariant();
        case DateColumn:
            return node.mtime ? MainFunctions::FolderTimeText(*node.mtime) : QVariant();
        case DataColumn:
            if (node.kind == SaveContents::Kind::Value) {
                // When the comparison has a current value, the cell reads saved, arrow, now.
                if (const std::optional<Platform::RegistryValue> now = m_comparison.valueNow(row.node)) {
                    // As saved, then as now; the type once when it is the same.
                    const QString nowText =
                        now->type == node.value.type ? MainFunctions::ReadableRegistryData(*now) : valueText(*now);
                    // When both types match, the current side omits the type name and only the
                    // data follows the arrow.
                    return valueText(node.value) + QStringLiteral(" → ") + nowText;
                }
                return valueText(node.value);
            }
            return {};
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == NameColumn)
        return iconOf(node.kind);
    if (role == Qt::ToolTipRole) {
        // An unreadable root's tooltip gives the same text that was logged.
        if (node.parent < 0 && !m_contents.problem(row.node).isEmpty())
            return unreadableText(row.node);
        return m_contents.fullPath(row.node);
    }
    if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant SaveContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display text is given; vertical headers get nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return MainMsg::sColumnName.toString();
    case StateColumn:
        return MainMsg::sBrowseColumnState.toString();
    case SizeColumn:
        return MainMsg::sBrowseColumnSize.toString();
    case DateColumn:
        return MainMsg::sBrowseColumnDate.toString();
    case DataColumn:
        return MainMsg::sBrowseColumnData.toString();
    default:
        return {};
    }
}

bool SaveContentsModel::compareAll()
{
    bool whole = true;
    Q_EMIT comparing(true);
    const std::vector<int> roots = m_contents.roots();
    // The loop stops at the first cancelled root and returns false. Roots that are already
    // compared or unreadable are skipped, and a root that fails to load here is logged but does
    // not make the result false.
    for (std::size_t i = 0; i < roots.size() && whole; ++i) {
        const int root = roots[i];
        if (m_comparison.compared(root) || !m_contents.problem(root).isEmpty())
            continue;
        // A root is compared when its rows are shown: one not compared yet has none shown to add to.
        if (loadRoot(root))
            whole = compareRoot(root, m_comparison);
    }
    Q_EMIT comparing(false);
    if (!roots.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(roots.size()) - 1, ColumnCount - 1));
    return whole;
}

void SaveContentsModel::setCompareContent(bool content)
{
    if (m_options.content == content)
        return;
    m_options.content = content;
    // The rows of what is new stay the same; the states change.
    beginResetModel();
    // Filling a separate comparison and moving it in at the end keeps m_comparison whole while
    // compareRoot runs.
    MainFunctions::SaveComparison fresh;
    Q_EMIT comparing(true);
    bool whole = true;
    for (const int root : m_contents.roots()) {
        // After a cancel, the remaining loaded roots are not compared but marked incomplete. Roots
        // never loaded are left for openRoot to compare when first opened.
        if (m_contents.loaded(root) && whole)
            whole = compareRoot(root, fresh);
        else if (m_contents.loaded(root))
            m_incomplete.insert(root);
    }
    Q_EMIT comparing(false);
    m_comparison = std::move(fresh);
    endResetModel();
}

int SaveContentsModel::nodeOf(const QModelIndex& index) const
{
    // -1 for an added row or an invalid index.
    return rowAt(index).node;
}

bool SaveContentsModel::differs(const QModelIndex& index) const
{
    const Row row = rowAt(index);
    if (row.added >= 0)
        return true;
    // Not compared to its end: kept, since it may differ.
    return row.node >= 0 && (m_comparison.differs(row.node) || m_incomplete.contains(m_contents.rootOf(row.node)));
}

QStringList SaveContentsModel::paths(const QModelIndexList& rows) const
{
    QStringList paths;
    for (const QModelIndex& index : rows) {
        const Row row = rowAt(index);
        // Only the name column counts, so a selection of whole rows gives one path per row; added
        // rows have no saved path and are skipped.
        if (row.node >= 0 && index.column() == NameColumn)
            paths << m_contents.fullPath(row.node);
    }
    // The same node reached through several indices appears once.
    paths.removeDuplicates();
    return paths;
}

QStringList SaveContentsModel::problems() const
{
    QStringList lines;
    for (const int root : m_contents.roots()) {
        if (!m_contents.problem(root).isEmpty())
            lines << m_contents.problem(root);
    }
    // Read problems of the roots come first, then those the comparison gathered.
    return lines + m_comparison.problems();
}
