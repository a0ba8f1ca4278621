#pragma once

#include "SaveContents.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A save against what the disk and the registry hold now. Files are equal when their size and time are; where
// the time differs (or with content asked, always) the file now is read for its CRC-32, so a file only
// touched stays equal. Nothing is written, no link is followed below a saved folder, and a FIFO or a device in
// place of a saved file is told changed without being opened.
namespace MainFunctions {

enum class CompareState
{
    Same,       // identique
    Changed,    // modifié: other content, type or data, or another kind of thing in its place
    Missing,    // absent: gone since the save
    New,        // nouveau: there now, not in the save (only in SaveComparison::added)
    Unreadable, // could not be read now; SaveComparison::problems says why
};

// "identique", "modifié", "absent", "nouveau", "illisible".
QString CompareStateText(CompareState state);

struct CompareOptions
{
    bool content = false; // every file of equal size is read for its CRC-32, whatever its time
};

// Something present now below a saved folder or key that the save does not hold. A new folder or key stands
// for everything below it.
struct AddedThing
{
    int parent = -1; // the node of the folder or key it lies in
    SaveContents::Kind kind = SaveContents::Kind::File;
    QString name;                  // its name (a value's: empty for the default)
    QString path;                  // as SaveContents::fullPath writes it
    Platform::RegistryValue value; // values: what the registry holds now
};

class SaveComparison
{
public:
    // Same for a node not compared yet.
    CompareState state(int node) const;
    // The node or something below it (things added included) is not Same: what a "differences only" filter
    // keeps.
    bool differs(int node) const;
    bool compared(int root) const { return m_compared.contains(root); }
    // A value changed since the save: what the registry holds now.
    std::optional<Platform::RegistryValue> valueNow(int node) const;

    const std::vector<AddedThing>& added() const { return m_added; }
    // The positions in added() of what is new in a folder or key, in the order found (sorted by name).
    QList<int> addedIn(int node) const { return m_addedByParent.value(node); }
    // What could not be compared, one line each.
    const QStringList& problems() const { return m_problems; }

private:
    friend class Comparer;
    void set(int node, CompareState state);
    void markBranch(int node);

    std::vector<CompareState> m_states;
    std::vector<bool> m_differs;
    QHash<int, bool> m_compared;
    QHash<int, Platform::RegistryValue> m_valuesNow;
    std::vector<AddedThing> m_added;
    QHash<int, QList<int>> m_addedByParent;
    QStringList m_problems;
};

// Compares the roots of the save (reading those not read yet) into comparison; registry is the registry the
// keys are compared with (empty: PlannedRestoreRegistry of the save's). Progress goes through ProgressProc
// during the reading of files; false when cancelled (CancelRequested), comparison then holding what was done.
bool CompareSave(SaveContents& contents, const CompareOptions& options, SaveComparison& comparison,
                 const QString& registry = QString());

// The same for one root, for a view that compares what it opens. Each root is compared once into a comparison;
// to compare again (a refresh), start from a new SaveComparison.
bool CompareRoot(SaveContents& contents, int root, const CompareOptions& options, SaveComparison& comparison,
                 const QString& registry = QString());

} // namespace MainFunctions
