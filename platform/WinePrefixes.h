#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

// The Wine prefixes of a user: the registries their Windows programs really use. A prefix is a folder
// holding the three hive files; it is found where Wine, Steam (Proton), Bottles and Lutris keep theirs.
namespace Platform {

struct WinePrefixEntry
{
    QString name;   // for people: "Wine : ~/.wine", "Steam : Mon Jeu (123450)", "Bottles : ...", "Lutris : ..."
    QString folder; // as found (paths keep their bytes, see NativeName)

    bool operator==(const WinePrefixEntry&) const = default;
};

// The prefixes under home, as environment gives WINEPREFIX (and XDG_DATA_HOME, XDG_CONFIG_HOME): each folder
// once, Wine's first, then Steam's, Bottles' and Lutris' each by name. What the files of those programs say is
// never trusted: a file that cannot be read as expected adds nothing.
QList<WinePrefixEntry> findWinePrefixes(const QString& home, const QProcessEnvironment& environment);
// The same for the user running this process.
QList<WinePrefixEntry> findWinePrefixes();

// The name of a prefix found by no program, "Wine : ~/Jeux/prefixe", home shown as "~".
QString winePrefixName(const QString& folder, const QString& home);
// The home folder of the user running this process.
QString homeFolder();

} // namespace Platform
