#pragma once

#include "RestoreSave.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

namespace MainFunctions {

// A restore that can be taken back: its safety copy, kept under UndoFolder().
struct UndoableRestore
{
    QString folder;    // the safety copy
    QDateTime when;    // when the restore started
    QString save;      // the restored save's descriptor, as the user knows it
    QString saveName;  // the save's name, as the list shows it
    bool whole = true; // false when the restore was stopped before it ended (killed): its end state is unknown
};

// Where the safety copies live: $XDG_STATE_HOME/Kalpenor/undo (~/.local/state/Kalpenor/undo), never among
// the user's saves.
QString UndoFolder();

// How many restores can be taken back: the safety copies beyond that go.
constexpr int kUndoableRestores = 3;

// The restores that can be taken back, newest first.
QList<UndoableRestore> UndoableRestores();

// What a restore is about to change, kept before it changes anything: each file, link or special file it
// will overwrite or remove (hard-linked into the copy where the file system allows, else copied, with mode,
// owner and times), each folder it will remove or whose mode and times it will set, each path it will
// create, and an export of each key it will change. Once the restore ends (done, failed or cancelled), what
// it left is recorded too, so that an undo can tell what the user changed since.
class SafetyCopy
{
public:
    struct Folder
    {
        QString archive; // the folder's archive in the save
        QString folder;  // where it is restored
        // The entries restored, by raw name, when not all of them are (a selection).
        std::function<bool(std::string_view name)> entries;
    };

    SafetyCopy();
    ~SafetyCopy();
    SafetyCopy(const SafetyCopy&) = delete;
    SafetyCopy& operator=(const SafetyCopy&) = delete;

    // Keeps the copy for a restore of folders and keys (full paths) into registry with options. False, with
    // reason, when it cannot be written whole (a full disk...): nothing is kept and the restore must not
    // start. False with an empty reason when cancelled.
    bool write(const QString& save, const QString& saveName, const QList<Folder>& folders, const QStringList& keys,
               const QString& registry, const RestoreOptions& options, QString* reason);

    // Records what the restore left. Without it (the process killed), an undo takes everything it finds in
    // place of the kept state for changed since the restore: it goes to the trash.
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

enum class UndoResult
{
    Nothing,   // no restore to take back
    Done,      // every folder and key is as it was before the restore
    Failed,    // nothing changed since the restore (the log says why)
    Cancelled, // stopped before anything changed
};

// Takes back the newest restore that can be: every folder and key it changed comes back as it was before
// it; what it created goes to the trash, and so does whatever was changed in place of the kept state since.
// Either all of it comes back or nothing changes. A log line for each folder and key; status, progress and
// cancel through Reporting; the run ends with a box. Confirm: asks first (the window).
UndoResult UndoLastRestore(bool confirm);

} // namespace MainFunctions
