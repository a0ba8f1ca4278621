#pragma once

#include <string>

// Small file-system routines over POSIX calls, on names as raw bytes.
namespace PosixFs {

// Opens name, relative to the folder dirFd, refusing to follow a link anywhere on the way (the kernel
// checks every component where it can, else only the last one). Returns -1 with errno set on failure.
int openBeneath(int dirFd, const std::string& name, int flags);

// The text of an errno value, in the user's language when the system has it.
std::string errorText(int error);

} // namespace PosixFs
