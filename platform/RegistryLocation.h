#pragma once

#include <QString>

// Which registry the program reads and writes. A registry is a folder holding the three hive files
// system.reg, user.reg and userdef.reg: Kalpenor's own store, or a Wine prefix whose Windows programs use it.
namespace Platform {

// Kalpenor's own store: the folder KALPENOR_REGISTRY names, else $XDG_DATA_HOME/Kalpenor/registry
// (~/.local/share by default).
QString ownRegistryFolder();

// The registry this process works on now: the one given to useRegistry, else the own store.
QString registryFolder();

// Makes folder the registry of this process and of the registry tools it starts; an empty folder goes back
// to the own store. Returns the choice it replaces, to be given back when the change was for a while.
QString useRegistry(const QString& folder);

// True when folder holds the three hive files of a registry.
bool holdsRegistry(const QString& folder);

// True when a Wine server works on the prefix folder now: it keeps the registry in memory, writes it back
// when it ends, and so would undo whatever is written under it meanwhile. Such a server is a process named
// wineserver... whose working folder is named server-<device>-<inode> (hexadecimal) after the prefix folder, or
// is the prefix folder itself while the server starts. Only the processes this user may look at are seen.
bool wineServerRunning(const QString& folder);

} // namespace Platform
