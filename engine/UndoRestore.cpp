#include "UndoRestore.h"

#include "FileOps.h"
#include "FolderAside.h"
#include "FolderRestore.h"
#include "MakeSave.h"
#include "MountPoints.h"
#include "RegistryAccess.h"
#include "Reporting.h"
#include "RestoreLock.h"
#include "SaveLayout.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryLocation.h"
#include "platform/Trash.h"
#include "platform/linux/RegFileReader.h"
#include "platform/linux/RegistryTransaction.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/Prompter.h"
#include "util/Pump.h"
#include "util/RegularFile.h"
#include "util/Utils.h"
#include "util/WorkFolders.h"
#include "zip/ArchiveListing.h"
#include "zip/EntryName.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace MainFunctions {

using MainMsg::Format;

namespace {

const QByteArray kManifest = "manifest";
const QByteArray kAfter = "after";
const QByteArray kMagic = "kalpenor-undo 1";
// Names an undo gives what it stages and sets aside while it works: hidden, and told apart from the user's.
const QByteArray kWorkPrefix(WorkFolders::kUndo.data(), qsizetype(WorkFolders::kUndo.size()));
// The manifest and the after file hold a line of some 300 bytes per file restored; a restore of millions of files
// stays far below this, and a larger file, or a FIFO in their place, is no copy of ours.
constexpr qint64 kMaxUndoFileBytes = qint64(1) << 30;

QByteArray encoded(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : bytes.toPercentEncoding();
}

QByteArray decoded(const QByteArray& field)
{
    return field == "-" ? QByteArray() : QByteArray::fromPercentEncoding(field);
}

// The names in a folder, without "." and "..". False in listed when it cannot be read.
QList<QByteArray> namesIn(const QByteArray& folder, bool* listed = nullptr)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = 0;
    const QList<QByteArray> names = fd >= 0 ? EntryNames(fd, &error) : QList<QByteArray>();
    if (listed)
        *listed = fd >= 0 && error == 0;
    if (fd >= 0)
        ::close(fd);
    return names;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isUnder(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || (path.startsWith(folder) && (folder.endsWith('/') || path.at(folder.size()) == '/'));
}

QString shown(const QByteArray& native)
{
    return NativeName::display(NativeName::fromNative(native));
}

QString systemReason(int error)
{
    return Utils::ErrorReason(error);
}

// What stood at a path: enough to put a folder or an entry back as it was.
struct Attributes
{
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    timespec atime{};
    timespec mtime{};

    static Attributes of(const struct stat& st) { return {st.st_mode, st.st_uid, st.st_gid, st.st_atim, st.st_mtim}; }
    QByteArray fields() const
    {
        return QByteArray::number(mode, 8) + ' ' + QByteArray::number(uid) + ' ' + QByteArray::number(gid) + ' ' +
               QByteArray::number(qint64(atime.tv_sec)) + ' ' + QByteArray::number(qint64(atime.tv_nsec)) + ' ' +
               QByteArray::number(qint64(mtime.tv_sec)) + ' ' + QByteArray::number(qint64(mtime.tv_nsec));
    }
    static std::optional<Attributes> parse(const QList<QByteArray>& f, qsizetype at)
    {
        if (f.size() < at + 7)
            return std::nullopt;
        bool ok[7];
        Attributes a;
        a.mode = mode_t(f[at].toUInt(&ok[0], 8));
        a.uid = uid_t(f[at + 1].toUInt(&ok[1]));
        a.gid = gid_t(f[at + 2].toUInt(&ok[2]));
        a.atime = {time_t(f[at + 3].toLongLong(&ok[3])), long(f[at + 4].toLong(&ok[4]))};
        a.mtime = {time_t(f[at + 5].toLongLong(&ok[5])), long(f[at + 6].toLong(&ok[6]))};
        for (bool b : ok)
            if (!b)
                return std::nullopt;
        return a;
    }
};

// One thing the restore will change.
struct Record
{
    enum class Kind : char
    {
        Folder = 'D',  // a folder that exists: removed, or its mode and times set
        Entry = 'F',   // a file, link or special file that exists: overwritten or removed
        Created = 'C', // a path that does not exist yet
    };
    Kind kind = Kind::Created;
    bool followLink = false; // a restored folder given as a link to a folder: its mode is the folder's
    Attributes attributes;
    QByteArray copy;   // an entry's copy, in the safety copy's files/
    dev_t copyDev = 0; // the copy's inode: still the user's file when the restore did not replace it
    ino_t copyIno = 0;
};
using Records = std::map<QByteArray, Record>; // by full native path: a folder comes before what it holds

// What stood at a path once the restore ended.
struct After
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    mode_t mode = 0;
    timespec mtime{};
    // An edit that keeps the size and puts the time back still moves the change time, which no program sets
    // back. A record without one (an earlier version's) proves nothing: what stands there counts as changed.
    std::optional<timespec> ctime;

    static After of(const QByteArray& path)
    {
        After a;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return a;
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_mtim, st.st_ctim};
    }
    bool operator==(const After& o) const
    {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists == o.exists && (!exists || (dev == o.dev && ino == o.ino && size == o.size && mode == o.mode &&
                                                  same(mtime, o.mtime) && ctime && o.ctime && same(*ctime, *o.ctime)));
    }
};

struct KeyRecord
{
    QString path;
    bool existed = false;
    QString createdFrom; // the highest key on its way that the restore creates, when it did not exist
    QByteArray copy;     // the export of the key as it was, in the safety copy's keys/
};

// What a restored folder was when the restore began: the undo writes into it only while it still is.
struct RootIdentity
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool link = false; // given as a link to a folder: the folder it leads to is the one restored
};

// A safety copy as read from its folder.
struct Manifest
{
    QByteArray folder; // the safety copy's own folder, with a trailing "/"
    QDateTime when;
    QString save;
    QString saveName;
    QString registry;
    QList<QByteArray> roots;                    // the restored folders
    std::map<QByteArray, RootIdentity> rootIds; // none in copies made before they were recorded
    Records records;
    QList<KeyRecord> keys;
    std::map<QByteArray, After> after;
    std::set<QByteArray> listed; // the folders the restore created whose every entry is in after
    bool whole = false;
};

bool writeWhole(int fd, const QByteArray& bytes, int* error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes a small file of the safety copy to disk before it counts: under a temporary name, flushed, renamed.
bool writeFileDurably(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes, int* error)
{
    const QByteArray part = folder + name + ".part";
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    bool ok = writeWhole(fd, bytes, error);
    if (ok && ::fsync(fd) != 0) {
        *error = errno;
        ok = false;
    }
    ::close(fd);
    if (ok && ::rename(part.constData(), (folder + name).constData()) != 0) {
        *error = errno;
        ok = false;
    }
    if (!ok)
        ::unlink(part.constData());
    return ok;
}

// Copies the file at from to a new file at to, bytes only.
bool copyBytes(const QByteArray& from, const QByteArray& to, int* error)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = errno;
        return false;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            n = ::sendfile(out, in, nullptr, 1 << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
    }
    if (::close(out) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    ::close(in);
    if (!ok)
        ::unlink(to.constData());
    return ok;
}

// Gives a path the mode, owner (when we may) and times it had; links keep their own mode.
void applyAttributes(const QByteArray& path, const Attributes& a, bool followLink)
{
    const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::geteuid() == 0)
        ::fchownat(AT_FDCWD, path.constData(), a.uid, a.gid, flags);
    if (!S_ISLNK(a.mode))
        ::fchmodat(AT_FDCWD, path.constData(), a.mode & 07777, 0);
    const timespec times[2] = {a.atime, a.mtime};
    ::utimensat(AT_FDCWD, path.constData(), times, flags);
}

// A copy of the entry at from (a file, a link or a special file) at to, with its mode, owner and times:
// the same inode where the file system allows it, which costs nothing and holds what the file held.
bool keepEntry(const QByteArray& from, const QByteArray& to, const Attributes& a, int* error)
{
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0)
        return true;
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EACCES) {
        *error = errno;
        return false;
    }
    if (S_ISREG(a.mode)) {
        if (!copyBytes(from, to, error))
            return false;
    } else if (S_ISLNK(a.mode)) {
        QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n > PATH_MAX) {
            *error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.truncate(n);
        if (::symlink(target.constData(), to.constData()) != 0) {
            *error = errno;
            return false;
        }
    } else {
        struct stat st;
        if (::lstat(from.constData(), &st) != 0 || ::mknod(to.constData(), st.st_mode, st.st_rdev) != 0) {
            *error = errno;
            return false;
        }
    }
    applyAttributes(to, a, false);
    return true;
}

// Every file, link and folder below a folder, links never followed; what the restore keeps out (the way to
// the save, folders set aside by a restore or an undo that was killed) left out.
void listTree(const QByteArray& folder, const QList<QByteArray>& keep, Records& records, int* error)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        *error = errno;
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && !keep.contains(name) && !FolderAside::isAsideName(name) &&
            !name.startsWith(kWorkPrefix))
            names << name;
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        Record& record = records[path];
        record.kind = S_ISDIR(st.st_mode) ? Record::Kind::Folder : Record::Kind::Entry;
        record.attributes = Attributes::of(st);
        if (S_ISDIR(st.st_mode))
            listTree(path, {}, records, error);
    }
}

QByteArray withoutTrailingSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// What restoring archive into folder will change.
bool recordFolder(const SafetyCopy::Folder& restored, const RestoreOptions& options, Records& records,
                  QList<QByteArray>& roots, QString* reason)
{
    const QString& archive = restored.archive;
    const QString folder = IncludeTrailingDelimiter(restored.folder);
    if (!folder.startsWith(u'/'))
        return true; // refused by the restore, which changes nothing there
    std::vector<ArchiveListing::Entry> entries;
    QString ignored;
    if (!ArchiveListing::read(archive, entries, &ignored))
        return true; // an archive that does not open leaves its folder as it is
    const QByteArray root = withoutTrailingSlash(NativeName::toNative(folder));
    struct stat st;
    if (::stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // The restore creates the folder and the way to it: the highest missing one goes, and the folder
        // that holds it gets its times back.
        QByteArray highest = root;
        while (parentOf(highest) != highest && ::lstat(parentOf(highest).constData(), &st) != 0)
            highest = parentOf(highest);
        if (::lstat(highest.constData(), &st) == 0)
            return true; // something that is no folder stands there: the restore refuses it
        records[highest].kind = Record::Kind::Created;
        const QByteArray parent = parentOf(highest);
        if (::lstat(parent.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !records.contains(parent))
            records[parent] = {Record::Kind::Folder, false, Attributes::of(st), {}, 0, 0};
        return true;
    }
    roots << root;
    // The restore leaves what is mounted below the folder as it is: nothing of it to keep.
    const QList<QByteArray> mounts = MountPointsBelow(root);
    Record& rootRecord = records[root];
    rootRecord.kind = Record::Kind::Folder;
    rootRecord.followLink = true;
    rootRecord.attributes = Attributes::of(st);

    bool emptied = false;
    if (options.cleanDirBeforeRestore) {
        // As the restore: the folder that holds the save is never emptied, nor the way to it.
        bool holdsSave = false;
        const QList<QByteArray> keep = KeptWhenEmptied(archive, folder, &holdsSave);
        if (!holdsSave) {
            emptied = true;
            int error = 0;
            listTree(root, keep + WaysToMountPoints(root, mounts), records, &error);
            if (error != 0) {
                *reason = withReason(Format(MainMsg::sCannotReadFolder, {shown(root)}), systemReason(error));
                return false;
            }
        }
    }

    for (const ArchiveListing::Entry& entry : entries) {
        std::vector<std::string_view> parts;
        bool folderName = false;
        if (entry.name.empty() || entry.name == "./" || !EntryName::split(entry.name, parts, folderName))
            continue;
        if (restored.entries && !restored.entries(entry.name))
            continue;
        if (!mounts.isEmpty() &&
            !MountPointAbove(mounts, root + '/' + QByteArray::fromStdString(EntryName::join(parts, parts.size())))
                 .isEmpty())
            continue;
        const bool isFolder = entry.isFolder;
        for (std::size_t i = 1; i <= parts.size(); ++i) {
            const QByteArray path = root + '/' + QByteArray::fromStdString(EntryName::join(parts, i));
            const bool last = i == parts.size();
            if (::lstat(path.constData(), &st) != 0) {
                if (!records.contains(path))
                    records[path].kind = Record::Kind::Created;
                break; // all below comes with it
            }
            if (S_ISDIR(st.st_mode)) {
                if (!records.contains(path))
                    records[path] = {Record::Kind::Folder, false, Attributes::of(st), {}, 0, 0};
                if (last && !isFolder)
                    break; // a folder is never replaced by a file: refused
                continue;
            }
            // A file, a link or another thing: overwritten when it is the entry itself (or emptied away).
            if (last && !isFolder && (options.eraseFileOnRestore || emptied) && entry.extractable &&
                !records.contains(path))
                records[path] = {Record::Kind::Entry, false, Attributes::of(st), {}, 0, 0};
            break;
        }
    }
    return true;
}

QByteArray recordLine(const QByteArray& path, const Record& r)
{
    QByteArray line = QByteArray(1, char(r.kind)) + ' ' + encoded(path);
    if (r.kind == Record::Kind::Created)
        return line + '\n';
    line += ' ' + r.attributes.fields() + ' ' + QByteArray(r.followLink ? "1" : "0");
    if (r.kind == Record::Kind::Entry)
        line += ' ' + encoded(r.copy) + ' ' + QByteArray::number(quint64(r.copyDev)) + ' ' +
                QByteArray::number(quint64(r.copyIno));
    return line + '\n';
}

QString stateHome()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    if (!home.startsWith(u'/'))
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home;
}

// Reads a safety copy's manifest; headerOnly, only what names it (a menu asks often, and a copy of a large
// folder has a line per file). The manifest and the after file are written whole or not at all.
bool readManifest(const QByteArray& folder, Manifest& m, bool headerOnly = false)
{
    Utils::RegularFile opened(folder + kManifest, kMaxUndoFileBytes);
    if (!opened.isOpen()) {
        if (!headerOnly && !opened.missing())
            AddLog(Format(MainMsg::sUndoCannotReadCopy, {shown(folder + kManifest), opened.reason()}));
        return false;
    }
    QFile file;
    if (!file.open(opened.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ||
        file.readLine().trimmed() != kMagic)
        return false;
    m.folder = folder;
    m.whole = QFile::exists(QString::fromLocal8Bit(folder + kAfter));
    bool ended = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        const QList<QByteArray> f = line.split(' ');
        if (headerOnly && !f.isEmpty() && f[0].size() == 1)
            return true;
        if (f.size() < 2) {
            ended = ended || line == "end";
            continue;
        }
        const QByteArray& tag = f[0];
        if (tag == "when")
            m.when = QDateTime::fromString(QString::fromLatin1(f[1]), Qt::ISODateWithMs);
        else if (tag == "save")
            m.save = NativeName::fromNative(decoded(f[1]));
        else if (tag == "name")
            m.saveName = QString::fromUtf8(decoded(f[1]));
        else if (tag == "registry")
            m.registry = NativeName::fromNative(decoded(f[1]));
        else if (tag == "root") {
            m.roots << decoded(f[1]);
            if (f.size() >= 5)
                m.rootIds[decoded(f[1])] = {dev_t(f[2].toULongLong()), ino_t(f[3].toULongLong()), f[4] == "1"};
        } else if (tag == "K" && f.size() >= 5)
            m.keys.append(
                {QString::fromUtf8(decoded(f[1])), f[2] == "1", QString::fromUtf8(decoded(f[3])), decoded(f[4])});
        else if (tag.size() == 1 && QByteArray("DFC").contains(tag[0])) {
            Record r;
            r.kind = Record::Kind(tag[0]);
            if (r.kind != Record::Kind::Created) {
                const std::optional<Attributes> a = Attributes::parse(f, 2);
                if (!a || f.size() < 10)
                    return false;
                r.attributes = *a;
                r.followLink = f[9] == "1";
                if (r.kind == Record::Kind::Entry) {
                    if (f.size() < 13)
                        return false;
                    r.copy = decoded(f[10]);
                    r.copyDev = dev_t(f[11].toULongLong());
                    r.copyIno = ino_t(f[12].toULongLong());
                }
            }
            m.records[decoded(f[1])] = r;
        }
    }
    if (!ended)
        return false;
    if (headerOnly)
        return true;
    QString reason;
    bool missing = false;
    const std::optional<QByteArray> after =
        Utils::ReadBoundedFile(folder + kAfter, kMaxUndoFileBytes, &reason, &missing);
    if (!after && !missing) {
        AddLog(Format(MainMsg::sUndoCannotReadCopy, {shown(folder + kAfter), reason}));
        return false;
    }
    if (after) {
        for (const QByteArray& line : after->split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if ((f.size() == 9 || f.size() == 11) && f[0] == "A") {
                After a;
                a.exists = f[2] == "1";
                a.dev = dev_t(f[3].toULongLong());
                a.ino = ino_t(f[4].toULongLong());
                a.size = off_t(f[5].toLongLong());
                a.mode = mode_t(f[6].toUInt(nullptr, 8));
                a.mtime = {time_t(f[7].toLongLong()), long(f[8].toLong())};
                if (f.size() == 11)
                    a.ctime = timespec{time_t(f[9].toLongLong()), long(f[10].toLong())};
                m.after[decoded(f[1])] = a;
            } else if (f.size() == 2 && f[0] == "T") {
                m.listed.insert(decoded(f[1]));
            }
        }
    }
    return true;
}

// A safety copy's place in the order of restores: the number its folder's name begins with ("n42-..."), kept
// by the program, as the clock can go back or change zone between two restores. A copy of an earlier version
// (named by its local time alone) counts 0: older than any numbered one.
qint64 sequenceOf(const QByteArray& name)
{
    if (!name.startsWith('n'))
        return 0;
    const qsizetype dash = name.indexOf('-');
    bool ok = false;
    const qint64 n = name.mid(1, dash < 0 ? -1 : dash - 1).toLongLong(&ok);
    return ok && n > 0 ? n : 0;
}

// Whether path lies in folder by names that climb nowhere: no "." or ".." part, no empty one below it. The
// folder itself is as the user named it (a folder given as "../photos" is saved so).
bool isPlainlyUnder(const QByteArray& path, const QByteArray& folder)
{
    if (!isUnder(path, folder))
        return false;
    const QByteArray rest = path.mid(folder.endsWith('/') ? folder.size() : folder.size() + 1);
    if (rest.isEmpty())
        return true;
    for (const QByteArray& part : rest.split('/'))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

// A name of the copy's own files/ or keys/: one plain part, nothing to climb out by.
bool isOwnName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

// Why a folder or file of the safety copies cannot be trusted: another user owns it (an undo run under sudo -E
// on the user's state, or a state folder given by someone else) or others may write in it; empty when it can.
QString untrustedPlace(const QByteArray& path, bool folder)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return withReason(shown(path), systemReason(errno));
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Format(MainMsg::sUndoCopyRefused, {shown(path)});
    if (st.st_uid != ::geteuid())
        return Format(MainMsg::sUndoNotOwned, {shown(path)});
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Format(MainMsg::sUndoWritableByOthers, {shown(path)});
    return QString();
}

// Why a safety copy is refused, empty when it may be taken back: its folders and files must be the user's
// alone, its copies must lie in its own files/ and keys/ and be of the kind recorded, and what it changes must
// lie in the folders it restored (or be the way the restore created to one, and the folder that holds it).
QString untrustedCopy(const Manifest& m)
{
    for (const QByteArray& place :
         {NativeName::toNative(UndoFolder()), withoutTrailingSlash(m.folder), m.folder + "files", m.folder + "keys"})
        if (const QString why = untrustedPlace(place, true); !why.isEmpty())
            return why;
    for (const QByteArray& file : {kManifest, kAfter}) {
        struct stat st;
        if (file == kAfter && ::lstat((m.folder + file).constData(), &st) != 0)
            continue;
        if (const QString why = untrustedPlace(m.folder + file, false); !why.isEmpty())
            return why;
    }
    const auto refused = [](const QByteArray& path) { return Format(MainMsg::sUndoCopyRefused, {shown(path)}); };
    const auto underRoot = [&](const QByteArray& path) {
        return std::any_of(m.roots.begin(), m.roots.end(),
                           [&](const QByteArray& root) { return isPlainlyUnder(path, root); });
    };
    for (const QByteArray& root : m.roots)
        if (!root.startsWith('/'))
            return refused(root);
    for (const auto& [path, record] : m.records) {
        if (!path.startsWith('/'))
            return refused(path);
        if (std::any_of(m.roots.begin(), m.roots.end(), [&](const QByteArray& root) { return isUnder(path, root); })) {
            if (!underRoot(path))
                return refused(path);
            if (record.kind != Record::Kind::Entry)
                continue;
            if (m.roots.contains(path) || !isOwnName(record.copy))
                return refused(path);
            struct stat st;
            if (::lstat((m.folder + "files/" + record.copy).constData(), &st) == 0 &&
                (st.st_mode & S_IFMT) != (record.attributes.mode & S_IFMT))
                return refused(path);
            continue;
        }
        // Outside the restored folders, only the highest folder the restore created on its way, and the folder
        // that holds it.
        struct stat st;
        const bool created = record.kind == Record::Kind::Created &&
                             (m.records.count(parentOf(path)) || (::lstat(parentOf(path).constData(), &st) == 0 &&
                                                                  !S_ISDIR(st.st_mode))); // nothing made below
        const bool holdsCreated =
            record.kind == Record::Kind::Folder &&
            std::any_of(m.records.begin(), m.records.end(), [&](const auto& other) {
                return other.second.kind == Record::Kind::Created && parentOf(other.first) == path;
            });
        if (!created && !holdsCreated)
            return refused(path);
    }
    for (const KeyRecord& key : m.keys)
        if (key.existed && !isOwnName(key.copy))
            return refused(m.folder + "keys/" + key.copy);
    return QString();
}

// The safety copies, newest first, and the folders of those not written whole (a restore killed while
// keeping its copy), which count for nothing. Highest: the highest number any copy's folder holds.
QList<QByteArray> undoEntries(QList<QByteArray>* broken = nullptr, qint64* highest = nullptr)
{
    QList<QByteArray> names;
    const QByteArray base = NativeName::toNative(UndoFolder());
    if (DIR* dir = ::opendir(base.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (!name.startsWith('.'))
                names << name;
        }
        ::closedir(dir);
    }
    // Copies of an earlier version, all numbered 0, keep the order of their names.
    std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
        const qint64 sa = sequenceOf(a), sb = sequenceOf(b);
        return sa != sb ? sa > sb : a > b;
    });
    if (highest)
        *highest = names.isEmpty() ? 0 : sequenceOf(names.first());
    QList<QByteArray> entries;
    for (const QByteArray& name : names) {
        const QByteArray folder = base + '/' + name + '/';
        struct stat st;
        if (::stat((folder + kManifest).constData(), &st) == 0)
            entries << folder;
        else if (broken)
            *broken << folder;
    }
    return entries;
}

// Whether each restored folder is still the one the restore changed: in place of a link to elsewhere, or of
// another folder, the undo would write, trash and set modes and times where it never restored. A folder that
// is gone is made again, following nothing.
bool rootsInPlace(const Manifest& m, QString* reason)
{
    for (const QByteArray& root : m.roots) {
        struct stat st;
        if (::lstat(root.constData(), &st) != 0 && errno == ENOENT)
            continue;
        const auto id = m.rootIds.find(root);
        const bool known = id != m.rootIds.end();
        // A copy made before identities were kept has at least no link followed.
        const int fd =
            ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC | (known && id->second.link ? 0 : O_NOFOLLOW));
        bool same = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if (same && known)
            same = st.st_dev == id->second.dev && st.st_ino == id->second.ino;
        if (fd >= 0)
            ::close(fd);
        if (!same) {
            *reason = Format(MainMsg::sUndoRootReplaced, {shown(root)});
            return false;
        }
    }
    return true;
}

// What a killed restore or undo left where this undo works goes back first: below each restored folder, and
// beside each folder the restore created.
void putBackLeftovers(const Manifest& m)
{
    QList<QByteArray> beside;
    for (const QByteArray& root : m.roots) {
        struct stat st;
        if (::stat(root.constData(), &st) == 0)
            PutBackLeftovers(root, true);
        else
            beside << parentOf(root);
    }
    const auto belowRoot = [&](const QByteArray& path) {
        return std::any_of(m.roots.begin(), m.roots.end(), [&](const QByteArray& root) { return isUnder(path, root); });
    };
    for (const auto& [path, record] : m.records)
        if (record.kind == Record::Kind::Created && !belowRoot(path) && !beside.contains(parentOf(path)))
            beside << parentOf(path);
    for (const QByteArray& folder : std::as_const(beside))
        if (!belowRoot(folder))
            PutBackLeftovers(folder, false);
}

// What is mounted below a restored folder is another file system, which the undo cannot move into: it stays as
// it is, as the restore left it, and the log says so.
void leaveMountPoints(Manifest& m)
{
    for (const QByteArray& root : m.roots) {
        const QList<QByteArray> mounts = MountPointsBelow(root);
        for (const QByteArray& mount : mounts) {
            AddLog(Format(MainMsg::sMountPointKept, {shown(mount)}));
            std::erase_if(m.records, [&](const auto& item) { return isUnder(item.first, mount); });
        }
    }
}

bool removeFolder(const QByteArray& folder, int* error = nullptr)
{
    const QByteArray path = withoutTrailingSlash(folder);
    int ignored = 0;
    return RemoveTreeAt(AT_FDCWD, path, error ? error : &ignored);
}

// A copy being taken back no longer counts as one, before anything changes: were it left behind (it cannot be
// removed, the undo is killed), the same restore is never taken back twice. On the disk before the undo goes on.
const QByteArray kTaken = "manifest.taken";
bool markTaken(const QByteArray& folder, bool taken, int* error)
{
    const QByteArray from = folder + (taken ? kManifest : kTaken), to = folder + (taken ? kTaken : kManifest);
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = errno;
        return false;
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    *error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced && taken)
        ::rename(to.constData(), from.constData());
    return synced;
}

} // namespace

QString UndoFolder()
{
    return stateHome() + QStringLiteral("/Kalpenor/undo");
}

QList<UndoableRestore> UndoableRestores()
{
    QList<UndoableRestore> list;
    for (const QByteArray& folder : undoEntries()) {
        Manifest m;
        if (readManifest(folder, m, true))
            list.append({NativeName::fromNative(folder), m.when, m.save, m.saveName, m.whole});
    }
    return list;
}

struct SafetyCopy::State
{
    QByteArray folder; // with a trailing "/"
    QString registry;
    Records records;
    QList<KeyRecord> keys;
    bool written = false;
};

SafetyCopy::SafetyCopy()
    : d(std::make_unique<State>())
{}

SafetyCopy::~SafetyCopy() = default;

bool SafetyCopy::write(const QString& save, const QString& saveName, const QList<Folder>& folders,
                       const QStringList& keys, const QString& registry, const RestoreOptions& options, QString* reason)
{
    reason->clear();
    StatusAndLog(MainMsg::sSafetyCopyStart.toString());
    const QByteArray base = NativeName::toNative(UndoFolder());
    const QString baseShown = NativeName::display(UndoFolder());
    const auto fail = [&](int error) {
        *reason = withReason(Format(MainMsg::sSafetyCopyCannotWrite, {baseShown}), systemReason(error));
        if (!d->folder.isEmpty())
            removeFolder(d->folder);
        d->folder.clear();
        return false;
    };
    if (!QDir().mkpath(UndoFolder()))
        return fail(errno ? errno : EACCES);
    ::chmod(base.constData(), 0700);

    // What will change, read before anything does.
    QList<QByteArray> roots;
    for (const Folder& folder : folders) {
        if (!recordFolder(folder, options, d->records, roots, reason)) {
            d->folder.clear();
            return false;
        }
        if (CancelRequested())
            return false;
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    // Numbered after every copy there, to come first whatever the clock says; two restores that meet each get a
    // folder of their own.
    qint64 highest = 0;
    undoEntries(nullptr, &highest);
    const QByteArray name = base + "/n" + QByteArray::number(highest + (highest < LLONG_MAX)).rightJustified(12, '0') +
                            '-' + stamp.toLatin1() + '-' + QByteArray::number(::getpid());
    for (int attempt = 0;; ++attempt) {
        d->folder = name + (attempt ? '-' + QByteArray::number(attempt) : QByteArray()) + '/';
        if (::mkdir(withoutTrailingSlash(d->folder).constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt == 100) {
            const int error = errno;
            d->folder.clear();
            return fail(error);
        }
    }
    if (::mkdir((d->folder + "files").constData(), 0700) != 0 || ::mkdir((d->folder + "keys").constData(), 0700) != 0)
        return fail(errno);

    // The entries: hard links where they can be, copies elsewhere.
    int n = 0;
    const int total = int(d->records.size());
    int done = 0;
    for (auto& [path, record] : d->records) {
        ProgressProc(++done, total);
        BreatheEverySecond();
        if (CancelRequested()) {
            removeFolder(d->folder);
            d->folder.clear();
            return false;
        }
        if (record.kind != Record::Kind::Entry)
            continue;
        record.copy = QByteArray::number(++n);
        int error = 0;
        if (!keepEntry(path, d->folder + "files/" + record.copy, record.attributes, &error)) {
            if (error == ENOENT)
                continue; // gone meanwhile: nothing of it to keep
            *reason = withReason(Format(MainMsg::sSafetyCopyCannotKeep, {shown(path)}), systemReason(error));
            removeFolder(d->folder);
            d->folder.clear();
            return false;
        }
        struct stat st;
        if (::lstat((d->folder + "files/" + record.copy).constData(), &st) == 0) {
            record.copyDev = st.st_dev;
            record.copyIno = st.st_ino;
        }
    }
    for (auto it = d->records.begin(); it != d->records.end();)
        it = it->second.kind == Record::Kind::Entry && it->second.copy.isEmpty() ? d->records.erase(it) : ++it;

    // The keys the restore will change: an export of each as it is, or the way it will be created.
    d->registry = registry;
    if (!keys.isEmpty()) {
        const QString previous = Platform::useRegistry(registry);
        const auto giveBack = qScopeGuard([&] { Platform::useRegistry(previous); });
        try {
            Platform::RegistryTransaction store(Platform::RegistryTransaction::Mode::Read, registry);
            int k = 0;
            for (const QString& keyPath : keys) {
                QString sub = keyPath;
                const Platform::RootKey root = SplitRootKey(sub);
                if (root == Platform::RootKey::None || sub.isEmpty())
                    continue;
                KeyRecord key{keyPath, store.keyExists(root, sub), {}, {}};
                if (key.existed && !options.cleanKeyBeforeRestore && !options.eraseKeyOnRestore)
                    continue; // kept as it is
                if (std::any_of(d->keys.begin(), d->keys.end(),
                                [&](const KeyRecord& k) { return k.path.compare(keyPath, Qt::CaseInsensitive) == 0; }))
                    continue;
                if (key.existed) {
                    key.copy = QByteArray::number(++k) + ".reg";
                    QString why;
                    if (ExportKey(keyPath, NativeName::fromNative(d->folder + "keys/" + key.copy), &why) != 0) {
                        *reason = withReason(Format(MainMsg::sSafetyCopyCannotKeepKey, {keyPath}), why);
                        removeFolder(d->folder);
                        d->folder.clear();
                        return false;
                    }
                } else {
                    const QStringList names = sub.split(u'\\', Qt::SkipEmptyParts);
                    QString walked;
                    QString shownWalked = keyPath.left(keyPath.size() - sub.size() - 1);
                    for (const QString& name : names) {
                        walked += (walked.isEmpty() ? QString() : QStringLiteral("\\")) + name;
                        shownWalked += u'\\' + name;
                        if (!store.keyExists(root, walked)) {
                            key.createdFrom = shownWalked;
                            break;
                        }
                    }
                }
                d->keys.append(key);
            }
        } catch (const Platform::RegistryError& error) {
            *reason = withReason(Format(MainMsg::sSafetyCopyCannotKeepKey, {keys.first()}), error.message());
            removeFolder(d->folder);
            d->folder.clear();
            return false;
        }
    }

    // The manifest last: a safety copy without one was not written whole and counts for nothing.
    QByteArray manifest = kMagic + '\n';
    manifest += "when " + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    manifest += "save " + encoded(NativeName::toNative(save)) + '\n';
    manifest += "name " + encoded(saveName.toUtf8()) + '\n';
    manifest += "registry " + encoded(NativeName::toNative(registry)) + '\n';
    for (const QByteArray& root : roots) {
        // Read as the undo checks it: the folder the path leads to, and whether the path is a link to it.
        struct stat st, linkSt;
        const bool known = ::stat(root.constData(), &st) == 0 && ::lstat(root.constData(), &linkSt) == 0;
        manifest += "root " + encoded(root);
        if (known)
            manifest += ' ' + QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) +
                        ' ' + (S_ISLNK(linkSt.st_mode) ? "1" : "0");
        manifest += '\n';
    }
    for (const auto& [path, record] : d->records)
        manifest += recordLine(path, record);
    for (const KeyRecord& key : d->keys)
        manifest += "K " + encoded(key.path.toUtf8()) + ' ' + (key.existed ? "1" : "0") + ' ' +
                    encoded(key.createdFrom.toUtf8()) + ' ' + encoded(key.copy) + '\n';
    manifest += "end\n";
    int error = 0;
    // The copies reach the disk before the manifest says they are there.
    if (const int fd = ::open(d->folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        const bool synced = ::syncfs(fd) == 0;
        error = errno;
        ::close(fd);
        if (!synced)
            return fail(error);
    }
    if (!writeFileDurably(d->folder, kManifest, manifest, &error))
        return fail(error);
    d->written = true;

    // The oldest copies beyond those kept go, and any not written whole.
    QList<QByteArray> broken;
    const QList<QByteArray> entries = undoEntries(&broken);
    for (qsizetype i = kUndoableRestores; i < entries.size(); ++i)
        if (entries[i] != d->folder)
            removeFolder(entries[i]);
    for (const QByteArray& folder : broken)
        if (folder != d->folder)
            removeFolder(folder);
    AddLog(MainMsg::sSafetyCopyDone.toString());
    return true;
}

void SafetyCopy::finish()
{
    if (!d->written)
        return;
    QByteArray after;
    const auto note = [&after](const QByteArray& path) {
        const After a = After::of(path);
        after += "A " + encoded(path) + ' ' + (a.exists ? "1" : "0") + ' ' + QByteArray::number(quint64(a.dev)) + ' ' +
                 QByteArray::number(quint64(a.ino)) + ' ' + QByteArray::number(qint64(a.size)) + ' ' +
                 QByteArray::number(a.mode, 8) + ' ' + QByteArray::number(qint64(a.mtime.tv_sec)) + ' ' +
                 QByteArray::number(qint64(a.mtime.tv_nsec));
        if (a.ctime)
            after +=
                ' ' + QByteArray::number(qint64(a.ctime->tv_sec)) + ' ' + QByteArray::number(qint64(a.ctime->tv_nsec));
        after += '\n';
    };
    // Everything a created folder holds once the restore ended: what the user puts there afterwards is told
    // apart from it, and stays at the undo.
    const std::function<bool(const QByteArray&)> noteTree = [&](const QByteArray& folder) {
        bool listed = false;
        const QList<QByteArray> names = namesIn(folder, &listed);
        if (!listed)
            return false;
        for (const QByteArray& name : names) {
            const QByteArray path = folder + '/' + name;
            note(path);
            struct stat st;
            if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !noteTree(path))
                return false;
        }
        return true;
    };
    for (const auto& [path, record] : d->records) {
        if (record.kind == Record::Kind::Folder)
            continue;
        note(path);
        struct stat st;
        if (record.kind == Record::Kind::Created && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            noteTree(path))
            after += "T " + encoded(path) + '\n';
    }
    // The keys as the restore left them, to tell at the undo whether they were changed since.
    if (!d->keys.isEmpty()) {
        const QString previous = Platform::useRegistry(d->registry);
        const auto giveBack = qScopeGuard([&] { Platform::useRegistry(previous); });
        int k = 0;
        for (const KeyRecord& key : d->keys) {
            ++k;
            if (RegKeyExists(key.path, false))
                ExportKey(key.path, NativeName::fromNative(d->folder + "keys/" + QByteArray::number(k) + ".after.reg"));
        }
    }
    after += "end\n";
    int error = 0;
    if (!writeFileDurably(d->folder, kAfter, after, &error))
        AddLog(withReason(MainMsg::sSafetyCopyNoAfter.toString(), systemReason(error)));
}

namespace {

// The undo of one safety copy: staged, then put in place all at once, or not at all.
class Undo
{
public:
    explicit Undo(Manifest& m)
        : m_m(m)
        , m_tag(kWorkPrefix + QByteArray::number(QRandomGenerator::global()->generate(), 16))
    {}

    ~Undo()
    {
        if (m_committed)
            return;
        // Nothing changes: what was moved goes back, what was staged goes, and the folders that held it get
        // their times back.
        rollBack();
        for (const QByteArray& mirror : m_mirrors)
            removeFolder(mirror);
        for (const auto& [path, attributes] : m_timesBefore) {
            if (m_opened.contains(path))
                ::chmod(path.constData(), attributes.mode & 07777);
            const timespec times[2] = {attributes.atime, attributes.mtime};
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        }
    }

    // The times of each folder the undo may write into, as they are before it starts.
    void noteFolderTimes()
    {
        const auto note = [this](const QByteArray& path) {
            struct stat st;
            if (!m_timesBefore.contains(path) && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                m_timesBefore[path] = Attributes::of(st);
        };
        for (const auto& [path, record] : m_m.records) {
            note(path);
            note(parentOf(path));
        }
    }

    bool stage(QString* reason);
    bool prepareKeys(QString* reason);
    bool commit(QString* reason);
    void finish();

private:
    struct Move
    {
        QByteArray from;
        QByteArray to;
    };
    struct Aside
    {
        QByteArray original; // where it stood
        QByteArray held;     // where it waits: a hidden folder beside it, under its own name
        bool toTrash = true;
        bool created = false; // made by the restore and not changed since
    };

    const Record* recordAt(const QByteArray& path) const
    {
        const auto it = m_m.records.find(path);
        return it == m_m.records.end() ? nullptr : &it->second;
    }
    QByteArray rootOf(const QByteArray& path) const
    {
        QByteArray best;
        for (const QByteArray& root : m_m.roots)
            if (isUnder(path, root) && (best.isEmpty() || root.size() < best.size()))
                best = root;
        return best;
    }
    QByteArray mirrorOf(const QByteArray& root)
    {
        auto it = m_mirrorOfRoot.find(root);
        if (it != m_mirrorOfRoot.end())
            return it->second;
        // Inside the folder itself, so that everything moves by renaming on its file system; when the folder
        // is gone, inside the nearest one that is there.
        QByteArray anchor = root;
        struct stat st;
        while (anchor != "/" && (::stat(anchor.constData(), &st) != 0 || !S_ISDIR(st.st_mode)))
            anchor = parentOf(anchor);
        const QByteArray mirror = (anchor == "/" ? QByteArray() : anchor) + '/' + m_tag;
        m_anchors[mirror] = anchor;
        m_mirrors << mirror;
        m_mirrorOfRoot[root] = mirror;
        return mirror;
    }
    QByteArray inMirror(const QByteArray& path)
    {
        const QByteArray mirror = mirrorOf(rootOf(path));
        const QByteArray anchor = m_anchors[mirror];
        return mirror + path.mid(anchor == "/" ? 0 : anchor.size());
    }
    bool makeMirrorPath(const QByteArray& path, int* error)
    {
        // Folders of the mirror are made as needed; their modes and times are given at the end.
        const QByteArray parent = parentOf(path);
        struct stat st;
        if (::lstat(parent.constData(), &st) == 0)
            return true;
        if (!makeMirrorPath(parent, error))
            return false;
        if (::mkdir(parent.constData(), 0700) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
        return true;
    }
    bool move(const QByteArray& from, const QByteArray& to, int* error)
    {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            *error = errno;
            return false;
        }
        m_journal.push_back({from, to});
        return true;
    }
    bool setAside(const QByteArray& path, bool toTrash, int* error, bool created = false)
    {
        const QByteArray holder = parentOf(path) + '/' + m_tag + '-' + QByteArray::number(++m_asideCount);
        if (::mkdir(holder.constData(), 0700) != 0) {
            *error = errno;
            return false;
        }
        m_holders << holder;
        const QByteArray held = holder + '/' + baseName(path);
        if (!move(path, held, error))
            return false;
        m_asides.push_back({path, held, toTrash, created});
        return true;
    }
    // Whether a folder the restore created holds anything it did not write.
    bool holdsOthers(const QByteArray& folder) const
    {
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            return false;
        bool others = false;
        QList<QByteArray> folders;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = folder + '/' + name;
            if (!m_m.after.count(path)) {
                others = true;
                break;
            }
            struct stat st;
            if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                folders << path;
        }
        ::closedir(dir);
        return others || std::any_of(folders.begin(), folders.end(), [this](const auto& f) { return holdsOthers(f); });
    }
    // What the restore created goes to the trash; a folder of it that now holds entries the restore did not
    // write stays, with them (listed: every entry the restore left in it is known).
    bool takeCreated(const QByteArray& path, bool listed, int* error)
    {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return true;
        if (!listed || !S_ISDIR(st.st_mode) || !holdsOthers(path)) {
            const auto it = m_m.after.find(path);
            const bool unchanged =
                !listed || S_ISDIR(st.st_mode) || (it != m_m.after.end() && it->second == After::of(path));
            return setAside(path, true, error, unchanged);
        }
        if (m_m.records.count(path))
            m_keptCreated << path;
        for (const QByteArray& name : namesIn(path)) {
            const QByteArray child = path + '/' + name;
            if (m_m.after.count(child) && !takeCreated(child, true, error))
                return false;
        }
        return true;
    }
    // Whether what stands at path now is what the restore left there.
    bool unchangedSinceRestore(const QByteArray& path) const
    {
        const auto it = m_m.after.find(path);
        return m_m.whole && it != m_m.after.end() && it->second == After::of(path);
    }
    bool merge(const QByteArray& mirror, const QByteArray& target, int* error);
    void rollBack();

    Manifest& m_m;
    QByteArray m_tag;
    std::map<QByteArray, QByteArray> m_mirrorOfRoot;
    std::map<QByteArray, QByteArray> m_anchors;
    std::map<QByteArray, Attributes> m_timesBefore;
    QList<QByteArray> m_opened; // folders given write permission for the time of the moves
    QList<QByteArray> m_mirrors;
    QList<QByteArray> m_holders;
    QList<QByteArray> m_keptCreated; // folders the restore created that stay for what was put in them since
    std::vector<Move> m_journal;
    std::vector<Aside> m_asides;
    int m_asideCount = 0;
    bool m_committed = false;
    std::optional<Platform::RegistryTransaction> m_registry;
    QList<QPair<QString, QByteArray>> m_keysChangedSince; // key, its export as it stands now
};

bool Undo::stage(QString* reason)
{
    noteFolderTimes();
    // A folder without write permission takes nothing in nor gives anything up: opened for the time of the
    // undo, as the restore does, and given its mode back after.
    for (const auto& [path, attributes] : m_timesBefore) {
        if ((attributes.mode & S_IWUSR) == 0 && attributes.uid == ::geteuid() &&
            ::chmod(path.constData(), (attributes.mode & 07777) | S_IRWXU) == 0)
            m_opened << path;
    }
    const int total = int(m_m.records.size());
    int done = 0;
    for (const auto& [path, record] : m_m.records) {
        ProgressProc(++done, total);
        BreatheEverySecond();
        if (CancelRequested())
            return false;
        if (rootOf(path).isEmpty())
            continue; // the way to a created folder: nothing to put back
        int error = 0;
        struct stat st;
        const bool there = ::lstat(path.constData(), &st) == 0;
        if (record.kind == Record::Kind::Folder) {
            if (path == rootOf(path))
                continue;
            const QByteArray staged = inMirror(path);
            if (!makeMirrorPath(staged, &error) || (::mkdir(staged.constData(), 0700) != 0 && errno != EEXIST)) {
                *reason =
                    withReason(Format(MainMsg::sUndoCannotStage, {shown(path)}), systemReason(error ? error : errno));
                return false;
            }
            continue;
        }
        if (record.kind != Record::Kind::Entry)
            continue;
        if (there && st.st_dev == record.copyDev && st.st_ino == record.copyIno)
            continue; // the restore left it as it was
        const QByteArray staged = inMirror(path);
        const QByteArray copy = m_m.folder + "files/" + record.copy;
        if (!makeMirrorPath(staged, &error) || !keepEntry(copy, staged, record.attributes, &error)) {
            *reason = withReason(Format(MainMsg::sUndoCannotStage, {shown(path)}), systemReason(error));
            return false;
        }
    }
    return true;
}

bool Undo::prepareKeys(QString* reason)
{
    if (m_m.keys.isEmpty())
        return true;
    const QString own = Platform::ownRegistryFolder();
    if (m_m.registry != own && !Platform::holdsRegistry(m_m.registry)) {
        *reason = Format(MainMsg::sRestoreRegistryMissing, {NativeName::display(m_m.registry)});
        return false;
    }
    const Utils::MsgButton answer =
        AskWhileWineRuns(m_m.registry, Format(MainMsg::sWineServerRunningRestore, {NativeName::display(m_m.registry)}),
                         Utils::MsgButton::Retry | Utils::MsgButton::Cancel, Utils::MsgButton::Retry);
    if (answer != Utils::MsgButton::None && answer != Utils::MsgButton::Retry) {
        reason->clear();
        return false;
    }
    // What the keys hold now, kept when it is no longer what the restore left.
    {
        const QString previous = Platform::useRegistry(m_m.registry);
        const auto giveBack = qScopeGuard([&] { Platform::useRegistry(previous); });
        int k = 0;
        for (const KeyRecord& key : m_m.keys) {
            ++k;
            const QByteArray now = m_m.folder + "keys/" + QByteArray::number(k) + ".now.reg";
            const QByteArray after = m_m.folder + "keys/" + QByteArray::number(k) + ".after.reg";
            QByteArray nowBytes, afterBytes;
            ::unlink(now.constData()); // from an undo that failed before
            if (RegKeyExists(key.path, false)) {
                QString why;
                if (ExportKey(key.path, NativeName::fromNative(now), &why) != 0) {
                    *reason = withReason(Format(MainMsg::sSafetyCopyCannotKeepKey, {key.path}), why);
                    return false;
                }
                nowBytes = Utils::ReadBoundedFile(now, kMaxUndoFileBytes).value_or(QByteArray());
            }
            afterBytes = Utils::ReadBoundedFile(after, kMaxUndoFileBytes).value_or(QByteArray());
            if (!nowBytes.isEmpty() && (nowBytes != afterBytes || !m_m.whole))
                m_keysChangedSince.append({key.path, now});
        }
    }
    try {
        m_registry.emplace(Platform::RegistryTransaction::Mode::Write, m_m.registry);
        for (auto it = m_m.keys.rbegin(); it != m_m.keys.rend(); ++it) {
            QString sub = it->path;
            const Platform::RootKey root = SplitRootKey(sub);
            if (m_registry->keyExists(root, sub))
                m_registry->deleteKey(root, sub);
            if (it->existed) {
                const QString file = NativeName::fromNative(m_m.folder + "keys/" + it->copy);
                const QString why = Platform::checkRegistryFile(file, it->path);
                if (!why.isEmpty()) {
                    *reason = withReason(Format(MainMsg::sRestoreKeyError, {it->path}), why);
                    return false;
                }
                Platform::RegFileReader reader(file, false);
                reader.read([this](const Platform::RegFileChange& change) {
                    switch (change.kind) {
                    case Platform::RegFileChange::Kind::CreateKey:
                        m_registry->createKey(change.root, change.path);
                        break;
                    case Platform::RegFileChange::Kind::DeleteKey:
                        m_registry->deleteKey(change.root, change.path);
                        break;
                    case Platform::RegFileChange::Kind::SetValue:
                        m_registry->setValue(change.root, change.path, change.value);
                        break;
                    case Platform::RegFileChange::Kind::DeleteValue:
                        m_registry->deleteValue(change.root, change.path, change.value.name);
                        break;
                    }
                });
            } else if (!it->createdFrom.isEmpty()) {
                // The keys the restore created on the way go too, as long as nothing else came into them.
                QString from = it->createdFrom;
                const Platform::RootKey fromRoot = SplitRootKey(from);
                QString at = sub;
                while (at.size() > from.size()) {
                    at = at.left(at.lastIndexOf(u'\\'));
                    if (m_registry->keyExists(fromRoot, at) && m_registry->subKeyNames(fromRoot, at).isEmpty() &&
                        m_registry->values(fromRoot, at).isEmpty())
                        m_registry->deleteKey(fromRoot, at);
                }
            }
        }
    } catch (const Platform::RegFileUnreadable& error) {
        *reason = error.reason;
        return false;
    } catch (const Platform::RegistryError& error) {
        *reason = error.message();
        return false;
    }
    return true;
}

bool Undo::merge(const QByteArray& mirror, const QByteArray& target, int* error)
{
    QList<QByteArray> names = namesIn(mirror);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const QByteArray from = mirror + '/' + name;
        const QByteArray to = target + '/' + name;
        struct stat fromSt, toSt;
        if (::lstat(from.constData(), &fromSt) != 0)
            continue;
        const bool there = ::lstat(to.constData(), &toSt) == 0;
        if (S_ISDIR(fromSt.st_mode) && there && S_ISDIR(toSt.st_mode)) {
            if (!merge(from, to, error))
                return false;
            continue;
        }
        if (there) {
            // Only a file the restore wrote and nobody touched since goes for good: a folder's time does not
            // tell whether what lies deep inside it changed.
            const Record* r = recordAt(to);
            const bool toTrash =
                !(r && r->kind == Record::Kind::Entry && !S_ISDIR(toSt.st_mode) && unchangedSinceRestore(to));
            if (!setAside(to, toTrash, error))
                return false;
        }
        if (!move(from, to, error))
            return false;
    }
    return true;
}

bool Undo::commit(QString* reason)
{
    int error = 0;
    for (const auto& [mirror, anchor] : m_anchors) {
        struct stat st;
        if (::lstat(mirror.constData(), &st) != 0)
            continue;
        if (!merge(mirror, anchor == "/" ? QByteArray() : anchor, &error)) {
            *reason = systemReason(error);
            rollBack();
            return false;
        }
    }
    // What the restore created goes, the highest of each branch.
    QByteArray lastMoved;
    for (const auto& [path, record] : m_m.records) {
        if (record.kind != Record::Kind::Created || (!lastMoved.isEmpty() && isUnder(path, lastMoved)))
            continue;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (!takeCreated(path, m_m.whole && m_m.listed.count(path), &error)) {
            *reason = withReason(shown(path), systemReason(error));
            rollBack();
            return false;
        }
        lastMoved = path;
    }
    if (m_registry) {
        try {
            m_registry->commit();
        } catch (const Platform::RegistryError& e) {
            *reason = e.message();
            rollBack();
            return false;
        }
    }
    m_committed = true;
    return true;
}

void Undo::rollBack()
{
    for (auto it = m_journal.rbegin(); it != m_journal.rend(); ++it)
        ::rename(it->to.constData(), it->from.constData());
    m_journal.clear();
    m_asides.clear();
    for (const QByteArray& holder : m_holders)
        ::rmdir(holder.constData());
    m_holders.clear();
}

void Undo::finish()
{
    // What was set aside: what the restore created and what was changed since go to the trash; what the
    // restore wrote and nobody touched since is in the save, and goes for good.
    for (const Aside& aside : m_asides) {
        const Record* r = recordAt(aside.original);
        if (aside.toTrash) {
            QString why;
            if (Platform::moveToTrash(NativeName::fromNative(aside.held), &why)) {
                AddLog(Format((r && r->kind == Record::Kind::Created) || aside.created ? MainMsg::sUndoCreatedTrashed
                                                                                       : MainMsg::sUndoChangedTrashed,
                              {shown(aside.original)}));
                continue;
            }
            SetWorkFailed(true);
            AddLog(withReason(Format(MainMsg::sUndoKeptAside, {shown(aside.original), shown(aside.held)}), why));
            continue;
        }
        int error = 0;
        RemoveTreeAt(AT_FDCWD, aside.held, &error);
    }
    for (const QByteArray& holder : m_holders)
        ::rmdir(holder.constData());
    for (const QByteArray& mirror : m_mirrors)
        removeFolder(mirror);
    m_mirrors.clear();

    for (const QByteArray& path : m_opened)
        ::chmod(path.constData(), m_timesBefore[path].mode & 07777);
    // Modes and times last, deepest first: everything above changed the folders' times.
    for (auto it = m_m.records.rbegin(); it != m_m.records.rend(); ++it) {
        if (it->second.kind == Record::Kind::Created)
            continue;
        if (it->second.kind == Record::Kind::Entry) {
            struct stat st;
            if (::lstat(it->first.constData(), &st) == 0 &&
                !(st.st_dev == it->second.copyDev && st.st_ino == it->second.copyIno))
                applyAttributes(it->first, it->second.attributes, false);
            continue;
        }
        if (rootOf(it->first).isEmpty()) {
            // The folder that holds one the restore created: only its times changed.
            const timespec times[2] = {it->second.attributes.atime, it->second.attributes.mtime};
            ::utimensat(AT_FDCWD, it->first.constData(), times, AT_SYMLINK_NOFOLLOW);
            continue;
        }
        applyAttributes(it->first, it->second.attributes, it->second.followLink);
    }

    // Keys changed since the restore: their state goes to the trash as an export, under the key's name.
    for (const auto& [key, exportFile] : m_keysChangedSince) {
        QString name = key;
        name.replace(u'\\', u'_').replace(u'/', u'_');
        const QString dir = Utils::GetTempDir();
        if (dir.isEmpty())
            continue;
        QTemporaryDir temp(dir + QStringLiteral("kalpenor-XXXXXX"));
        const QString file = temp.filePath(name + QStringLiteral(".reg"));
        if (!temp.isValid() || !QFile::copy(QString::fromLocal8Bit(exportFile), file))
            continue;
        QString why;
        if (Platform::moveToTrash(file, &why))
            AddLog(Format(MainMsg::sUndoKeyChangedTrashed, {key}));
        else
            AddLog(withReason(Format(MainMsg::sCannotTrash, {key, why}), QString()));
    }

    for (const QByteArray& folder : m_keptCreated)
        AddLog(Format(MainMsg::sUndoCreatedKept, {shown(folder)}));
    for (const QByteArray& root : m_m.roots)
        AddLog(Format(MainMsg::sUndoFolderBack, {shown(root)}));
    for (const auto& [path, record] : m_m.records)
        if (record.kind == Record::Kind::Created && rootOf(path).isEmpty())
            AddLog(Format(MainMsg::sUndoFolderBack, {shown(parentOf(path))}));
    for (const KeyRecord& key : m_m.keys)
        AddLog(Format(MainMsg::sUndoKeyBack, {key.path}));
}

} // namespace

UndoResult UndoLastRestore(bool confirm)
{
    const QDateTime startTime = Now();
    ClearRunFlags();
    AddLogRaw(QStringLiteral("-"));
    RestoreLock lock;
    QString busy;
    if (!lock.take(&busy)) {
        const QString text = Format(MainMsg::sUndoFailed, {busy});
        SetWorkFailed(true);
        ShowLog();
        AddLog(text);
        Utils::ShowErrorBox(text);
        return UndoResult::Failed;
    }
    const QList<QByteArray> entries = undoEntries();
    Manifest m;
    if (entries.isEmpty() || !readManifest(entries.first(), m)) {
        const QString text = MainMsg::sUndoNothing.toString();
        AddLog(text);
        Utils::ShowInformationBox(text);
        return UndoResult::Nothing;
    }
    const QString what = Format(
        MainMsg::sUndoWhat, {m.saveName.isEmpty() ? NativeName::display(m.save) : m.saveName, FormatDateTime(m.when)});
    if (confirm) {
        const Utils::MsgButton answer = Utils::prompter().show(
            {MainMsg::sCaptionConfirmation.toString(), Format(MainMsg::sUndoAsk, {what}), Utils::MsgIcon::Question,
             Utils::MsgButton::Yes | Utils::MsgButton::No, Utils::MsgButton::No});
        if (answer != Utils::MsgButton::Yes)
            return UndoResult::Cancelled;
    }
    ShowLog();
    AddLog(Format(MainMsg::sUndoStart, {what}));

    const auto failed = [&](const QString& reason) {
        SetWorkFailed(true);
        if (reason.isEmpty() || CancelRequested()) {
            AddLog(MainMsg::sUndoCancelled.toString());
            return UndoResult::Cancelled;
        }
        const QString text = Format(MainMsg::sUndoFailed, {reason});
        ShowLog();
        AddLog(text);
        Utils::ShowErrorBox(text);
        return UndoResult::Failed;
    };

    if (const QString why = untrustedCopy(m); !why.isEmpty())
        return failed(why);
    // Whatever the copy misses, nothing is tried.
    for (const auto& [path, record] : m.records) {
        struct stat st;
        if (record.kind == Record::Kind::Entry && ::lstat((m.folder + "files/" + record.copy).constData(), &st) != 0)
            return failed(Format(MainMsg::sUndoCopyIncomplete, {shown(path)}));
    }

    QString reason;
    if (!rootsInPlace(m, &reason))
        return failed(reason);
    putBackLeftovers(m);
    leaveMountPoints(m);
    Undo undo(m);
    StatusAndLog(MainMsg::sUndoStaging.toString());
    if (!undo.stage(&reason) || !undo.prepareKeys(&reason))
        return failed(reason);
    if (CancelRequested())
        return failed(QString());
    StatusAndLog(MainMsg::sUndoPutting.toString());
    int error = 0;
    // Checked again at the last moment: the staging took its time.
    if (!rootsInPlace(m, &reason))
        return failed(reason);
    if (!markTaken(m.folder, true, &error))
        return failed(withReason(Format(MainMsg::sUndoCannotMarkCopy, {shown(withoutTrailingSlash(m.folder))}),
                                 systemReason(error)));
    if (!undo.commit(&reason)) {
        markTaken(m.folder, false, &error);
        return failed(reason);
    }
    undo.finish();
    if (!removeFolder(m.folder, &error)) {
        SetWorkFailed(true);
        AddLog(withReason(Format(MainMsg::sUndoCopyNotRemoved, {shown(withoutTrailingSlash(m.folder))}),
                          systemReason(error)));
    }

    const QString done = Format(MainMsg::sUndoDone, {FormatElapsed(startTime)});
    if (WorkFailed()) {
        ShowLog();
        AddLog(done + QStringLiteral("\r\n") + MainMsg::sUndoDoneWithErrors.toString());
        Utils::ShowInformationBox(done + QStringLiteral("\r\n") + MainMsg::sUndoDoneWithErrors.toString());
    } else {
        AddLog(done);
        Utils::ShowInformationBox(done);
    }
    return UndoResult::Done;
}

} // namespace MainFunctions
