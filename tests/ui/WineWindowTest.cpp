// A Steam game's settings saved and restored from the window, in a real Wine prefix that Wine reads back.
#include "EnvironmentOverride.h"
#include "MainWindowFixture.h"
#include "WinePrefix.h"
#include "platform/RegistryLocation.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

// The registry key written in the prefix before the save and read back after the restore.
const QString kKey = "HKEY_CURRENT_USER\\Software\\Studio\\Mon Jeu";

// A home folder whose Steam library holds a game's real Wine prefix, in place before the window is made.
class SteamHome
{
public:
    // Points HOME at a temporary folder and clears WINEPREFIX and XDG_CONFIG_HOME. It then lays
    // out a Steam library whose manifest names app 123450 and whose compatdata folder holds that
    // game's prefix. A prefix Wine cannot make, or a key reg.exe cannot write, fills m_unavailable
    // instead of failing, so the test can skip.
    SteamHome()
    {
        m_environment.set("HOME", QFile::encodeName(m_home.path()));
        m_environment.unset("WINEPREFIX");
        m_environment.unset("XDG_CONFIG_HOME");
        const QString steamApps = m_home.filePath(".local/share/Steam/steamapps");
        QDir().mkpath(steamApps + "/compatdata/123450");
        TestFiles::writeFile(steamApps + "/appmanifest_123450.acf",
                             "\"AppState\"\n{\n\t\"appid\"\t\t\"123450\"\n\t\"name\"\t\t\"Mon Jeu\"\n}\n");
        if (!WinePrefix::make(prefix(), &m_unavailable))
            return;
        if (WinePrefix::reg(prefix(), {"add", kKey, "/v", "Difficulte", "/d", "difficile", "/f"}) != 0)
            m_unavailable = "reg.exe n'a pas écrit la clef";
    }
    // Stops any wineserver for the prefix while its files still exist, before the environment and
    // the registry choice are put back.
    ~SteamHome()
    {
        if (QFile::exists(prefix()))
            WinePrefix::stopServer(prefix());
        m_environment.restore();
        Platform::useRegistry({});
    }

    QString prefix() const { return m_home.filePath(".local/share/Steam/steamapps/compatdata/123450/pfx"); }
    // What the game reads, through Wine's reg.exe.
    QString difficulty() const
    {
        QByteArray out;
        WinePrefix::reg(prefix(), {"query", kKey, "/v", "Difficulte"}, &out);
        const qsizetype at = out.indexOf("REG_SZ");
        // The query prints the value after its type; skipping the 6 characters of REG_SZ and
        // trimming leaves the data, or an empty string if no type was found.
        return at < 0 ? QString() : QString::fromUtf8(out.mid(at + 6)).trimmed();
    }

protected:
    QString m_unavailable;

private:
    QTemporaryDir m_home;
    EnvironmentOverride m_environment;
};

// SteamHome is listed first among the bases, so it is built first: the home and prefix exist
// before MainWindowFixture makes the window.
class WineWindowTest : protected SteamHome, public MainWindowFixture
{};

TEST_F(WineWindowTest, AGamesKeySavedFromItsPrefixComesBackThereAndNeverUnderRunningWine)
{
    if (!m_unavailable.isEmpty())
        GTEST_SKIP() << "Wine ne peut pas servir ici : " << m_unavailable.toStdString();

    // The user picks the game's prefix in the options tab.
    tabs()->setCurrentIndex(2);
    auto* registries = child<QComboBox>("cbRegistry");
    ASSERT_EQ(registries->itemText(1), "Steam : Mon Jeu (123450)");
    registries->setFocus();
    // Down moves from the first entry to the game's prefix, chosen the way a user would choose it.
    QTest::keyClick(registries, Qt::Key_Down);
    ASSERT_EQ(Platform::registryFolder(), prefix());

    makeSave("Mon Jeu", {}, path("saves"), {kKey});
    ASSERT_TRUE(idle());
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text.left(20), "Sauvegarde terminé e") << boxes.texts().join('\n').toStdString();

    // The game changes its setting; the user restores while the game still runs, then once it has ended.
    ASSERT_EQ(WinePrefix::reg(prefix(), {"add", kKey, "/v", "Difficulte", "/d", "facile", "/f"}), 0);
    showRestoreTab(path("saves"));
    child<QCheckBox>("cbEraseKeyOnRestore")->setChecked(true);
    // Kept to show that the restore refused while wineserver runs leaves user.reg untouched, byte
    // for byte.
    const QByteArray user = TestFiles::readAll(prefix() + "/user.reg");
    ASSERT_TRUE(WinePrefix::startServer(prefix()));
    QTRY_VERIFY_WITH_TIMEOUT(Platform::wineServerRunning(prefix()), 30000);
    boxes.clear();
    // Oui confirms the restore; Annuler answers the box saying Windows programs use the registry,
    // which ends the attempt.
    boxes.answerNext("Oui");
    boxes.answerNext("Annuler");
    click("btRestoreSave");
    EXPECT_TRUE(idle());
    ASSERT_EQ(boxes.boxes().size(), 2) << boxes.texts().join('\n').toStdString();
    EXPECT_TRUE(
        boxes.boxes()[1].text.startsWith("Des programmes Windows utilisent ce registre (« " + prefix() + " »)"));
    EXPECT_EQ(boxes.boxes()[1].buttons, QStringList({"Réessayer", "Annuler"}));
    EXPECT_EQ(TestFiles::readAll(prefix() + "/user.reg"), user);

    // With the server stopped, the same restore goes through, and the key comes back as difficile
    // over facile.
    WinePrefix::stopServer(prefix());
    boxes.clear();
    boxes.answerNext("Oui");
    click("btRestoreSave");
    EXPECT_TRUE(idle());
    ASSERT_EQ(boxes.boxes().size(), 2) << boxes.texts().join('\n').toStdString();
    EXPECT_TRUE(boxes.boxes()[1].text.startsWith("Restauration terminé en")) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(difficulty(), "difficile");
}

} // namespace
