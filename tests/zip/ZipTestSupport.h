#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <vector>

// Helpers shared by the zip tests: files with chosen bytes, modes and times, external tools, and a
// reader of an archive's central directory that shows what libzip hides (flags, extra fields).
namespace ZipTest {

// Writes a file (its folders created), with the mode and modification time when given (>= 0).
void writeFile(const QByteArray& path, const QByteArray& content, int mode = -1, std::time_t mtime = -1);
QByteArray readFile(const QByteArray& path);
QByteArray path(const QString& path);

// Text that deflates well: lines of one sentence, each after its number (i * step + seed), so that
// each seed gives different bytes.
QByteArray numberedLines(int lines, int seed, int step, QByteArrayView label, QByteArrayView sentence);
// Bytes that do not deflate, the same for the same seed.
QByteArray noise(int size, unsigned seed = 1);

struct ToolResult
{
    int exitCode = -1;
    QByteArray output; // standard output and error together
};
// Runs a program and waits for it.
ToolResult run(const QString& program, const QStringList& arguments, const QString& workingDir = {});

// Names of every file (not folder) below a folder, relative, sorted, raw bytes.
QList<QByteArray> filesBelow(const QByteArray& folder);

struct CentralEntry
{
    QByteArray name;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t compSize = 0;
    std::uint32_t size = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localOffset = 0;
    std::uint32_t dataOffset = 0; // where the entry's stored data starts
    QByteArray centralExtra;
    QByteArray localExtra;

    bool utf8Flag() const { return flags & 0x0800; }
    std::uint32_t unixMode() const { return externalAttributes >> 16; }
    // The data of an extra field by id, from the central or the local header; empty when absent.
    static QByteArray field(const QByteArray& extra, std::uint16_t id);
};
// The central directory of a small (non-ZIP64) archive; empty when it cannot be read.
std::vector<CentralEntry> readCentralDirectory(const QByteArray& archive);
const CentralEntry* findEntry(const std::vector<CentralEntry>& entries, const QByteArray& name);

// One entry of an archive built for a test.
struct CraftedEntry
{
    QByteArray name; // raw bytes, as they go into the archive
    QByteArray data;
    int unixMode = -1; // with the type bits (S_IFLNK for a link); -1: no Unix attributes
    bool deflate = true;
};
// Builds an archive with libzip directly, entries in order; false when libzip refuses one.
bool craftArchive(const QString& archive, const std::vector<CraftedEntry>& entries);

} // namespace ZipTest
