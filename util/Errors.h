#pragma once

#include <QString>

#include <stdexcept>

// Errors that leave a routine to its caller, carrying the user's message.
class KalpenorError : public std::runtime_error
{
public:
    explicit KalpenorError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A program resource asked for by a name that no resource has.
class ResourceNotFoundError : public KalpenorError
{
    using KalpenorError::KalpenorError;
};

// A file that could not be created or written.
class FileCreateError : public KalpenorError
{
    using KalpenorError::KalpenorError;
};

// The program carries no version number.
class VersionInfoError : public KalpenorError
{
    using KalpenorError::KalpenorError;
};
