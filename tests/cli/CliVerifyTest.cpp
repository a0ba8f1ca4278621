/*
 * Checks the command-line "verify" on a save made by the fixture, first as written and then after
 * its archive bytes are patched. The constructor saves a folder of two files at level 0 and
 * records the single descriptor and archive names, so the tests can find "f20.txt"'s 20000 'f'
 * bytes as they are inside the archive. centralRecord locates an entry's central directory record
 * so a patch can change chosen fields. Tests expect exit 0 for a whole save, 1 for damage, 2 for
 * wrong usage and 3 when no save is found, and each damaged entry is named in the output after the
 * archive's name.
 */
#include "CliRun.h"
#include "TempRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace {

using TestFiles::writeFile;

class CliVerify : public ::testing::Test
{
protected:
    CliVerify()
    {
        writeFile(path("data/a.txt"), "alpha");
        // The 20000 identical bytes give the damage test a run of 'f' that can only lie inside
        // this entry's data.
        writeFile(path("data/sub/f20.txt"), QByteArray(20000, 'f'));
        const ToolRun save = cli({"save", "--dest", saves(), "--level", "0", "--dir", path("data")});
        EXPECT_EQ(save.exitCode, 0) << save.out.toStdString();
        const QDir dir(saves());
        // value(0) yields an empty name rather than failing when the save wrote nothing.
        m_descriptor = dir.entryList({"*.ini"}).value(0);
        m_archive = dir.entryList({"*.zip"}).value(0);
    }

    QString path(const QString& name) const { return m_work.filePath(name); }
    QString saves() const { return m_work.filePath("saves"); }

    TempRegistry m_registry;
    QTemporaryDir m_work;
    QString m_descriptor;
    QString m_archive;
};

TEST_F(CliVerify, ExitCodesTellWholeDamagedNotFoundAndUsage)
{
    struct Row
    {
        const char* what;
        std::function<QStringList()> args;
        int exitCode;
    };
    const Row whole[] = {
        {"whole",
         [&] {
             return QStringList{"verify", saves(), m_descriptor};
         },
         0},
        {"whole, all",
         [&] {
             return QStringList{"verify", saves(), "--all"};
         },
         0},
        {"no such save",
         [&] {
             return QStringList{"verify", saves(), "Aucune-1.ini"};
         },
         3},
        {"no save in the folder",
         [&] {
             return QStringList{"verify", path("data"), "--all"};
         },
         3},
        {"descriptor missing",
         [&] {
             // Naming neither a descriptor nor --all is a usage error, 2, and so is naming both.
             return QStringList{"verify", saves()};
         },
         2},
        {"both descriptor and --all",
         [&] {
             return QStringList{"verify", saves(), m_descriptor, "--all"};
         },
         2},
    };
    for (const Row& row : whole) {
        const ToolRun run = cli(row.args());
        EXPECT_EQ(run.exitCode, row.exitCode) << row.what << '\n' << run.out.toStdString() << run.err.toStdString();
    }

    // The entry's stored bytes, flipped where the file's content lies.
    QFile archive(saves() + '/' + m_archive);
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    QByteArray bytes = archive.readAll();
    // The first run of 100 'f' lies inside f20.txt's stored data, after its local header, hence at
    // > 0.
    const qsizetype at = bytes.indexOf(QByteArray(100, 'f'));
    ASSERT_GT(at, 0);
    // One byte changes and the length stays the same, so only the CRC check can notice, as the
    // expected message says.
    bytes[at] = 'g';
    archive.seek(0);
    archive.write(bytes);
    archive.close();
    // A single descriptor and --all must both report the same damage.
    for (const QString& which : {m_descriptor, QString("--all")}) {
        const ToolRun run = cli({"verify", saves(), which});
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(m_archive + " : sub/f20.txt : données endommagées (CRC)"))
            << run.out.toStdString();
    }
}

// Where an entry's central record lies: its name at 46 bytes after the record's signature.
qsizetype centralRecord(const QByteArray& archive, const QByteArray& name)
{
    // "PK\x01\x02" is the ZIP central directory record signature. Offset 28 holds the low byte of
    // the name length, and the name starts at 46. Checking the length keeps "a.txt" from matching
    // the start of a longer name. The scan resumes 4 bytes past each signature and gives -1 when
    // no record matches.
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4))
        if (archive.mid(at + 46, name.size()) == name && archive.at(at + 28) == char(name.size()))
            return at;
    return -1;
}

// An archive whose bytes read well but which the restore would not take whole is damaged, and each entry at
// fault is named with why.
TEST_F(CliVerify, NamesEachEntryThatMakesTheArchiveNoWholeOne)
{
    const QString archivePath = saves() + '/' + m_archive;
    const QByteArray saved = TestFiles::readAll(archivePath);
    // Takes its own copy, so saved stays pristine. replace() changes every occurrence, in the
    // local header and the central record alike.
    const auto replaced = [](QByteArray bytes, const QByteArray& from, const QByteArray& to) {
        return bytes.replace(from, to);
    };
    const struct
    {
        const char* what;
        std::function<QByteArray(QByteArray)> patch;
        QStringList said; // each after the archive's name
    } rows[] = {
        {"an entry outside the folder",
         [&](QByteArray b) { return replaced(b, "sub/f20.txt", "../f2/0.txt"); },
         {"../f2/0.txt : entrée que la restauration refuse"}},
        {"an absolute entry",
         [&](QByteArray b) { return replaced(b, "a.txt", "/a.tx"); },
         {"/a.tx : entrée que la restauration refuse"}},
        {"a CRC the local header contradicts",
         [&](QByteArray b) {
             // Offset 16 of a central record is the CRC-32. XOR with 0x55 alters its first byte in
             // the central record only, so the local header now disagrees.
             b[centralRecord(b, "a.txt") + 16] = char(b[centralRecord(b, "a.txt") + 16] ^ 0x55);
             return b;
         },
         {"a.txt : données endommagées (CRC)"}},
        {"two entries over the same bytes",
         [&](QByteArray b) {
             const qsizetype a = centralRecord(b, "a.txt");
             const qsizetype f = centralRecord(b, "sub/f20.txt");
             // Offset 42 is the local-header offset. Copying a.txt's value into f20.txt's record
             // points both entries at the same bytes, and each is reported against the other.
             b.replace(f + 42, 4, b.mid(a + 42, 4));
             return b;
         },
         {"sub/f20.txt : ses données chevauchent celles de l'entrée « a.txt »",
          "a.txt : ses données chevauchent celles de l'entrée « sub/f20.txt »"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(centralRecord(saved, "a.txt") > 0 && centralRecord(saved, "sub/f20.txt") > 0);
        // Every row patches the pristine copy, so the damage of earlier rows never stacks.
        ASSERT_TRUE(writeFile(archivePath, row.patch(saved)));

        const ToolRun run = cli({"verify", saves(), m_descriptor});

        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        for (const QString& said : row.said)
            EXPECT_TRUE(run.out.contains(m_archive + " : " + said)) << run.out.toStdString();
    }
}

} // namespace
