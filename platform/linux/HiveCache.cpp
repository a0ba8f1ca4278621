/*
 * Keeps parsed hives keyed by file path; find returns an entry only while its stored stamp still
 * equals the file's current one.
 */
#include "HiveCache.h"

namespace Platform {

const HiveCache::Entry* HiveCache::find(const QString& path, const FileStamp& stamp) const
{
    const auto it = m_entries.constFind(path);
    return it != m_entries.constEnd() && it->stamp == stamp ? &*it : nullptr;
}

void HiveCache::store(const QString& path, Entry entry)
{
    m_entries.insert(path, std::move(entry));
}

} // namespace Platform
