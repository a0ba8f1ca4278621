#include "platform/RegistryStore.h"

#include "RegistryError.h"
#include "RegistryTransaction.h"

// The store of the folder that KALPENOR_REGISTRY names at the time of each call, read under a shared lock.
namespace Platform {

namespace {

class RegistryStoreLinux : public RegistryStore
{
public:
    bool canOpenForRead(RootKey root, const QString& subPath) override
    {
        try {
            RegistryTransaction registry(RegistryTransaction::Mode::Read);
            return registry.keyExists(root, subPath);
        } catch (const RegistryError&) {
            return false; // a hive that cannot be read opens nothing
        }
    }

    std::optional<QStringList> subKeyNames(RootKey root, const QString& subPath) override
    {
        try {
            RegistryTransaction registry(RegistryTransaction::Mode::Read);
            return registry.subKeyNames(root, subPath);
        } catch (const RegistryError&) {
            return std::nullopt;
        }
    }
};

} // namespace

RegistryStore& registryStore()
{
    static RegistryStoreLinux store;
    return store;
}

} // namespace Platform
