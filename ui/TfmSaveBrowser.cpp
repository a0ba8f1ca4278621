/*
 * Opens a save's contents in a tree whose model marks each entry against what is there now. A
 * proxy filter can keep only the differing rows. One check box runs a full comparison and turns
 * that filter on; the other switches content comparison in the model. While the model compares,
 * showComparing shows a busy bar and leaves only the cancel button active. A selection maps back
 * to model paths. Restoring fills m_request, optionally with a folder from askFolder, and accepts;
 * BrowseSave returns that request.
 */
#include "TfmSaveBrowser.h"

#include "SaveContentsModel.h"
#include "engine/Reporting.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Design values, in pixels.
constexpr QSize kClientSize(720, 480);
constexpr int kNameColumnWidth = 300;
constexpr int kStateColumnWidth = 80;
constexpr int kSizeColumnWidth = 80;
constexpr int kDateColumnWidth = 140;

// Keeps the rows that differ from now, and everything while the filter is off.
class DifferencesFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // invalidateRowsFilter makes the proxy ask filterAcceptsRow again for every row, so a toggle
    // takes effect at once.
    void setOnlyDifferences(bool on)
    {
        m_on = on;
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (!m_on)
            return true;
        // The cast relies on the source set in the constructor being a SaveContentsModel. A
        // rejected row hides its whole subtree, because recursive filtering is left off.
        const auto* model = static_cast<const SaveContentsModel*>(sourceModel());
        return model->differs(model->index(row, 0, parent));
    }

private:
    bool m_on = false;
};

QPushButton* dialogButton(QWidget* parent, const char* objectName, QStringView caption)
{
    auto* button = new QPushButton(caption.toString(), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// If the save cannot be opened, the constructor returns before building any widget and m_model
// stays null. opened reports this, and exec must not be reached then, as BrowseSave ensures.
TfmSaveBrowser::TfmSaveBrowser(const QString& folder, const QString& descriptorName,
                               std::function<QString(const QString&)> askFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
    , m_askFolder(std::move(askFolder))
{
    setObjectName(QStringLiteral("fmSaveBrowser"));
    resize(kClientSize);
    if (!m_contents.open(folder, descriptorName, &m_problem))
        return;
    setWindowTitle(MainMsg::Format(MainMsg::sBrowseCaption, {m_contents.saveName(), m_contents.date()}));

    m_model = new SaveContentsModel(m_contents, this);
    auto* filter = new DifferencesFilter(this);
    filter->setSourceModel(m_model);
    m_filter = filter;
    tvContents = new QTreeView(this);
    tvContents->setObjectName(QStringLiteral("tvContents"));
    tvContents->setAccessibleName(MainMsg::sBrowseTreeName.toString());
    tvContents->setModel(m_filter);
    tvContents->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvContents->setUniformRowHeights(true);
    for (const auto& [column, width] : {std::pair{SaveContentsModel::NameColumn, kNameColumnWidth},
                                        std::pair{SaveContentsModel::StateColumn, kStateColumnWidth},
                                        std::pair{SaveContentsModel::SizeColumn, kSizeColumnWidth},
                                        std::pair{SaveContentsModel::DateColumn, kDateColumnWidth}})
        tvContents->header()->resizeSection(column, width);

    cbOnlyDifferences = new QCheckBox(MainMsg::sBrowseOnlyDifferences.toString(), this);
    cbOnlyDifferences->setObjectName(QStringLiteral("cbOnlyDifferences"));
    cbCompareContent = new QCheckBox(MainMsg::sBrowseCompareContent.toString(), this);
    cbCompareContent->setObjectName(QStringLiteral("cbCompareContent"));
    cbCompareContent->setToolTip(MainMsg::sBrowseCompareContentHint.toString());
    btRestoreSelection = dialogButton(this, "btRestoreSelection", MainMsg::sBrowseRestoreSelection);
    btRestoreTo = dialogButton(this, "btRestoreTo", MainMsg::sBrowseRestoreTo);
    btClose = dialogButton(this, "btClose", MainMsg::sPreviewClose);
    // While files are read for the comparison: a bar that says the work goes on, and a way to stop it.
    pbCompare = new QProgressBar(this);
    pbCompare->setObjectName(QStringLiteral("pbCompare"));
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    pbCompare->setRange(0, 0);
    pbCompare->setTextVisible(false);
    btCancelCompare = dialogButton(this, "btCancelCompare", MainMsg::sCancel);
    pbCompare->hide();
    btCancelCompare->hide();

    auto* options = new QHBoxLayout;
    options->addWidget(cbOnlyDifferences);
    options->addWidget(cbCompareContent);
    options->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btRestoreSelection);
    buttons->addWidget(btRestoreTo);
    buttons->addStretch();
    buttons->addWidget(pbCompare, 1);
    buttons->addWidget(btCancelCompare);
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(tvContents, 1);
    layout->addLayout(buttons);

    connect(cbOnlyDifferences, &QCheckBox::toggled, this, &TfmSaveBrowser::onlyDifferencesToggled);
    connect(cbCompareContent, &QCheckBox::toggled, this, [this](bool on) { m_model->setCompareContent(on); });
    connect(tvContents->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfmSaveBrowser::updateButtons);
    // A model reset drops the selection, so the buttons are recomputed.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfmSaveBrowser::updateButtons);
    connect(btRestoreSelection, &QPushButton::clicked, this, [this] { restoreSelection(false); });
    connect(btRestoreTo, &QPushButton::clicked, this, [this] { restoreSelection(true); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btCancelCompare, &QPushButton::clicked, this, [] { MainFunctions::RequestCancel(); });
    connect(m_model, &SaveContentsModel::comparing, this, &TfmSaveBrowser::showComparing);
    // Sets the start state of the buttons from the empty selection.
    updateButtons();
}

TfmSaveBrowser::~TfmSaveBrowser() = default;

bool TfmSaveBrowser::opened(QString* problem) const
{
    if (problem)
        *problem = m_problem;
    return m_model != nullptr;
}

// Each true must be followed by a false, since override cursors stack. Events are processed,
// without user input, so the bar and cursor appear before the comparison goes on. On finishing,
// updateButtons gives the restore buttons their state back from the selection.
void TfmSaveBrowser::showComparing(bool running)
{
    pbCompare->setVisible(running);
    btCancelCompare->setVisible(running);
    btCancelCompare->setEnabled(running);
    // Nothing else while files are read: the comparison lets the window breathe, and only Annuler may act.
    for (QWidget* w : {static_cast<QWidget*>(tvContents), static_cast<QWidget*>(cbOnlyDifferences),
                       static_cast<QWidget*>(cbCompareContent), static_cast<QWidget*>(btClose)})
        w->setEnabled(!running);
    if (running) {
        btRestoreSelection->setEnabled(false);
        btRestoreTo->setEnabled(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        QApplication::restoreOverrideCursor();
        updateButtons();
    }
}

// Selected proxy rows are mapped to source indexes, because paths expects model indexes. A
// selection that gives no path leaves both buttons disabled.
void TfmSaveBrowser::updateButtons()
{
    QModelIndexList rows;
    for (const QModelIndex& index : tvContents->selectionModel()->selectedRows())
        rows << m_filter->mapToSource(index);
    const bool any = !m_model->paths(rows).isEmpty();
    btRestoreSelection->setEnabled(any);
    btRestoreTo->setEnabled(any);
}

void TfmSaveBrowser::onlyDifferencesToggled(bool on)
{
    // The differences of the whole save: every folder and key is read and compared first.
    if (on)
        m_model->compareAll();
    static_cast<DifferencesFilter*>(m_filter)->setOnlyDifferences(on);
}

// Nothing happens when the selection gives no path, or when restoring elsewhere gets no folder (no
// askFolder, or the user gave none); the dialog stays open. m_request is set before accept, so
// request() holds it once exec returns.
void TfmSaveBrowser::restoreSelection(bool elsewhere)
{
    QModelIndexList rows;
    for (const QModelIndex& index : tvContents->selectionModel()->selectedRows())
        rows << m_filter->mapToSource(index);
    BrowseRequest request;
    request.paths = m_model->paths(rows);
    if (request.paths.isEmpty())
        return;
    if (elsewhere) {
        request.toFolder = m_askFolder ? m_askFolder(MainMsg::sBrowseRestoreToTitle.toString()) : QString();
        if (request.toFolder.isEmpty())
            return;
    }
    m_request = request;
    accept();
}

// A problem when opening is logged and shown, and nullopt is returned without the dialog being
// shown. Closing the dialog also gives nullopt.
std::optional<BrowseRequest> BrowseSave(const QString& folder, const QString& descriptorName,
                                        std::function<QString(const QString&)> askFolder, QWidget* parent)
{
    TfmSaveBrowser browser(folder, descriptorName, std::move(askFolder), parent);
    QString problem;
    if (!browser.opened(&problem)) {
        MainFunctions::AddLog(problem);
        Utils::ShowErrorBox(problem);
        return std::nullopt;
    }
    if (browser.exec() != QDialog::Accepted)
        return std::nullopt;
    return browser.request();
}
