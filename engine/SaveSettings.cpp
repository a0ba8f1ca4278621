/*
 * Turns the window's settings file into a SaveSettings whose fields stay empty when their key is
 * absent or unreadable. Texts of PATH_MAX characters or more are dropped with a log line, lists
 * come from their own section or from the older single-value form, and numbers are clamped into
 * the ranges the window takes.
 */
#include "SaveSettings.h"

#include "engine/Reporting.h"
#include "util/MainMsg.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace MainFunctions {

QString SettingsListSection(const QString& key)
{
    // Key "lbDirForSave_Items" gives the section "Main\lbDirForSave_Items".
    return kSettingsMainSection + QLatin1Char('\\') + key;
}

bool SettingFits(const QString& key, const QString& value)
{
    // Counts UTF-16 units, not encoded bytes; a value of exactly PATH_MAX units is already
    // refused.
    if (value.size() < PATH_MAX)
        return true;
    AddLog(MainMsg::Format(MainMsg::sSettingTooLong, {key, value.size()}));
    return false;
}

std::optional<QStringList> ReadSettingsList(const IniStore& ini, const QString& key)
{
    std::optional<QStringList> lines = ini.readList(SettingsListSection(key));
    if (!lines) {
        if (const std::optional<QString> v = ini.value(kSettingsMainSection, key))
            lines = v->split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")));
    }
    if (lines)
        lines->removeIf([&](const QString& line) { return !SettingFits(SettingsListSection(key), line); });
    return lines;
}

SaveSettings ReadSaveSettings(const IniStore& ini)
{
    const auto value = [&](const QString& key) { return ini.value(kSettingsMainSection, key); };
    const auto text = [&](const QString& key) -> std::optional<QString> {
        std::optional<QString> v = value(key);
        if (v && !SettingFits(key, *v))
            v.reset();
        return v;
    };
    const auto integer = [&](const QString& key) -> std::optional<int> {
        const std::optional<QString> v = value(key);
        // A value that is there but no integer gives nothing, as an absent one does.
        return v ? IniStore::toInteger(*v) : std::nullopt;
    };

    SaveSettings settings;
    settings.name = text(QStringLiteral("eNameForSave_Text"));
    settings.destination = text(QStringLiteral("eDirDestinationSave_Text"));
    settings.folders = ReadSettingsList(ini, QStringLiteral("lbDirForSave_Items"));
    settings.keys = ReadSettingsList(ini, QStringLiteral("lbKeyForSave_Items"));
    if (const std::optional<QString> v = value(QStringLiteral("cbUseCorbeille_Checked")))
        settings.useTrash = IniStore::toBoolean(*v);
    if (const std::optional<int> level = integer(QStringLiteral("seCompressLevel_Value")))
        settings.level = std::clamp(*level, 0, 9);
    settings.registry = text(QStringLiteral("cbRegistry_Folder"));
    // A count below zero keeps everything, as 0 does.
    if (const std::optional<int> keep = integer(kKeepSavesKey))
        settings.keep = std::max(*keep, 0);
    if (const std::optional<QString> v = value(kRecompressAllKey))
        settings.recompressAll = IniStore::toBoolean(*v);
    return settings;
}

} // namespace MainFunctions
