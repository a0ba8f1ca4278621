#pragma once

#include <QString>

class ZipMaster;

namespace MainFunctions {

class SaveList;

// What a verify found.
enum class VerifyResult
{
    NotFound,  // no such save, or nothing in it to verify
    Whole,     // every archive and export is as it was written
    Damaged,   // at least one fault, each named in the log
    Cancelled, // stopped before the end, without a fault found until then
};

// Verifies the save of the list's selected row, in the folder that holds it, changing nothing: its
// descriptor is read and checked, every archive it names is read whole and every entry's size and CRC-32
// compared with the archive's directory, every export is parsed whole and must name only its key. Each
// fault is a log line naming the save, the file and the entry; the run ends with a box saying whole or
// damaged (none when cancelled or nothing was found). Status, progress and cancel go through Reporting.
VerifyResult VerifySave(const SaveList& list, const QString& FolderText, ZipMaster& Zip);

// The same for every save of the list, with one box at the end.
VerifyResult VerifyAllSaves(const SaveList& list, const QString& FolderText, ZipMaster& Zip);

} // namespace MainFunctions
