/*
 * Lists an archive's entries in two ways. read opens it through libzip with its consistency check
 * and takes each entry's name, method, Unix attributes, times, size and CRC. readDirectory opens
 * the file itself and parses only the central directory through CentralDirectory::read, turning
 * its records into the same Entry shape. Both mark folders by mode or trailing slash, and mark an
 * entry extractable unless it is encrypted or in a method libzip cannot decompress.
 */
#include "ArchiveListing.h"

#include "CentralDirectory.h"
#include "ExtendedTimestamp.h"
#include "FailureReason.h"

#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <zip.h>

namespace ArchiveListing {

bool read(const QString& archive, std::vector<Entry>& entries, QString* reason)
{
    int code = 0;
    // ZIP_CHECKCONS compares the directory with every local header, so an archive cut or patched
    // there fails to open here.
    zip_t* zip = zip_open(NativeName::toNative(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        if (reason)
            *reason = FailureReason::ofOpening(code, archive);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    entries.clear();
    // zip_get_num_entries gives -1 on error; clamping to zero keeps reserve from getting a huge
    // size.
    entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        zip_stat_t st;
        const auto index = static_cast<zip_uint64_t>(i);
        // A failed stat still pushes a default entry (empty name, not extractable), so positions
        // in the vector match libzip's indexes.
        if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) == 0 && (st.valid & ZIP_STAT_NAME) && st.name) {
            entry.name = st.name;
            const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
            // A method libzip does not report counts as stored.
            const zip_uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
            entry.extractable = !encrypted && (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE ||
                                               zip_compression_method_supported(method, 0));
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            // Only Unix-made entries carry a mode, in the upper 16 bits of the external
            // attributes; a zero there is ignored. Example: 0100644 in those bits gives a regular
            // file with mode 0644.
            if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 &&
                system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
                const auto mode = static_cast<mode_t>(attributes >> 16);
                entry.isLink = S_ISLNK(mode);
                entry.isFolder = S_ISDIR(mode);
                // The mask keeps the permission and sticky bits and drops the set-user, set-group
                // and file type bits.
                entry.mode = mode & 01777; // as ArchiveExtractor gives it back
            }
            if (st.valid & ZIP_STAT_MTIME)
                entry.mtime = st.mtime;
            zip_uint16_t length = 0;
            // An extended timestamp in the central field, when it decodes, replaces the DOS time
            // taken above.
            const zip_uint8_t* field =
                zip_file_extra_field_get_by_id(zip, index, ExtendedTimestamp::kId, 0, &length, ZIP_FL_CENTRAL);
            if (const auto stamp = ExtendedTimestamp::decode(field, length))
                entry.mtime = stamp;
            if (!entry.name.empty() && entry.name.back() == '/')
                entry.isFolder = true;
            if (st.valid & ZIP_STAT_SIZE)
                entry.size = st.size;
            if (st.valid & ZIP_STAT_CRC)
                entry.crc = st.crc;
        }
        entries.push_back(std::move(entry));
    }
    zip_discard(zip);
    return true;
}

bool readDirectory(const QString& archive, std::vector<Entry>& entries, QString* reason)
{
    entries.clear();
    // O_NONBLOCK keeps the open itself from blocking on a FIFO before fstat refuses it.
    const int fd = ::open(NativeName::toNative(archive).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (reason)
            *reason = errno == ENOENT ? MainMsg::sZipReasonArchiveNotFound.toString() : FailureReason::fromErrno(errno);
        return false;
    }
    struct stat st;
    std::vector<ListedRecord> records;
    bool read = false;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode)) // a FIFO or a device would hold the listing up
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else
        read = CentralDirectory::read(fd, static_cast<std::uint64_t>(st.st_size), records);
    ::close(fd);
    if (!read) {
        if (reason)
            *reason = error != 0 ? FailureReason::fromErrno(error) : FailureReason::ofOpening(ZIP_ER_NOZIP, archive);
        return false;
    }
    entries.reserve(records.size());
    for (ListedRecord& record : records) {
        Entry entry;
        entry.name = std::move(record.name);
        entry.size = record.size;
        entry.crc = record.crc;
        entry.mtime = record.mtime;
        // Bit 0 of the general purpose flags marks an encrypted entry.
        const bool encrypted = record.flags & 1;
        entry.extractable = !encrypted && (record.method == ZIP_CM_STORE || record.method == ZIP_CM_DEFLATE ||
                                           zip_compression_method_supported(record.method, 0));
        if (record.unixMode) {
            const auto mode = static_cast<mode_t>(*record.unixMode);
            entry.isLink = S_ISLNK(mode);
            entry.isFolder = S_ISDIR(mode);
            entry.mode = mode & 01777;
        }
        if (!entry.name.empty() && entry.name.back() == '/')
            entry.isFolder = true;
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace ArchiveListing
