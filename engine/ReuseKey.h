#pragma once

#include <QByteArray>
#include <QString>

namespace MainFunctions {

// What ReuseKey() found.
struct SaveKey
{
    QByteArray secret; // empty: none can be used
    QString replaced;  // why the key found was replaced by a new one, in a few French words
    QString refused;   // why no key is used
};

// Where the user's key of the saves lives: $XDG_STATE_HOME/Kalpenor/reuse-key (~/.local/state/Kalpenor/...).
QString ReuseKeyPath();

// The user's secret that seals what a save records of each file (ZipMaster::setReuseKey), so that a later
// save copies from an earlier one only what this user made here. Made on first use: 32 bytes from the
// system's random source, mode 0600, written whole. A key of the user's that others may have read (another
// mode) or that is cut short is replaced by a new one; anything else (a link, a pipe, a folder, a file of
// another user) is neither used nor touched. Never logged nor shown.
SaveKey ReuseKey();

} // namespace MainFunctions
