#include "UpdaterHandOff.h"

#include "util/AtomicFile.h"
#include "util/IniFile.h"
#include "util/Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace Update {

namespace {

const QString kSection = QStringLiteral("Main");
const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QString reason;
    if (!AtomicFile::write(path, bytes, &reason))
        throw HandOffError(QStringLiteral("%1: %2").arg(path, reason));
}

} // namespace

QString UpdaterNameFor(const QString& programFile, const QString& tempDir)
{
    const QFileInfo program(programFile);
    QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return tempDir + name + QStringLiteral("_updater");
}

QString HandOffFileFor(const QString& updaterName)
{
    return updaterName + QStringLiteral(".ini");
}

QString NotesFileFor(const QString& updaterName)
{
    return updaterName + QStringLiteral(".diz");
}

QByteArray HandOffBytes(const QByteArray& existing, const HandOff& handOff, const UpdateInfo& info)
{
    bool ok = false;
    const int fileSize = info.FileSize.toInt(&ok, 10);
    if (!ok)
        throw HandOffError(QStringLiteral("'%1' is not a valid integer value").arg(info.FileSize));

    IniFile ini;
    ini.parse(existing);
    ini.writeString(kSection, QStringLiteral("ActualVer"), handOff.ActualVer);
    ini.writeString(kSection, QStringLiteral("NewVer"), info.NewVer);
    ini.writeString(kSection, QStringLiteral("FileToDown"), info.FileToDown);
    ini.writeInteger(kSection, QStringLiteral("FileSize"), fileSize);
    ini.writeString(kSection, QStringLiteral("FileMD5"), info.FileMD5);
    ini.writeString(kSection, QStringLiteral("Author"), info.Author);
    ini.writeString(kSection, QStringLiteral("Mail"), info.Mail);
    ini.writeString(kSection, QStringLiteral("WebPage"), info.WebPage);
    ini.writeString(kSection, QStringLiteral("OldFilePath"), handOff.OldFilePath);
    ini.writeString(kSection, QStringLiteral("Language"), handOff.Language);
    ini.writeString(kSection, QStringLiteral("Skin"), handOff.Skin);
    ini.writeBool(kSection, QStringLiteral("UpdateAtRun"), true);
    // 8-bit text as the updater reads it: no byte-order mark.
    QByteArray bytes = ini.toBytes();
    if (bytes.startsWith(kByteOrderMark))
        bytes.remove(0, kByteOrderMark.size());
    return bytes;
}

QByteArray NotesBytes(const QString& comment)
{
    return comment.toLocal8Bit() + QByteArrayLiteral("\r\n");
}

void StartUpdater(const QString& updaterName, const HandOff& handOff, const UpdateInfo& info)
{
    // A file that could not be replaced is not ours (in a shared temporary folder, another user's): it is
    // never started.
    if (!Utils::ExtractResourceToFile(QStringLiteral("updater"), updaterName))
        throw HandOffError(QStringLiteral("%1 cannot be replaced").arg(updaterName));
    QFile updater(updaterName);
    if (!updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
        throw HandOffError(QStringLiteral("%1 cannot be made executable").arg(updaterName));

    const QString handOffFile = HandOffFileFor(updaterName);
    // What stands at that name is read only when it is a plain file: a pipe would hold the thread for ever.
    QByteArray existing;
    Utils::ReadRegularFile(handOffFile, &existing);
    writeFile(handOffFile, HandOffBytes(existing, handOff, info));
    writeFile(NotesFileFor(updaterName), NotesBytes(info.Comment));

    // The updater finds its files by its own name; the program goes on running.
    if (!QProcess::startDetached(updaterName, QStringList()))
        throw HandOffError(QStringLiteral("%1 cannot be started").arg(updaterName));
}

} // namespace Update
