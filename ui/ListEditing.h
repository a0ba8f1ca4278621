#pragma once

#include <QString>

class QLineEdit;
class QListWidget;

// Editing of the save tab's folder and key lists. A list holds its lines exactly as they were entered; two lines
// are the same entry when they are equal without regard to letter case. The selection is the list's one selected
// line, when it has one.
namespace ListEditing {

// True when path names an existing folder (a link to a folder counts). An empty path gives false without a word;
// any other missing folder shows "Ce dossier n'existe pas".
bool CheckDirExists(const QString& path);

// Appends the edit field's text after the existence test and the duplicate test (each with its error box).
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
