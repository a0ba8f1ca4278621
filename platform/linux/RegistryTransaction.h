#pragma once

#include "FileBytes.h"
#include "RegistryError.h"
#include "RegistryKey.h"
#include "RegistryValue.h"
#include "platform/RegistryStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <memory>
#include <optional>

namespace Platform {

class HiveCache;

// One locked session with the registry store: the hive files system.reg (HKEY_LOCAL_MACHINE), user.reg
// (HKEY_CURRENT_USER) and userdef.reg (HKEY_USERS\.DEFAULT) of one folder. A reading session holds a shared
// lock on the folder itself, a writing one an exclusive lock, so that a read-modify-write never loses
// another tool's changes; a writing session first removes the temporary files that a killed writer left. Hives
// are read when first needed; changes stay in memory until commit(), which replaces each changed hive file
// whole. Errors throw RegistryError. Locks are per session, not per process: a thread that opens a second
// session on the same folder while holding one waits for itself. A key lies at most
// RegistryRoots::kMaxKeyDepth levels below its hive's root; a deeper path throws RegistryError (TooDeep).
//
// Key paths are sub-paths below a root ("Software\Kalpenor", empty for the root itself); names compare
// without regard to case. HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG are views into HKEY_LOCAL_MACHINE,
// HKEY_USERS holds only .DEFAULT, and no key opens under HKEY_PERFORMANCE_DATA and HKEY_DYN_DATA.
class RegistryTransaction
{
public:
    enum class Mode
    {
        Read,
        Write,
    };

    // Opens and locks the store in folder; a writing session creates the folder when missing. A reading
    // session given a cache takes from it the hives whose files are unchanged and leaves there those it reads.
    explicit RegistryTransaction(Mode mode, const QString& folder = currentFolder(), HiveCache* cache = nullptr);
    // Releases the lock; changes not committed are dropped.
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // The folder of the registry the process works on (registryFolder()).
    static QString currentFolder();

    // The folder this session works on.
    const QString& folder() const { return m_folder; }
    // Whether this session may change the store.
    Mode mode() const { return m_mode; }

    // True when the key exists (a root always does, except the two that open nothing).
    bool keyExists(RootKey root, const QString& path);
    // True for the keys that cannot be deleted: the roots and HKEY_USERS\.DEFAULT.
    bool isRootKey(RootKey root, const QString& path) const;
    // The sub-path with each name spelt as stored; nullopt when the key does not exist.
    std::optional<QString> storedPath(RootKey root, const QString& path);
    // Names of the direct sub-keys, sorted without regard to case.
    QStringList subKeyNames(RootKey root, const QString& path);
    // The key's values in the order they were added.
    QList<RegistryValue> values(RootKey root, const QString& path);
    // One value (empty name: the default value); nullopt when the key has none of that name.
    std::optional<RegistryValue> value(RootKey root, const QString& path, const QString& name);

    // Creates the key and its missing parents; false when it existed already.
    bool createKey(RootKey root, const QString& path);
    // Deletes the key with all its sub-keys; false when it did not exist.
    bool deleteKey(RootKey root, const QString& path);
    // Sets a value, creating the key when missing.
    void setValue(RootKey root, const QString& path, const RegistryValue& value);
    // Deletes one value; false when the key had none of that name.
    bool deleteValue(RootKey root, const QString& path, const QString& name);
    // Deletes every value of the key, keeping its sub-keys.
    void deleteAllValues(RootKey root, const QString& path);

    // Writes every changed hive: a temporary file in the folder, every write checked, flushed to disk, renamed
    // over the old one. When several hives changed, all are written before the first is renamed. On failure
    // (a full disk...) the hive files are left as they were and RegistryError (Io) says which and why. While a
    // Wine server runs on the folder nothing is written: RegistryError (Busy), the changes kept for a retry.
    void commit();

    // Lets go of the hives read without freeing them, for a process about to exit: freeing a prefix's tree
    // costs about half of reading it, and the system takes the memory back at once. The session reads them
    // again if asked after. Never for a long-lived process, nor with uncommitted changes (they are dropped).
    void releaseHivesWithoutFreeing();

    // Reads every hive not read yet, each on a thread of its own: a caller about to ask about all the roots
    // waits for the largest hive rather than for the sum. A hive that fails throws only when next asked for.
    void readAllHives();

private:
    enum class HiveId
    {
        Machine,
        User,
        UserDefault,
    };

    struct Hive
    {
        std::shared_ptr<RegistryKey> root;  // shared with the cache, in a reading session
        std::optional<RegistryError> error; // why it could not be read, when read ahead by readAllHives()
        bool dirty = false;
    };

    // A hive file to parse, and what came of it.
    struct Pending
    {
        HiveId id = HiveId::Machine;
        QString path;
        FileStamp stamp;
        std::shared_ptr<RegistryKey> root;
        std::optional<RegistryError> error;
        std::exception_ptr failure; // anything else thrown while parsing (no memory...)
        bool readFailed = false;    // the file could not be read: not kept, tried again when asked
        bool keepText = false;      // the tree keeps the file's text, to be written back
    };

    // Where a key path leads: a hive (none for HKEY_USERS itself) and the names below its root.
    struct Location
    {
        std::optional<HiveId> hive;
        QStringList names;
        qsizetype viewDepth = 0; // leading names that belong to the view, not to the caller's path
        QString shownPrefix;     // what stands before the names in storedPath (".DEFAULT")
        bool isRoot = false;
    };

    Location locate(RootKey root, const QString& path, bool forWrite) const;
    RegistryKey& hive(HiveId id);
    bool lookUp(HiveId id, Pending* pending);
    static void parse(Pending& pending);
    void keep(Pending& pending);
    RegistryKey* find(const Location& location);
    const RegistryKey& existing(RootKey root, const QString& path);
    RegistryKey& ensure(const Location& location);
    bool isRecent(RootKey root, const QString& path) const;
    void requireWrite() const;
    void removeLeftovers() const;
    static QString hiveFileName(HiveId id);

    QString m_folder;
    Mode m_mode;
    int m_lockFd = -1;
    HiveCache* m_cache = nullptr;
    std::array<Hive, 3> m_hives;
    RegistryKey m_usersRoot; // HKEY_USERS, which no file holds
    RegistryKey m_emptyKey;  // a view's root whose key is not there yet

    // The key whose values were last changed, until a key is deleted. An import changes value after value in
    // one key: finding it again through a path of many levels each time would cost more than the values.
    struct Recent
    {
        RootKey root;
        QString path;
        RegistryKey* key;
        HiveId hive;
    };
    std::optional<Recent> m_recent;
};

} // namespace Platform
