#include "platform/RegistryStore.h"

#include "HiveCache.h"
#include "RegistryError.h"
#include "RegistryTransaction.h"

#include <mutex>

// The store of the folder that KALPENOR_REGISTRY names at the time of each call, read under a shared lock
// taken for that call alone. Hives parsed by one call serve the next ones while their files are unchanged:
// a key picker asks about many keys, and a prefix's hive takes a tenth of a second or more to read.
namespace Platform {

namespace {

class RegistryStoreLinux : public RegistryStore
{
public:
    bool canOpenForRead(RootKey root, const QString& subPath) override
    {
        return read<bool>([&](RegistryTransaction& registry) { return registry.keyExists(root, subPath); })
            .value_or(false); // a hive that cannot be read opens nothing
    }

    QString readFailure(RootKey root, const QString& subPath) override
    {
        QString failure;
        read<bool>([&](RegistryTransaction& registry) { return registry.keyExists(root, subPath); }, &failure);
        return failure;
    }

    std::optional<QStringList> subKeyNames(RootKey root, const QString& subPath) override
    {
        return read<QStringList>([&](RegistryTransaction& registry) { return registry.subKeyNames(root, subPath); });
    }

private:
    // What action finds in a reading session over the cached hives; nullopt when it fails, with why in
    // *failure when given.
    template <typename T, typename Action> std::optional<T> read(Action action, QString* failure = nullptr)
    {
        // One caller at a time: the cached trees are shared by the sessions.
        const std::lock_guard<std::mutex> guard(m_mutex);
        const QString folder = RegistryTransaction::currentFolder();
        if (folder != m_folder) {
            m_cache.clear();
            m_folder = folder;
        }
        try {
            RegistryTransaction registry(RegistryTransaction::Mode::Read, folder, &m_cache);
            // The first call of a picker is followed by calls about every root: all hives are read at once.
            if (m_cache.isEmpty())
                registry.readAllHives();
            return action(registry);
        } catch (const RegistryError& error) {
            // A missing key or a name no key can have is an answer, not a failure to read.
            if (failure && error.kind() != RegistryErrorKind::NotFound &&
                error.kind() != RegistryErrorKind::InvalidName)
                *failure = error.message();
            return std::nullopt;
        }
    }

    std::mutex m_mutex;
    QString m_folder;
    HiveCache m_cache;
};

} // namespace

RegistryStore& registryStore()
{
    static RegistryStoreLinux store;
    return store;
}

} // namespace Platform
