#include "DestinationTree.h"

#include "EntryName.h"
#include "FailureReason.h"
#include "PosixFs.h"
#include "RestoredFile.h"

#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {
// Enough for the folders an archive fills one after the other, few enough to stay far from the limit
// of open files; the entries still being written keep theirs open.
constexpr std::size_t kCacheLimit = 128;
} // namespace

bool DestinationTree::open(const QString& path)
{
    // The destination itself is the caller's choice: it may be reached through links.
    const QByteArray native = NativeName::toNative(path);
    if (const int failure = PosixFs::makePath(native.toStdString())) {
        m_reason = FailureReason::fromErrno(failure);
        m_error = MainMsg::Format(MainMsg::sZipCannotCreateFolder, {NativeName::display(path), m_reason});
        return false;
    }
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        m_reason = FailureReason::fromErrno(errno);
        m_error = MainMsg::Format(MainMsg::sZipCannotOpenFolder, {NativeName::display(path), m_reason});
        return false;
    }
    m_base = std::make_shared<const UniqueFd>(std::move(fd));
    m_cache.clear();
    m_cleared.clear();
    removeLeftovers(std::string(), m_base->get());
    return true;
}

DestinationTree::Folder DestinationTree::folder(const std::vector<std::string_view>& parts, std::size_t count,
                                                SkipReason& reason)
{
    if (count == 0)
        return m_base;
    const std::string key = EntryName::join(parts, count);
    if (const auto it = m_cache.find(key); it != m_cache.end())
        return it->second;

    const Folder parent = folder(parts, count - 1, reason);
    if (!parent)
        return nullptr;
    const std::string name(parts[count - 1]);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent->get(), name.c_str(), flags);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent->get(), name.c_str(), 0777) == 0)
            created = true;
        else if (errno != EEXIST) {
            m_errno = errno;
            reason = SkipReason::WriteFailed;
            return nullptr;
        }
        fd = ::openat(parent->get(), name.c_str(), flags);
    }
    if (fd < 0) {
        m_errno = errno;
        struct stat st;
        const bool isLink = errno == ELOOP || (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                               S_ISLNK(st.st_mode));
        reason = isLink ? SkipReason::Unsafe : SkipReason::WriteFailed;
        return nullptr;
    }
    if (created)
        m_cleared.insert(key); // new: nothing was left in it
    else
        removeLeftovers(key, fd);
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    Folder result = std::make_shared<const UniqueFd>(fd);
    m_cache.emplace(key, result);
    return result;
}

void DestinationTree::removeLeftovers(const std::string& key, int fd)
{
    // One listing per folder and extraction, however often it leaves the cache.
    if (m_cleared.insert(key).second)
        RestoredFile::removeLeftovers(fd);
}
