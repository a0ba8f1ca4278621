// kalpenor-cli prefixes: the Wine prefixes of the user, one line each, over a fake home folder.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PrefixesRun
{
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// The command with home as the home folder and nothing else pointing at prefixes.
PrefixesRun prefixes(const QString& home, const QStringList& extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WINEPREFIX", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        environment.remove(name);
    environment.insert("HOME", home);
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QCoreApplication::applicationDirPath() + "/kalpenor-cli", QStringList{"prefixes"} + extra);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A folder holding the three hive files, made with the name's bytes: Qt's file classes would spell a name
// that is not UTF-8 otherwise.
void makePrefix(const QByteArray& folder)
{
    for (qsizetype slash = folder.indexOf('/', 1); slash >= 0; slash = folder.indexOf('/', slash + 1))
        ::mkdir(folder.left(slash).constData(), 0700);
    ::mkdir(folder.constData(), 0700);
    for (const char* hive : {"/system.reg", "/user.reg", "/userdef.reg"}) {
        const QByteArray file = folder + hive;
        FILE* f = std::fopen(file.constData(), "w");
        ASSERT_TRUE(f) << file.constData();
        std::fputs("WINE REGISTRY Version 2\n", f);
        std::fclose(f);
    }
}

} // namespace

TEST(CliPrefixes, OneLinePerPrefixNameTabFolder)
{
    QTemporaryDir home;
    const QByteArray h = QFile::encodeName(home.path());

    PrefixesRun none = prefixes(home.path());
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.output, "");

    makePrefix(h + "/.wine");
    const QByteArray steam = h + "/.local/share/Steam/steamapps";
    makePrefix(steam + "/compatdata/123450/pfx");
    ASSERT_TRUE(TestFiles::writeFile(QFile::decodeName(steam) + "/appmanifest_123450.acf",
                                     "\"AppState\"\n{\n\t\"name\"\t\t\"Mon Jeu\"\n}\n"));
    const PrefixesRun found = prefixes(home.path());
    EXPECT_EQ(found.exitCode, 0) << found.error.constData();
    EXPECT_EQ(found.output,
              "Wine : ~/.wine\t" + h + "/.wine\nSteam : Mon Jeu (123450)\t" + steam + "/compatdata/123450/pfx\n");

    const PrefixesRun extra = prefixes(home.path(), {"en-trop"});
    EXPECT_EQ(extra.exitCode, 2);
    EXPECT_EQ(extra.output, "");
}

// A folder whose name is not UTF-8 reaches a script with its own bytes, to be used as it is.
TEST(CliPrefixes, AFolderNameThatIsNotUtf8KeepsItsBytes)
{
    QTemporaryDir home;
    const QByteArray folder = QFile::encodeName(home.path()) + "/.local/share/bottles/bottles/caf\xe9";
    makePrefix(folder);
    // QTemporaryDir would not find a name that is not UTF-8 to remove it.
    const auto removeFolder = qScopeGuard([&] {
        for (const char* hive : {"/system.reg", "/user.reg", "/userdef.reg"})
            ::unlink((folder + hive).constData());
        ::rmdir(folder.constData());
    });
    const PrefixesRun found = prefixes(home.path());
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.output, "Bottles : caf\xef\xbf\xbd\t" + folder + "\n");
}
