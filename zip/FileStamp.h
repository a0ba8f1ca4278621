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
