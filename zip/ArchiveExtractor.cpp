/*
 * Restores the entries of a zip archive, read with libzip, into the destination opened in m_tree.
 * run describes every entry, keeps those the filter accepts, and sums their sizes for progress. It
 * then sends each entry one way: the archived folder itself, a folder, a link, a job decoded on
 * the worker pool, or a stream written on the calling thread. Pool jobs reserve bytes against
 * m_budget, and collect reports their results and releases what they reserved. Folder modes and
 * times are set only after all files are done, in finishFolders.
 */
#include "ArchiveExtractor.h"

#include "EntryName.h"
#include "ExtendedTimestamp.h"
#include "FailureReason.h"
#include "OperationMonitor.h"
#include "WorkerPool.h"

#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// A cap on jobs posted but not yet collected, whatever room the byte budget leaves.
constexpr std::size_t kMaxJobsInFlight = 128; // each may hold a folder open
constexpr std::chrono::milliseconds kWaitStep(40);
// A link entry whose target is longer than this is treated as damaged.
constexpr quint64 kMaxLinkTarget = 4096;
// 1 MiB: the block size for streamed writes and for raw reads of compressed data.
constexpr std::size_t kStreamChunk = 1 << 20;

QString cancelledText()
{
    return MainMsg::sZipCancelled.toString();
}

// The name of the entry Kalpenor writes for the archived folder itself.
constexpr std::string_view kRootFolderEntry = "./";

} // namespace

ArchiveExtractor::ArchiveExtractor(const ZipSettings& settings, const std::atomic<bool>& cancel,
                                   OperationMonitor& monitor)
    : m_settings(settings)
    , m_cancel(cancel)
    , m_monitor(monitor)
{}

ArchiveExtractor::~ArchiveExtractor()
{
    m_pool.reset(); // the workers stop before the jobs they run go
    if (m_zip)
        zip_discard(m_zip);
}

bool ArchiveExtractor::canOpen(const QString& archive, QString* reason)
{
    int code = 0;
    // Opened with ZIP_CHECKCONS, a stricter check than run applies. The archive is closed again at
    // once.
    zip_t* zip = zip_open(NativeName::toNative(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        if (reason)
            *reason = FailureReason::ofOpening(code, archive);
        return false;
    }
    zip_discard(zip);
    if (reason)
        reason->clear();
    return true;
}

bool ArchiveExtractor::run()
{
    if (m_monitor.cancelled())
        return failCancelled();
    int code = 0;
    // Kept open for the whole run. The destructor discards it.
    m_zip = zip_open(NativeName::toNative(m_settings.zipFileName).constData(), ZIP_RDONLY, &code);
    if (!m_zip) {
        m_reason = FailureReason::ofOpening(code, m_settings.zipFileName);
        m_error =
            MainMsg::Format(MainMsg::sZipCannotOpenArchive, {NativeName::display(m_settings.zipFileName), m_reason});
        return false;
    }
    if (!m_tree.open(m_settings.extrBaseDir)) {
        m_error = m_tree.error();
        m_reason = m_tree.reason();
        return false;
    }

    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    // A negative count from libzip leaves no entries.
    std::vector<Entry> entries(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    quint64 total = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        m_monitor.breathe();
        // Entries are compacted in place: a rejected entry's slot is reused by the next one. With
        // three entries and the second rejected, slot 1 takes the third and kept ends at 2.
        Entry& entry = entries[kept];
        entry = Entry();
        // Without a filter, an entry that cannot be described is kept with an empty name and is
        // later skipped as Damaged.
        const bool described = describe(i, entry);
        // Entries the owner did not choose are not read at all; a record that cannot be read is nobody's choice.
        if (m_settings.extrFilter && (!described || !m_settings.extrFilter(entry.name)))
            continue;
        // The progress total is the sum of uncompressed sizes. An undescribed entry adds 0.
        if (described)
            total += entry.size;
        ++kept;
    }
    entries.resize(kept);
    // The budget is based on the archive's full entry count, filtered entries included.
    m_budget = m_settings.budgetFor(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    m_monitor.start(total);
    m_pool = std::make_unique<WorkerPool>(m_settings.workerCount);

    for (const Entry& entry : entries) {
        if (m_monitor.cancelled())
            break;
        collect();
        if (entry.name.empty())
            skip(entry, SkipReason::Damaged); // a directory record libzip could not read
        else
            extract(entry);
    }
    // waitForRoom(0) waits while any job remains, so this loop drains the pool.
    while (!m_jobs.empty())
        waitForRoom(0);
    m_pool.reset();
    // A cancelled run sets no folder attributes and does not finish the monitor.
    if (m_monitor.cancelled())
        return failCancelled();
    finishFolders();
    m_monitor.finish();
    return true;
}

bool ArchiveExtractor::failCancelled()
{
    m_reason = FailureReason::cancelled();
    m_error = cancelledText();
    return false;
}

bool ArchiveExtractor::describe(zip_uint64_t index, Entry& entry)
{
    entry.index = index;
    zip_stat_t st;
    // ZIP_FL_ENC_RAW gives the name as stored, without conversion.
    if (zip_stat_index(m_zip, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name)
        return false;
    entry.name = st.name;
    // A field that libzip does not mark valid stays at zero, and the method defaults to stored.
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.compSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
    entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (st.valid & ZIP_STAT_MTIME)
        entry.mtime = st.mtime;
    // The extended timestamp is exact and in UTC, where the DOS time is local and to two seconds.
    zip_uint16_t length = 0;
    const zip_uint8_t* field =
        zip_file_extra_field_get_by_id(m_zip, index, ExtendedTimestamp::kId, 0, &length, ZIP_FL_CENTRAL);
    // When this field decodes, its time replaces the DOS time.
    if (const auto stamp = ExtendedTimestamp::decode(field, length))
        entry.mtime = stamp;

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Only an entry made on Unix, with a non-zero upper half of its attributes, carries a mode or
    // link flag.
    if (zip_file_get_external_attributes(m_zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX &&
        (attributes >> 16) != 0) {
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        entry.isLink = S_ISLNK(unixMode);
        entry.isFolder = S_ISDIR(unixMode);
        // Set-user and set-group bits are not given back: a restore must not hand out privileges.
        entry.mode = unixMode & 01777;
    }
    // A trailing slash marks a folder even without Unix attributes.
    if (!entry.name.empty() && entry.name.back() == '/')
        entry.isFolder = true;
    return true;
}

void ArchiveExtractor::extract(const Entry& entry)
{
    // Recorded with an empty name, so that finishFolders applies it to the destination, and does
    // so last.
    if (entry.name == kRootFolderEntry) {
        // The archived folder itself: its mode and time go to the destination.
        m_folders.push_back({std::string(), entry.mode, entry.mtime});
        m_monitor.advance(0);
        return;
    }
    std::vector<std::string_view> parts;
    bool folderName = false;
    if (!EntryName::split(entry.name, parts, folderName)) {
        skip(entry, SkipReason::Unsafe);
        return;
    }
    SkipReason reason = SkipReason::WriteFailed;
    if (entry.isFolder) {
        // The folder is made or opened through all of its parts. Its joined name is recorded for
        // finishFolders.
        if (m_tree.folder(parts, parts.size(), reason))
            m_folders.push_back({EntryName::join(parts, parts.size()), entry.mode, entry.mtime});
        else
            skip(entry, reason, m_tree.lastErrno());
        m_monitor.advance(0);
        return;
    }
    // For a file, the parent is every part but the last.
    const DestinationTree::Folder folder = m_tree.folder(parts, parts.size() - 1, reason);
    if (!folder) {
        skip(entry, reason, m_tree.lastErrno());
        return;
    }
    const std::string leaf(parts.back());
    if (!m_settings.overwrite) {
        struct stat st;
        // AT_SYMLINK_NOFOLLOW: anything at the name counts, a link included, even one pointing
        // nowhere.
        if (::fstatat(folder->get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ++m_restored; // kept as it is: restored all the same
            skip(entry, SkipReason::Exists);
            return;
        }
    }
    // Checked after the existence test, so an encrypted entry whose name is already taken is
    // reported as Exists.
    if (entry.encrypted) {
        skip(entry, SkipReason::Unsupported);
        return;
    }
    if (entry.isLink) {
        restoreLink(entry, folder, leaf);
        return;
    }
    const bool raw = entry.method == ZIP_CM_STORE || entry.method == ZIP_CM_DEFLATE;
    // Stored and deflated data can be read still compressed and decoded by a worker when both
    // sizes fit the budget. With a 64 MiB budget, 10 MiB compressed and 30 MiB uncompressed makes
    // 40 MiB, which is restored in memory. Anything else is streamed when libzip supports the
    // method.
    if (raw && entry.compSize + entry.size <= static_cast<quint64>(m_budget))
        restoreInMemory(entry, folder, leaf);
    else if (zip_compression_method_supported(entry.method, 0))
        restoreStreamed(entry, folder, leaf);
    else
        skip(entry, SkipReason::Unsupported);
}

void ArchiveExtractor::restoreLink(const Entry& entry, const DestinationTree::Folder& folder, const std::string& leaf)
{
    if (entry.size > kMaxLinkTarget) {
        skip(entry, SkipReason::Damaged);
        return;
    }
    // The buffer is exactly the recorded size, and the read must fill it. An empty target or one
    // holding a NUL is rejected.
    std::string target(entry.size, '\0');
    zip_file_t* file = zip_fopen_index(m_zip, entry.index, 0);
    const bool read = file && zip_fread(file, target.data(), target.size()) == static_cast<zip_int64_t>(target.size());
    if (file)
        zip_fclose(file);
    if (!read || target.empty() || target.find('\0') != std::string::npos) {
        skip(entry, SkipReason::Damaged);
        return;
    }
    // The target comes back as it was saved, wherever it points: nothing is ever written through a link,
    // since the folders on an entry's way are opened without following any.
    int error = 0;
    switch (RestoredFile::placeLink(folder->get(), leaf, target, entry.mtime, m_settings.overwrite, &error)) {
    case RestoredFile::Outcome::Done:
        ++m_restored;
        m_monitor.advance(entry.size);
        break;
    case RestoredFile::Outcome::Exists:
        ++m_restored;
        skip(entry, SkipReason::Exists);
        break;
    case RestoredFile::Outcome::Failed:
        skip(entry, SkipReason::WriteFailed, error);
        break;
    }
}

void ArchiveExtractor::restoreInMemory(const Entry& entry, const DestinationTree::Folder& folder,
                                       const std::string& leaf)
{
    // The compressed bytes, plus the output for a deflated entry. Deflated data of 4 and 10 bytes
    // needs 14; stored data needs only its compressed size.
    const auto need = static_cast<qint64>(entry.compSize + (entry.method == ZIP_CM_DEFLATE ? entry.size : 0));
    waitForRoom(need);
    // Cancelled while waiting: nothing is reported for this entry.
    if (m_monitor.cancelled())
        return;
    auto job = std::make_shared<ExtractJob>();
    if (!readRaw(entry, job->compressed)) {
        skip(entry, SkipReason::Damaged);
        return;
    }
    job->folder = folder;
    job->leaf = leaf;
    job->deflated = entry.method == ZIP_CM_DEFLATE;
    job->size = entry.size;
    job->crc = entry.crc;
    job->mode = entry.mode;
    job->mtime = entry.mtime;
    job->overwrite = m_settings.overwrite;
    job->cancel = &m_cancel;
    // Stored on the job so that collect releases exactly what was added to m_inFlight.
    job->reserved = need;
    m_inFlight += need;
    m_jobs.push_back({job, entry.name, entry.size});
    // The job is shared by the list and the posted task, so it outlives whichever of them lets go
    // first.
    m_pool->post([job] { job->run(); });
}

bool ArchiveExtractor::readRaw(const Entry& entry, ByteBuffer& buffer)
{
    if (!buffer.allocate(entry.compSize, true))
        return false;
    zip_file_t* file = zip_fopen_index(m_zip, entry.index, ZIP_FL_COMPRESSED);
    if (!file)
        return false;
    // In blocks, so that the window stays alive while a large entry comes from a slow disk.
    quint64 got = 0;
    // A short read stops the loop. The size is set to what arrived, and any shortfall makes the
    // entry Damaged.
    while (got < entry.compSize) {
        const zip_int64_t n =
            zip_fread(file, buffer.data() + got, std::min<quint64>(entry.compSize - got, kStreamChunk));
        if (n <= 0)
            break;
        got += static_cast<quint64>(n);
        m_monitor.breathe();
    }
    zip_fclose(file);
    buffer.setSize(got);
    return got == entry.compSize;
}

void ArchiveExtractor::restoreStreamed(const Entry& entry, const DestinationTree::Folder& folder,
                                       const std::string& leaf)
{
    // Opened without ZIP_FL_COMPRESSED, so libzip decodes the data.
    zip_file_t* file = zip_fopen_index(m_zip, entry.index, 0);
    if (!file) {
        skip(entry, SkipReason::Unsupported);
        return;
    }
    ByteBuffer chunk;
    RestoredFile out(folder->get(), leaf, m_settings.overwrite);
    const RestoredFile::Outcome created =
        chunk.allocate(kStreamChunk) ? out.create(entry.mode) : RestoredFile::Outcome::Failed;
    if (created != RestoredFile::Outcome::Done) {
        zip_fclose(file);
        skip(entry, SkipReason::WriteFailed, out.error());
        return;
    }
    // libzip inflates and checks the CRC at the end of the data.
    SkipReason failure = SkipReason::WriteFailed;
    bool ok = true;
    for (;;) {
        // Cancelled mid-file: the partial file is discarded, and the entry is not reported.
        if (m_monitor.cancelled()) {
            ok = false;
            break;
        }
        const zip_int64_t n = zip_fread(file, chunk.data(), kStreamChunk);
        if (n < 0) {
            failure = SkipReason::Damaged;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!out.write(chunk.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
        m_monitor.advance(static_cast<quint64>(n));
        // Collects pool jobs that finish while a long file streams on this thread.
        collect();
    }
    zip_fclose(file);
    if (!ok) {
        out.discard();
        if (!m_monitor.cancelled())
            skip(entry, failure, out.error());
        return;
    }
    switch (out.commit(entry.mtime)) {
    case RestoredFile::Outcome::Done:
        ++m_restored;
        break;
    case RestoredFile::Outcome::Exists: // the name was taken while the file was written
        ++m_restored;
        // Progress already advanced with each chunk, so the monitor is told directly; skip would
        // add the size a second time.
        m_monitor.skipped(entry.name, SkipReason::Exists);
        break;
    case RestoredFile::Outcome::Failed:
        m_monitor.skipped(entry.name, SkipReason::WriteFailed, out.error());
        break;
    }
}

void ArchiveExtractor::collect()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        const ExtractJob& job = *it->job;
        if (!job.done.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        // A cancelled job reports nothing, but it still releases its reservation and its progress.
        if (!job.cancelled) {
            if (job.outcome == RestoredFile::Outcome::Done || job.outcome == RestoredFile::Outcome::Exists)
                ++m_restored;
            if (job.outcome != RestoredFile::Outcome::Done)
                m_monitor.skipped(it->name, job.reason, job.error);
        }
        m_inFlight -= job.reserved;
        // The progress of an in-memory entry moves by its whole size only here, when the job is
        // collected.
        m_monitor.advance(it->size);
        it = m_jobs.erase(it);
    }
    m_monitor.breathe();
}

void ArchiveExtractor::waitForRoom(qint64 need)
{
    collect();
    // Waits while any job remains and one of three holds: the caller is draining (need 0), the
    // reservation would pass the budget, or the job cap is reached. With a budget of 100, 80
    // reserved and 30 needed, it waits until at least 10 are released.
    while (!m_jobs.empty() && (need == 0 || m_inFlight + need > m_budget || m_jobs.size() >= kMaxJobsInFlight)) {
        m_pool->waitForCompletion(kWaitStep);
        collect();
    }
}

void ArchiveExtractor::skip(const Entry& entry, SkipReason reason, int error)
{
    m_monitor.skipped(entry.name, reason, error);
    // Progress moves by the full size, so the total is still reached when entries are skipped.
    m_monitor.advance(entry.size);
}

void ArchiveExtractor::finishFolders()
{
    // Deepest first, and after every file: writing into a folder changes its time, and a folder made
    // read-only could take no more files. The destination itself ("") comes last.
    std::sort(m_folders.begin(), m_folders.end(),
              [](const FolderAttributes& a, const FolderAttributes& b) { return a.name > b.name; });
    // Sorting names in descending order puts "a/b" before "a", and "" last.
    for (const FolderAttributes& f : m_folders) {
        std::vector<std::string_view> parts;
        bool folderName = false;
        SkipReason reason;
        // An empty name leaves no parts, so folder(parts, 0) opens the destination itself.
        if (!f.name.empty() && !EntryName::split(f.name, parts, folderName))
            continue;
        const DestinationTree::Folder folder = m_tree.folder(parts, parts.size(), reason);
        // A folder that cannot be opened keeps its current attributes, and nothing is reported.
        if (!folder)
            continue;
        if (f.mode)
            ::fchmod(folder->get(), *f.mode);
        if (f.mtime) {
            // UTIME_OMIT leaves the access time alone. The modification time is set to whole
            // seconds.
            const timespec times[2] = {{0, UTIME_OMIT}, {*f.mtime, 0}};
            ::futimens(folder->get(), times);
        }
    }
}
