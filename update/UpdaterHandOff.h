#pragma once

#include "update/UpdateProtocol.h"

#include <QByteArray>
#include <QString>

// The hand-off to the updater program: the program written to the temporary folder, the file that tells
// it what to download and what to replace, the notes of the new version, and its start.
namespace Update {

// An updater file that cannot be written or started, or a hand-off value that cannot be used.
class HandOffError : public KalpenorError
{
    using KalpenorError::KalpenorError;
};

// The updater's path for a program file: tempDir + the program's file name with its extension replaced by
// "_updater" (Kalpenor gives Kalpenor_updater, Kalpenor.bin gives Kalpenor_updater).
QString UpdaterNameFor(const QString& programFile, const QString& tempDir);
// The hand-off file and the notes file beside the updater: its path with ".ini" and ".diz".
QString HandOffFileFor(const QString& updaterName);
QString NotesFileFor(const QString& updaterName);

// What the hand-off file holds besides the service's answer.
struct HandOff
{
    QString ActualVer;   // the running program's version
    QString OldFilePath; // the program file the update replaces
    QString Language;    // always empty from the program
    QString Skin;        // skin file for the updater, or empty
};

// The hand-off file's bytes: existing (the file's current bytes, may be empty) with section Main's twelve
// keys updated in place or appended, everything else kept; CR LF line ends, no byte-order mark. Throws
// HandOffError when FileSize is no integer.
QByteArray HandOffBytes(const QByteArray& existing, const HandOff& handOff, const UpdateInfo& info);

// The notes file's bytes: the comment, then CR LF.
QByteArray NotesBytes(const QString& comment);

// Writes the updater program from the resource UPDATER to updaterName (made executable), the hand-off
// file and the notes file beside it, and starts the updater detached, without arguments. Throws on the
// first failure; an updater that could not be written is never started.
void StartUpdater(const QString& updaterName, const HandOff& handOff, const UpdateInfo& info);

} // namespace Update
