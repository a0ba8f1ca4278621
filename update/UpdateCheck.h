#pragma once

// The update check: looks for a newer version of the program on a worker thread and, when the user
// accepts, hands over to the updater program.
namespace Update {

// The button "Vérifier maintenant": checks and tells the user when no newer version exists.
void CheckUpdateNow(int SkinIndex);
// At start: removes an earlier updater and, when CheckEnabled, checks quietly.
void CheckUpdateAtStart(int SkinIndex, bool CheckEnabled);

} // namespace Update
