#include "SettingsStore.h"

#include "util/AtomicFile.h"
#include "util/MainMsg.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

SettingsStore::SettingsStore(QObject* parent)
    : QObject(parent)
{}

SettingsStore::~SettingsStore()
{
    write();
}

void SettingsStore::setFileName(const QString& fileName)
{
    m_notice.clear();
    load(fileName);
    if (m_ini.readAsSettings())
        return;
    // Another kind of file under the settings file's name (a link to a shell's start file...) is left as it
    // is: the settings go to the user's own folder instead, or nowhere when that is where they already were.
    const QString foreign = fileName;
    const QString elsewhere = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              QStringLiteral("/Kalpenor/") + QFileInfo(fileName).fileName();
    const QFileInfo there(elsewhere);
    if (there.absoluteFilePath() != QFileInfo(foreign).absoluteFilePath() &&
        (!there.exists() || there.canonicalFilePath() != QFileInfo(foreign).canonicalFilePath())) {
        load(elsewhere);
        if (m_ini.readAsSettings()) {
            m_notice = MainMsg::Format(MainMsg::sSettingsElsewhere, {foreign, elsewhere});
            return;
        }
    }
    m_notice = MainMsg::Format(MainMsg::sSettingsNotKept, {m_fileName});
    m_ini.clear();
    m_readOnly = true;
}

void SettingsStore::load(const QString& fileName)
{
    m_fileName = fileName;
    m_readOnly = false;
    m_ini.clear();
    if (fileName.isEmpty())
        return;
    const QFileInfo file(fileName);
    if (!file.exists() && !file.isSymLink())
        return;
    // A file that cannot be read is not replaced by one of default values either; what is no regular file (a
    // pipe that would hold the start, a folder) is not read at all.
    const bool loaded = file.isFile() && m_ini.load(fileName);
    m_readOnly = !loaded || !file.isWritable() || !(file.permissions() & QFileDevice::WriteOwner);
}

bool SettingsStore::write()
{
    if (m_fileName.isEmpty() || m_readOnly)
        return false;
    // A settings file kept elsewhere through a link stays there: the link is written through, not replaced.
    const QFileInfo file(m_fileName);
    const QString target = file.isSymLink() && file.exists() ? file.canonicalFilePath() : m_fileName;
    QDir().mkpath(QFileInfo(target).absolutePath());
    return AtomicFile::write(target, m_ini.toBytes());
}
