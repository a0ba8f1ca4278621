/*
 * Shows a restore plan as a tree that the user reviews before going on. fill walks the plan's
 * changes once, counts them per kind and hangs each one under folder or key nodes that folderItem
 * creates on demand and keeps in m_folders by path. collapseChains then merges top-level chains of
 * bare container nodes. applyFilter hides rows by kind and text whenever the combo box or the text
 * changes. PreviewRestore plans the restore, logs its problems, and returns true only when the
 * dialog is accepted with the go-on button.
 */
#include "TfmRestorePreview.h"

#include "engine/Reporting.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "widgets/WindowAccessible.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

using MainFunctions::PlannedChange;

// Design values, in pixels.
constexpr QSize kClientSize(640, 440);
constexpr int kButtonWidth = 75;

constexpr int kKindRole = Qt::UserRole;          // the change's kind, -1 for a node that only holds others
constexpr int kSeparatorRole = Qt::UserRole + 1; // "/" or "\\"

QStringView kindText(PlannedChange::Kind kind)
{
    switch (kind) {
    case PlannedChange::Kind::Created:
        return MainMsg::sPreviewCreated;
    case PlannedChange::Kind::Overwritten:
        return MainMsg::sPreviewOverwritten;
    case PlannedChange::Kind::Skipped:
        return MainMsg::sPreviewSkipped;
    case PlannedChange::Kind::Removed:
        return MainMsg::sPreviewRemoved;
    case PlannedChange::Kind::Refused:
        return MainMsg::sPreviewRefused;
    }
    return {};
}

// A folder is never replaced: what changes is its mode or time.
QStringView changeText(const PlannedChange& change)
{
    if (change.target == PlannedChange::Target::Folder && change.kind == PlannedChange::Kind::Overwritten)
        return MainMsg::sPreviewFolderChanged;
    return kindText(change.kind);
}

// Builds the third column. An overwritten folder or value gives "old → new", a created value gives
// its new data, and a skipped, removed or refused value gives its old data. Keys, files and
// folders of any other kind get an empty text.
QString detail(const PlannedChange& change)
{
    if (change.target == PlannedChange::Target::Folder && change.kind == PlannedChange::Kind::Overwritten)
        return change.oldData + QStringLiteral(" → ") + change.newData;
    if (change.target != PlannedChange::Target::Value)
        return {};
    if (change.kind == PlannedChange::Kind::Overwritten)
        return change.oldData + QStringLiteral(" → ") + change.newData;
    return change.kind == PlannedChange::Kind::Created ? change.newData : change.oldData;
}

QPushButton* dialogButton(QWidget* parent, const char* objectName, QStringView caption)
{
    auto* button = new QPushButton(caption.toString(), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoDefault(false);
    button->setMinimumWidth(kButtonWidth);
    return button;
}

} // namespace

// The tree is filled before the filter signals are connected. Adding the first combo box item
// moves its current index, and this order keeps that from running applyFilter on an empty tree.
TfmRestorePreview::TfmRestorePreview(const MainFunctions::RestorePlan& plan, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmRestorePreview"));
    setWindowTitle(MainMsg::sPreviewCaption.toString());
    WindowAccessible::present(this, QAccessible::Dialog);

    lCounts = new QLabel(this);
    lCounts->setObjectName(QStringLiteral("lCounts"));
    auto* filterLabel = new QLabel(MainMsg::sPreviewFilter.toString(), this);
    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    // Index 0 stands for every kind, and kind k sits at index k + 1. applyFilter undoes this by
    // subtracting one.
    cbKind->addItem(MainMsg::sPreviewAll.toString());
    for (int kind = 0; kind < kKindCount; ++kind)
        cbKind->addItem(kindText(PlannedChange::Kind(kind)).toString());
    eFilter = new QLineEdit(this);
    eFilter->setObjectName(QStringLiteral("eFilter"));
    eFilter->setAccessibleName(MainMsg::sPreviewFilter.toString());
    eFilter->setClearButtonEnabled(true);
    filterLabel->setBuddy(eFilter);

    tvChanges = new QTreeWidget(this);
    tvChanges->setObjectName(QStringLiteral("tvChanges"));
    tvChanges->setAccessibleName(MainMsg::sPreviewCaption.toString());
    tvChanges->setColumnCount(3);
    tvChanges->setHeaderLabels({MainMsg::sPreviewColumnPath.toString(), MainMsg::sPreviewColumnChange.toString(),
                                MainMsg::sPreviewColumnDetail.toString()});
    tvChanges->setUniformRowHeights(true);
    tvChanges->header()->setStretchLastSection(true);

    btGoOn = dialogButton(this, "btGoOn", MainMsg::sPreviewGoOn);
    btClose = dialogButton(this, "btClose", MainMsg::sPreviewClose);
    // Closing is what Enter and Esc do: going on takes a deliberate click.
    btClose->setDefault(true);

    auto* filter = new QHBoxLayout;
    filter->addWidget(filterLabel);
    filter->addWidget(cbKind);
    filter->addWidget(eFilter, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btGoOn);
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lCounts);
    layout->addLayout(filter);
    layout->addWidget(tvChanges, 1);
    layout->addLayout(buttons);
    resize(kClientSize);

    fill(plan);

    connect(cbKind, &QComboBox::currentIndexChanged, this, &TfmRestorePreview::applyFilter);
    connect(eFilter, &QLineEdit::textChanged, this, &TfmRestorePreview::applyFilter);
    connect(btGoOn, &QPushButton::clicked, this, &QDialog::accept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the container node for a path that ends with its separator, creating the node and any
// missing ancestor recursively. "/home/marie/" searches back from its second-last character, cuts
// at the "/" at index 5 and asks for "/home/", which asks for "/". A one-character path goes to
// the top level under its own name. The name drops the trailing separator, and the node is
// remembered, so the same path always yields the same node.
QTreeWidgetItem* TfmRestorePreview::folderItem(const QString& path, QChar separator)
{
    if (QTreeWidgetItem* found = m_folders.value(path))
        return found;
    const qsizetype cut = path.size() > 1 ? path.lastIndexOf(separator, path.size() - 2) : -1;
    QTreeWidgetItem* parent = cut < 0 ? tvChanges->invisibleRootItem() : folderItem(path.left(cut + 1), separator);
    QString name = path.mid(cut + 1);
    if (name.size() > 1 && name.endsWith(separator))
        name.chop(1);
    auto* item = new QTreeWidgetItem(parent, {name});
    item->setData(0, kKindRole, -1);
    item->setData(0, kSeparatorRole, QString(separator));
    item->setToolTip(0, path);
    m_folders.insert(path, item);
    return item;
}

// This runs once, after fill has built every node. Each merged child is deleted while m_folders
// still maps its path, so folderItem must not be asked for that path afterwards. Only chains that
// start at a top-level node are merged.
void TfmRestorePreview::collapseChains()
{
    // "/", "home", "marie" and "Documents", one below the other with nothing else, read better as one node.
    for (int i = 0; i < tvChanges->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvChanges->topLevelItem(i);
        // Merges while both the node and its only child are bare containers and the child holds
        // something. For "/" → "home" → "marie" → a file: "/" already ends with its separator,
        // giving "/home", then "/home" + "/" + "marie" gives "/home/marie". The next child is a
        // change, so the loop stops.
        while (item->data(0, kKindRole).toInt() < 0 && item->childCount() == 1) {
            QTreeWidgetItem* child = item->child(0);
            if (child->data(0, kKindRole).toInt() >= 0 || child->childCount() == 0)
                break;
            const QString separator = item->data(0, kSeparatorRole).toString();
            const QString name = item->text(0);
            item->setText(0, name.endsWith(separator) ? name + child->text(0) : name + separator + child->text(0));
            item->setToolTip(0, child->toolTip(0));
            item->removeChild(child);
            // takeChildren empties the child before it is deleted, so the moved nodes are not
            // deleted along with it.
            item->addChildren(child->takeChildren());
            delete child;
        }
    }
}

// A folder or key becomes the node that folderItem returns for its path, so whatever lies below it
// hangs under it. A value or file becomes a new leaf. Updates stay off while the tree is built and
// sized.
void TfmRestorePreview::fill(const MainFunctions::RestorePlan& plan)
{
    int counts[kKindCount] = {};
    tvChanges->setUpdatesEnabled(false);
    for (const PlannedChange& change : plan.changes) {
        ++counts[int(change.kind)];
        const bool registry =
            change.target == PlannedChange::Target::Key || change.target == PlannedChange::Target::Value;
        // Keys and values use backslashes, everything else uses forward slashes. A key path gets a
        // trailing separator to match the form folderItem keeps, and a folder gets one below.
        const QChar separator = registry ? u'\\' : u'/';
        QString path = change.path;
        if (path.endsWith(separator))
            path.chop(1);
        if (change.target == PlannedChange::Target::Key)
            path += separator;
        // Only the last branch uses cut. For "/home/marie/a.txt" it is the last "/", which gives
        // the parent "/home/marie/" and the name "a.txt".
        const qsizetype cut = path.lastIndexOf(separator, path.size() - 2);
        QTreeWidgetItem* item = nullptr;
        if (change.target == PlannedChange::Target::Key || change.target == PlannedChange::Target::Folder) {
            // A folder or a key: its own node, which what it holds comes under.
            item = folderItem(change.target == PlannedChange::Target::Folder ? path + separator : path, separator);
        } else if (change.target == PlannedChange::Target::Value) {
            // A value's name may hold the separator: it is cut off by its length.
            const QString key = change.path.left(change.path.size() - change.valueName.size());
            // Example: the path "Root\App\a\b" with the value name "a\b" gives the key
            // "Root\App\", which ends with its separator as folderItem expects. The leaf is then
            // named "a\b".
            item = new QTreeWidgetItem(folderItem(key, separator), {change.valueName});
        } else {
            QTreeWidgetItem* parent =
                cut < 0 ? tvChanges->invisibleRootItem() : folderItem(path.left(cut + 1), separator);
            item = new QTreeWidgetItem(parent, {path.mid(cut + 1)});
        }
        item->setText(1, changeText(change).toString());
        item->setText(2, detail(change));
        item->setToolTip(0, change.path);
        // This is set after folderItem, so it also marks a folder or key node as a change. That
        // keeps collapseChains from merging the node and lets the filter show it.
        item->setData(0, kKindRole, int(change.kind));
    }
    collapseChains();
    tvChanges->expandAll();
    tvChanges->resizeColumnToContents(0);
    tvChanges->resizeColumnToContents(1);
    tvChanges->setUpdatesEnabled(true);
    lCounts->setText(plan.changes.isEmpty() ? MainMsg::sPreviewNothing.toString()
                                            : MainMsg::Format(MainMsg::sPreviewCounts,
                                                              {counts[0], counts[1], counts[2], counts[3], counts[4]}));
}

void TfmRestorePreview::applyFilter()
{
    const int kind = cbKind->currentIndex() - 1; // -1: every kind
    const QString text = eFilter->text().trimmed();
    // An item shows when its kind and its path or data match, or when it holds one that does.
    const std::function<bool(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        const int own = item->data(0, kKindRole).toInt();
        bool shown = own >= 0 && (kind < 0 || own == kind) &&
                     (text.isEmpty() || item->toolTip(0).contains(text, Qt::CaseInsensitive) ||
                      item->text(2).contains(text, Qt::CaseInsensitive));
        for (int i = 0; i < item->childCount(); ++i)
            shown = walk(item->child(i)) || shown;
        item->setHidden(!shown);
        return shown;
    };
    for (int i = 0; i < tvChanges->topLevelItemCount(); ++i)
        walk(tvChanges->topLevelItem(i));
}

// Problems are logged whether or not planning succeeds. On failure they are also shown in one box,
// one per line, and no dialog opens.
bool PreviewRestore(const MainFunctions::SaveList& list, const QString& folder,
                    const MainFunctions::RestoreOptions& options, QWidget* parent)
{
    MainFunctions::RestorePlan plan;
    const bool planned = MainFunctions::PlanRestore(list, folder, options, &plan);
    for (const QString& problem : plan.problems)
        MainFunctions::AddLog(problem);
    if (!planned) {
        Utils::ShowErrorBox(plan.problems.join(u'\n'));
        return false;
    }
    MainFunctions::AddLog(MainMsg::Format(MainMsg::sPreviewShown, {plan.changes.size()}));
    TfmRestorePreview dialog(plan, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec() == QDialog::Accepted;
}
