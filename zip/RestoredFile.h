#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// A file being restored into a folder. To replace what stands at its name (a link included, never
// followed), it is written under a temporary name and moved into place whole. Otherwise it is created
// at its name, only if the name is free, and removed again if it cannot be completed.
class RestoredFile
{
public:
    enum class Outcome
    {
        Done,
        Exists, // without overwrite, the name was taken: what stands there is kept
        Failed,
    };

    RestoredFile(int folderFd, std::string name, bool overwrite);
    ~RestoredFile();
    RestoredFile(const RestoredFile&) = delete;
    RestoredFile& operator=(const RestoredFile&) = delete;

    // Creates the file, with the stored mode when there is one (else as the umask says).
    Outcome create(std::optional<mode_t> mode);
    bool write(const std::uint8_t* data, std::size_t size);
    // Sets the modification time and completes the file.
    Outcome commit(std::optional<std::time_t> mtime);
    // Removes what create() made, unless it was committed.
    void discard();

    // Creates a link to target at name the same way.
    static Outcome placeLink(int folderFd, const std::string& name, const std::string& target,
                             std::optional<std::time_t> mtime, bool overwrite);

private:
    static std::string temporaryName();
    static mode_t processUmask();

    int m_folderFd;
    std::string m_name;
    bool m_overwrite;
    std::string m_created; // the name create() made, until committed
    std::optional<mode_t> m_modeToSet;
    int m_fd = -1;
};
