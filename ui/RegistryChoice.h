#pragma once

#include "platform/WinePrefixes.h"

#include <QGroupBox>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

// The options tab's "Registre" group: which registry the keys are read from and restored into, Kalpenor's own
// or a Wine prefix. The prefixes found are listed; another can be picked as a folder. The choice is used at once
// (Platform::useRegistry) and the log says which registry is now used.
class RegistryChoice : public QGroupBox
{
public:
    // Asks for a folder, starting in startFolder; nothing when the user cancelled.
    using FolderAsker = std::function<std::optional<QString>(const QString& title, const QString& startFolder)>;

    RegistryChoice(FolderAsker askFolder, QWidget* parent = nullptr);

    // Lists the prefixes found for this user again; the choice stays.
    void findPrefixes();
    // The registry chosen: a prefix folder, or empty for Kalpenor's own.
    QString folder() const;
    // Chooses folder (empty: Kalpenor's own) and uses it. A folder that no longer holds a registry stays chosen,
    // shown as gone. The log names the registry, unless it is Kalpenor's own and quiet is set.
    void choose(const QString& folder, bool quiet = false);

private:
    void cbRegistryActivated(int index);
    void fill(const QList<Platform::WinePrefixEntry>& prefixes);
    // The item showing folder, by its path or the folder it leads to; -1 when none does.
    int indexOf(const QString& folder) const;
    // Adds an item for a folder no program names, before "Autre préfixe Wine...".
    int addFolder(const QString& folder);
    void use(bool quiet);
    int otherIndex() const;

    QLabel* lRegistry = nullptr;
    QComboBox* cbRegistry = nullptr;
    FolderAsker m_askFolder;
    QString m_home;
    // The item in use: where the list goes back to when another prefix is refused or not picked.
    int m_current = 0;
};
