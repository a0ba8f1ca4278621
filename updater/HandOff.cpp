/*
 * Reads the hand-off file that the main program writes into a record whose lengths and letter case
 * are normalised. It derives the names of the files that sit beside the updater, and it formats
 * and compares version texts. ReadHandOff parses only bytes from a regular file; a missing file or
 * key keeps the field's default. handOffPath, notesPath and downloadPath all go through
 * siblingPath, so every name follows from the updater's own path. ParseVersion is the only gate
 * for IsNewerVersion and SameVersion, so any text it rejects makes both of them false.
 */
#include "HandOff.h"

#include "UpdaterMsg.h"
#include "util/IniFile.h"
#include "util/MainMsg.h"
#include "util/Utils.h"

#include <QFileInfo>

#include <algorithm>

namespace HandOff {

namespace {
const QString kMain = QStringLiteral("Main");
} // namespace

TConf ReadHandOff(const QString& iniPath, QString* problem)
{
    IniFile ini(iniPath);
    QByteArray bytes;
    QString reason;
    // Only bytes from a regular file are parsed. When the read fails with an empty reason, nothing
    // is reported and every field below keeps its default.
    if (Utils::ReadRegularFile(iniPath, &bytes, &reason))
        ini.parse(bytes);
    else if (problem && !reason.isEmpty())
        *problem = MainMsg::Format(UpdaterMsg::sCannotRead, {iniPath, reason});
    TConf c;
    // Each read passes the field's current default, so a missing key keeps it. The truncations cap
    // how long a text the hand-off can put on the labels.
    c.ActualVer = ini.readString(kMain, QStringLiteral("ActualVer"), c.ActualVer).left(15);
    c.NewVer = ini.readString(kMain, QStringLiteral("NewVer"), c.NewVer).left(15);
    c.FileToDown = ini.readString(kMain, QStringLiteral("FileToDown"), c.FileToDown);
    c.FileSize = ini.readInteger(kMain, QStringLiteral("FileSize"), c.FileSize);
    // Integer division truncates: 1536000 bytes gives "1500" and 1023 gives "0".
    c.FileSizeStr = QString::number(c.FileSize / 1024);
    c.FileMD5 = ini.readString(kMain, QStringLiteral("FileMD5"), c.FileMD5).toUpper();
    c.Author = ini.readString(kMain, QStringLiteral("Author"), c.Author).left(50);
    c.Mail = ini.readString(kMain, QStringLiteral("Mail"), c.Mail).left(100);
    c.WebPage = ini.readString(kMain, QStringLiteral("WebPage"), c.WebPage);
    c.OldFilePath = ini.readString(kMain, QStringLiteral("OldFilePath"), c.OldFilePath);
    c.Language = ini.readString(kMain, QStringLiteral("Language"), c.Language).left(3).toLower();
    c.Skin = ini.readString(kMain, QStringLiteral("Skin"), c.Skin);
    c.UpdateAtRun = ini.readBool(kMain, QStringLiteral("UpdateAtRun"), c.UpdateAtRun);
    return c;
}

QString siblingPath(const QString& updaterPath, const QString& newExtension)
{
    const QFileInfo info(updaterPath);
    const QString name = info.fileName();
    // Because the test is dot > 0, a leading dot stays part of the name: ".hidden" keeps its whole
    // name and gets the extension appended.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    // The folder is the text before the file name, slash included, so the caller's path form is
    // kept: "/tmp/K_updater" gives "/tmp/" + "K_updater" + ".ini".
    const QString dir = updaterPath.left(updaterPath.size() - name.size());
    return dir + stem + newExtension;
}

QString handOffPath(const QString& updaterPath)
{
    return siblingPath(updaterPath, QStringLiteral(".ini"));
}

QString notesPath(const QString& updaterPath)
{
    return siblingPath(updaterPath, QStringLiteral(".diz"));
}

QString downloadPath(const QString& updaterPath, const QString& tempDir)
{
    // Only the sibling's file name is kept and placed in tempDir, so the download lands in the
    // temporary folder even when the updater lies elsewhere.
    const QString name = QFileInfo(siblingPath(updaterPath, QStringLiteral("_tmp"))).fileName();
    return tempDir + name;
}

QString FormatBuild(const QString& version)
{
    const qsizetype dot = version.lastIndexOf(u'.');
    // Without a dot, dot is -1, before stays empty and mid(0) is the whole text: "50" gives the
    // build label followed by "50".
    const QString before = dot < 0 ? QString() : version.left(dot);
    return before + UpdaterMsg::sBuild.toString() + version.mid(dot + 1);
}

QString FormatDuration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    // Hours wrap at 24: 90061 seconds is 25 h 1 min 1 s, which is shown as "01:01:01".
    const qint64 hours = (seconds / 3600) % 24;
    const qint64 minutes = (seconds / 60) % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<std::array<int, 4>> ParseVersion(const QString& version)
{
    const QStringList parts = version.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // At most five digits keeps toInt within int before the range check. Signs, spaces and
        // empty parts are refused, so "1..2.3" is no version.
        if (part.isEmpty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        numbers[i] = part.toInt();
        // Parts above 32767 are refused, so every accepted value fits the signed 16-bit range the
        // main program keeps.
        if (numbers[i] > 32767)
            return std::nullopt;
    }
    return numbers;
}

bool IsNewerVersion(const QString& candidate, const QString& installed)
{
    const auto a = ParseVersion(candidate);
    const auto b = ParseVersion(installed);
    return a && b && *a > *b;
}

bool SameVersion(const QString& a, const QString& b)
{
    const auto x = ParseVersion(a);
    const auto y = ParseVersion(b);
    return x && y && *x == *y;
}

} // namespace HandOff
