#include "platform/RegistryFile.h"
#include "platform/linux/RegistryValue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Platform;

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Gives a key with levels names below HKEY_CURRENT_USER. Software and App already count two, so
// the loop adds levels − 2 names: deepKey(512) has 2 + 510 = 512 levels, the most accepted, and
// deepKey(513) has one too many.
QByteArray deepKey(int levels)
{
    QByteArray path = "HKEY_CURRENT_USER\\Software\\App";
    for (int i = 2; i < levels; ++i)
        path += "\\k";
    return path;
}

// One case of the table: the label names it in test output and in the generated test name.
struct CheckRow
{
    const char* label;
    QByteArray file; // written to the file unless it is "<none>"
    const char* keyPath;
    const char* reason; // empty: the file is accepted; else a part of the reason
};

// Names the row in test output.
void PrintTo(const CheckRow& row, std::ostream* os)
{
    *os << row.label;
}

class CheckRegistryFile : public ::testing::TestWithParam<CheckRow>
{};

// Only an empty expected reason demands acceptance. Any other row only needs its text inside the
// returned reason, so a row can pin a whole message or just the key it names.
TEST_P(CheckRegistryFile, AcceptsOnlyKeysAtOrBelowTheRestoredOne)
{
    const CheckRow& row = GetParam();
    // A fresh folder for each row, so the "missingFile" row finds nothing at the path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cle.reg"));
    if (row.file != "<none>") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.file);
    }
    // An empty QString means the file is accepted. Any other text is the reason it is refused.
    const QString reason = checkRegistryFile(path, QString::fromUtf8(row.keyPath));
    // The full messages quote the real temporary path, which is only known here.
    const QString expected = QString::fromUtf8(row.reason).replace(QStringLiteral("<file>"), path);
    if (expected.isEmpty())
        EXPECT_EQ(reason, QString());
    else
        EXPECT_TRUE(reason.contains(expected)) << reason.toStdString();
}

// The key restored by most rows.
const char* const kApp = "HKEY_CURRENT_USER\\Software\\App";

// Accepted rows show that names compare without regard to case, that HKCU and a trailing backslash
// are taken, and that deletions below the key, a header-only file, the older REGEDIT4 header and a
// UTF-16 export are all fine. Refused rows show that App is matched by whole names, so AppOther is
// not below it. They also show that HKEY_CLASSES_ROOT is not read as
// HKEY_LOCAL_MACHINE\Software\Classes, and that ß does not fold to SS.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckRegistryFile,
    ::testing::Values(
        CheckRow{"exportOfTheKey",
                 QByteArray("\xFF\xFE") +
                     utf16Data(QString::fromUtf8(kHeader + "[HKEY_CURRENT_USER\\Software\\App]\r\n"
                                                           "\"v\"=\"x\"\r\n\r\n"
                                                           "[HKEY_CURRENT_USER\\Software\\App\\Sub]\r\n"),
                               false),
                 kApp, ""},
        CheckRow{"deletesBelowAndOtherCase",
                 kHeader + "[-HKEY_CURRENT_USER\\Software\\App\\Old]\r\n[hkey_current_user\\SOFTWARE\\app\\Sub\\]\r\n"
                           "[HKCU\\Software\\App\\Short]\r\n",
                 kApp, ""},
        CheckRow{"headerOnly", kHeader, kApp, ""},
        CheckRow{"regedit4", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\App]\r\n\"v\"=dword:00000001\r\n", kApp,
                 ""},
        CheckRow{"wholeRoot", kHeader + "[HKEY_CURRENT_USER\\Anything\\Else]\r\n", "HKEY_CURRENT_USER", ""},
        CheckRow{"deepestKey", kHeader + "[" + deepKey(512) + "]\r\n", kApp, ""},
        CheckRow{"siblingSharingAPrefix",
                 kHeader + "[HKEY_CURRENT_USER\\Software\\App]\r\n[HKEY_CURRENT_USER\\Software\\AppOther]\r\n", kApp,
                 "« HKEY_CURRENT_USER\\Software\\AppOther »"},
        CheckRow{"parent", kHeader + "[HKEY_CURRENT_USER\\Software]\r\n", kApp, "« HKEY_CURRENT_USER\\Software »"},
        CheckRow{"deletesElsewhere",
                 kHeader + "[HKEY_CURRENT_USER\\Software\\App]\r\n[-HKEY_CURRENT_USER\\Software\\Other]\r\n", kApp,
                 "« HKEY_CURRENT_USER\\Software\\Other »"},
        CheckRow{"otherRoot", kHeader + "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n", kApp,
                 "Le fichier « <file> » nomme la clé « HKEY_LOCAL_MACHINE\\Software\\App », qui n'est pas sous « "
                 "HKEY_CURRENT_USER\\Software\\App »."},
        CheckRow{"viewOfTheSameKeyIsElsewhere", kHeader + "[HKEY_CLASSES_ROOT\\App]\r\n",
                 "HKEY_LOCAL_MACHINE\\Software\\Classes", "HKEY_CLASSES_ROOT\\App"},
        CheckRow{"sharpSIsNotSs", kHeader + "[HKEY_CURRENT_USER\\Software\\STRASSE]\r\n",
                 "HKEY_CURRENT_USER\\Software\\Straße", "STRASSE"},
        CheckRow{"damaged", kHeader + "[HKEY_CURRENT_USER\\Software\\App]\r\n\"v\"=qword:1\r\n", kApp,
                 "Le fichier « <file> » n'est pas un fichier de Registre valide, ligne 4 : données incorrectes."},
        CheckRow{"damagedAfterAKeyOutside", kHeader + "[HKEY_CURRENT_USER\\Other]\r\nv=1\r\n", kApp, "ligne 4 :"},
        CheckRow{"tooDeep", kHeader + "[" + deepKey(513) + "]\r\n", kApp, "ligne 3 : clé de plus de 512 niveaux."},
        CheckRow{"notARegFile", "PK\x03\x04", kApp, "ligne 1 : en-tête de fichier de Registre absent."},
        CheckRow{"missingFile", "<none>", kApp,
                 "Impossible de lire le fichier « <file> » : fichier ou dossier introuvable."},
        CheckRow{"keyPathWithoutRoot", kHeader, "Software\\App", "Nom de clé non valide."}),
    [](const ::testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.label); });

} // namespace
