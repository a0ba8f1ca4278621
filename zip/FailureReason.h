#pragma once

#include <QString>

#include <zip.h>

// Why an add or an extract failed, in a few French words for the end of an error line ("disque plein",
// "archive endommagée"...).
namespace FailureReason {

// The reason of a libzip error: the system's when libzip reports a system error, else libzip's own.
QString fromLibzip(const zip_error_t& error);
// The reason zip_open gave, by its code, for the archive at path; errno must still hold its cause.
QString ofOpening(int code, const QString& archive);
// The reason of a system error.
QString fromErrno(int error);
QString cancelled();

} // namespace FailureReason
