#pragma once

// The update check: looks for a newer version of the program on a worker thread and, when the user
// accepts, hands over to the updater program.
namespace Update {

// The button "Vérifier maintenant": checks and tells the user when no newer version exists. While a check
// runs, the box "Attente" says so and nothing starts; a build without an update service says that it has
// none and asks nothing.
void CheckUpdateNow(int SkinIndex);
// At start: removes an earlier updater after 1.5 seconds and, when CheckEnabled and a service is
// configured, checks quietly. Does nothing while a check runs.
void CheckUpdateAtStart(int SkinIndex, bool CheckEnabled);

// True from the construction of an update thread until its destruction.
bool UpdateRunning();

// Asks a running update thread to stop and waits for it (a few seconds at most). Runs by itself when the
// application object is destroyed, so that quitting during a check neither hangs nor crashes.
void StopUpdateThread();

// How long a whole check (both questions) may take before it is given up silently: 60 seconds. Tests
// shorten it.
int CheckDeadlineMs();
void SetCheckDeadlineMs(int ms);

} // namespace Update
