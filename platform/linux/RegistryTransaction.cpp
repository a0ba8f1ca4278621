/*
 * One session over a registry folder's three hive files. The constructor takes a shared or
 * exclusive flock on the folder for the session's whole life. Hives load lazily through lookUp,
 * parse and keep, and a reading session may draw them from a HiveCache. Each request turns a root
 * and a path into a Location (a hive plus key names) with locate, then walks the tree with find or
 * ensure. Changes need a Write session and mark their hive dirty; only commit writes dirty hives
 * back, and the destructor just releases the lock. HKEY_USERS itself is an in-memory key holding
 * only .DEFAULT.
 */
#include "RegistryTransaction.h"

#include "FileBytes.h"
#include "HiveCache.h"
#include "RegistryError.h"
#include "RegistryRoots.h"
#include "WineHiveFormat.h"
#include "platform/RegistryLocation.h"
#include "util/AtomicFile.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

// The one user under HKEY_USERS that this store serves; it maps to userdef.reg.
const QString kDefaultName = QStringLiteral(".DEFAULT");

// Where a hive is written before it is renamed into place, when several change together.
const QString kStagedSuffix = QStringLiteral(".next");

// File time of the Unix epoch plus elapsed milliseconds, at 10000 ticks of 100 ns per millisecond:
// 1.5 s after the epoch adds 15,000,000.
quint64 now()
{
    return WineHiveFormat::fileTimeFromUnix(0) + quint64(QDateTime::currentMSecsSinceEpoch()) * 10000;
}

// Retries when a signal interrupts the open; a negative result leaves the cause in errno.
int openFolder(const QString& path)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Every I/O failure of a session reaches callers as a RegistryError of kind Io.
[[noreturn]] void throwIo(const QString& text)
{
    throw RegistryError(RegistryErrorKind::Io, text);
}

// Creates the folder and its missing parents; false with errno's value in *error.
bool makeFolder(const QString& folder, int* error)
{
    // For "/a/b" the loop creates "/a" and then "/a/b". EEXIST is tolerated at each level, so the
    // final stat must confirm that the last part is a folder and not a file.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
        if (slash < 0)
            break;
    }
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace

// Only a reading session uses the cache. A writing session always parses the files afresh and
// keeps their text for serializing.
RegistryTransaction::RegistryTransaction(Mode mode, const QString& folder, HiveCache* cache)
    : m_folder(folder)
    , m_mode(mode)
    , m_cache(mode == Mode::Read ? cache : nullptr)
{
    // Gives HKEY_USERS its one subkey, with a zero time, whether or not userdef.reg exists.
    m_usersRoot.ensureSubKey(kDefaultName, 0);
    // The lock is taken on the folder itself: a Wine prefix gets no file of ours.
    if (mode == Mode::Write) {
        int error = 0;
        if (!makeFolder(m_folder, &error))
            throwIo(
                MainMsg::Format(MainMsg::sWithReason, {MainMsg::Format(MainMsg::sStoreCannotCreateFolder, {m_folder}),
                                                       Utils::ErrorReason(error)}));
        // Write mode creates the folder first, so a missing folder is an error here, while a
        // reader simply finds nothing.
        m_lockFd = openFolder(m_folder);
        if (m_lockFd < 0)
            throwIo(MainMsg::Format(MainMsg::sStoreCannotOpenLock, {m_folder, Utils::ErrorReason(errno)}));
    } else {
        // A store that was never written has no folder and nothing to lock.
        m_lockFd = openFolder(m_folder);
        // With no lock fd, every hive later stats as missing and reads as an empty tree.
        if (m_lockFd < 0)
            return;
    }
    // Readers share the lock, and a writer excludes both readers and other writers until the
    // destructor closes the fd.
    int result;
    do
        result = ::flock(m_lockFd, mode == Mode::Write ? LOCK_EX : LOCK_SH);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(m_lockFd);
        throwIo(MainMsg::Format(MainMsg::sStoreCannotLock, {m_folder, Utils::ErrorReason(error)}));
    }
    // Runs only once the exclusive lock is held, so no live writer's temporary files are removed.
    if (mode == Mode::Write)
        removeLeftovers();
}

RegistryTransaction::~RegistryTransaction()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString RegistryTransaction::currentFolder()
{
    return registryFolder();
}

void RegistryTransaction::removeLeftovers() const
{
    // A writer killed in the middle of a commit leaves its files beside the hives; under the exclusive lock
    // no one is writing them any more. A staged hive that never reached its place is dropped with them.
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Removes, for each hive, its atomic-write temporaries, its staged file, and the staged file's
    // temporaries; other files in the folder stay.
    for (const HiveId id : {HiveId::Machine, HiveId::User, HiveId::UserDefault}) {
        const QString hive = hiveFileName(id);
        const QString staged = hive + kStagedSuffix;
        for (const QString& name : names) {
            if (AtomicFile::isTemporaryNameFor(name, hive) || name == staged ||
                AtomicFile::isTemporaryNameFor(name, staged))
                QFile::remove(m_folder + u'/' + name);
        }
    }
}

// The same three names that holdsRegistry requires. The index of a HiveId also picks its m_hives
// slot and its kRelativeTo entry in commit.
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

// Throws InvalidName for an empty key name or RootKey::None. For a refused root or user it throws
// AccessDenied when writing and NotFound when reading, so a reader just sees no key.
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
    // HKEY_USERS with no names leaves hive unset; find then returns m_usersRoot, and ensure
    // refuses it.
    case RootKey::Users:
        if (names->isEmpty())
            break;
        // Any user other than .DEFAULT is refused; its name is compared case-folded.
        if (RegistryKey::foldCase(names->first()) != kDefaultName) {
            throw RegistryError(forWrite ? RegistryErrorKind::AccessDenied : RegistryErrorKind::NotFound,
                                MainMsg::sStoreOnlyDefaultUser.toString());
        }
        location.hive = HiveId::UserDefault;
        // storedPath shows this name in place of the removed first name.
        location.shownPrefix = kDefaultName;
        names->removeFirst();
        break;
    case RootKey::PerformanceData:
    case RootKey::DynData:
    case RootKey::None:
        throw RegistryError(forWrite ? RegistryErrorKind::AccessDenied : RegistryErrorKind::NotFound,
                            MainMsg::Format(MainMsg::sStoreNoKeyUnder, {RegistryRoots::fullName(root)}));
    }
    // Computed after the view names and the .DEFAULT name are taken out, so HKCR and HKU\.DEFAULT
    // both count as roots.
    location.isRoot = names->isEmpty();
    location.viewDepth = view.size();
    // HKCR\.txt becomes Software, Classes, .txt with viewDepth 2; the depth limit then counts the
    // view levels too.
    location.names = view + *names;
    if (location.names.size() > RegistryRoots::kMaxKeyDepth)
        throw RegistryError(RegistryErrorKind::TooDeep,
                            MainMsg::Format(MainMsg::sStoreKeyTooDeep, {RegistryRoots::kMaxKeyDepth}));
    return location;
}

// Returns true only when the file must be parsed. A hive already loaded or refused is left alone.
// A missing file becomes an empty tree. A cached parse with the same stamp is reused. Any other
// stat error falls through so that the parse reports it.
bool RegistryTransaction::lookUp(HiveId id, Pending* pending)
{
    Hive& entry = m_hives[static_cast<size_t>(id)];
    if (entry.root || entry.error)
        return false;
    const QString path = m_folder + u'/' + hiveFileName(id);
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT) {
            entry.root = std::make_shared<RegistryKey>();
            return false;
        }
    } else if (m_cache) {
        if (const HiveCache::Entry* cached = m_cache->find(path, FileStamp::of(st))) {
            entry.root = cached->root;
            entry.error = cached->error;
            return false;
        }
    }
    pending->id = id;
    pending->path = path;
    pending->keepText = m_mode == Mode::Write;
    return true;
}

// Static work on one Pending. A failed read sets readFailed and is neither kept nor cached; a
// RegistryError from parsing is kept as the hive's error; anything else is saved for keep to
// rethrow.
void RegistryTransaction::parse(Pending& pending)
{
    // May run on a thread of its own: touches nothing but pending, and throws nothing.
    try {
        QString reason;
        // The stamp recorded here, not the earlier stat, is what the cache stores against this
        // parse.
        const std::optional<QByteArray> bytes = readWholeFile(pending.path, &reason, &pending.stamp);
        if (!bytes) {
            pending.readFailed = true;
            pending.error = RegistryError(RegistryErrorKind::Io,
                                          MainMsg::Format(MainMsg::sStoreCannotReadHive, {pending.path, reason}));
            return;
        }
        pending.root = WineHiveFormat::parse(*bytes, pending.path);
        // Only a session that writes gives a hive back as text: a reader, which may keep its trees long, lets
        // the file's text go at once.
        if (!pending.keepText)
            pending.root->setSourceText({});
    } catch (const RegistryError& error) {
        pending.error = error;
    } catch (...) {
        pending.failure = std::current_exception();
    }
}

// Runs on the calling thread. It is the only place a parse's unexpected exception leaves the
// session.
void RegistryTransaction::keep(Pending& pending)
{
    if (pending.failure)
        std::rethrow_exception(pending.failure);
    if (pending.readFailed)
        return; // tried again when next asked for: the file may be readable then
    // A damaged hive is stored with its error, so later calls in this session throw it without
    // parsing again.
    Hive& entry = m_hives[static_cast<size_t>(pending.id)];
    entry.root = pending.root;
    entry.error = pending.error;
    // A damaged hive stays refused, without being read again, until its file changes.
    if (m_cache)
        m_cache->store(pending.path, {pending.stamp, pending.root, pending.error});
}

// A failed read is thrown from the pending parse, because keep left the slot empty; the next call
// then tries the file again.
RegistryKey& RegistryTransaction::hive(HiveId id)
{
    Hive& entry = m_hives[static_cast<size_t>(id)];
    Pending pending;
    if (lookUp(id, &pending)) {
        parse(pending);
        keep(pending);
        if (pending.readFailed)
            throw *pending.error;
    }
    if (entry.error)
        throw *entry.error;
    return *entry.root;
}

// Parses only the hives that lookUp says are needed, in parallel when there are at least two.
void RegistryTransaction::readAllHives()
{
    std::vector<Pending> pending;
    for (const HiveId id : {HiveId::Machine, HiveId::User, HiveId::UserDefault}) {
        Pending next;
        if (lookUp(id, &next))
            pending.push_back(std::move(next));
    }
    if (pending.empty())
        return;
    // The first hive (system.reg, mostly the largest) on a thread, the others here.
    std::optional<std::thread> worker;
    if (pending.size() > 1) {
        try {
            // Captures the first Pending by reference; the vector is not resized while the worker
            // runs.
            worker.emplace([&first = pending.front()] { parse(first); });
        } catch (const std::system_error&) {
            // no thread to be had: everything is read here
        }
    }
    // parse throws nothing, so the join below is always reached. keep, which may throw, runs only
    // after the join, so no joinable std::thread is ever destroyed.
    for (size_t i = worker ? 1 : 0; i < pending.size(); ++i)
        parse(pending[i]);
    if (worker)
        worker->join();
    for (Pending& each : pending)
        keep(each);
}

// Leaves every tree allocated while the session forgets it. m_recent points into those trees, so
// it is cleared too.
void RegistryTransaction::releaseHivesWithoutFreeing()
{
    for (Hive& entry : m_hives) {
        if (entry.root)
            static_cast<void>(new std::shared_ptr<RegistryKey>(std::move(entry.root))); // never deleted, on purpose
        entry = Hive{};
    }
    m_recent.reset();
}

// A missing key normally gives nullptr. A root reached through a view whose keys are absent gives
// m_emptyKey instead, so HKCR and HKCC always exist.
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

// Reading requests go through here, so a missing key is a NotFound error instead of a null
// pointer.
const RegistryKey& RegistryTransaction::existing(RootKey root, const QString& path)
{
    const RegistryKey* key = find(locate(root, path, false));
    if (!key)
        throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
    return *key;
}

// Creates each missing key along the path, including view keys such as Software\Classes. Only a
// creation stamps the parent's time and marks the hive dirty.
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

// Compares the path text exactly, so "Software" and "software\" name one key but do not share the
// cached pointer.
bool RegistryTransaction::isRecent(RootKey root, const QString& path) const
{
    return m_recent && m_recent->root == root && m_recent->path == path;
}

// A logic_error rather than a RegistryError, so the store's catch of RegistryError does not turn
// it into an answer.
void RegistryTransaction::requireWrite() const
{
    if (m_mode != Mode::Write)
        throw std::logic_error("registry change in a reading session");
}

// A refused root or user and a bad name both answer false; I/O and parse errors still propagate.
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

// Any failure to locate, whatever its kind, counts as not a root.
bool RegistryTransaction::isRootKey(RootKey root, const QString& path) const
{
    try {
        return locate(root, path, false).isRoot;
    } catch (const RegistryError&) {
        return false;
    }
}

// Gives the path with the letter case of the stored key names, and leaves out view names. HKCR
// "foo\bar", stored as Foo\Bar, gives "Foo\Bar"; HKU gives an empty text and HKU\.DEFAULT gives
// ".DEFAULT".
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

// Returns a copy of the value, so it stays valid after the session's trees change.
std::optional<RegistryValue> RegistryTransaction::value(RootKey root, const QString& path, const QString& name)
{
    const RegistryValue* found = existing(root, path).value(name);
    return found ? std::optional<RegistryValue>(*found) : std::nullopt;
}

// Returns false for a key that already exists, so a caller can tell creation from no change.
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
    // Locate already refused HKU itself and other users, so a non-root location here always has a
    // hive.
    Location location = locate(root, path, true);
    if (location.isRoot)
        throw RegistryError(RegistryErrorKind::AccessDenied, MainMsg::sStoreCannotDeleteRoot.toString());
    const QString name = location.names.takeLast();
    location.isRoot = false;
    RegistryKey* parent = find(location);
    if (!parent || !parent->removeSubKey(name))
        return false;
    // The removed subtree may hold the cached key, so its pointer must not be used again.
    m_recent.reset();
    parent->setModified(now());
    m_hives[static_cast<size_t>(*location.hive)].dirty = true;
    return true;
}

// Repeated sets on the same root and path skip locate and the tree walk. A missing key is created
// first; HKU itself throws from ensure.
void RegistryTransaction::setValue(RootKey root, const QString& path, const RegistryValue& value)
{
    requireWrite();
    if (!isRecent(root, path)) {
        const Location location = locate(root, path, true);
        RegistryKey& key = ensure(location);
        m_recent = Recent{root, path, &key, *location.hive};
    }
    m_recent->key->setValue(value);
    m_recent->key->setModified(now());
    m_hives[static_cast<size_t>(m_recent->hive)].dirty = true;
}

// A missing key is NotFound, but HKU itself or an absent view root has no values, so those give
// false.
bool RegistryTransaction::deleteValue(RootKey root, const QString& path, const QString& name)
{
    requireWrite();
    if (!isRecent(root, path)) {
        const Location location = locate(root, path, true);
        RegistryKey* key = find(location);
        if (!key)
            throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
        if (!location.hive || key == &m_emptyKey)
            return false; // no value there to delete
        m_recent = Recent{root, path, key, *location.hive};
    }
    if (!m_recent->key->removeValue(name))
        return false;
    m_recent->key->setModified(now());
    m_hives[static_cast<size_t>(m_recent->hive)].dirty = true;
    return true;
}

// Leaves the hive clean when there is nothing to clear, so commit has nothing to write.
void RegistryTransaction::deleteAllValues(RootKey root, const QString& path)
{
    requireWrite();
    const Location location = locate(root, path, true);
    RegistryKey* key = find(location);
    if (!key)
        throw RegistryError(RegistryErrorKind::NotFound, MainMsg::sRegNoSuchKey.toString());
    if (!location.hive || !key->hasValues())
        return;
    key->clearValues();
    key->setModified(now());
    m_hives[static_cast<size_t>(*location.hive)].dirty = true;
}

void RegistryTransaction::commit()
{
    requireWrite();
    // The relative-to text for each hive, in HiveId order, passed to serialize.
    static constexpr QByteArrayView kRelativeTo[] = {"\\\\Machine", "\\\\User\\\\S-1-5-21-0-0-0-1000",
                                                     "\\\\User\\\\.Default"};
    struct Change
    {
        QString path;
        QByteArray bytes;
    };
    // Returns before the Wine server check when nothing changed.
    if (std::none_of(m_hives.begin(), m_hives.end(), [](const Hive& entry) { return entry.dirty; }))
        return;
    // A running Wine server writes the registry it holds in memory over the files when it ends: what is written
    // now would be lost.
    if (wineServerRunning(m_folder))
        throw RegistryError(RegistryErrorKind::Busy, MainMsg::Format(MainMsg::sStoreWineServerRunning, {m_folder}));
    std::vector<Change> changes;
    for (size_t i = 0; i < m_hives.size(); ++i) {
        if (m_hives[i].dirty)
            changes.push_back({m_folder + u'/' + hiveFileName(static_cast<HiveId>(i)),
                               WineHiveFormat::serialize(*m_hives[i].root, kRelativeTo[i])});
    }
    QString reason;
    // A single hive needs no staging: AtomicFile::write already replaces it whole.
    if (changes.size() == 1) {
        if (!AtomicFile::write(changes[0].path, changes[0].bytes, &reason))
            throwIo(MainMsg::Format(MainMsg::sStoreCannotWriteHive, {changes[0].path, reason}));
    } else if (changes.size() > 1) {
        // Every hive is written whole beside its place before any takes it, so that a full disk leaves them
        // all as they were rather than some changed and some not.
        std::vector<QString> staged;
        const auto dropStaged = [&](size_t from) {
            for (size_t i = from; i < staged.size(); ++i)
                QFile::remove(staged[i]);
        };
        for (const Change& change : changes) {
            const QString next = change.path + kStagedSuffix;
            if (!AtomicFile::write(next, change.bytes, &reason)) {
                dropStaged(0);
                throwIo(MainMsg::Format(MainMsg::sStoreCannotWriteHive, {change.path, reason}));
            }
            staged.push_back(next);
            // A staged file gets the old hive's permission bits (07777 also keeps setuid, setgid
            // and sticky) before it replaces the hive.
            struct stat old;
            if (::stat(QFile::encodeName(change.path).constData(), &old) == 0)
                ::chmod(QFile::encodeName(next).constData(), old.st_mode & 07777);
        }
        for (size_t i = 0; i < changes.size(); ++i) {
            if (::rename(QFile::encodeName(staged[i]).constData(), QFile::encodeName(changes[i].path).constData()) !=
                0) {
                const int error = errno;
                // Hives renamed before index i are already in place; only the staged files from i
                // on are removed.
                dropStaged(i);
                throwIo(MainMsg::Format(MainMsg::sStoreCannotWriteHive, {changes[i].path, Utils::ErrorReason(error)}));
            }
        }
        // The renames reach the disk with the folder.
        if (!AtomicFile::sync(m_folder, &reason))
            throwIo(MainMsg::Format(MainMsg::sStoreCannotWriteHive, {changes[0].path, reason}));
    }
    // Reached only on success; after a throw the dirty flags stay set, so a later commit writes
    // those hives again.
    for (Hive& entry : m_hives)
        entry.dirty = false;
}

} // namespace Platform
