/*
 * Decides where the settings file and default save folder live for a program file: beside the
 * program when its folder is writable and outside /usr, otherwise in a Kalpenor folder under the
 * XDG config and data locations. current() applies this to the running program, then substitutes
 * the settings file stored by setSettingsFileOverride, which is process-wide state.
 */
#include "SettingsPlace.h"

#include "util/MainMsg.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace SettingsPlace {

namespace {

std::optional<QString> g_override;

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool installed(const QString& folder)
{
    // Links are resolved first, so a link into /usr counts as installed; a folder that does not
    // resolve is judged by its own text.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = canonical.isEmpty() ? folder : canonical;
    // A package's folder stays the package's, even for root, who may write anywhere.
    if (path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/")))
        return true;
    // Any access failure, a missing folder included, counts as installed.
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0;
}

} // namespace

Place forProgram(const QString& programFile)
{
    const QFileInfo program(programFile);
    const QString folder = program.absolutePath();
    const QString name = program.completeBaseName() + QStringLiteral(".ini");
    if (!installed(folder))
        return {withSlash(folder) + name, withSlash(folder) + MainMsg::sDefaultSaveFolder.toString() + u'/'};
    const QString app = QStringLiteral("/Kalpenor/");
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + app + name,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + app +
                MainMsg::sDefaultSaveFolder.toString() + u'/'};
}

Place current()
{
    // Without an application object the program's path is read from the /proc/self/exe link.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                         : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    Place place = forProgram(program);
    // Only the settings file is replaced; an empty name is kept as it is.
    if (g_override)
        place.settingsFile = *g_override;
    return place;
}

void setSettingsFileOverride(std::optional<QString> fileName)
{
    g_override = std::move(fileName);
}

Place forWindowProgram()
{
    // The name stands for a file beside this program, giving Kalpenor.ini in that folder or in the
    // XDG place.
    return forProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/Kalpenor"));
}

} // namespace SettingsPlace
