#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QLineEdit;
class QListWidget;

// Editing of the save tab's folder and key lists. A list holds its lines exactly as they were entered; two lines
// are the same entry when they are equal without regard to letter case. The selection is the list's one selected
// line, when it has one.
//
// A folder whose name is not UTF-8 keeps its bytes: the folder list's lines hold the real name (NativeName's
// text, as the engine and the files take it), and show it with the bytes that are not UTF-8 replaced.
namespace ListEditing {

// Shows the folder list's lines readably, the bytes of a name that are not UTF-8 as U+FFFD.
class FolderNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

// Puts a folder into an edit field: the field shows it readably and keeps the real name for as long as its
// text is left as shown.
void setFolderField(QLineEdit* edit, const QString& folder);
// The folder of an edit field: the real name set by setFolderField while the text is unchanged, else the text;
// a relative one made absolute.
QString folderField(const QLineEdit* edit);
// A relative folder taken from the current folder, as the user who typed it meant; others as they are.
QString absoluteFolder(const QString& folder);

// True when path names an existing folder (a link to a folder counts). An empty path gives false without a word;
// any other missing folder shows "Ce dossier n'existe pas".
bool CheckDirExists(const QString& path);

// Appends the edit field's text after the existence test and the duplicate test (each with its error box). A
// folder whose name holds a line break is refused with a box and a log line: the settings file cannot keep it.
void AddDirToList(const QLineEdit* edit, QListWidget* list);
void AddKeyToList(const QLineEdit* edit, QListWidget* list);
// Puts the edit field's text in place of the selected line, after the existence test only.
void ReplaceDirInList(const QLineEdit* edit, QListWidget* list);
void ReplaceKeyInList(const QLineEdit* edit, QListWidget* list);

// Removes the selected line; the list has no selection afterwards.
void DelSelectedItem(QListWidget* list);
// Remove, without a word, the lines that name no existing folder or no key that can be opened.
void DelDirsDoesntExist(QListWidget* list);
void DelKeysDoesntExist(QListWidget* list);
// Swap the selected line with its neighbour; the selection follows the line.
void MoveItemUp(QListWidget* list);
void MoveItemDown(QListWidget* list);

// The list's lines, in order.
QStringList lines(const QListWidget* list);

} // namespace ListEditing
