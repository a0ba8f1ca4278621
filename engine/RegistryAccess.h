#pragma once

#include "platform/RegistryStore.h"
#include "util/Prompter.h"

#include <QString>

// How the engine reaches the registry: the existence test, the backup privilege and the registry tool.
namespace MainFunctions {

// --- Registry tool access ---

// Asks question (naming registry) while a Wine server works on registry, with buttons; the answer Réessayer
// looks again. Each answer is a log line; a cancel request ends the question as Abandonner or Annuler.
// Returns the last answer, or MsgButton::None when no server works on the registry.
Utils::MsgButton AskWhileWineRuns(const QString& registry, const QString& question, unsigned buttons,
                                  Utils::MsgButton defaultButton);

// Splits "ROOT\sub\path" at its first backslash: path becomes the sub-path, and the result is the root
// whose full upper-case name stood before it (compared exactly), or RootKey::None.
Platform::RootKey SplitRootKey(QString& path);

// True when path names a key of a recognised root that can be opened for reading. When it does not
// and ShowError is set, the box "Cette clef de registre n'existe pas" is shown.
bool RegKeyExists(const QString& path, bool ShowError);

// Why path names no key that can be read: the reason its hive cannot be read (a damaged or unreadable file),
// else "clef introuvable".
QString RegKeyMissingReason(const QString& path);

// Switches the backup privilege of the running process on or off. A process that may not hold it gets
// false without a word; the other failures show their error box.
bool SetBackupPrivilege(bool Enable);

// The registry tool, in the system folder.
QString RegistryToolPath();

// Argument texts given to the registry tool.
QString ExportKeyArguments(const QString& KeyPath, const QString& FilePath);
QString DeleteKeyArguments(const QString& KeyPath);
QString ImportKeyArguments(const QString& FileStem);

// Runs the registry tool, hidden, and returns its exit code (Utils::ExecFailed when it did not run). On a
// failure, reason (when given) receives why, from the tool's error text.
int ExportKey(const QString& KeyPath, const QString& FilePath, QString* reason = nullptr);
int DeleteKey(const QString& KeyPath);
int ImportKey(const QString& FileStem, QString* reason = nullptr);

} // namespace MainFunctions
