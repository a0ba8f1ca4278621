#pragma once

#include "RestoreSave.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <ctime>

#include <sys/types.h>

namespace Platform {
struct RegistryValue;
}

namespace MainFunctions {

class SaveList;

// One change a restore would make.
struct PlannedChange
{
    enum class Kind
    {
        Created,     // a file, link, folder, key or value that is not there yet
        Overwritten, // a file replaced, a value given other data, a folder given another mode or time
        Skipped,     // a file kept as it is because it exists and overwriting is off
        Removed,     // a file, folder, key or value gone after the restore
        Refused,     // an entry or export the restore would refuse, leaving things as they are
    };
    enum class Target
    {
        File,
        Folder,
        Key,
        Value,
    };

    Kind kind = Kind::Created;
    Target target = Target::File;
    // A full path (a folder's ends with "/"), a key path, or "KEY\value" (the default value shown as "@").
    QString path;
    // Values: their data in a readable form, before and after. Folders overwritten: the mode and time they
    // have and will have, those that change.
    QString oldData;
    QString newData;
    // Values: the name as the path ends with it ("@" for the default), which may itself hold "\\".
    QString valueName;

    friend bool operator==(const PlannedChange&, const PlannedChange&) = default;
};

// Every change a restore with given options would make, in the order the restore makes them.
struct RestorePlan
{
    QList<PlannedChange> changes;
    QStringList problems; // parts that could not be planned (an archive that does not open...), one line each
    QString registry;     // the registry the keys would go to
};

// The registry the keys of a save that records recorded would be restored into, as the restore chooses it,
// without asking: empty when the restore would refuse.
QString PlannedRestoreRegistry(const QString& recorded);

// Computes the changes a restore of the list's selected row with options would make, changing nothing. Reads
// the archives' directories, the exports and the registry; decompresses nothing. False without a selected row
// or when the descriptor cannot be read (problems says why).
bool PlanRestore(const SaveList& list, const QString& FolderText, const RestoreOptions& options, RestorePlan* plan);

// A value's data as a person reads it: text in quotes, a number, else its first bytes in hexadecimal.
QString ReadableRegistryData(const Platform::RegistryValue& value);

// A folder's mode as ls shows it ("drwxr-x---"), and a time as the preview shows it, in local time.
QString FolderModeText(mode_t mode);
QString FolderTimeText(std::time_t mtime);

// One line for the change: a marker ("+", "~", "-", "=", "!") and the path, with old and new data of a value.
QString PlannedChangeLine(const PlannedChange& change);

} // namespace MainFunctions
