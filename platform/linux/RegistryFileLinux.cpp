#include "platform/RegistryFile.h"

#include "FileBytes.h"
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

    QString reason;
    const std::optional<QByteArray> bytes = readWholeFile(filePath, &reason);
    if (!bytes)
        return MainMsg::Format(MainMsg::sStoreCannotReadFile, {filePath, reason});
    QList<RegFileChange> changes;
    try {
        changes = RegFileReader::parse(*bytes, filePath);
    } catch (const RegistryError& error) {
        return error.message();
    }

    for (const RegFileChange& change : changes) {
        // Values go to the key of the line before them, which is checked already.
        if (change.kind != RegFileChange::Kind::CreateKey && change.kind != RegFileChange::Kind::DeleteKey)
            continue;
        const QStringList names = RegistryRoots::splitSubPath(change.path).value_or(QStringList());
        bool below = change.root == root && names.size() >= folded.size();
        for (qsizetype i = 0; below && i < folded.size(); ++i)
            below = RegistryKey::foldCase(names[i]) == folded[i];
        if (!below) {
            const QString rootName = RegistryRoots::fullName(change.root);
            return MainMsg::Format(
                MainMsg::sStoreKeyOutside,
                {filePath, change.path.isEmpty() ? rootName : rootName + u'\\' + change.path, keyPath});
        }
    }
    return {};
}

} // namespace Platform
