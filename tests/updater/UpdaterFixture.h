#pragma once

// What the updater's tests share: a folder standing for the temporary folder (the updater, its hand-off
// and notes files, the download), an installed "program" (a shell script that says which version it
// is), a new version of it served by the loopback server, and a runtime folder of the test's own for
// the main program's instance lock.
#include "LoopbackServer.h"
#include "PrivateRuntimeDir.h"
#include "ScriptedPrompter.h"
#include "TestFiles.h"
#include "TestSigning.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace UpdaterTest {

// A program that prints its version and leaves it in a file beside itself ("<program>.ran"); the new one
// is padded with a comment so that its download takes many blocks.
inline QByteArray programText(const char* version, int padding = 0)
{
    QByteArray text = QByteArray("#!/bin/sh\necho ") + version + " > \"$0.ran\"\necho " + version + "\nexit 0\n";
    const QByteArray line = "# " + QByteArray(76, 'k') + '\n';
    while (text.size() < padding)
        text += line;
    return text;
}

inline QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Runs a program and gives what it printed, trimmed; empty when it could not run.
inline QByteArray runProgram(const QString& path)
{
    QProcess p;
    p.start(path, {});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return p.readAllStandardOutput().trimmed();
}

inline mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace UpdaterTest

class UpdaterFixture : public ::testing::Test
{
protected:
    static constexpr int kNewSize = 300 * 1024;
    // The version the hand-off announces and the served program's signature names.
    inline static const QString kNewVersion = QStringLiteral("1.0.3.50");

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(tempDir()));
        ASSERT_TRUE(TestFiles::writeFile(programPath(), UpdaterTest::programText("old")));
        ASSERT_EQ(::chmod(QFile::encodeName(programPath()).constData(), 0755), 0);
        m_newProgram = UpdaterTest::programText("new", kNewSize);
    }

    QString tempDir() const { return m_dir.filePath(QStringLiteral("tmp/")); }
    QString updaterPath() const { return tempDir() + QStringLiteral("Kalpenor_updater"); }
    QString handOffPath() const { return tempDir() + QStringLiteral("Kalpenor_updater.ini"); }
    QString notesPath() const { return tempDir() + QStringLiteral("Kalpenor_updater.diz"); }
    // The download files in the temporary folder: each updater names its own "Kalpenor_updater_tmp-...".
    QStringList downloadFiles() const
    {
        QStringList files;
        const QStringList names =
            QDir(tempDir()).entryList({QStringLiteral("Kalpenor_updater_tmp*")}, QDir::Files | QDir::System);
        for (const QString& name : names)
            files << tempDir() + name;
        return files;
    }
    // Installed in a folder whose name has blanks, an apostrophe and accents.
    QString programPath() const { return m_dir.filePath(QStringLiteral("Mes logiciels d'été/Kalpenor")); }

    // The hand-off file as the main program writes it, for the new program at address; values in
    // changes replace or add keys.
    void writeHandOff(const QString& address, const QMap<QString, QString>& changes = {})
    {
        IniFile ini(handOffPath());
        const QString main = QStringLiteral("Main");
        QList<QPair<QString, QString>> values{
            {QStringLiteral("ActualVer"), QStringLiteral("1.0.2.48")},
            {QStringLiteral("NewVer"), kNewVersion},
            {QStringLiteral("FileToDown"), address},
            {QStringLiteral("FileSize"), QString::number(m_newProgram.size())},
            {QStringLiteral("FileMD5"), UpdaterTest::md5Hex(m_newProgram).toUpper()},
            {QStringLiteral("Author"), QStringLiteral("Equipe Kalpenor")},
            {QStringLiteral("Mail"), QStringLiteral("contact@example.org")},
            {QStringLiteral("WebPage"), QStringLiteral("https://example.org/")},
            {QStringLiteral("OldFilePath"), programPath()},
            {QStringLiteral("Language"), QString()},
            {QStringLiteral("Skin"), QString()},
            {QStringLiteral("UpdateAtRun"), QStringLiteral("1")},
        };
        for (const auto& [key, value] : values)
            ini.writeString(main, key, changes.value(key, value));
        for (auto it = changes.begin(); it != changes.end(); ++it)
            ini.writeString(main, it.key(), it.value());
        ASSERT_TRUE(ini.save());
    }

    // Serves the new program at path (with the answer's other settings from base), and its signature file
    // by the test key, naming the announced version, at path + ".sig".
    void serveNewProgram(LoopbackServer& server, const QString& path, LoopbackServer::Answer base = {})
    {
        base.body = m_newProgram;
        server.setAnswer(path, base);
        server.setText(path + QStringLiteral(".sig"), TestSigning::signRelease(m_newProgram, kNewVersion));
    }

    QTemporaryDir m_dir;
    PrivateRuntimeDir m_runtime;
    QByteArray m_newProgram;
};
