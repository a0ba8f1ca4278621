#include "ArchiveListing.h"

#include "ExtendedTimestamp.h"
#include "FailureReason.h"

#include "util/NativeName.h"

#include <sys/stat.h>

#include <zip.h>

namespace ArchiveListing {

bool read(const QString& archive, std::vector<Entry>& entries, QString* reason)
{
    int code = 0;
    zip_t* zip = zip_open(NativeName::toNative(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        if (reason)
            *reason = FailureReason::ofOpening(code, archive);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    entries.clear();
    entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        zip_stat_t st;
        const auto index = static_cast<zip_uint64_t>(i);
        if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) == 0 && (st.valid & ZIP_STAT_NAME) && st.name) {
            entry.name = st.name;
            const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
            const zip_uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
            entry.extractable = !encrypted && (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE ||
                                               zip_compression_method_supported(method, 0));
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 &&
                system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
                const auto mode = static_cast<mode_t>(attributes >> 16);
                entry.isLink = S_ISLNK(mode);
                entry.isFolder = S_ISDIR(mode);
                entry.mode = mode & 01777; // as ArchiveExtractor gives it back
            }
            if (st.valid & ZIP_STAT_MTIME)
                entry.mtime = st.mtime;
            zip_uint16_t length = 0;
            const zip_uint8_t* field =
                zip_file_extra_field_get_by_id(zip, index, ExtendedTimestamp::kId, 0, &length, ZIP_FL_CENTRAL);
            if (const auto stamp = ExtendedTimestamp::decode(field, length))
                entry.mtime = stamp;
            if (entry.name.back() == '/')
                entry.isFolder = true;
        }
        entries.push_back(std::move(entry));
    }
    zip_discard(zip);
    return true;
}

} // namespace ArchiveListing
