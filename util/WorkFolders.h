#pragma once

#include <string_view>

// The hidden folders restores and undos make inside the user's folders while they work. A run that is killed
// leaves them behind; the next run that touches the folder clears them, and no save ever takes them in.
namespace WorkFolders {

// Where a restore sets a folder's old contents aside, followed by its process id.
inline constexpr std::string_view kRestoreAside = ".kalpenor-avant-restauration-";
// Where an undo stages what it puts back, and moves aside what stood in its way ("-" and a count).
inline constexpr std::string_view kUndo = ".kalpenor-annulation-";

inline bool isWorkFolderName(std::string_view name)
{
    return name.substr(0, kRestoreAside.size()) == kRestoreAside || name.substr(0, kUndo.size()) == kUndo;
}

} // namespace WorkFolders
