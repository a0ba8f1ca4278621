// What "cmake --install" leaves in a prefix: the three programs side by side, a valid menu entry that
// starts the installed window, and the icon.
#include "TestFiles.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Result of one external program run; exitCode stays -1 unless the process exited normally, so a
// crash never reads as success.
struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merged channels put the program's errors and normal output into one text, shown whole when
    // an assertion fails.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

TEST(Install, PutsTheProgramsTheMenuEntryAndTheIconInThePrefix)
{
    // GetProgramDir ends in a separator (it is also joined with "Sauvegardes/"), so appending ".."
    // and cleaning gives its parent, e.g. "/b/bin/" becomes "/b".
    const QString build = QDir::cleanPath(Utils::GetProgramDir() + "..");
    const QString cmake = QStandardPaths::findExecutable("cmake");
    if (cmake.isEmpty() || !QFileInfo::exists(build + "/CMakeCache.txt"))
        GTEST_SKIP() << "not run from a CMake build tree";
    if (!QFileInfo::exists(build + "/bin/kalpenor-cli"))
        GTEST_SKIP() << "kalpenor-cli is not built: build every target first";

    // The prefix is a fresh empty folder, removed with everything installed in it when the test
    // ends.
    QTemporaryDir prefix;
    const ToolRun install = run(cmake, {"--install", build, "--prefix", prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    for (const char* program : {"Kalpenor", "kalpenor-cli", "kalpenor-reg"})
        EXPECT_TRUE(QFileInfo(prefix.path() + "/bin/" + program).isExecutable()) << program;

    const QString entry = prefix.path() + "/share/applications/kalpenor.desktop";
    ASSERT_TRUE(QFileInfo::exists(entry));
    // The entry's keys (QSettings would take the ";" of a list for a comment).
    QMap<QString, QString> keys;
    // A line counts only when its '=' is past the first character: the "[...]" header, blank lines
    // and lines starting with '=' are dropped, and a repeated key keeps its last value.
    for (const QString& line : QString::fromUtf8(TestFiles::readAll(entry)).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(keys.value("Name"), "Kalpenor");
    EXPECT_EQ(keys.value("Exec"), prefix.path() + "/bin/Kalpenor");
    EXPECT_EQ(keys.value("Icon"), "kalpenor");
    EXPECT_EQ(keys.value("Categories"), "Utility;Archiving;");
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // Validation runs only where the tool is installed; requiring empty output makes warnings fail
    // the test too, not only errors.
    if (!validator.isEmpty()) {
        const ToolRun validate = run(validator, {entry});
        EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString();
        EXPECT_TRUE(validate.output.isEmpty()) << validate.output.toStdString();
    }

    const QString icon = prefix.path() + "/share/icons/hicolor/scalable/apps/kalpenor.svg";
    ASSERT_TRUE(QFileInfo::exists(icon));
    EXPECT_FALSE(QIcon(icon).pixmap(48, 48).isNull()) << "the SVG icon engine (libqt6svg6) cannot draw it";
}

} // namespace
