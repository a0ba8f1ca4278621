#include "ChildProcess.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TestFiles::writeFile;

QString cliPath()
{
    return QCoreApplication::applicationDirPath() + "/kalpenor-cli";
}

class CliOutput : public ::testing::Test
{
protected:
    // A save in saves/ whose name holds escape sequences that would set the terminal's title and clear it.
    void makeSave()
    {
        writeFile(m_work.filePath("src/a.txt"), "alpha");
        QProcess save;
        save.start(cliPath(), {"save", "--dest", m_work.filePath("saves"), "--dir", m_work.filePath("src")});
        save.waitForFinished(60000);
        ASSERT_EQ(save.exitCode(), 0);
        const QStringList descriptors = QDir(m_work.filePath("saves")).entryList({"*.ini"});
        ASSERT_EQ(descriptors.size(), 1);
        const QString ini = m_work.filePath("saves/" + descriptors.first());
        QByteArray bytes = TestFiles::readAll(ini);
        const qsizetype name = bytes.indexOf("Name=");
        ASSERT_GE(name, 0);
        bytes.replace(name, bytes.indexOf('\r', name) - name, "Name=\x1b]0;pirate\x07\x1b[2J");
        ASSERT_TRUE(writeFile(ini, bytes));
    }

    TempRegistry m_registry;
    QTemporaryDir m_work;
};

// What could not be written is a failure: a list lost on a full disk or a closed output is no success.
TEST_F(CliOutput, AnOutputThatCannotBeWrittenFails)
{
    makeSave();
    const QString saves = m_work.filePath("saves");
    const struct
    {
        const char* script;
        bool said; // standard error still takes the reason
    } rows[] = {
        {"exec \"$0\" list \"$1\" >/dev/full", true},
        {"exec \"$0\" list \"$1\" >&-", true},
        {"exec \"$0\" --help >/dev/full", true},
        {"exec \"$0\" save --dest \"$1\" --dir \"$1/../src\" >/dev/full", true},
        {"exec \"$0\" list \"$1\" 2>&- >/dev/full", false},
    };
    for (const auto& row : rows) {
        QProcess p;
        p.start("/bin/sh", {"-c", row.script, cliPath(), saves});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 4) << row.script;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(err.contains("la sortie standard n'a pas pu être écrite"), row.said) << row.script;
    }
}

// On a terminal, names show their control characters; a pipe gets their bytes as they are.
TEST_F(CliOutput, ControlCharactersAreEscapedOnlyOnATerminal)
{
    makeSave();
    const ChildProcess::Result shown = ChildProcess::onTerminal(cliPath(), {"list", m_work.filePath("saves")});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.output.startsWith("\\x1b]0;pirate\\x07\\x1b[2J\t")) << shown.output.constData();
    EXPECT_FALSE(shown.output.contains('\x1b'));
    EXPECT_FALSE(shown.output.contains('\x07'));

    QProcess piped;
    piped.start(cliPath(), {"list", m_work.filePath("saves")});
    piped.waitForFinished(60000);
    EXPECT_TRUE(piped.readAllStandardOutput().startsWith("\x1b]0;pirate\x07\x1b[2J\t"));

    // The log names the folder; the progress bar's own sequences stay.
    const QString folder = m_work.filePath("a\x1b[2Jb");
    writeFile(folder + "/x.txt", "x");
    const ChildProcess::Result logged =
        ChildProcess::onTerminal(cliPath(), {"save", "--dest", m_work.filePath("saves"), "--dir", folder});
    EXPECT_EQ(logged.exitCode, 0);
    EXPECT_TRUE(logged.output.contains("a\\x1b[2Jb")) << logged.output.constData();
    EXPECT_FALSE(logged.output.contains("a\x1b[2Jb"));
}

} // namespace
