/*
 * Test helpers for the zip tests. They write files with chosen bytes, modes and times, creating
 * missing parent folders first, and make repeatable text and random data. They also run an
 * external program through fork and exec, capturing its output, and list the files under a folder.
 * Finally, they parse an archive's central directory by hand and build archives entry by entry
 * with libzip. The functions share no state.
 */
#include "ZipTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

namespace ZipTest {

namespace {

// Little-endian read with no bounds check, so the caller keeps at + 1 inside d; the uint8 casts
// stop signed chars from sign-extending, so bytes 34 12 give 0x1234.
std::uint16_t u16(const QByteArray& d, qsizetype at)
{
    return std::uint16_t(std::uint8_t(d[at])) | std::uint16_t(std::uint8_t(d[at + 1])) << 8;
}

// Low half first, so bytes 01 02 03 04 give 0x04030201.
std::uint32_t u32(const QByteArray& d, qsizetype at)
{
    return std::uint32_t(u16(d, at)) | std::uint32_t(u16(d, at + 2)) << 16;
}

// Recurses before mkdir so ancestors are made outermost first: for "a/b/c.txt" it makes "a", then
// "a/b". A name without a slash, or with only a leading one, stops the recursion.
void makeParents(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return;
    const QByteArray parent = path.left(slash);
    if (::access(parent.constData(), F_OK) == 0)
        return;
    makeParents(parent);
    ::mkdir(parent.constData(), 0755);
}

} // namespace

// The local 8-bit encoding is what the POSIX calls in these helpers take.
QByteArray path(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray numberedLines(int lines, int seed, int step, QByteArrayView label, QByteArrayView sentence)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        out.append(label);
        out.append(QByteArray::number(i * step + seed));
        out.append(sentence);
    }
    return out;
}

// mt19937 is fully specified by the standard, so a seed gives the same bytes everywhere; each byte
// keeps the low 8 bits of a 32-bit draw.
QByteArray noise(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(random());
    return out;
}

// The mode and time are set after writing: O_CREAT's mode only applies to a new file and passes
// through the umask, and each write would move the modification time again.
void writeFile(const QByteArray& path, const QByteArray& content, int mode, std::time_t mtime)
{
    makeParents(path);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    qsizetype done = 0;
    // Loops over partial writes; an error or a zero-length write ends it silently, leaving the
    // file shorter.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    if (mode >= 0)
        ::fchmod(fd, mode_t(mode));
    if (mtime >= 0) {
        // Access and modification times both become mtime, with zero nanoseconds.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::futimens(fd, times);
    }
    ::close(fd);
}

QByteArray readFile(const QByteArray& path)
{
    // On the raw bytes: a QString cannot hold a name that is not UTF-8.
    QByteArray data;
    // An unopenable file and an empty one both give an empty result; a read error keeps what was
    // read so far.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

ToolResult run(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    // fork and exec rather than QProcess: its vfork-style start confuses ThreadSanitizer in later tests.
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a));
    // These pointers point into args' buffers, which must outlive execvp; args is not resized
    // after this, so they stay valid.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDir);

    ToolResult result;
    int out[2];
    // On pipe failure exitCode stays -1 and output empty.
    if (::pipe(out) != 0)
        return result;
    const pid_t pid = ::fork();
    // Both standard output and error go to the one pipe, so their bytes interleave in write order.
    // _exit skips the stdio buffers copied from the parent, and 127 covers both a failed chdir and
    // a failed exec.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0)
            ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    ssize_t n;
    // EOF only comes once every write end is closed, which needs the parent's close just above.
    // Draining before waitpid keeps a child that fills the pipe from blocking forever. If fork
    // failed, the read ends at once and exitCode stays -1.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    // A child ended by a signal also leaves exitCode at -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

QList<QByteArray> filesBelow(const QByteArray& folder)
{
    QList<QByteArray> names;
    // A std::function lets the lambda call itself. lstat keeps links, even to folders, as files
    // that are not followed, and an entry lstat cannot read is listed too.
    std::function<void(const QByteArray&)> walk = [&](const QByteArray& prefix) {
        const QByteArray dirPath = prefix.isEmpty() ? folder : folder + '/' + prefix;
        DIR* dir = ::opendir(dirPath.constData());
        if (!dir)
            return;
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray rel = prefix.isEmpty() ? name : prefix + '/' + name;
            struct stat st;
            if (::lstat((folder + '/' + rel).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                walk(rel);
            else
                names.append(rel);
        }
        ::closedir(dir);
    };
    walk({});
    // readdir gives no set order, so names are sorted bytewise.
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray CentralEntry::field(const QByteArray& extra, std::uint16_t id)
{
    qsizetype at = 0;
    // Extra data is a run of id, length, data; for 01 00 04 00 aa bb cc dd, id 1 gives aa bb cc
    // dd. The first match wins, and a length past the end gives a truncated result.
    while (at + 4 <= extra.size()) {
        const std::uint16_t fieldId = u16(extra, at);
        const std::uint16_t length = u16(extra, at + 2);
        if (fieldId == id)
            return extra.mid(at + 4, length);
        at += 4 + length;
    }
    return {};
}

std::vector<CentralEntry> readCentralDirectory(const QByteArray& archive)
{
    const QByteArray d = readFile(archive);
    std::vector<CentralEntry> entries;
    // The last end-record signature in the file is taken, and 22 is that record's fixed length.
    const qsizetype end = d.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > d.size())
        return entries;
    // From the end record: the 16-bit entry count at offset 10 and the directory's start at offset
    // 16.
    const std::uint16_t count = u16(d, end + 10);
    qsizetype at = qsizetype(u32(d, end + 16));
    for (int i = 0; i < count; ++i) {
        // One short record or one with a wrong signature empties the whole result rather than
        // returning part of it.
        if (at + 46 > d.size() || u32(d, at) != 0x02014b50)
            return {};
        CentralEntry e;
        e.versionMadeBy = u16(d, at + 4);
        e.flags = u16(d, at + 8);
        e.method = u16(d, at + 10);
        e.compSize = u32(d, at + 20);
        e.size = u32(d, at + 24);
        const std::uint16_t nameLength = u16(d, at + 28);
        const std::uint16_t extraLength = u16(d, at + 30);
        const std::uint16_t commentLength = u16(d, at + 32);
        e.externalAttributes = u32(d, at + 38);
        const qsizetype local = qsizetype(u32(d, at + 42));
        e.localOffset = std::uint32_t(local);
        e.name = d.mid(at + 46, nameLength);
        e.centralExtra = d.mid(at + 46 + nameLength, extraLength);
        // The local header keeps its own name and extra lengths at 26 and 28, so data starts after
        // 30 + both. Local at 0, name 9, extra 28 gives dataOffset 67. Without a local header both
        // fields stay empty or zero.
        if (local + 30 <= d.size() && u32(d, local) == 0x04034b50) {
            e.localExtra = d.mid(local + 30 + u16(d, local + 26), u16(d, local + 28));
            e.dataOffset = std::uint32_t(local + 30 + u16(d, local + 26) + u16(d, local + 28));
        }
        entries.push_back(e);
        // Steps over the fixed 46 bytes and the three variable parts.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

// The pointer is into entries, so it is only valid while that vector is unchanged; with duplicate
// names the first wins.
const CentralEntry* findEntry(const std::vector<CentralEntry>& entries, const QByteArray& name)
{
    for (const CentralEntry& e : entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

bool craftArchive(const QString& archive, const std::vector<CraftedEntry>& entries)
{
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    if (!za)
        return false;
    for (const CraftedEntry& e : entries) {
        // With freep 0 libzip neither copies nor frees the buffer, and it reads sources at
        // zip_close, so entries must outlive the whole call.
        zip_source_t* source = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(za, e.name.constData(), source, ZIP_FL_ENC_GUESS) : -1;
        // The source was not taken by libzip here, so it is freed and the archive is discarded
        // without being written.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(za);
            return false;
        }
        zip_set_file_compression(za, zip_uint64_t(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        // The mode goes in the top 16 bits, matching CentralEntry::unixMode's shift: 0100644
        // becomes 0x81A40000.
        if (e.unixMode >= 0)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             std::uint32_t(e.unixMode) << 16);
    }
    // Nothing is written until zip_close, so write failures show only here.
    return zip_close(za) == 0;
}

} // namespace ZipTest
