#pragma once

#include "util/IniStore.h"

#include <QString>
#include <QStringList>

#include <optional>

// The save the window would make, as its settings file holds it: what the file leaves out (or holds in a
// form that does not read) has no value, and the reader keeps its own default.
namespace MainFunctions {

// The window's section, and the section a list of it is kept in.
inline const QString kSettingsMainSection = QStringLiteral("Main");
QString SettingsListSection(const QString& key);

struct SaveSettings
{
    std::optional<QString> name;
    std::optional<QString> destination;
    std::optional<QStringList> folders;
    std::optional<QStringList> keys;
    std::optional<int> level; // within 0..9, as the window's field holds it
    std::optional<bool> useTrash;
    std::optional<QString> registry; // empty: Kalpenor's own
    std::optional<int> keep;         // the saves of one name kept in a destination; 0 = all
    // Every file compressed again, none taken from the previous save.
    std::optional<bool> recompressAll;
};

// A text longer than a path can be is no folder, key or name: it is left out, and the log says so.
bool SettingFits(const QString& key, const QString& value);
// A list of the window: its own section, else the old form (one text under the window's section, split at
// line breaks); the lines that do not fit left out.
std::optional<QStringList> ReadSettingsList(const IniStore& ini, const QString& key);

SaveSettings ReadSaveSettings(const IniStore& ini);

// The key the number of saves kept is written under.
inline const QString kKeepSavesKey = QStringLiteral("seKeepSaves_Value");
// The key of the choice to compress every file again at each save.
inline const QString kRecompressAllKey = QStringLiteral("cbRecompressAll_Checked");

} // namespace MainFunctions
