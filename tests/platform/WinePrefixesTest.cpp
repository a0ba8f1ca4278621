// Finding the Wine prefixes of a user: over a fake home folder with what Wine, Steam, Bottles and Lutris leave.
#include "platform/WinePrefixes.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Platform::WinePrefixEntry;
using TestFiles::writeFile;

namespace {

// A home folder in a temporary folder, and the environment the discovery is given.
class FakeHome
{
public:
    // path() with no argument gives the temporary folder itself, which the cases use as the home.
    // Otherwise it joins the two with one slash and keeps a trailing slash the caller gave, so
    // "Jeux/prefixe/" stays as it is.
    QString path(const QString& relative = {}) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.path() + u'/' + relative;
    }
    // A folder holding the three hive files, as a prefix does.
    void prefix(const QString& relative) const
    {
        // Each of the three hive files gets the same one-line header. VanishedPrefixesAreNotListed
        // expects a folder holding only system.reg not to be listed, so all three are needed for a
        // folder to count.
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"})
            EXPECT_TRUE(writeFile(path(relative) + u'/' + QLatin1String(hive), "WINE REGISTRY Version 2\n"));
    }
    void file(const QString& relative, const QByteArray& content) const
    {
        EXPECT_TRUE(writeFile(path(relative), content));
    }
    // The link's parent folder is made first because symlink() creates no folders. The target is
    // stored as given, and the cases pass absolute paths, so the link resolves to the real folder.
    // symlink() returns 0 on success.
    void link(const QString& relative, const QString& target) const
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }
    // Makes a named pipe where a configuration file is expected. Opening it for reading waits for
    // a writer that never comes, so the malformed case checks that discovery still returns and
    // lists nothing from it.
    void fifo(const QString& relative) const
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path(relative)).constData(), 0600), 0);
    }
    // A Steam game's Proton prefix, and its manifest when it has a name.
    void steamGame(const QString& library, const char* appId, const QByteArray& name = {}) const
    {
        prefix(library + "/steamapps/compatdata/" + appId + "/pfx");
        if (!name.isEmpty())
            file(library + "/steamapps/appmanifest_" + appId + ".acf", "\"AppState\"\n{\n\t\"appid\"\t\t\"" +
                                                                           QByteArray(appId) + "\"\n\t\"name\"\t\t\"" +
                                                                           name + "\"\n\t\"StateFlags\"\t\t\"4\"\n}\n");
    }

    // A default QProcessEnvironment is empty, so discovery sees only the variables a case inserts
    // and never the WINEPREFIX or XDG_DATA_HOME of the machine running the tests.
    QProcessEnvironment environment;

private:
    // QTemporaryDir removes the folder and its contents when FakeHome is destroyed, so each case
    // starts from an empty home.
    QTemporaryDir m_dir;
};

// libraryfolders.vdf as Steam writes it now: each library a block with its path.
QByteArray currentLibraryFolders(const QStringList& paths)
{
    QByteArray text = "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\t\"-123\"\n";
    for (int i = 0; i < paths.size(); ++i)
        text += "\t\"" + QByteArray::number(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i].toUtf8() +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"update_clean_bytes_tally\"\t\t0\n\t\t\"apps\"\n\t\t{"
                "\n\t\t\t\"228980\"\t\t"
                "\"1234\"\n\t\t}\n\t}\n";
    return text + "}\n";
}

// One fake home: how to build it, and the entries discovery must return for it.
struct Case
{
    // Used as the gtest name of the case, so it holds only letters and digits.
    const char* title;
    std::function<void(FakeHome&)> build;
    // Name, then folder with "~" for the home folder.
    std::vector<std::pair<const char*, const char*>> expected;
};

// Expected lists are compared as vectors, so both order and count are checked. Wine entries come
// first, then Steam, Bottles and Lutris, each group ordered by name, as in "999999" before
// "Half-Life 2".
const Case kCases[] = {
    {"NothingInstalled", [](FakeHome&) {}, {}},
    {"WineprefixFirstThenDotWine",
     [](FakeHome& h) {
         h.prefix(".wine");
         h.prefix("Jeux/prefixe");
         // The trailing slash is dropped in the expected name and folder, and the WINEPREFIX
         // prefix is listed before ~/.wine.
         h.environment.insert("WINEPREFIX", h.path("Jeux/prefixe/"));
     },
     {{"Wine : ~/Jeux/prefixe", "~/Jeux/prefixe"}, {"Wine : ~/.wine", "~/.wine"}}},
    {"WineprefixNamingDotWineCountsOnce",
     [](FakeHome& h) {
         h.prefix(".wine");
         // WINEPREFIX naming ~/.wine yields a single entry, not one from the variable and one from
         // the default folder.
         h.environment.insert("WINEPREFIX", h.path(".wine"));
     },
     {{"Wine : ~/.wine", "~/.wine"}}},
    {"RelativeWineprefixIsNoPrefix",
     [](FakeHome& h) {
         h.prefix("relatif");
         // A relative value is ignored even though home/relatif is a real prefix.
         h.environment.insert("WINEPREFIX", "relatif");
     },
     {}},
    {"SteamTwoLibrariesNamesFromAnyLibrary",
     [](FakeHome& h) {
         const QString root = ".local/share/Steam";
         h.file(root + "/steamapps/libraryfolders.vdf",
                currentLibraryFolders({h.path(root), h.path("Disque/BibliothequeSteam/")}));
         h.steamGame(root, "123450", "Mon Jeu");
         h.steamGame("Disque/BibliothequeSteam", "220", "Half-Life 2");
         // The game installed in the root, its prefix in the other library.
         h.prefix("Disque/BibliothequeSteam/steamapps/compatdata/400/pfx");
         // A compact one-line manifest holding only a name is read as well.
         h.file(root + "/steamapps/appmanifest_400.acf", "\"AppState\" { \"name\" \"Portal\" }");
         h.steamGame(root, "999999"); // no manifest
     },
     {{"Steam : 999999", "~/.local/share/Steam/steamapps/compatdata/999999/pfx"},
      {"Steam : Half-Life 2 (220)", "~/Disque/BibliothequeSteam/steamapps/compatdata/220/pfx"},
      {"Steam : Mon Jeu (123450)", "~/.local/share/Steam/steamapps/compatdata/123450/pfx"},
      {"Steam : Portal (400)", "~/Disque/BibliothequeSteam/steamapps/compatdata/400/pfx"}}},
    {"SteamOldLibraryFoldersAndEscapes",
     [](FakeHome& h) {
         // The old layout: library "1" is a plain string value rather than a block, next to two
         // top-level keys that are not libraries.
         h.file(".steam/steam/steamapps/libraryfolders.vdf",
                "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1600000000\"\n\t\"ContentStatsID\"\t\t\"-1\"\n"
                "\t\"1\"\t\t\"" +
                    h.path("Vieille").toUtf8() + "\"\n}\n");
         h.steamGame("Vieille", "70", "Le \\\"Jeu\\\" \\\\ deux");
     },
     {{"Steam : Le \"Jeu\" \\ deux (70)", "~/Vieille/steamapps/compatdata/70/pfx"}}},
    {"SteamLinkCountedOnce",
     [](FakeHome& h) {
         h.steamGame(".local/share/Steam", "10", "Counter-Strike");
         h.file(".local/share/Steam/steamapps/libraryfolders.vdf",
                currentLibraryFolders({h.path(".local/share/Steam")}));
         // .steam/steam is a link to .local/share/Steam, so both roots reach the same compatdata.
         // The game is listed once, under the real path.
         h.link(".steam/steam", h.path(".local/share/Steam"));
     },
     {{"Steam : Counter-Strike (10)", "~/.local/share/Steam/steamapps/compatdata/10/pfx"}}},
    {"SteamFlatpakBothFolders",
     [](FakeHome& h) {
         // No libraryfolders.vdf exists in either Flatpak root, so both roots are scanned directly
         // for compatdata.
         h.steamGame(".var/app/com.valvesoftware.Steam/.local/share/Steam", "30", "Day of Defeat");
         h.steamGame(".var/app/com.valvesoftware.Steam/data/Steam", "40", "Deathmatch Classic");
     },
     {{"Steam : Day of Defeat (30)",
       "~/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/30/pfx"},
      {"Steam : Deathmatch Classic (40)",
       "~/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/40/pfx"}}},
    {"BottlesNativeAndFlatpak",
     [](FakeHome& h) {
         // The Name from bottle.yml names the bottle. The Flatpak bottle and SansFichier have no
         // bottle.yml and are named after their folder.
         h.prefix(".local/share/bottles/bottles/Jeux");
         h.file(".local/share/bottles/bottles/Jeux/bottle.yml",
                "Arch: win64\nEnvironment: Gaming\nName: Mes jeux\nPath: Jeux\n");
         h.prefix(".var/app/com.usebottles.bottles/data/bottles/bottles/Bureau");
         h.prefix(".local/share/bottles/bottles/SansFichier");
     },
     {{"Bottles : Bureau", "~/.var/app/com.usebottles.bottles/data/bottles/bottles/Bureau"},
      {"Bottles : Mes jeux", "~/.local/share/bottles/bottles/Jeux"},
      {"Bottles : SansFichier", "~/.local/share/bottles/bottles/SansFichier"}}},
    {"XdgDataHomeIsLookedAtToo",
     [](FakeHome& h) {
         // XDG_DATA_HOME adds donnees/bottles/bottles as a place to look, as well as the default
         // .local/share.
         h.environment.insert("XDG_DATA_HOME", h.path("donnees"));
         h.prefix("donnees/bottles/bottles/Ailleurs");
     },
     {{"Bottles : Ailleurs", "~/donnees/bottles/bottles/Ailleurs"}}},
    {"LutrisGamesWithTheirPrefix",
     [](FakeHome& h) {
         h.prefix("Games/overwatch");
         h.prefix("Games/diablo");
         h.prefix("Games/starcraft");
         // The prefix is read from game.prefix. Without a name key, the entry takes the file name
         // up to its last dash, so "overwatch-1612345678" gives "overwatch".
         h.file(".config/lutris/games/overwatch-1612345678.yml",
                "game:\n  exe: drive_c/ow.exe\n  prefix: " + h.path("Games/overwatch").toUtf8() +
                    "\nsystem: {}\nwine:\n  version: lutris-7.2\n");
         // A second games folder under .local/share. The value is double-quoted, starts with ~ and
         // has trailing spaces, yet it resolves to Games/diablo, and "Diablo II" from name is
         // used.
         h.file(".local/share/lutris/games/diablo-1600000000.yml",
                "name: 'Diablo II'\ngame:\n  prefix: \"~/Games/diablo\"  \n");
         // An unquoted ~ path followed by a # comment resolves to Games/starcraft.
         h.file(".config/lutris/games/starcraft-1.yml", "game:\n  prefix: ~/Games/starcraft # installed by hand\n");
         // No prefix of its own, one under another key, one whose prefix has gone.
         h.file(".config/lutris/games/linux-native-1.yml", "game:\n  exe: /usr/games/foo\n");
         // A prefix under wine: rather than game: adds nothing, even though the folder is a real
         // prefix.
         h.file(".config/lutris/games/nested-2.yml", "wine:\n  prefix: " + h.path("Games/diablo").toUtf8() + "\n");
         h.file(".config/lutris/games/gone-3.yml", "game:\n  prefix: " + h.path("Games/gone").toUtf8() + "\n");
     },
     {{"Lutris : Diablo II", "~/Games/diablo"},
      {"Lutris : overwatch", "~/Games/overwatch"},
      {"Lutris : starcraft", "~/Games/starcraft"}}},
    {"VanishedPrefixesAreNotListed",
     [](FakeHome& h) {
         // Four folders that look like prefixes but fail: a prefix with only one hive, an empty
         // pfx, an empty bottle and a link to a missing folder.
         EXPECT_TRUE(writeFile(h.path(".wine/system.reg"), "WINE REGISTRY Version 2\n"));
         EXPECT_TRUE(QDir().mkpath(h.path(".local/share/Steam/steamapps/compatdata/50/pfx")));
         EXPECT_TRUE(QDir().mkpath(h.path(".local/share/bottles/bottles/Vide")));
         h.link(".local/share/bottles/bottles/Casse", h.path("nulle-part"));
     },
     {}},
    {"EachFolderOnceWineFirstThenSteamBottlesLutris",
     [](FakeHome& h) {
         h.steamGame(".local/share/Steam", "60", "Ricochet");
         h.prefix(".local/share/bottles/bottles/A");
         h.prefix("Games/z");
         h.file(".config/lutris/games/z-1.yml", "game:\n  prefix: " + h.path("Games/z").toUtf8() + "\n");
         // The same folder through Lutris' configuration: once, as the Bottles bottle.
         h.file(".config/lutris/games/a-1.yml",
                "game:\n  prefix: " + h.path(".local/share/bottles/bottles/A").toUtf8() + "\n");
         h.prefix(".wine");
         // WINEPREFIX names the Steam game's own pfx. The folder is listed once, under its Wine
         // name, so Ricochet does not show up among the Steam entries.
         h.environment.insert("WINEPREFIX", h.path(".local/share/Steam/steamapps/compatdata/60/pfx"));
     },
     {{"Wine : ~/.local/share/Steam/steamapps/compatdata/60/pfx", "~/.local/share/Steam/steamapps/compatdata/60/pfx"},
      {"Wine : ~/.wine", "~/.wine"},
      {"Bottles : A", "~/.local/share/bottles/bottles/A"},
      {"Lutris : z", "~/Games/z"}}},
    {"MalformedFilesGiveNothingAndNeverHang",
     [](FakeHome& h) {
         // Libraries listed in broken files are not looked at; the roots themselves are.
         const QString roots[] = {".local/share/Steam", ".steam/steam", ".var/app/com.valvesoftware.Steam/data/Steam"};
         // Truncated in the middle of library "1", so neither L1 nor the unfinished "/x" path is
         // used.
         h.file(roots[0] + "/steamapps/libraryfolders.vdf",
                "\"libraryfolders\" { \"0\" { \"path\" \"" + h.path("L1").toUtf8() + "\" } \"1\" { \"path\" \"/x");
         // An old-style file with one closing brace too many; L2 is not used.
         h.file(roots[1] + "/steamapps/libraryfolders.vdf",
                "\"libraryfolders\" { \"0\" \"" + h.path("L2").toUtf8() + "\" } }");
         h.fifo(roots[2] + "/steamapps/libraryfolders.vdf");
         h.steamGame("L1", "1");
         h.steamGame("L2", "2");
         h.steamGame(roots[0], "3");
         // name is a block rather than a string, so game 3 shows only its id.
         h.file(roots[0] + "/steamapps/appmanifest_3.acf", "\"AppState\" { \"name\" { \"oops\" \"1\" } }");
         h.steamGame(roots[1], "4");
         // Two million opening braces with nothing closed; game 4 still shows only its id.
         h.file(roots[1] + "/steamapps/appmanifest_4.acf", QByteArray(2'000'000, '{'));
         h.steamGame(roots[2], "5");
         QByteArray deep;
         for (int i = 0; i < 500'000; ++i)
             deep += "\"a\"{";
         // A valid name followed by 500 000 nested blocks. Since "Steam : 5" is expected, the
         // whole manifest is rejected, and "Profond" is not kept.
         h.file(roots[2] + "/steamapps/appmanifest_5.acf", "\"AppState\"{\"name\" \"Profond\"" + deep);
         h.prefix(".local/share/bottles/bottles/B");
         // 12 bytes of garbage that include a NUL. The bottle falls back to its folder name "B".
         h.file(".local/share/bottles/bottles/B/bottle.yml", QByteArray("\0\xff\xfe: [\n  - {", 12));
         h.fifo(".config/lutris/games/tube-1.yml");
         // A NUL inside the prefix value yields no entry at all.
         h.file(".config/lutris/games/binaire-1.yml", QByteArray("game:\n  prefix: \0\n", 18));
     },
     {{"Steam : 3", "~/.local/share/Steam/steamapps/compatdata/3/pfx"},
      {"Steam : 4", "~/.steam/steam/steamapps/compatdata/4/pfx"},
      {"Steam : 5", "~/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/5/pfx"},
      {"Bottles : B", "~/.local/share/bottles/bottles/B"}}},
};

class WinePrefixesTest : public ::testing::TestWithParam<Case>
{};

} // namespace

// The expected names keep "~". Only the folders have every ~ replaced with the home path, since
// the entry names themselves are expected to show the home as ~.
TEST_P(WinePrefixesTest, FindsEachPrefixOnceWithItsName)
{
    FakeHome home;
    GetParam().build(home);
    std::vector<WinePrefixEntry> expected;
    for (const auto& [name, folder] : GetParam().expected)
        expected.push_back({QString::fromUtf8(name), QString::fromUtf8(folder).replace(u'~', home.path())});
    const QList<WinePrefixEntry> found = Platform::findWinePrefixes(home.path(), home.environment);
    EXPECT_EQ(std::vector<WinePrefixEntry>(found.cbegin(), found.cend()), expected);
}

// Each case's title becomes its test name.
INSTANTIATE_TEST_SUITE_P(FakeHomes, WinePrefixesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.title); });

TEST(WinePrefixNameTest, HomeShownAsTilde)
{
    // A home with a trailing slash still matches, and a prefix equal to the home becomes "~".
    EXPECT_EQ(Platform::winePrefixName("/home/u/Jeux/prefixe", "/home/u/"), "Wine : ~/Jeux/prefixe");
    EXPECT_EQ(Platform::winePrefixName("/home/u", "/home/u"), "Wine : ~");
    EXPECT_EQ(Platform::winePrefixName("/home/utile/p", "/home/u"), "Wine : /home/utile/p");
    EXPECT_EQ(Platform::winePrefixName("/srv/p", ""), "Wine : /srv/p");
}
