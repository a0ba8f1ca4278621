#include "FolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QWidget>

std::optional<QString> showFolderDialog(QWidget* owner, const FolderRequest& request)
{
    QFileDialog dialog(owner, request.title);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, whatever the desktop: only it lets the options below be honoured.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.startFolder.isEmpty())
        dialog.setDirectory(request.startFolder);
    if (!request.options.testFlag(FolderOption::NewFolderButton)) {
        // Read-only also takes "new folder" out of the list's context menu.
        dialog.setOption(QFileDialog::ReadOnly);
        if (auto* button = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
            button->hide();
    }
    if (!request.options.testFlag(FolderOption::EditBox)) {
        for (const char* name : {"fileNameEdit", "fileNameLabel"}) {
            if (auto* widget = dialog.findChild<QWidget*>(QLatin1String(name)))
                widget->hide();
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(QDir::cleanPath(dialog.selectedFiles().constFirst()));
}
