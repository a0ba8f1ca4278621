#pragma once

#include "RestorePlan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class ZipMaster;

namespace MainFunctions {

// One thing of a save that the user picked, as found in the save.
struct SelectedItem
{
    enum class Kind
    {
        File,
        Folder, // with everything under it
        Key,    // with its sub-keys and values
        Value,
    };

    Kind kind = Kind::File;
    QString path; // as the user gave it: a full path, a key path, or "KEY\value"
    // Files and folders.
    QString archive;     // the archive of the saved folder that holds it
    QString savedFolder; // that saved folder, as the save records it, without a trailing "/"
    QByteArray entry;    // its entry name below the saved folder (a folder's ends with "/"); empty: all of it
    // Keys and values.
    QString exportFile; // the export of the saved key that holds it
    QString savedKey;   // that saved key
    QString key;        // the selected key, or the key that holds the value
    QString valueName;  // a value's name (empty: the key's default value, "@" in a path)
};

// A selection of one save.
struct Selection
{
    QString save;     // the save's descriptor
    QString saveName; // the save's name
    QString registry; // the registry the save records its keys from (empty: Kalpenor's own store)
    QList<SelectedItem> items;
};

// Finds each of items (full paths of files or folders under a saved folder, key paths, "KEY\value", the default
// value as "KEY\@") in the save whose descriptor is Descriptor in FolderText: reads the descriptor, the archives'
// directories and the exports, never the files' data. False, with one line for each item that is not in the save
// or cannot be read, when any fails; unreadable (when given) tells whether any could not be looked for, its
// descriptor, archive or export not being readable, which is no fault of the items.
bool ResolveSelection(const QString& FolderText, const QString& Descriptor, const QStringList& items,
                      Selection* selection, QStringList* errors, bool* unreadable = nullptr);

// What a selection restore does with something that exists where it restores.
enum class ConflictChoice
{
    Keep,      // leaves it as it is
    Overwrite, // replaces it
    Ask,       // asks each time: Oui, Oui pour tout, Non, Non pour tout, Annuler
};

struct SelectionOptions
{
    QString toFolder; // files and folders go there, under their path below the saved folder; empty: in place
    ConflictChoice files = ConflictChoice::Ask;
    ConflictChoice keys = ConflictChoice::Ask; // a key that exists, a value that exists with other data
};

// Why the options cannot restore the selection (keys or values with a target folder), empty when they can.
QString SelectionRefusal(const Selection& selection, const SelectionOptions& options);

enum class SelectionResult
{
    NotStarted, // refused, cancelled at a question, or the safety copy could not be kept: nothing changed
    Done,
    DoneWithErrors, // the log names what failed
    Cancelled,      // stopped while restoring
};

// Restores the selection and nothing else. Questions first (the registry to restore into, then each
// conflict as options say), then the safety copy of what will change (so that UndoLastRestore takes it back),
// then each archive's selected entries only, with the guarantees of the full restore (temporary names, links
// kept as links, nothing outside the destination), then the keys and values. Nothing is ever emptied first.
// Log, status and the final box through Reporting and the prompter.
SelectionResult RestoreSelection(const Selection& selection, const SelectionOptions& options, ZipMaster& zip);

// The changes RestoreSelection would make, asking nothing: an Ask choice plans to keep what exists. Reads the
// archives' directories, the exports and the registry.
RestorePlan PlanSelection(const Selection& selection, const SelectionOptions& options);

} // namespace MainFunctions
