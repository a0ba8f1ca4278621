/*
 * Compares each root of a save with what the disk or the registry holds now, writing into a
 * SaveComparison through friend access: a state per node, a "differs" flag chained up to the root,
 * current values of changed registry values, and things that are present now but not in the save.
 * CompareRoot builds a fresh Comparer for one root, and compare first loads that root. A folder
 * root is handled in two passes. walk and compareEntry stat every saved entry and list new names,
 * queuing same-size regular files that still need a CRC-32. readPending then reopens each queued
 * file without following links, checks that it is the same file, and reads it with progress and
 * cancel. A key root opens a read transaction and recurses through compareKey, matching names
 * regardless of letter case.
 */
#include "CompareSave.h"

#include "FileOps.h"
#include "Reporting.h"
#include "RestorePlan.h"
#include "platform/linux/RegistryError.h"
#include "platform/linux/RegistryRoots.h"
#include "platform/linux/RegistryTransaction.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "zip/FileCrc.h"
#include "zip/UniqueFd.h"

#include <QSet>

#include <unordered_set>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

using Kind = SaveContents::Kind;

namespace {

// Why the registry a save's keys came from cannot be compared with: a hive of its folder that cannot be read
// (gone, a pipe, a folder...), or the folder gone.
QString registryGoneReason(const QString& recorded)
{
    // Only a folder that still exists has its hives checked, in this order; the first one that
    // stat fails on or that is not a regular file gives the reason. If all three are fine, or the
    // folder is gone, the generic message is returned.
    if (NativeName::isDir(recorded)) {
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
            const QByteArray path = NativeName::toNative(recorded) + '/' + hive;
            struct stat st;
            QString why;
            if (::stat(path.constData(), &st) != 0)
                why = Utils::ErrorReason(errno);
            else if (!S_ISREG(st.st_mode))
                why = MainMsg::sNotRegularFile.toString();
            if (!why.isEmpty())
                return MainMsg::Format(MainMsg::sStoreCannotReadHive,
                                       {NativeName::display(NativeName::fromNative(path)), why});
        }
    }
    return MainMsg::Format(MainMsg::sCompareRegistryGone, {NativeName::display(recorded)});
}

} // namespace

// The empty return after the switch is only reached by a value outside the enum.
QString CompareStateText(CompareState state)
{
    switch (state) {
    case CompareState::Same:
        return MainMsg::sCompareSame.toString();
    case CompareState::Changed:
        return MainMsg::sCompareChanged.toString();
    case CompareState::Missing:
        return MainMsg::sCompareMissing.toString();
    case CompareState::New:
        return MainMsg::sCompareNew.toString();
    case CompareState::Unreadable:
        return MainMsg::sCompareUnreadable.toString();
    }
    return {};
}

CompareState SaveComparison::state(int node) const
{
    // A node past the end gives Same, and so does a negative one, since the cast makes it a huge
    // index.
    return std::size_t(node) < m_states.size() ? m_states[std::size_t(node)] : CompareState::Same;
}

bool SaveComparison::differs(int node) const
{
    // Same range rule: a node never flagged, or out of range, does not differ.
    return std::size_t(node) < m_differs.size() && m_differs[std::size_t(node)];
}

std::optional<Platform::RegistryValue> SaveComparison::valueNow(int node) const
{
    // Only values found with another type or data have an entry here.
    if (const auto it = m_valuesNow.constFind(node); it != m_valuesNow.cend())
        return *it;
    return std::nullopt;
}

void SaveComparison::set(int node, CompareState state)
{
    // The vector grows on demand and is filled with Same, so nodes can be set in any order: set(5,
    // Missing) on an empty vector leaves six entries, the last Missing.
    if (m_states.size() <= std::size_t(node))
        m_states.resize(std::size_t(node) + 1, CompareState::Same);
    m_states[std::size_t(node)] = state;
}

// A comparer of one save; marks each node and walks up the differences for the filter.
class Comparer
{
public:
    Comparer(SaveContents& contents, const CompareOptions& options, SaveComparison& result)
        : m_contents(contents)
        , m_options(options)
        , m_result(result)
    {}

    bool compare(int root, const QString& registry)
    {
        // The root is recorded before loading, so a root that fails to load still counts as
        // compared.
        m_result.m_compared.insert(root, true);
        // A load failure marks the root Unreadable and returns true: it is not a cancel, so
        // CompareSave moves on to the next root.
        if (!m_contents.load(root)) {
            problem(root, m_contents.problem(root));
            return true;
        }
        // A folder root returns readPending's cancel result; the key comparison has no cancel
        // check inside it, so it is checked once afterwards.
        if (m_contents.node(root).kind == Kind::FolderRoot)
            return compareFolderRoot(root);
        compareKeyRoot(root, registry);
        return !CancelRequested();
    }

private:
    void mark(int node, CompareState state)
    {
        m_result.set(node, state);
        // Only non-Same states propagate; marking Same never clears a flag set earlier.
        if (state != CompareState::Same)
            differ(node);
    }

    void differ(int node)
    {
        auto& differs = m_result.m_differs;
        // The vector is sized to every node first, so each parent index on the way up is in range.
        if (differs.size() < std::size_t(m_contents.nodeCount()))
            differs.resize(std::size_t(m_contents.nodeCount()), false);
        // The climb stops at a negative parent or at the first node already flagged, since differ
        // always flagged that node's ancestors along with it; each node is therefore flagged once
        // over all calls.
        for (int at = node; at >= 0 && !differs[std::size_t(at)]; at = m_contents.node(at).parent)
            differs[std::size_t(at)] = true;
    }

    // Everything below a node gone with it.
    void missingBelow(int node)
    {
        // Each descendant is marked Missing recursively, so it also flags its own chain upward.
        for (int child : m_contents.node(node).children) {
            mark(child, CompareState::Missing);
            missingBelow(child);
        }
    }

    void problem(int node, const QString& reason)
    {
        mark(node, CompareState::Unreadable);
        m_result.m_problems << MainMsg::Format(MainMsg::sCompareCannotRead,
                                               {NativeName::display(m_contents.fullPath(node)), reason});
    }

    void added(int parent, Kind kind, const QString& name, const QString& path,
               const Platform::RegistryValue& value = {})
    {
        // The index stored is the position the entry takes in m_added, read before push_back.
        m_result.m_addedByParent[parent].append(int(m_result.m_added.size()));
        m_result.m_added.push_back({parent, kind, name, path, value});
        // An added thing has no node of its own, so its parent is what gets flagged.
        differ(parent);
    }

    // --- Folders ---

    // A file whose CRC-32 is to be read: the one the first pass saw there.
    struct Pending
    {
        // The device and inode come from the first pass; readPending uses them to refuse a file
        // that was replaced in between.
        int node;
        std::string relative;
        dev_t device;
        ino_t inode;
    };

    bool compareFolderRoot(int root)
    {
        const QString folder = m_contents.node(root).name;
        // The saved folder itself is taken as the user named it, a link to a folder included.
        const UniqueFd fd(::open(NativeName::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) {
            // ENOENT marks the root Missing. ENOTDIR, meaning something other than a folder is in
            // its place, marks it Changed. In both cases everything below is Missing; any other
            // error makes the root Unreadable.
            if (errno == ENOENT || errno == ENOTDIR) {
                mark(root, errno == ENOENT ? CompareState::Missing : CompareState::Changed);
                missingBelow(root);
            } else {
                problem(root, Utils::ErrorReason(errno));
            }
            return true;
        }
        mark(root, CompareState::Same);
        // Cleared so that the queue and the byte total cover this root only.
        m_pending.clear();
        m_pendingBytes = 0;
        walk(fd.get(), root, std::string());
        return readPending(fd.get());
    }

    void walk(int dirfd, int node, const std::string& relative)
    {
        // These views point into the nodes' raw names, which m_contents keeps alive for the whole
        // walk.
        std::unordered_set<std::string_view> saved;
        for (int child : m_contents.node(node).children) {
            saved.insert(m_contents.node(child).raw);
            // relative holds the raw bytes from the root folder down, e.g. "sub/file"; a subfolder
            // adds its '/' in compareEntry.
            compareEntry(dirfd, child, relative + m_contents.node(child).raw);
        }
        // What the folder holds now that the save does not.
        const int copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!dir) {
            if (copy >= 0)
                ::close(copy);
            problem(node, Utils::ErrorReason(errno));
            return;
        }
        ::rewinddir(dir);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            // New names are found by comparing bytes exactly against the saved raw names.
            if (name != "." && name != ".." && !saved.contains(name))
                names.emplace_back(name);
        }
        ::closedir(dir);
        // Sorting by bytes gives addedIn a stable order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            struct stat st = {};
            // An entry that lstat cannot read is reported as a File; only a folder gets a trailing
            // '/' in its path.
            const bool known = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool folder = known && S_ISDIR(st.st_mode);
            const bool link = known && S_ISLNK(st.st_mode);
            const QString shown = NativeName::fromNative(QByteArray::fromStdString(name));
            added(node,
                  folder ? Kind::Folder
                  : link ? Kind::Link
                         : Kind::File,
                  shown, m_contents.fullPath(node) + shown + (folder ? QStringLiteral("/") : QString()));
        }
    }

    void compareEntry(int dirfd, int node, const std::string& relative)
    {
        const SaveContents::Node& saved = m_contents.node(node);
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link in the folder count as a link, never as its target.
        if (::fstatat(dirfd, saved.raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                mark(node, CompareState::Missing);
                missingBelow(node);
            } else {
                problem(node, Utils::ErrorReason(errno));
            }
            return;
        }
        switch (saved.kind) {
        case Kind::Folder: {
            // A saved folder that is now a file or a link is Changed, and everything saved below
            // it is Missing.
            if (!S_ISDIR(st.st_mode)) {
                mark(node, CompareState::Changed);
                missingBelow(node);
                return;
            }
            // O_NOFOLLOW refuses a link put in the folder's place between fstatat and openat.
            const UniqueFd fd(::openat(dirfd, saved.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.valid()) {
                problem(node, Utils::ErrorReason(errno));
                return;
            }
            mark(node, CompareState::Same);
            walk(fd.get(), node, relative + '/');
            return;
        }
        case Kind::Link:
            mark(node, sameLink(dirfd, saved, st) ? CompareState::Same : CompareState::Changed);
            return;
        default:
            break;
        }
        // A file: anything else in its place (a FIFO, a device...) differs, and is never opened.
        if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != saved.size) {
            mark(node, CompareState::Changed);
            return;
        }
        // Shortcut for the default mode: a saved mtime equal to the current seconds means Same
        // with no read. For example, saved size 100 and mtime 1000 against the same size now:
        // mtime 1000 gives Same, while 1005 queues the file for a CRC.
        if (!m_options.content && saved.mtime && *saved.mtime == st.st_mtim.tv_sec) {
            mark(node, CompareState::Same);
            return;
        }
        // m_pendingBytes adds up the saved sizes; readPending measures its progress against that
        // total.
        m_pending.push_back({node, relative, st.st_dev, st.st_ino});
        m_pendingBytes += saved.size;
    }

    // A link is its target: the archive holds it as the entry's data, known here by its length and CRC-32.
    static bool sameLink(int dirfd, const SaveContents::Node& saved, const struct stat& st)
    {
        // For a link, st_size is the length of its target, so a different length already settles
        // the result.
        if (!S_ISLNK(st.st_mode) || std::uint64_t(st.st_size) != saved.size)
            return false;
        // readlinkat does not NUL-terminate, and the buffer is one byte larger than expected so
        // that a longer target shows up as n greater than size.
        std::string target(std::size_t(st.st_size) + 1, '\0');
        const ssize_t n = ::readlinkat(dirfd, saved.raw.c_str(), target.data(), target.size());
        return n >= 0 && std::uint64_t(n) == saved.size && FileCrc::ofBytes(target.data(), std::size_t(n)) == saved.crc;
    }

    // Opens a file below the folder without going through a link on the way, nor at its end.
    static int openBelow(int rootfd, const std::string& relative)
    {
        // Each directory part is opened with O_NOFOLLOW inside the previous one. For "a/b/c" this
        // opens a, then b in a, then c in b.
        int at = rootfd;
        UniqueFd held;
        std::size_t from = 0;
        for (std::size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
            const std::string name = relative.substr(from, slash - from);
            UniqueFd next(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid())
                return -1;
            // Moving into held closes the previous directory only after next has been opened from
            // it.
            held = std::move(next);
            at = held.get();
        }
        // O_NOFOLLOW makes a final link fail with ELOOP, O_NONBLOCK stops a FIFO from blocking the
        // open, and O_NOCTTY keeps a terminal from becoming the controlling one.
        return ::openat(at, relative.c_str() + from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }

    bool readPending(int rootfd)
    {
        std::uint64_t done = 0;
        // Progress is reported in per mille of the queued bytes: 250 of 1000 bytes done gives 250;
        // with nothing queued it reports 0.
        const auto progress = [&] { ProgressProc(m_pendingBytes == 0 ? 0 : int(done * 1000 / m_pendingBytes), 1000); };
        for (const Pending& pending : m_pending) {
            if (CancelRequested())
                return false;
            const SaveContents::Node& saved = m_contents.node(pending.node);
            const UniqueFd fd(openBelow(rootfd, pending.relative));
            struct stat st;
            if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
                // A link, a removed file or a non-folder found on the path means the file changed
                // after the first pass, so it is Changed rather than Unreadable.
                if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                    mark(pending.node, CompareState::Changed); // changed while it was compared
                else
                    problem(pending.node, Utils::ErrorReason(errno));
                continue;
            }
            // The identity check catches a file replaced by another of the same size.
            if (!S_ISREG(st.st_mode) || st.st_dev != pending.device || st.st_ino != pending.inode ||
                std::uint64_t(st.st_size) != saved.size) {
                mark(pending.node, CompareState::Changed);
                continue;
            }
            const std::uint64_t before = done;
            // The callback adds each chunk's length, reports progress, and returns false to stop
            // reading once a cancel is asked.
            const std::optional<std::uint32_t> crc = FileCrc::ofFile(fd.get(), [&](std::size_t length) {
                done += length;
                progress();
                BreatheEverySecond();
                return !CancelRequested();
            });
            if (CancelRequested())
                return false;
            // done is reset to exactly this file's saved size past before, whatever the callback
            // counted, so the total stays consistent for the next file.
            done = before + saved.size;
            if (!crc)
                problem(pending.node, Utils::ErrorReason(errno));
            else
                mark(pending.node, *crc == saved.crc ? CompareState::Same : CompareState::Changed);
        }
        progress();
        return true;
    }

    // --- Keys ---

    void compareKeyRoot(int root, const QString& registryGiven)
    {
        // An empty argument means the planned restore registry of the recorded one; if that is
        // empty too, the root is Unreadable with the reason from registryGoneReason.
        const QString registry =
            registryGiven.isEmpty() ? PlannedRestoreRegistry(m_contents.recordedRegistry()) : registryGiven;
        if (registry.isEmpty()) {
            problem(root, registryGoneReason(m_contents.recordedRegistry()));
            return;
        }
        QString sub;
        const Platform::RootKey rootKey =
            Platform::RegistryRoots::splitKeyPath(m_contents.node(root).name, &sub, false);
        // A RegistryError thrown anywhere in the recursion marks only the root, and states already
        // set stay as they are.
        try {
            Platform::RegistryTransaction transaction(Platform::RegistryTransaction::Mode::Read, registry);
            compareKey(transaction, rootKey, sub, root);
        } catch (const Platform::RegistryError& error) {
            problem(root, error.message());
        }
    }

    void compareKey(Platform::RegistryTransaction& registry, Platform::RootKey rootKey, const QString& path, int node)
    {
        // A key that is gone is Missing, together with everything saved below it.
        if (!registry.keyExists(rootKey, path)) {
            mark(node, CompareState::Missing);
            missingBelow(node);
            return;
        }
        mark(node, CompareState::Same);
        QHash<QString, Platform::RegistryValue> now;
        // Current values are keyed by lowercased name so saved and current names match regardless
        // of case.
        for (const Platform::RegistryValue& value : registry.values(rootKey, path))
            now.insert(value.name.toLower(), value);
        QSet<QString> savedValues;
        QSet<QString> savedKeys;
        for (int child : m_contents.node(node).children) {
            const SaveContents::Node& saved = m_contents.node(child);
            if (saved.kind == Kind::Key) {
                savedKeys.insert(saved.name.toLower());
                // Saved subkeys are recursed in child order, joining the path with a backslash.
                compareKey(registry, rootKey, path + u'\\' + saved.name, child);
                continue;
            }
            savedValues.insert(saved.name.toLower());
            const auto it = now.constFind(saved.name.toLower());
            if (it == now.cend()) {
                mark(child, CompareState::Missing);
            } else if (it->type != saved.value.type || it->data != saved.value.data) {
                m_result.m_valuesNow.insert(child, *it);
                mark(child, CompareState::Changed);
            } else {
                mark(child, CompareState::Same);
            }
        }
        const QString shown = m_contents.fullPath(node);
        QList<Platform::RegistryValue> newValues;
        for (const Platform::RegistryValue& value : now)
            if (!savedValues.contains(value.name.toLower()))
                newValues << value;
        // QHash iteration order is arbitrary, so new values are sorted by name, ignoring case,
        // before they are added.
        std::sort(newValues.begin(), newValues.end(),
                  [](const auto& a, const auto& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
        for (const Platform::RegistryValue& value : newValues)
            added(node, Kind::Value, value.name,
                  shown + u'\\' + (value.name.isEmpty() ? QStringLiteral("@") : value.name), value);
        // New subkeys are added in the order subKeyNames returns them; they are not sorted here.
        for (const QString& name : registry.subKeyNames(rootKey, path))
            if (!savedKeys.contains(name.toLower()))
                added(node, Kind::Key, name, shown + u'\\' + name);
    }

    SaveContents& m_contents;
    CompareOptions m_options;
    SaveComparison& m_result;
    std::vector<Pending> m_pending;
    std::uint64_t m_pendingBytes = 0;
};

bool CompareRoot(SaveContents& contents, int root, const CompareOptions& options, SaveComparison& comparison,
                 const QString& registry)
{
    // A fresh Comparer per call; everything that lasts is kept in comparison.
    return Comparer(contents, options, comparison).compare(root, registry);
}

bool CompareSave(SaveContents& contents, const CompareOptions& options, SaveComparison& comparison,
                 const QString& registry)
{
    // Roots are compared in order; a cancel stops the loop, and the results for earlier roots stay
    // in comparison.
    for (int root : contents.roots()) {
        if (CancelRequested() || !CompareRoot(contents, root, options, comparison, registry))
            return false;
    }
    return true;
}

} // namespace MainFunctions
