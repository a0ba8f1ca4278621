#pragma once

#include "SkipReason.h"
#include "UniqueFd.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The destination folder of an extraction. Hands out the folders entries go into, creating them as
// needed, one component at a time from the destination and never through a link: a path that meets a
// link or a file on its way is refused. Each folder found there already is cleared, once, of the
// temporary files that restores killed before they ended left in it.
class DestinationTree
{
public:
    using Folder = std::shared_ptr<const UniqueFd>;

    // Creates the destination (and its parents) when missing and opens it; false with error() and
    // reason() otherwise.
    bool open(const QString& path);

    // The folder made of the first count components of parts, created as needed; null when a component is
    // a link (reason Unsafe) or cannot be a folder (WriteFailed, with lastErrno() telling why).
    Folder folder(const std::vector<std::string_view>& parts, std::size_t count, SkipReason& reason);

    const QString& error() const { return m_error; }
    const QString& reason() const { return m_reason; }
    int lastErrno() const { return m_errno; }

private:
    void removeLeftovers(const std::string& key, int fd);

    Folder m_base;
    std::unordered_map<std::string, Folder> m_cache;
    std::unordered_set<std::string> m_cleared; // folders already rid of leftovers, by key
    QString m_error;
    QString m_reason;
    int m_errno = 0;
};
