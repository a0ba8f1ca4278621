#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTreeView;
class RegistryTreeModel;

// The registry key picker: a tree of the registry's keys and a field that takes the selected key's path, which
// the user may also type. Created for one use and destroyed after it; it keeps nothing between two uses.
class TfmSelectRegKey : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSelectRegKey(QWidget* parent = nullptr);
    ~TfmSelectRegKey() override;

    QString keyToSave() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void JvRegistryTreeViewChange(const QModelIndex& current);
    void btOkClick();
    void btCancelClick();

    QLabel* Label1 = nullptr;
    QTreeView* JvRegistryTreeView = nullptr;
    QLineEdit* eKeyToSave = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
    RegistryTreeModel* m_model = nullptr;
};

// Shows the picker over the whole program; on Ok writes its field's text, even empty, into edit and returns
// true. Any other way out leaves edit as it was and returns false.
bool SelectRegKeyIntoEdit(QLineEdit* edit);
