#pragma once

#include "engine/SaveDestination.h"

#include <QString>
#include <QStringList>

namespace MainFunctions {

struct SaveListRow;

// True when the save of row a was made after that of row b, by the date its descriptor records; two saves of
// one second are told apart by their descriptors' names, which count up.
bool MadeAfter(const SaveListRow& a, const SaveListRow& b);

// After a save that ended without error: the saves named SaveName in DestFolder beyond the Keep newest go,
// each whole, through the deletion of the restore tab (the trash as UseRecycleBin says), each with a log
// line. The save whose descriptor is JustMade is never one of them and counts among the Keep. Keep 0 keeps
// everything; saves of other names, and other folders, are never looked at. Returns how many went.
int PruneSaves(const QString& DestFolder, const QString& SaveName, int Keep, const QString& JustMade);

// What follows a save made under lock: when it ended without any error (JustMade written, no error
// reported), PruneSaves, still alone in the folder; a save that another took meanwhile is said in the log
// and prunes nothing. A save that skipped listed folders that did not exist (MissingFolders, as MakeSave
// gives them) lacks their data: it prunes nothing either, and the log says why.
void PruneAfterSave(DestinationLock& lock, const QString& DestFolder, const QString& SaveName, int Keep,
                    const QString& JustMade, const QStringList& MissingFolders);

} // namespace MainFunctions
