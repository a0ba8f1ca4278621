#pragma once

#include "FileBytes.h"
#include "RegistryError.h"
#include "RegistryKey.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace Platform {

// Hives read by earlier reading sessions, each kept with the stamp of its file as it was read, so that a
// later session takes the tree again while the file is unchanged. A hive that could not be parsed is kept
// as its error. The trees are shared with the sessions that use them: only reading sessions may, one at a
// time.
class HiveCache
{
public:
    struct Entry
    {
        FileStamp stamp;
        std::shared_ptr<RegistryKey> root;  // the tree, when the file could be parsed
        std::optional<RegistryError> error; // why not, otherwise
    };

    // The entry of the hive file at path when the file still has that stamp, or nullptr.
    const Entry* find(const QString& path, const FileStamp& stamp) const;
    // Keeps entry for path, in place of what was kept for it.
    void store(const QString& path, Entry entry);
    // True when no hive is kept.
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Forgets every hive.
    void clear() { m_entries.clear(); }

private:
    QHash<QString, Entry> m_entries;
};

} // namespace Platform
