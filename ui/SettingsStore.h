#pragma once

#include "util/IniStore.h"
#include "util/SettingsPlace.h"

#include <QObject>
#include <QString>

#include <optional>

// The settings of both windows, read once when the file is named and written once when the store goes
// (at program end, after both windows have saved into it). A read-only file is read and never written;
// a failure to write is silent: the settings of that run are lost.
class SettingsStore : public QObject
{
public:
    explicit SettingsStore(QObject* parent = nullptr);
    ~SettingsStore() override;

    // Names the file and loads it into memory (an absent file gives an empty store). An empty name: no
    // file, nothing is read or written. A file that does not read as a settings file is never written: the
    // settings are read from and written to $XDG_CONFIG_HOME/Kalpenor/ instead, and notice() says so.
    void setFileName(const QString& fileName);
    // The file read and written.
    const QString& fileName() const { return m_fileName; }
    // What the user should be told once about where the settings are kept; empty when all is as expected.
    const QString& notice() const { return m_notice; }

    const IniStore& ini() const { return m_ini; }
    // The store to write into; none while the file is read-only or not named.
    IniStore* forWriting() { return m_readOnly || m_fileName.isEmpty() ? nullptr : &m_ini; }
    bool readOnly() const { return m_readOnly; }

    // Writes the whole store to the file now (its folder created first); false when it could not.
    bool write();

private:
    void load(const QString& fileName);

    QString m_fileName;
    QString m_notice;
    IniStore m_ini;
    bool m_readOnly = false;
};
