#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A registry store of its own in a temporary folder, named by KALPENOR_REGISTRY for this process and
// the tools it starts, for as long as the object lives.
class TempRegistry
{
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
