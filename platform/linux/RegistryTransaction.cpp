#include "RegistryTransaction.h"

#include "RegistryError.h"
#include "RegistryRoots.h"
#include "WineHiveFormat.h"
#include "util/MainMsg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

namespace {

const QString kDefaultName = QStringLiteral(".DEFAULT");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

quint64 now()
{
    return WineHiveFormat::fileTimeFromUnix(0) + quint64(QDateTime::currentMSecsSinceEpoch()) * 10000;
}

int openFile(const QString& path, int flags)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void throwIo(const QString& text)
{
    throw RegistryError(RegistryErrorKind::Io, text);
}

} // namespace

RegistryTransaction::RegistryTransaction(Mode mode, const QString& folder)
    : m_folder(folder)
    , m_mode(mode)
{
    m_usersRoot.ensureSubKey(kDefaultName, 0);
    const QString lockPath = m_folder + QStringLiteral("/.lock");
    if (mode == Mode::Write) {
        if (!QDir().mkpath(m_folder))
            throwIo(MainMsg::Format(MainMsg::sStoreCannotCreateFolder, {m_folder}));
        m_lockFd = openFile(lockPath, O_RDWR | O_CREAT);
        if (m_lockFd < 0)
            throwIo(MainMsg::Format(MainMsg::sStoreCannotOpenLock, {lockPath, systemMessage(errno)}));
    } else {
        // A store that was never written has no folder and nothing to lock.
        m_lockFd = openFile(lockPath, O_RDWR | O_CREAT);
        if (m_lockFd < 0)
            m_lockFd = openFile(lockPath, O_RDONLY);
        if (m_lockFd < 0)
            return;
    }
    int result;
    do
        result = ::flock(m_lockFd, mode == Mode::Write ? LOCK_EX : LOCK_SH);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(m_lockFd);
        throwIo(MainMsg::Format(MainMsg::sStoreCannotLock, {lockPath, systemMessage(error)}));
    }
}

RegistryTransaction::~RegistryTransaction()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString RegistryTransaction::currentFolder()
{
    const QString chosen = qEnvironmentVariable("KALPENOR_REGISTRY");
    if (!chosen.isEmpty())
        return chosen;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Kalpenor/registry");
}

QString RegistryTransaction::hiveFileName(HiveId id)
{
    switch (id) {
    case HiveId::Machine:
        return QStringLiteral("system.reg");
    case HiveId::User:
        return QStringLiteral("user.reg");
    case HiveId::UserDefault:
        return QStringLiteral("userdef.reg");
    }
    return {};
}

RegistryTransaction::Location RegistryTransaction::locate(RootKey root, const QString& path, bool forWrite) const
{
    std::optional<QStringList> names = RegistryRoots::splitSubPath(path);
    if (!names || root == RootKey::None)
        throw RegistryError(RegistryErrorKind::InvalidName, MainMsg::sStoreInvalidKeyName.toString());

    Location location;
    QStringList view;
    switch (root) {
    case RootKey::LocalMachine:
        location.hive = HiveId::Machine;
        break;
    case RootKey::CurrentUser:
        location.hive = HiveId::User;
        break;
    case RootKey::ClassesRoot:
        location.hive = HiveId::Machine;
        view = {QStringLiteral("Software"), QStringLiteral("Classes")};
        break;
    case RootKey::CurrentConfig:
        location.hive = HiveId::Machine;
        view = {QStringLiteral("System"), QStringLiteral("CurrentControlSet"), QStringLiteral("Hardware Profiles"),
                QStringLiteral("Current")};
        break;
    case RootKey::Users:
        if (names->isEmpty())
            break;
        if (RegistryKey::foldCase(names->first()) != kDefaultName) {
            throw RegistryError(forWrite ? RegistryErrorKind::AccessDenied : RegistryErrorKind::NotFound,
                                MainMsg::sStoreOnlyDefaultUser.toString());
        }
        location.hive = HiveId::UserDefault;
        location.shownPrefix = kDefaultName;
        names->removeFirst();
        break;
    case RootKey::PerformanceData:
    case RootKey::DynData:
    case RootKey::None:
        throw RegistryError(forWrite ? RegistryErrorKind::AccessDenied : RegistryErrorKind::NotFound,
                            MainMsg::Format(MainMsg::sStoreNoKeyUnder, {RegistryRoots::fullName(root)}));
    }
    location.isRoot = names->isEmpty();
    location.viewDepth = view.size();
    location.names = view + *names;
    return location;
}

RegistryKey& RegistryTransaction::hive(HiveId id)
{
    Hive& entry = m_hives[static_cast<size_t>(id)];
    if (entry.root)
        return *entry.root;
    const QString path = m_folder + u'/' + hiveFileName(id);
    QFile file(path);
    if (!file.exists()) {
        entry.root = std::make_unique<RegistryKey>();
        return *entry.root;
    }
    if (!file.open(QIODevice::ReadOnly))
        throwIo(MainMsg::Format(MainMsg::sStoreCannotReadHive, {path, file.errorString()}));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwIo(MainMsg::Format(MainMsg::sStoreCannotReadHive, {path, file.errorString()}));
    entry.root = WineHiveFormat::parse(bytes, path);
    return *entry.root;
}

RegistryKey* RegistryTransaction::find(const Location& location)
{
    if (!location.hive)
        return &m_usersRoot;
    RegistryKey* key = &hive(*location.hive);
    for (const QString& name : location.names) {
        key = key->subKey(name);
        if (!key)
            break;
    }
    if (!key && location.isRoot)
        return &m_emptyKey;
    return key;
}

const RegistryKey& RegistryTransaction::existing(RootKey root, const QString& path)
{
    const RegistryKey* key = find(locate(root, path, false));
    if (!key)
        throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
    return *key;
}

RegistryKey& RegistryTransaction::ensure(const Location& location)
{
    if (!location.hive)
        throw RegistryError(RegistryErrorKind::AccessDenied, MainMsg::sStoreUsersHaveNoValues.toString());
    Hive& entry = m_hives[static_cast<size_t>(*location.hive)];
    RegistryKey* key = &hive(*location.hive);
    const quint64 time = now();
    for (const QString& name : location.names) {
        bool created = false;
        RegistryKey& sub = key->ensureSubKey(name, time, &created);
        if (created) {
            key->setModified(time);
            entry.dirty = true;
        }
        key = &sub;
    }
    return *key;
}

void RegistryTransaction::requireWrite() const
{
    if (m_mode != Mode::Write)
        throw std::logic_error("registry change in a reading session");
}

bool RegistryTransaction::keyExists(RootKey root, const QString& path)
{
    try {
        return find(locate(root, path, false)) != nullptr;
    } catch (const RegistryError& error) {
        if (error.kind() == RegistryErrorKind::NotFound || error.kind() == RegistryErrorKind::InvalidName)
            return false;
        throw;
    }
}

bool RegistryTransaction::isRootKey(RootKey root, const QString& path) const
{
    try {
        return locate(root, path, false).isRoot;
    } catch (const RegistryError&) {
        return false;
    }
}

std::optional<QString> RegistryTransaction::storedPath(RootKey root, const QString& path)
{
    if (!keyExists(root, path))
        return std::nullopt;
    const Location location = locate(root, path, false);
    QStringList shown;
    if (!location.shownPrefix.isEmpty())
        shown << location.shownPrefix;
    const RegistryKey* key = location.hive ? &hive(*location.hive) : nullptr;
    for (qsizetype i = 0; i < location.names.size() && key; ++i) {
        key = key->subKey(location.names[i]);
        if (key && i >= location.viewDepth)
            shown << key->name();
    }
    return shown.join(u'\\');
}

QStringList RegistryTransaction::subKeyNames(RootKey root, const QString& path)
{
    return existing(root, path).subKeyNames();
}

QList<RegistryValue> RegistryTransaction::values(RootKey root, const QString& path)
{
    return existing(root, path).values();
}

std::optional<RegistryValue> RegistryTransaction::value(RootKey root, const QString& path, const QString& name)
{
    const RegistryValue* found = existing(root, path).value(name);
    return found ? std::optional<RegistryValue>(*found) : std::nullopt;
}

bool RegistryTransaction::createKey(RootKey root, const QString& path)
{
    requireWrite();
    const Location location = locate(root, path, true);
    if (!location.hive)
        return false; // HKEY_USERS itself is always there
    if (find(location))
        return false;
    ensure(location);
    return true;
}

bool RegistryTransaction::deleteKey(RootKey root, const QString& path)
{
    requireWrite();
    Location location = locate(root, path, true);
    if (location.isRoot)
        throw RegistryError(RegistryErrorKind::AccessDenied, MainMsg::sStoreCannotDeleteRoot.toString());
    const QString name = location.names.takeLast();
    location.isRoot = false;
    RegistryKey* parent = find(location);
    if (!parent || !parent->removeSubKey(name))
        return false;
    parent->setModified(now());
    m_hives[static_cast<size_t>(*location.hive)].dirty = true;
    return true;
}

void RegistryTransaction::setValue(RootKey root, const QString& path, const RegistryValue& value)
{
    requireWrite();
    const Location location = locate(root, path, true);
    RegistryKey& key = ensure(location);
    key.setValue(value);
    key.setModified(now());
    m_hives[static_cast<size_t>(*location.hive)].dirty = true;
}

bool RegistryTransaction::deleteValue(RootKey root, const QString& path, const QString& name)
{
    requireWrite();
    const Location location = locate(root, path, true);
    RegistryKey* key = find(location);
    if (!key)
        throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
    if (!location.hive || !key->removeValue(name))
        return false;
    key->setModified(now());
    m_hives[static_cast<size_t>(*location.hive)].dirty = true;
    return true;
}

void RegistryTransaction::deleteAllValues(RootKey root, const QString& path)
{
    requireWrite();
    const Location location = locate(root, path, true);
    RegistryKey* key = find(location);
    if (!key)
        throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
    if (!location.hive || key->values().isEmpty())
        return;
    key->clearValues();
    key->setModified(now());
    m_hives[static_cast<size_t>(*location.hive)].dirty = true;
}

void RegistryTransaction::commit()
{
    requireWrite();
    static constexpr QByteArrayView kRelativeTo[] = {"\\\\Machine", "\\\\User\\\\S-1-5-21-0-0-0-1000",
                                                     "\\\\User\\\\.Default"};
    bool wrote = false;
    for (size_t i = 0; i < m_hives.size(); ++i) {
        Hive& entry = m_hives[i];
        if (!entry.dirty)
            continue;
        const QString path = m_folder + u'/' + hiveFileName(static_cast<HiveId>(i));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throwIo(MainMsg::Format(MainMsg::sStoreCannotWriteHive, {path, file.errorString()}));
        file.write(WineHiveFormat::serialize(*entry.root, kRelativeTo[i]));
        if (!file.commit())
            throwIo(MainMsg::Format(MainMsg::sStoreCannotWriteHive, {path, file.errorString()}));
        entry.dirty = false;
        wrote = true;
    }
    if (wrote) {
        // The renames themselves reach the disk only with the folder.
        const int dir = openFile(m_folder, O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
}

} // namespace Platform
