#pragma once

#include <QString>

// Why a file was left out of an archive, or not written by an extraction.
enum class SkipReason
{
    Unreadable,  // could not be opened or read
    Vanished,    // deleted, or no longer a plain file, between the listing and the reading
    Changed,     // its size or modification time changed while it was read: what was read never existed
    SpecialFile, // a pipe, socket or device: nothing an archive can hold
    BadName,     // a name that could not be restored safely (backslash, drive prefix)
    Exists,      // extraction without overwrite: the file already there was kept
    Unsafe,      // extraction: would land outside the destination or be written through a link
    Unsupported, // extraction: encrypted entry or unknown compression method
    Damaged,     // extraction: checksum or data error in the archive
    WriteFailed, // extraction: the file could not be created or written
};

// A short French description of a reason, for logs.
QString skipReasonText(SkipReason reason);
