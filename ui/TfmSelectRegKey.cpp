#include "TfmSelectRegKey.h"

#include "RegistryTreeModel.h"
#include "util/MainMsg.h"
#include "widgets/WindowAccessible.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Design values, in pixels.
constexpr QSize kClientSize(312, 306);
constexpr int kIndent = 19;
constexpr int kButtonWidth = 75;
// "Poste de travail" and the backslash after it.
constexpr qsizetype kRootCaptionLength = 16;

QPushButton* dialogButton(QWidget* parent, const char* objectName, QStringView caption)
{
    auto* button = new QPushButton(caption.toString(), parent);
    button->setObjectName(QLatin1String(objectName));
    // Neither is the dialog's default or cancel button: Enter and Esc are not bound to them.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumWidth(kButtonWidth);
    return button;
}

} // namespace

TfmSelectRegKey::TfmSelectRegKey(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmSelectRegKey"));
    setWindowTitle(MainMsg::sSelectRegKeyCaption.toString());
    WindowAccessible::present(this, QAccessible::Dialog);

    Label1 = new QLabel(MainMsg::sSelectRegKeyLabel.toString(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    m_model = new RegistryTreeModel(MainMsg::sRegTreeRoot.toString(), this);
    JvRegistryTreeView = new QTreeView(this);
    JvRegistryTreeView->setObjectName(QStringLiteral("JvRegistryTreeView"));
    JvRegistryTreeView->setAccessibleName(MainMsg::sSelectRegKeyCaption.toString());
    JvRegistryTreeView->setHeaderHidden(true);
    JvRegistryTreeView->setIndentation(kIndent);
    JvRegistryTreeView->setUniformRowHeights(true);
    // Labels are edited as in a file tree: F2, or a click on the selected node; a double-click expands.
    JvRegistryTreeView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    JvRegistryTreeView->setModel(m_model);
    Label1->setBuddy(JvRegistryTreeView);
    eKeyToSave = new QLineEdit(this);
    eKeyToSave->setObjectName(QStringLiteral("eKeyToSave"));
    eKeyToSave->setAccessibleName(MainMsg::sSelectRegKeyLabel.toString());
    btOk = dialogButton(this, "btOk", MainMsg::sOk);
    btCancel = dialogButton(this, "btCancel", MainMsg::sCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(JvRegistryTreeView, 1);
    layout->addWidget(eKeyToSave);
    layout->addLayout(buttons);

    connect(JvRegistryTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfmSelectRegKey::JvRegistryTreeViewChange);
    connect(btOk, &QPushButton::clicked, this, &TfmSelectRegKey::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &TfmSelectRegKey::btCancelClick);

    // The root node expanded and selected: the four root keys show, nothing below them.
    const QModelIndex computer = m_model->index(0, 0);
    JvRegistryTreeView->expand(computer);
    JvRegistryTreeView->setCurrentIndex(computer);
    JvRegistryTreeView->setFocus();

    setFixedSize(kClientSize.expandedTo(layout->totalMinimumSize()));
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfmSelectRegKey::~TfmSelectRegKey() = default;

QString TfmSelectRegKey::keyToSave() const
{
    return eKeyToSave->text();
}

void TfmSelectRegKey::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close the dialog: it has no cancel button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmSelectRegKey::JvRegistryTreeViewChange(const QModelIndex& current)
{
    const QString path = m_model->path(current);
    if (path.size() <= kRootCaptionLength)
        eKeyToSave->clear();
    else
        eKeyToSave->setText(path.mid(kRootCaptionLength + 1));
}

void TfmSelectRegKey::btOkClick()
{
    accept();
}

void TfmSelectRegKey::btCancelClick()
{
    reject();
}

bool SelectRegKeyIntoEdit(QLineEdit* edit)
{
    // Without an owner, modal over the whole program; destroyed on the way out, however it is left.
    TfmSelectRegKey dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edit->setText(dialog.keyToSave());
    return true;
}
