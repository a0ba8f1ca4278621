#pragma once

#include <sys/stat.h>

#include <cstdint>

// What tells that a file's content changed between two looks at it: its size and its modification time
// to the nanosecond.
struct FileStamp
{
    std::uint64_t size = 0;
    timespec mtime{};

    static FileStamp of(const struct stat& st) { return {static_cast<std::uint64_t>(st.st_size), st.st_mtim}; }
    bool operator==(const FileStamp& other) const
    {
        return size == other.size && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

// What proves that a file is the one an earlier archive was made from: the same file (device and inode), of
// the same size, with the same modification and change times to the nanosecond the file system gives. The
// change time cannot be set back (as "touch -r" sets the modification time), so a file written to since
// has another one.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileIdentity of(const struct stat& st)
    {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileIdentity& other) const
    {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size && same(mtime, other.mtime) &&
               same(ctime, other.ctime);
    }

    // Whether a write made after start would show in the change time. File systems keep times in steps
    // (a clock tick, or whole seconds, or two on FAT): a file changed less than a step before it was read
    // may change again, after the read, to the same times. Only a file last changed margin or more
    // before start is proven by its times.
    bool settledBefore(const timespec& start, std::int64_t marginMs) const
    {
        const std::int64_t changed = std::int64_t(ctime.tv_sec) * 1000 + ctime.tv_nsec / 1000000;
        const std::int64_t began = std::int64_t(start.tv_sec) * 1000 + start.tv_nsec / 1000000;
        return changed + marginMs < began;
    }
};
