// The options tab's "Registre" group: the prefixes found over a fake home folder, the choice used and kept across
// a restart, a prefix that vanished, and another prefix picked as a folder.
#include "EnvironmentOverride.h"
#include "MainWindowFixture.h"
#include "platform/RegistryLocation.h"
#include "ui/SettingsStore.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

using TestFiles::writeFile;

namespace {

// Three small hives: a registry.
void makePrefix(const QString& folder)
{
    EXPECT_TRUE(writeFile(folder + "/system.reg",
                          "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n"));
    EXPECT_TRUE(writeFile(folder + "/user.reg", "WINE REGISTRY Version 2\n;; All keys relative to "
                                                "\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n"));
    EXPECT_TRUE(writeFile(folder + "/userdef.reg",
                          "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\.Default\n\n#arch=win64\n"));
}

// A home folder with a prefix of Wine's, a Steam game's and a Bottles bottle, in place before the window is made.
class FakeHome
{
public:
    // FakeHome comes first among RegistryChoiceTest's bases, so this runs before
    // MainWindowFixture's constructor. HOME therefore already points at the temporary folder, and
    // the three prefixes exist, when the window is built and looks for them.
    FakeHome()
    {
        m_environment.set("HOME", QFile::encodeName(m_home.path()));
        // Both are cleared so that the prefixes found come from the temporary HOME set above and
        // not from the shell running the tests.
        m_environment.unset("WINEPREFIX");
        m_environment.unset("XDG_CONFIG_HOME");
        makePrefix(home(".wine"));
        makePrefix(home(".local/share/Steam/steamapps/compatdata/123450/pfx"));
        // The manifest's appid matches the compatdata folder number, and its name supplies the
        // label "Steam : Mon Jeu (123450)" that the tests expect.
        EXPECT_TRUE(writeFile(home(".local/share/Steam/steamapps/appmanifest_123450.acf"),
                              "\"AppState\"\n{\n\t\"appid\"\t\t\"123450\"\n\t\"name\"\t\t\"Mon Jeu\"\n}\n"));
        makePrefix(home(".local/share/bottles/bottles/Bureau"));
        // The Name in bottle.yml gives the label "Bottles : Bureau".
        EXPECT_TRUE(writeFile(home(".local/share/bottles/bottles/Bureau/bottle.yml"), "Name: Bureau\n"));
    }
    // Base destructors run in reverse order, so this runs after the window is gone. useRegistry
    // with an empty value goes back to the program's own store, so a prefix chosen in one test
    // does not carry into the next.
    ~FakeHome()
    {
        m_environment.restore();
        Platform::useRegistry({});
    }

    QString home(const QString& relative) const { return m_home.filePath(relative); }

private:
    // m_home is declared before m_environment, so HOME is put back before the temporary folder is
    // deleted.
    QTemporaryDir m_home;
    EnvironmentOverride m_environment;
};

} // namespace

// Tab index 2 is the options tab, as the comment on restartOnOptions says.
class RegistryChoiceTest : protected FakeHome, public MainWindowFixture
{
protected:
    // Every test starts on the options tab, where the "Registre" group and its combo box live.
    RegistryChoiceTest() { tabs()->setCurrentIndex(2); }

    QComboBox* registries() const { return child<QComboBox>("cbRegistry"); }
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < registries()->count(); ++i)
            out << registries()->itemText(i);
        return out;
    }
    // Chooses an item with the keyboard, as the user does.
    void chooseWithKeys(Qt::Key key, int times = 1)
    {
        // The combo box gets focus first so that the key clicks go through its own key handling
        // and fire the same signals a user's keys would.
        registries()->setFocus();
        for (int i = 0; i < times; ++i)
            QTest::keyClick(registries(), key);
    }
    // Closes the program and starts it again on the same settings file, on the options tab.
    void restartOnOptions()
    {
        restart();
        tabs()->setCurrentIndex(2);
    }
    QString steamPrefix() const { return home(".local/share/Steam/steamapps/compatdata/123450/pfx"); }
};

// The list always starts with the program's own registry and ends with the entry that asks for
// another folder, with the prefixes found in between. With nothing chosen, registryFolder is the
// fixture's registry path.
TEST_F(RegistryChoiceTest, KalpenorsOwnFirstThenThePrefixesFoundThenAnother)
{
    EXPECT_EQ(child<QGroupBox>("gbRegistry")->title(), "Registre");
    EXPECT_EQ(child<QLabel>("lRegistry")->text(), "Registre des clefs :");
    EXPECT_EQ(child<QLabel>("lRegistry")->buddy(), registries());
    EXPECT_FALSE(registries()->toolTip().isEmpty());
    // Found prefixes come in this order: the Wine one, then the game's, then the bottles.
    EXPECT_EQ(items(), QStringList({"Registre de Kalpenor", "Wine : ~/.wine", "Steam : Mon Jeu (123450)",
                                    "Bottles : Bureau", "Autre préfixe Wine..."}));
    EXPECT_EQ(registries()->currentIndex(), 0);
    EXPECT_EQ(Platform::registryFolder(), registry.path());
    // Kalpenor's own store at start says nothing.
    EXPECT_FALSE(log.messages().join('\n').contains("Registre des clefs"));
}

TEST_F(RegistryChoiceTest, TheChoiceIsUsedAtOnceAndKeptAcrossARestart)
{
    // Down twice from index 0 moves past "Wine : ~/.wine" to the game's prefix. The choice takes
    // effect at once, with no confirm step, and the log names the folder.
    chooseWithKeys(Qt::Key_Down, 2);
    EXPECT_EQ(registries()->currentText(), "Steam : Mon Jeu (123450)");
    EXPECT_EQ(Platform::registryFolder(), steamPrefix());
    EXPECT_EQ(log.messages().last(),
              "Registre des clefs utilisé : Steam : Mon Jeu (123450), dossier \"" + steamPrefix() + "\"");

    restartOnOptions();
    EXPECT_EQ(registries()->currentText(), "Steam : Mon Jeu (123450)");
    EXPECT_EQ(Platform::registryFolder(), steamPrefix());
    EXPECT_EQ(log.messages().last(),
              "Registre des clefs utilisé : Steam : Mon Jeu (123450), dossier \"" + steamPrefix() + "\"");

    // Back to Kalpenor's own: the settings file keeps that too.
    chooseWithKeys(Qt::Key_Home);
    // Home goes back to index 0. For the program's own store, the log line names no folder.
    EXPECT_EQ(Platform::registryFolder(), registry.path());
    EXPECT_EQ(log.messages().last(), "Registre des clefs utilisé : Registre de Kalpenor");
    restartOnOptions();
    EXPECT_EQ(registries()->currentIndex(), 0);
    EXPECT_EQ(Platform::registryFolder(), registry.path());
}

TEST_F(RegistryChoiceTest, APrefixMadeWhileTheWindowIsOpenIsListedWhenTheTabIsShownAgain)
{
    chooseWithKeys(Qt::Key_Down, 2);
    makePrefix(home(".local/share/bottles/bottles/Atelier"));
    EXPECT_TRUE(writeFile(home(".local/share/bottles/bottles/Atelier/bottle.yml"), "Name: Atelier\n"));
    // Leaving the options tab and showing it again rebuilds the list from the disk, which is how
    // the new bottle appears. It sorts before Bureau.
    tabs()->setCurrentIndex(0);
    tabs()->setCurrentIndex(2);
    EXPECT_EQ(items(), QStringList({"Registre de Kalpenor", "Wine : ~/.wine", "Steam : Mon Jeu (123450)",
                                    "Bottles : Atelier", "Bottles : Bureau", "Autre préfixe Wine..."}));
    EXPECT_EQ(registries()->currentText(), "Steam : Mon Jeu (123450)");
    EXPECT_EQ(Platform::registryFolder(), steamPrefix());
}

// A prefix removed since it was chosen stays the choice, shown as gone: never another registry unseen.
TEST_F(RegistryChoiceTest, AVanishedPrefixStaysChosenAndShownAsSuch)
{
    // Down three times from index 0 lands on "Bottles : Bureau", at index 3.
    chooseWithKeys(Qt::Key_Down, 3);
    ASSERT_EQ(registries()->currentText(), "Bottles : Bureau");
    const QString bottle = home(".local/share/bottles/bottles/Bureau");
    ASSERT_TRUE(QDir(bottle).removeRecursively());

    // After the restart, the deleted bottle is no longer found as a bottle. It stays in slot 3,
    // labelled by its path with "(introuvable)", and registryFolder still points at the missing
    // folder.
    restartOnOptions();
    EXPECT_EQ(items(),
              QStringList({"Registre de Kalpenor", "Wine : ~/.wine", "Steam : Mon Jeu (123450)",
                           "Wine : ~/.local/share/bottles/bottles/Bureau (introuvable)", "Autre préfixe Wine..."}));
    EXPECT_EQ(registries()->currentIndex(), 3);
    EXPECT_EQ(Platform::registryFolder(), bottle);
    EXPECT_TRUE(log.messages().last().startsWith(
        "Registre des clefs utilisé : Wine : ~/.local/share/bottles/bottles/Bureau (introuvable)"));
}

TEST_F(RegistryChoiceTest, AnotherPrefixMustHoldTheThreeHives)
{
    // Choosing ~/.wine first makes it the registry in use, so the picker opens there and a refusal
    // falls back to it.
    chooseWithKeys(Qt::Key_Down); // "Wine : ~/.wine"
    const QString notAPrefix = path("vide");
    const QString other = home("Jeux/autre");
    ASSERT_TRUE(QDir().mkpath(notAPrefix));
    ASSERT_TRUE(writeFile(notAPrefix + "/user.reg", "WINE REGISTRY Version 2\n"));
    makePrefix(other);
    QList<FolderRequest> asked;
    // The answers are used in order, one per time the dialog opens: a folder that is not a prefix,
    // a cancel, then a real prefix.
    QStringList answers{notAPrefix, QString(), other};
    window->setFolderDialog([&](QWidget*, const FolderRequest& request) -> std::optional<QString> {
        asked << request;
        const QString answer = answers.takeFirst();
        // An empty answer becomes nullopt, which is what the dialog returns when cancelled.
        return answer.isEmpty() ? std::nullopt : std::optional(answer);
    });

    // Refused with a box, the list back on the registry in use.
    chooseWithKeys(Qt::Key_End);
    // End selects the last entry, "Autre préfixe Wine...", and that opens the folder dialog
    // instead of choosing a registry.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Choisissez le dossier d'un préfixe Wine");
    EXPECT_EQ(asked[0].startFolder, home(".wine"));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, "Erreur");
    EXPECT_EQ(boxes.boxes()[0].text, "Ce dossier n'est pas un préfixe Wine : il ne contient pas les fichiers "
                                     "system.reg, user.reg et userdef.reg");
    EXPECT_EQ(log.messages().last(),
              "Préfixe Wine refusé : \"" + notAPrefix + "\" (pas de fichiers system.reg, user.reg et userdef.reg)");
    EXPECT_EQ(registries()->currentText(), "Wine : ~/.wine");
    EXPECT_EQ(Platform::registryFolder(), home(".wine"));

    // Cancelled: nothing changes.
    chooseWithKeys(Qt::Key_End);
    // The cancel leaves the earlier choice in place and shows no new box, so the count stays at
    // one.
    EXPECT_EQ(registries()->currentText(), "Wine : ~/.wine");
    EXPECT_EQ(boxes.boxes().size(), 1);

    // Taken, listed before "Autre préfixe Wine...", and kept.
    chooseWithKeys(Qt::Key_End);
    // The accepted folder is labelled as a Wine prefix by its path under ~.
    EXPECT_EQ(registries()->currentText(), "Wine : ~/Jeux/autre");
    // The new entry is inserted just before the last entry, at count - 2.
    EXPECT_EQ(registries()->currentIndex(), registries()->count() - 2);
    EXPECT_EQ(Platform::registryFolder(), other);
    EXPECT_EQ(boxes.boxes().size(), 1);
    restartOnOptions();
    EXPECT_EQ(registries()->currentText(), "Wine : ~/Jeux/autre");
    EXPECT_EQ(Platform::registryFolder(), other);
}

TEST_F(RegistryChoiceTest, DisabledWhileWorkRuns)
{
    ASSERT_TRUE(writeFile(path("docs/a.txt"), "alpha"));
    bool seenDisabled = false;
    // The pump calls this while the save runs. The OR keeps a single disabled observation, so that
    // one sighting is enough to pass.
    ActionPump pump([&](int) { seenDisabled = seenDisabled || !registries()->isEnabled(); });
    makeSave("Essai", {path("docs")}, path("saves"));
    EXPECT_TRUE(seenDisabled);
    EXPECT_TRUE(registries()->isEnabled());
}
