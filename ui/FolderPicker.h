#pragma once

#include <QFlags>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the folder dialog offers beyond picking a folder.
enum class FolderOption
{
    NewFolderButton = 0x1, // a button that creates a folder
    EditBox = 0x2,         // a box in which a path can be typed
};
Q_DECLARE_FLAGS(FolderOptions, FolderOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FolderOptions)

// One request for a folder: the dialog's title, the folder it starts in (empty: none) and its options.
struct FolderRequest
{
    QString title;
    QString startFolder;
    FolderOptions options;
};

// Asks for a folder; the chosen folder's path, or nothing when the user cancelled. The window calls the real
// dialog through this, so that tests can answer in its place.
using FolderDialog = std::function<std::optional<QString>(QWidget* owner, const FolderRequest& request)>;

// The real dialog: folders only, modal over the whole program, with the request's options. The path comes
// back without a trailing delimiter except for the root.
std::optional<QString> showFolderDialog(QWidget* owner, const FolderRequest& request);
