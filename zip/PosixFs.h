#pragma once

#include <string>

// Small file-system routines over POSIX calls, on names as raw bytes.
namespace PosixFs {

// Opens name, relative to the folder dirFd, refusing to follow a link anywhere on the way (the kernel
// checks every component where it can, else only the last one). Returns -1 with errno set on failure.
int openBeneath(int dirFd, const std::string& name, int flags);

// Creates the folder at path and its missing parents, following links on the way as mkdir -p does.
// Returns 0 when the folder is there, else the errno of the failure.
int makePath(const std::string& path);

} // namespace PosixFs
