/*
 * Edits the save tab's lists through free functions over a QListWidget and a QLineEdit. Add and
 * replace share helpers that take an existence test. For folders, that test shows a box for a
 * missing folder and refuses names the settings file cannot store; for keys, it asks RegKeyExists.
 * A folder field keeps the real name in a dynamic property, and folderField reads it back only
 * while the text is unchanged. Missing entries are removed from the last row down.
 */
#include "ListEditing.h"

#include "engine/RegistryAccess.h"
#include "platform/RegistryLocation.h"
#include "util/IniStore.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"

#include "engine/Reporting.h"

#include <QLineEdit>
#include <QListWidget>

#include <climits>
#include <unistd.h>

namespace ListEditing {

namespace {

// The real name of the folder a field shows, while the field shows it unchanged.
const char* const kFolderProperty = "kalpenorFolder";

// The selected line's row, or -1.
int selectedRow(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // When several items are selected, only the first counts.
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

bool listed(const QListWidget* list, const QString& entry)
{
    for (int i = 0; i < list->count(); ++i) {
        // Case is ignored, so "/Data" is refused when "/data" is already listed.
        if (list->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool dirExists(const QString& path)
{
    return NativeName::isDir(path);
}

bool keyExistsWithBox(const QString& path)
{
    return MainFunctions::RegKeyExists(path, true);
}

// A folder whose name holds a line break cannot be kept in the settings file: it would come back as another
// folder, or not at all. It is refused here, where the user can still be told.
bool listable(const QString& folder)
{
    if (IniStore::storable(folder))
        return true;
    QString shown = NativeName::display(folder);
    // CRLF is replaced first so that a Windows line end shows as one arrow, not two.
    shown.replace(QLatin1String("\r\n"), QStringLiteral("\u21B5")).replace(u'\n', u'\u21B5').replace(u'\r', u'\u21B5');
    MainFunctions::AddLog(MainMsg::Format(MainMsg::sDirNotListed, {shown, MainMsg::sLineBreakInPath.toString()}));
    Utils::ShowErrorBox(MainMsg::sDirCannotBeListed.toString());
    return false;
}

bool existingListableDir(const QString& path)
{
    // The existence test runs first, so a missing folder gets only the does-not-exist box.
    return CheckDirExists(path) && listable(path);
}

void addToList(const QString& entry, QListWidget* list, bool (*exists)(const QString&), QStringView duplicate)
{
    // Nothing is appended when a test fails; each test shows its own box.
    if (!exists(entry))
        return;
    if (listed(list, entry)) {
        Utils::ShowErrorBox(duplicate.toString());
        return;
    }
    list->addItem(entry);
}

void replaceInList(const QString& entry, QListWidget* list, bool (*exists)(const QString&))
{
    if (!exists(entry))
        return;
    const int row = selectedRow(list);
    // With no selection, the entry that passed the test is dropped without a word.
    if (row >= 0)
        list->item(row)->setText(entry);
}

void removeMissing(QListWidget* list, bool (*exists)(const QString&))
{
    // Walking from the last row down keeps the rows still to visit at their indexes while takeItem
    // closes the gaps.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (!exists(list->item(row)->text()))
            delete list->takeItem(row);
    }
}

void swapWith(QListWidget* list, int row, int other)
{
    // Only adjacent rows are passed here, so taking the item out and reinserting it at the
    // neighbour's row swaps the two.
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(other, item);
    list->setCurrentRow(other, QItemSelectionModel::ClearAndSelect);
}

} // namespace

QString FolderNameDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    // Data that is not a string gets the default text.
    return value.userType() == QMetaType::QString ? NativeName::display(value.toString())
                                                  : QStyledItemDelegate::displayText(value, locale);
}

void setFolderField(QLineEdit* edit, const QString& folder)
{
    edit->setText(NativeName::display(folder));
    // For a plain UTF-8 name the property is cleared, so the name from an earlier call cannot
    // outlive its text.
    edit->setProperty(kFolderProperty, NativeName::hasRawBytes(folder) ? QVariant(folder) : QVariant());
}

QString folderField(const QLineEdit* edit)
{
    const QString text = edit->text();
    const QString real = edit->property(kFolderProperty).toString();
    // Once the user edits the text, it no longer matches the displayed real name, and the typed
    // text wins.
    return absoluteFolder(!real.isEmpty() && NativeName::display(real) == text ? real : text);
}

QString absoluteFolder(const QString& folder)
{
    // Empty and absolute paths pass unchanged; if getcwd fails, the path also stays relative.
    if (folder.isEmpty() || folder.startsWith(u'/'))
        return folder;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return folder;
    QString absolute = NativeName::fromNative(cwd);
    // Avoids a doubled slash when the current folder is the root.
    if (!absolute.endsWith(u'/'))
        absolute += u'/';
    return absolute + folder;
}

bool CheckDirExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (dirExists(path))
        return true;
    Utils::ShowErrorBox(MainMsg::sDirNotExists.toString());
    return false;
}

void AddDirToList(const QLineEdit* edit, QListWidget* list)
{
    addToList(folderField(edit), list, existingListableDir, MainMsg::sDirAlreadyListed);
}

void AddKeyToList(const QLineEdit* edit, QListWidget* list)
{
    addToList(edit->text(), list, keyExistsWithBox, MainMsg::sKeyAlreadyListed);
}

void ReplaceDirInList(const QLineEdit* edit, QListWidget* list)
{
    replaceInList(folderField(edit), list, existingListableDir);
}

void ReplaceKeyInList(const QLineEdit* edit, QListWidget* list)
{
    replaceInList(edit->text(), list, keyExistsWithBox);
}

void DelSelectedItem(QListWidget* list)
{
    const int row = selectedRow(list);
    if (row < 0)
        return;
    delete list->takeItem(row);
    // The view would otherwise move the current line, and with it the selection, to a neighbour.
    list->setCurrentRow(-1);
    list->clearSelection();
}

void DelDirsDoesntExist(QListWidget* list)
{
    removeMissing(list, dirExists);
}

void DelKeysDoesntExist(QListWidget* list)
{
    // A registry that is gone or cannot be read says nothing of its keys: none is taken for missing. A prefix on
    // a disk that is not mounted would otherwise empty the list.
    const QString registry = Platform::registryFolder();
    // Only a chosen prefix that no longer holds a registry stops here; Kalpenor's own folder is
    // not tested.
    if (registry != Platform::ownRegistryFolder() && !Platform::holdsRegistry(registry)) {
        Utils::ShowErrorBox(MainMsg::Format(MainMsg::sRegistryGoneKeysKept, {NativeName::display(registry)}));
        return;
    }
    removeMissing(list, [](const QString& path) {
        if (MainFunctions::RegKeyExists(path, false))
            return true;
        const QString reason = MainFunctions::RegKeyMissingReason(path);
        // Only the plain "missing" reason removes the line; any other reason keeps it and logs
        // why.
        if (reason == MainMsg::sKeyMissing)
            return false;
        MainFunctions::AddLog(MainMsg::Format(MainMsg::sKeyKeptUnread, {path, reason}));
        return true;
    });
}

void MoveItemUp(QListWidget* list)
{
    const int row = selectedRow(list);
    // Row 0 has nothing above it, and -1 (no selection) fails the same test.
    if (row > 0)
        swapWith(list, row, row - 1);
}

void MoveItemDown(QListWidget* list)
{
    const int row = selectedRow(list);
    if (row >= 0 && row < list->count() - 1)
        swapWith(list, row, row + 1);
}

QStringList lines(const QListWidget* list)
{
    QStringList out;
    out.reserve(list->count());
    // These are the stored texts, the real names for folders, not their displayed form.
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace ListEditing
