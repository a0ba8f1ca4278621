#pragma once

#include <QString>

#include <optional>

// Where the settings file and the default destination folder are.
namespace SettingsPlace {

struct Place
{
    QString settingsFile;      // the program file's name with ".ini" in place of its extension
    QString defaultSaveFolder; // "Sauvegardes" with its trailing delimiter
};

// For a program file: beside it when its folder is writable (a portable copy); when it is installed (a
// folder under /usr, even for root, or one the user cannot write), in $XDG_CONFIG_HOME/Kalpenor/, with
// the saves under $XDG_DATA_HOME/Kalpenor/.
Place forProgram(const QString& programFile);
// For the running program; the settings file may be replaced (tests, benchmarks): an empty name means
// no settings file at all.
Place current();
void setSettingsFileOverride(std::optional<QString> fileName);
// For a tool installed beside the window's program (kalpenor-cli): where that program keeps its settings.
Place forWindowProgram();

} // namespace SettingsPlace
