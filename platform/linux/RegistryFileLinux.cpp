#include "platform/RegistryFile.h"

#include "RegFileReader.h"
#include "RegistryError.h"
#include "RegistryKey.h"
#include "RegistryRoots.h"
#include "util/MainMsg.h"

namespace Platform {

QString checkRegistryFile(const QString& filePath, const QString& keyPath)
{
    QString subPath;
    const RootKey root = RegistryRoots::splitKeyPath(keyPath, &subPath);
    const std::optional<QStringList> keyNames = RegistryRoots::splitSubPath(subPath);
    if (root == RootKey::None || !keyNames)
        return MainMsg::sStoreInvalidKeyName.toString();
    QStringList folded;
    for (const QString& name : *keyNames)
        folded << RegistryKey::foldCase(name);

    // Read as a stream, without keeping the changes: only the first key outside keyPath matters, and only
    // once the whole file has been found readable.
    QString outside;
    try {
        RegFileReader reader(filePath, false);
        reader.read(
            [&](const RegFileChange& change) {
                // Values go to the key of the line before them, which is checked already.
                if (!outside.isEmpty() ||
                    (change.kind != RegFileChange::Kind::CreateKey && change.kind != RegFileChange::Kind::DeleteKey))
                    return;
                const QStringList names = RegistryRoots::splitSubPath(change.path).value_or(QStringList());
                bool below = change.root == root && names.size() >= folded.size();
                for (qsizetype i = 0; below && i < folded.size(); ++i)
                    below = RegistryKey::foldCase(names[i]) == folded[i];
                if (!below) {
                    const QString rootName = RegistryRoots::fullName(change.root);
                    outside = MainMsg::Format(
                        MainMsg::sStoreKeyOutside,
                        {filePath, change.path.isEmpty() ? rootName : rootName + u'\\' + change.path, keyPath});
                }
            },
            false);
    } catch (const RegFileUnreadable& error) {
        return MainMsg::Format(MainMsg::sStoreCannotReadFile, {filePath, error.reason});
    } catch (const RegistryError& error) {
        return error.message();
    }
    return outside;
}

} // namespace Platform
