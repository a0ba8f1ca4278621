#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// A file or link being restored into a folder. It is written under a temporary name in that folder and
// moved to its name only once complete, so that a restore that is killed never leaves a file that looks
// whole. With overwrite the move replaces what stands at the name (a link itself, never followed);
// without, it never does, even when the name was taken after the file was started.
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

    // Creates the temporary file, with the stored mode when there is one (else as the umask says).
    Outcome create(std::optional<mode_t> mode);
    bool write(const std::uint8_t* data, std::size_t size);
    // Sets the modification time, completes the file and moves it to its name.
    Outcome commit(std::optional<std::time_t> mtime);
    // Removes the temporary file, unless it was committed.
    void discard();
    // The errno of the last failure; 0 when none is known.
    int error() const { return m_error; }

    // Creates a link to target at name the same way; error, when given, receives errno on failure.
    static Outcome placeLink(int folderFd, const std::string& name, const std::string& target,
                             std::optional<std::time_t> mtime, bool overwrite, int* error = nullptr);

    // True for a temporary name made here; owner, when given, receives the process that made it.
    static bool isTemporaryName(std::string_view name, pid_t* owner = nullptr);
    // Removes from the folder the temporary files left by restores whose process has ended (killed ones):
    // never those of a process still running, this one included.
    static void removeLeftovers(int folderFd);

    // For tests: moves without overwrite take the way of file systems that have no exclusive rename.
    static void avoidExclusiveRenameForTest(bool avoid);

private:
    static std::string temporaryName();
    static mode_t processUmask();
    static Outcome moveIntoPlace(int folderFd, const std::string& from, const std::string& to, bool overwrite,
                                 int& error);

    int m_folderFd;
    std::string m_name;
    bool m_overwrite;
    std::string m_created; // the temporary name create() made, until committed
    std::optional<mode_t> m_modeToSet;
    int m_fd = -1;
    int m_error = 0;
};
