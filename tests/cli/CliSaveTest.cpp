#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TestFiles::writeFile;

struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun cli(const QStringList& args)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + "/kalpenor-cli");
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class CliSave : public ::testing::Test
{
protected:
    QStringList saveFiles() const { return QDir(m_work.filePath("saves")).entryList(QDir::Files, QDir::Name); }

    TempRegistry m_registry;
    QTemporaryDir m_work;
};

TEST_F(CliSave, UsageErrors)
{
    const QList<QStringList> wrong = {
        {},
        {"frobnicate"},
        {"save", "--dir", "/tmp"},
        {"save", "--dest", m_work.path()},
        {"save", "--dest", m_work.path(), "--dir", "/tmp", "--level", "10"},
        {"save", "--dest", m_work.path(), "--dir", "/tmp", "--on-limit", "maybe"},
        {"save", "--dest", m_work.path(), "--dir", "/tmp", "extra"},
    };
    for (const QStringList& args : wrong) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Utilisation")) << args.join(' ').toStdString();
    }
    EXPECT_TRUE(QDir(m_work.path()).isEmpty());
}

TEST_F(CliSave, ExitCodesTellWhatWasWritten)
{
    writeFile(m_work.filePath("src/a.txt"), "alpha");
    const QString dest = m_work.filePath("saves");

    CliRun run =
        cli({"save", "--dest", dest, "--name", "Mes projets", "--level", "6", "--dir", m_work.filePath("src")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(" : Démarrage de la sauvegarde\n"));
    EXPECT_TRUE(run.out.startsWith("-\n"));
    EXPECT_EQ(saveFiles().size(), 2);
    EXPECT_TRUE(saveFiles().first().startsWith("Mes_projets-"));

    run = cli({"save", "--dest", dest, "--dir", m_work.filePath("src"), "--key", "HKCU\\Software\\X"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("ERREUR : Impossible de sauvegarder la clef de registre \"HKCU\\Software\\X\""));
    EXPECT_TRUE(saveFiles().filter("Sauvegarde-Ostrel-").size() == 2); // the default name

    run = cli({"save", "--dest", dest, "--dir", m_work.filePath("absent")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(saveFiles().size(), 4);

    writeFile(m_work.filePath("file"), "");
    run = cli({"save", "--dest", m_work.filePath("file/sub"), "--dir", m_work.filePath("src")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("Impossible de créer le dossier de destination"));
}

} // namespace
