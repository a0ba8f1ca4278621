#pragma once

#include <QString>

namespace Utils {

// Why a system call failed, in a few French words for the end of an error line ("disque plein",
// "permission refusée"...); the system's own text for the rarer causes.
QString ErrorReason(int error);

} // namespace Utils
