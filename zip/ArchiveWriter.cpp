#include "ArchiveWriter.h"

#include "EntryName.h"
#include "ExtendedTimestamp.h"
#include "FailureReason.h"
#include "OperationMonitor.h"
#include "PosixFs.h"
#include "TreeWalker.h"
#include "WorkerPool.h"

#include "util/AtomicFile.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <QFile>
#include <QFileInfo>

#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Enough jobs ahead to keep the workers busy on small files, few enough to cost little.
constexpr int kMaxJobsInFlight = 1024;
constexpr std::chrono::milliseconds kWaitStep(40);
constexpr std::size_t kReadAhead = 1 << 20;
// The MS-DOS read-only attribute, for readers that look at the low byte only.
constexpr zip_uint32_t kDosReadOnly = 0x01;
constexpr zip_uint32_t kDosFolder = 0x10;
// A file deflated in slices is described to libzip before its deflated size is known; from this size on,
// its headers take their ZIP64 form from the start, since a deflated copy of data that does not compress
// may end up over 4 GiB.
constexpr quint64 kZip64From = 0xF0000000;

QString cancelledText()
{
    return MainMsg::sZipCancelled.toString();
}

timespec realNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Why a file's copy in the earlier archive was not taken, in a few French words.
QString whyNotReused(const ReuseJob& job)
{
    if (job.unproven)
        return MainMsg::sReuseUnproven.toString();
    return job.damaged ? MainMsg::sReuseDamaged.toString()
                       : MainMsg::Format(MainMsg::sReuseUnreadable, {FailureReason::fromErrno(job.error)});
}

SkipReason reasonForOpen(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV ? SkipReason::Vanished
                                                                                   : SkipReason::Unreadable;
}

} // namespace

ArchiveWriter::ArchiveWriter(const ZipSettings& settings, const std::atomic<bool>& cancel, OperationMonitor& monitor)
    : m_settings(settings)
    , m_cancel(cancel)
    , m_monitor(monitor)
    , m_storeSuffixes(settings.storeSuffixes)
{}

ArchiveWriter::~ArchiveWriter()
{
    m_pool.reset(); // the workers stop before the jobs and entries they read go
    if (m_zip)
        zip_discard(m_zip); // writes nothing; a failed close has already removed its temporary file
}

int ArchiveWriter::deflateLevelFor(int level)
{
    // Info-ZIP's levels mapped onto libdeflate's 1..12. libdeflate packs tighter at the same level, so the
    // top levels take its 6 and 7: smaller archives than Info-ZIP's -9 in a fifth of the time on the
    // benchmark corpus, where its 8 and 9 would cost twice as much for 0.4 % less (bench/README.md).
    static constexpr int kLevels[10] = {0, 1, 2, 3, 4, 5, 6, 6, 7, 7};
    return kLevels[std::clamp(level, 0, 9)];
}

int ArchiveWriter::sliceLevelFor(int level)
{
    // Info-ZIP's levels mapped onto zlib's for large files, where libdeflate cannot be used: its deflater
    // cannot carry a stream on from a dictionary. -9 takes zlib's 7: 0.3 % larger than Info-ZIP's -9 on
    // the benchmark's large files for 40 % of its CPU time, so that the save stays well under half of
    // Info-ZIP's time even when the second core is busy; -6 takes zlib's 5 (bench/README.md).
    static constexpr int kLevels[10] = {0, 1, 2, 3, 4, 4, 5, 6, 6, 7};
    return kLevels[std::clamp(level, 0, 9)];
}

bool ArchiveWriter::run()
{
    if (m_monitor.cancelled())
        return failCancelled();

    TreeWalker walker(m_monitor);
    struct stat st;
    if (::stat(NativeName::toNative(m_settings.zipFileName).constData(), &st) == 0)
        walker.exclude(st.st_dev, st.st_ino); // an archive written inside its own folder
    if (!m_settings.excludedFolder.isEmpty() &&
        ::stat(NativeName::toNative(m_settings.excludedFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        walker.exclude(st.st_dev, st.st_ino);
    if (!walker.walk(m_settings.rootDir, m_files)) {
        if (m_monitor.cancelled())
            return failCancelled();
        m_error = walker.error();
        m_reason = walker.reason();
        return false;
    }
    // Folders alone restore nothing: without a file or a link there is no archive.
    if (std::none_of(m_files.begin(), m_files.end(),
                     [](const ScannedFile& f) { return f.kind != ScannedFile::Kind::Folder; })) {
        m_monitor.finish();
        return true;
    }
    m_root.reset(::open(NativeName::toNative(m_settings.rootDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_root.valid()) {
        m_reason = FailureReason::fromErrno(errno);
        m_error = MainMsg::Format(MainMsg::sZipCannotReadFolder, {NativeName::display(m_settings.rootDir), m_reason});
        return false;
    }
    m_budget = m_settings.budgetFor(m_files.size());
    if (!m_settings.reuseArchive.isEmpty())
        openReuseArchive();
    if (build())
        return true;
    if (!m_reuseLost)
        return false;
    // The earlier archive changed under the copy, cut short most often: its files are read from the folder.
    dropReuse();
    return build();
}

void ArchiveWriter::dropReuse()
{
    m_reuseLost = false;
    m_copyEnded = false;
    m_pool.reset();
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_entries.clear();
    m_added.clear();
    m_addedEntries.clear();
    m_reuseIndex.clear();
    m_reuseRecords.clear();
    m_reuseFd.reset();
    m_reuseSize = 0;
    m_splicing = false;
    m_error.clear();
    m_reason.clear();
    notReused(QString(), MainMsg::sReuseArchiveChanged.toString());
}

bool ArchiveWriter::reuseChanged() const
{
    // Written to since it was opened, even at the same size: its change time tells, and cannot be set back.
    struct stat st;
    return m_copyEnded || !m_reuseFd || ::fstat(m_reuseFd->get(), &st) != 0 ||
           static_cast<quint64>(st.st_size) != m_reuseSize || st.st_ctim.tv_sec != m_reuseCtime.tv_sec ||
           st.st_ctim.tv_nsec != m_reuseCtime.tv_nsec;
}

bool ArchiveWriter::reuseLost(UniqueFd& out, const QByteArray& temporary, bool libzipWrote)
{
    out.reset();
    ::unlink(temporary.constData());
    if (libzipWrote)
        ::unlink(NativeName::toNative(m_settings.zipFileName).constData());
    m_reuseLost = true;
    return false;
}

bool ArchiveWriter::build()
{
    if (!openArchive() || !addEntries())
        return false;

    quint64 total = 0;
    for (const Entry& entry : m_entries)
        total += m_files[entry.file].size;
    m_monitor.start(total);
    m_pool = std::make_unique<WorkerPool>(m_settings.workerCount);

    if (m_splicing) {
        // The files taken as they lie in the earlier archive are checked first; a damaged one is read from
        // the folder instead, with the files libzip writes.
        bool broken = false;
        if (!checkSpliced(&broken))
            return false;
        // Nothing changed: the earlier archive is the archive, shared or copied as it stands.
        if (!broken && sameAsReused())
            return copyWhole();
    }

    for (;;) {
        startPass();
        const int closed = zip_close(m_zip);
        stopPass();
        if (closed == 0) {
            m_zip = nullptr; // zip_close has freed it
            if ((m_splicing && !splice()) || !flushToDisk())
                return false;
            m_storedCount = static_cast<int>(
                std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.deleted; }));
            m_reusedCount = static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
                return !e.deleted && (e.spliced || e.mode == Mode::Reused || e.mode == Mode::ReusedStream);
            }));
            m_monitor.finish();
            return true;
        }
        if (m_monitor.cancelled())
            return failCancelled();
        // A file that could no longer be read once the archive was laid out: libzip cannot leave an
        // entry out while writing, so the pass runs again without it.
        if (!leaveOutFailures()) {
            // A full disk, most often; libzip has removed its temporary file.
            return failWith(MainMsg::sZipCannotWriteArchive, FailureReason::fromLibzip(*zip_get_error(m_zip)));
        }
        m_monitor.restartCount();
    }
}

bool ArchiveWriter::flushToDisk()
{
    // The owner writes what names the archive once add() returns: the archive must be on disk by then, and
    // its name in the folder too.
    QString reason;
    const QString folder = NativeName::folderOf(m_settings.zipFileName);
    if (AtomicFile::sync(m_settings.zipFileName, &reason) && AtomicFile::sync(folder, &reason))
        return true;
    ::unlink(NativeName::toNative(m_settings.zipFileName).constData());
    return failWith(MainMsg::sZipCannotWriteArchive, reason);
}

bool ArchiveWriter::failWith(QStringView text, const QString& reason)
{
    m_reason = reason;
    m_error = MainMsg::Format(text, {NativeName::display(m_settings.zipFileName), reason});
    return false;
}

bool ArchiveWriter::failCancelled()
{
    m_reason = FailureReason::cancelled();
    m_error = cancelledText();
    return false;
}

bool ArchiveWriter::openArchive()
{
    int code = 0;
    m_zip = zip_open(NativeName::toNative(m_settings.zipFileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_zip)
        return failWith(MainMsg::sZipCannotCreateArchive, FailureReason::ofOpening(code, m_settings.zipFileName));
    const QByteArray comment = m_settings.comment.toUtf8();
    if (!comment.isEmpty() && zip_set_archive_comment(m_zip, comment.constData(),
                                                      static_cast<zip_uint16_t>(qMin(comment.size(), 65535))) < 0) {
        m_reason = FailureReason::fromLibzip(*zip_get_error(m_zip));
        m_error = MainMsg::Format(MainMsg::sZipCommentRefused, {m_reason});
        return false;
    }
    return true;
}

bool ArchiveWriter::addEntries()
{
    // Each file's way first: whether the earlier archive holds it unchanged decides how the archive is made.
    const int level = std::clamp(m_settings.level, 0, 9);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const ScannedFile& file = m_files[i];
        if (file.kind == ScannedFile::Kind::Folder)
            continue;
        Entry& entry = m_entries.emplace_back();
        entry.writer = this;
        entry.file = i;
        const std::string_view leaf = std::string_view(file.name).substr(file.name.rfind('/') + 1);
        if (file.kind == ScannedFile::Kind::Link) {
            entry.mode = Mode::Link;
            entry.store = true;
            continue;
        }
        entry.store = level == 0 || file.size == 0 || m_storeSuffixes.matches(leaf);
        const bool fits = file.size <= CompressJob::largestFitting(m_budget, !entry.store);
        entry.mode = fits ? Mode::Prepared : entry.store ? Mode::Streamed : Mode::Sliced;
        entry.source = reusable(file, entry.store);
        if (entry.source) {
            const bool held = entry.source->compSize <= CompressJob::largestFitting(m_budget, false);
            entry.mode = held ? Mode::Reused : Mode::ReusedStream;
        }
    }
    m_splicing = canSplice();

    auto entry = m_entries.begin();
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        m_monitor.breathe();
        const ScannedFile& file = m_files[i];
        if (file.kind == ScannedFile::Kind::Folder) {
            // Names that are UTF-8 say so; the others go as raw bytes, unflagged, and come back unchanged.
            const zip_flags_t encoding = EntryName::isUtf8(file.name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
            // Empty and stored: libzip's own source, no worker and no count.
            const zip_int64_t index = zip_dir_add(m_zip, file.name.c_str(), encoding);
            if (index < 0) {
                m_monitor.skipped(file.name, SkipReason::BadName);
                continue;
            }
            if (!describeEntry(static_cast<zip_uint64_t>(index), file))
                return failWith(MainMsg::sZipCannotPrepareArchive, FailureReason::fromLibzip(*zip_get_error(m_zip)));
            m_added.push_back(i);
            m_addedEntries.push_back(nullptr);
            continue;
        }
        Entry& current = *entry++;
        if (m_splicing && current.source) {
            current.spliced = true; // never given to libzip
        } else if (!addToArchive(current)) {
            return false;
        }
        if (!current.deleted) {
            m_added.push_back(i);
            m_addedEntries.push_back(&current);
        }
    }
    return true;
}

bool ArchiveWriter::addToArchive(Entry& entry)
{
    const ScannedFile& file = m_files[entry.file];
    const zip_flags_t encoding = EntryName::isUtf8(file.name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
    zip_source_t* source = zip_source_function(m_zip, &ArchiveWriter::sourceCallback, &entry);
    if (!source) {
        m_reason = MainMsg::sReasonNoMemory.toString();
        m_error = MainMsg::Format(MainMsg::sZipOutOfMemoryFor, {m_settings.zipFileName});
        return false;
    }
    const zip_int64_t index = zip_file_add(m_zip, file.name.c_str(), source, encoding);
    if (index < 0) {
        zip_source_free(source);
        entry.deleted = true;
        m_monitor.skipped(file.name, SkipReason::BadName);
        return true;
    }
    entry.index = static_cast<zip_uint64_t>(index);
    // Data deflated by the workers keeps libzip's default method, which takes the data's own as it stands.
    if ((entry.store && zip_set_file_compression(m_zip, entry.index, ZIP_CM_STORE, 0) != 0) ||
        !describeEntry(entry.index, file))
        return failWith(MainMsg::sZipCannotPrepareArchive, FailureReason::fromLibzip(*zip_get_error(m_zip)));
    return true;
}

bool ArchiveWriter::canSplice() const
{
    // Spliced, the archive is written by this class around what libzip writes: in the plain format only,
    // so every offset, and the count of entries, must stay within its bounds.
    if (!m_reuseFd || m_files.size() >= 0xFFFF)
        return false;
    quint64 fresh = 0;
    bool any = false;
    for (const Entry& entry : m_entries) {
        if (entry.source) {
            any = true;
            if (CentralDirectory::le32(reinterpret_cast<const std::uint8_t*>(entry.source->raw.data()) + 42) ==
                0xFFFFFFFF)
                return false;
        } else {
            fresh += m_files[entry.file].size + m_files[entry.file].size / 100;
        }
    }
    return any && m_reuseSize + fresh + quint64(m_files.size()) * 1024 < m_settings.spliceLimit;
}

zip_uint32_t ArchiveWriter::attributesOf(const ScannedFile& file)
{
    // Unix mode in the high half, as Info-ZIP writes it, with the file's type: links keep S_IFLNK there and
    // folders S_IFDIR, with the MS-DOS folder bit for readers that look at the low byte only.
    zip_uint32_t attributes = static_cast<zip_uint32_t>(file.mode) << 16 | ((file.mode & S_IWUSR) ? 0 : kDosReadOnly);
    if (file.kind == ScannedFile::Kind::Folder)
        attributes |= kDosFolder;
    return attributes;
}

bool ArchiveWriter::describeEntry(zip_uint64_t index, const ScannedFile& file)
{
    bool ok = zip_file_set_external_attributes(m_zip, index, 0, ZIP_OPSYS_UNIX, attributesOf(file)) == 0 &&
              zip_file_set_mtime(m_zip, index, file.mtime, 0) == 0;
    if (const auto stamp = ExtendedTimestamp::encode(file.mtime)) {
        ok = ok &&
             zip_file_extra_field_set(m_zip, index, ExtendedTimestamp::kId, ZIP_EXTRA_FIELD_NEW, stamp->data(),
                                      static_cast<zip_uint16_t>(stamp->size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
    }
    return ok;
}

void ArchiveWriter::startPass()
{
    m_memory = std::make_shared<MemoryInFlight>();
    m_nextToDispatch = 0;
    m_jobsInFlight = 0;
    for (Entry& entry : m_entries) {
        entry.job.reset();
        entry.fd.reset();
        entry.readAhead.release();
        entry.described = false;
        entry.position = 0;
        entry.crc = 0;
        entry.compSize = 0;
        entry.sliceFile.reset();
        entry.slices.clear();
        entry.nextSlice = 0;
        entry.allPosted = false;
        entry.sliceOpenFailed = false;
        entry.slicePosition = 0;
        entry.sliceCounted = 0;
        entry.sliceDone = false;
        entry.proven = false;
        entry.storedCrc = 0;
        entry.complete = false;
        entry.reuseJob.reset();
    }
    dispatch();
}

void ArchiveWriter::stopPass()
{
    // The files being deflated cannot be interrupted: the window stays alive while they end.
    m_pool->discardPending();
    while (!m_pool->idle()) {
        m_pool->waitForCompletion(kWaitStep);
        m_monitor.breathe();
    }
}

bool ArchiveWriter::leaveOutFailures()
{
    // Files the workers already found unreadable further on go too, rather than in another pass.
    for (Entry& entry : m_entries) {
        if (!entry.deleted && !entry.failed && entry.job && entry.job->done.load(std::memory_order_acquire) &&
            !entry.job->ok && !entry.job->tooLarge) {
            entry.failed = true;
            m_monitor.skipped(m_files[entry.file].name, entry.job->reason, entry.job->error);
        }
    }
    bool any = false;
    for (Entry& entry : m_entries) {
        if (entry.sourceBroken && !entry.deleted) {
            // Its copy did not hold while written: the next pass reads the file.
            entry.sourceBroken = false;
            entry.failed = false;
            readFromFolder(entry, MainMsg::sReuseDamaged.toString());
            any = true;
            continue;
        }
        if (entry.failed && !entry.deleted) {
            if (zip_delete(m_zip, entry.index) != 0)
                return false;
            entry.deleted = true;
            any = true;
        }
    }
    return any;
}

void ArchiveWriter::dispatch()
{
    const qint64 budget = m_budget;
    const int level = deflateLevelFor(m_settings.level);
    while (m_nextToDispatch < m_entries.size() && m_jobsInFlight < kMaxJobsInFlight) {
        Entry& entry = m_entries[m_nextToDispatch];
        if (entry.spliced) {
            ++m_nextToDispatch;
            continue;
        }
        if ((entry.mode == Mode::Reused || entry.mode == Mode::ReusedStream) && !entry.deleted && !entry.reuseJob &&
            !entry.described) {
            const qint64 need = ReuseJob::reservation(m_files[entry.file].name.size(), entry.source->compSize,
                                                      entry.mode == Mode::Reused);
            if (m_jobsInFlight > 0 && m_memory->bytes.load() + need > budget)
                break;
            postReuse(entry, entry.mode == Mode::Reused);
            ++m_nextToDispatch;
            continue;
        }
        if (entry.mode == Mode::Sliced && !entry.deleted) {
            // The slices go in order with the files around them, as memory allows.
            if (!postSlices(entry, false))
                break;
            ++m_nextToDispatch;
            continue;
        }
        if (entry.deleted || entry.mode != Mode::Prepared || entry.job || entry.described) {
            ++m_nextToDispatch;
            continue;
        }
        const ScannedFile& file = m_files[entry.file];
        const qint64 need = CompressJob::reservation(file.size, !entry.store);
        // One job always goes, whatever its size, or nothing would move.
        if (m_jobsInFlight > 0 && m_memory->bytes.load() + need > budget)
            break;
        auto job = std::make_shared<CompressJob>();
        job->rootFd = m_root.get();
        job->name = file.name;
        job->expectedSize = file.size;
        job->deflateLevel = entry.store ? 0 : level;
        job->memory = m_memory;
        job->cancel = &m_cancel;
        job->reserved = need;
        // A file that grew may still be taken here, while it fits the budget beside nothing else.
        job->sizeLimit = CompressJob::largestFitting(budget, !entry.store);
        job->proofMarginMs = m_settings.proofMarginMs;
        m_memory->bytes += need;
        entry.job = job;
        ++m_jobsInFlight;
        ++m_nextToDispatch;
        m_pool->post([job] { job->run(); });
    }
}

zip_int64_t ArchiveWriter::sourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    Entry& entry = *static_cast<Entry*>(state);
    // Nothing may be thrown through libzip's C frames.
    try {
        return entry.writer->command(entry, data, length, command);
    } catch (...) {
        zip_error_set(&entry.error, ZIP_ER_MEMORY, 0);
        return -1;
    }
}

zip_int64_t ArchiveWriter::command(Entry& entry, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &entry.error);
        if (!st || !describe(entry))
            return -1;
        zip_stat_init(st);
        st->size = entry.size;
        st->mtime = m_files[entry.file].mtime;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
        if (entry.deflated) {
            // Deflated already: libzip writes it as it stands.
            st->comp_method = ZIP_CM_DEFLATE;
            st->comp_size = entry.compSize;
            st->crc = entry.crc;
            st->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
        } else if (entry.mode == Mode::Sliced) {
            // Deflated as libzip reads it: the CRC and deflated size are known once it has read it all, when
            // it asks again to complete the headers.
            st->comp_method = ZIP_CM_DEFLATE;
            st->valid |= ZIP_STAT_COMP_METHOD;
            if (entry.sliceDone) {
                st->comp_size = entry.compSize;
                st->crc = entry.crc;
                st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
            } else if (entry.size >= kZip64From) {
                st->valid &= ~ZIP_STAT_SIZE; // size unknown: libzip writes ZIP64 headers
            }
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        entry.position = 0;
        entry.storedCrc = 0;
        entry.digest.reset();
        entry.digestDone = false;
        entry.storedBytes = 0;
        entry.complete = false;
        if (stopIfCancelled(entry))
            return -1;
        if (entry.mode == Mode::Streamed)
            return openStream(entry) ? 0 : -1;
        if ((entry.mode == Mode::Prepared && !entry.job) || (entry.mode == Mode::Reused && !entry.reuseJob)) {
            zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_int64_t n = read(entry, data, length);
        // The proof's CRC-32 is of the bytes as stored, whatever their way here; the workers have it already
        // for the data they hold.
        if (n > 0 && entry.mode != Mode::Prepared && entry.mode != Mode::Reused) {
            entry.storedCrc = libdeflate_crc32(entry.storedCrc, data, static_cast<std::size_t>(n));
            entry.digest.add(data, static_cast<std::size_t>(n));
            entry.storedBytes += static_cast<quint64>(n);
        } else if (n == 0 && !entry.failed)
            entry.complete = true;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        close(entry);
        recordProof(entry);
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    default:
        zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

bool ArchiveWriter::describe(Entry& entry)
{
    if (entry.described)
        return true;
    switch (entry.mode) {
    case Mode::Link:
        entry.size = m_files[entry.file].linkTarget.size();
        break;
    case Mode::Prepared: {
        if (!awaitJob(entry))
            return false;
        const std::shared_ptr<CompressJob> job = entry.job;
        if (!job->ok) {
            if (!job->tooLarge)
                return fail(entry, job->reason, job->error);
            // Grown past what memory allows: this one goes in slices, or in a stream when stored.
            job->releaseData();
            entry.job.reset();
            --m_jobsInFlight;
            entry.mode = entry.store ? Mode::Streamed : Mode::Sliced;
            return describe(entry);
        }
        entry.size = job->size;
        entry.deflated = job->deflated;
        entry.compSize = job->data.size();
        entry.crc = job->crc;
        entry.identity = job->identity;
        entry.proven = job->proven;
        entry.heldCrc = job->storedCrc;
        entry.heldDigest = job->storedDigest;
        break;
    }
    case Mode::Reused:
    case Mode::ReusedStream: {
        if (!entry.reuseJob)
            postReuse(entry, entry.mode == Mode::Reused);
        if (!awaitWork(entry, *entry.reuseJob))
            return false;
        const ReuseJob& job = *entry.reuseJob;
        if (!job.ok) {
            if (stopIfCancelled(entry))
                return false;
            readFromFolder(entry, whyNotReused(job));
            return describe(entry);
        }
        const ProvenRecord& source = *entry.source;
        entry.size = source.size;
        entry.deflated = source.method == ZIP_CM_DEFLATE;
        entry.compSize = source.compSize;
        entry.crc = source.crc;
        entry.sourceData = job.dataOffset;
        entry.heldCrc = source.proof->storedCrc;
        entry.heldDigest = job.digest;
        // The file is the one the earlier archive proved: its proof holds for this copy too.
        entry.identity = m_files[entry.file].identity;
        entry.proven = true;
        if (entry.mode == Mode::ReusedStream) {
            // Checked, not held: the copy is read again as it is written.
            entry.reuseJob.reset();
            --m_jobsInFlight;
            entry.readAhead.setSize(0);
            entry.readAheadPosition = 0;
            if (!entry.readAhead.data() && !entry.readAhead.allocate(kReadAhead))
                return fail(entry, SkipReason::Unreadable);
        }
        break;
    }
    case Mode::Streamed:
        if (!openStream(entry))
            return false;
        break;
    case Mode::Sliced:
        if (!entry.sliceFile && !entry.sliceOpenFailed)
            openSlices(entry);
        if (entry.sliceOpenFailed)
            return fail(entry, entry.sliceOpenReason, entry.sliceOpenError);
        break;
    }
    entry.described = true;
    return true;
}

bool ArchiveWriter::awaitWork(Entry& entry, const WorkerJob& job)
{
    while (!job.done.load(std::memory_order_acquire)) {
        if (stopIfCancelled(entry))
            return false;
        m_pool->waitForCompletion(kWaitStep);
        m_monitor.breathe();
    }
    return true;
}

bool ArchiveWriter::awaitJob(Entry& entry)
{
    for (;;) {
        if (!entry.job)
            dispatch();
        if (entry.job && entry.job->done.load(std::memory_order_acquire))
            return true;
        if (stopIfCancelled(entry))
            return false;
        m_pool->waitForCompletion(kWaitStep);
        m_monitor.breathe();
    }
}

bool ArchiveWriter::openStream(Entry& entry)
{
    entry.readAhead.setSize(0);
    entry.readAheadPosition = 0;
    if (!entry.readAhead.data() && !entry.readAhead.allocate(kReadAhead))
        return fail(entry, SkipReason::Unreadable);
    if (entry.fd.valid())
        return ::lseek(entry.fd.get(), 0, SEEK_SET) == 0 || fail(entry, SkipReason::Unreadable);
    const ScannedFile& file = m_files[entry.file];
    entry.fd.reset(PosixFs::openBeneath(m_root.get(), file.name, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!entry.fd.valid())
        return fail(entry, reasonForOpen(errno), errno);
    const timespec start = realNow();
    struct stat st;
    if (::fstat(entry.fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(entry, SkipReason::Vanished);
    // The file as first opened is the file stored: it must be the same once read.
    if (!entry.described) {
        entry.size = static_cast<quint64>(st.st_size);
        entry.opened = FileStamp::of(st);
        entry.identity = FileIdentity::of(st);
        entry.readStart = start;
    }
    ::posix_fadvise(entry.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

zip_int64_t ArchiveWriter::read(Entry& entry, void* data, zip_uint64_t length)
{
    if (stopIfCancelled(entry))
        return -1;
    const quint64 wanted = std::min<quint64>(length, entry.size - std::min(entry.size, entry.position));
    quint64 n = 0;
    switch (entry.mode) {
    case Mode::Link:
        n = wanted;
        std::memcpy(data, m_files[entry.file].linkTarget.data() + entry.position, n);
        break;
    case Mode::Prepared: {
        const ByteBuffer& buffer = entry.job->data;
        n = std::min<quint64>(length, buffer.size() - entry.position);
        std::memcpy(data, buffer.data() + entry.position, n);
        break;
    }
    case Mode::Streamed: {
        if (wanted == 0)
            return 0;
        ByteBuffer& block = entry.readAhead;
        if (entry.readAheadPosition == block.size()) {
            const std::size_t blockSize = std::min<quint64>(block.capacity(), entry.size - entry.position);
            ssize_t got;
            do {
                got = ::read(entry.fd.get(), block.data(), blockSize);
            } while (got < 0 && (errno == EINTR || errno == EAGAIN));
            if (got < 0) {
                fail(entry, SkipReason::Unreadable, errno);
                return -1;
            }
            if (got == 0) {
                fail(entry, SkipReason::Changed); // it shrank
                return -1;
            }
            block.setSize(static_cast<std::size_t>(got));
            entry.readAheadPosition = 0;
        }
        n = std::min<quint64>(wanted, block.size() - entry.readAheadPosition);
        std::memcpy(data, block.data() + entry.readAheadPosition, n);
        entry.readAheadPosition += n;
        m_monitor.advance(n);
        if (entry.position + n == entry.size && !unchanged(entry))
            return -1;
        break;
    }
    case Mode::Sliced:
        return readSlices(entry, data, length);
    case Mode::Reused: {
        const ReuseJob& job = *entry.reuseJob;
        n = std::min<quint64>(length, job.data.size() - job.dataSkip - entry.position);
        if (n > 0)
            std::memcpy(data, job.data.data() + job.dataSkip + entry.position, n);
        break;
    }
    case Mode::ReusedStream:
        return readReused(entry, data, length);
    }
    entry.position += n;
    m_monitor.breathe();
    return static_cast<zip_int64_t>(n);
}

void ArchiveWriter::close(Entry& entry)
{
    switch (entry.mode) {
    case Mode::Prepared:
        if (entry.job) {
            entry.job->releaseData();
            entry.job.reset();
            --m_jobsInFlight;
            m_monitor.advance(entry.size);
            dispatch();
        }
        break;
    case Mode::Streamed:
        entry.fd.reset();
        entry.readAhead.release();
        break;
    case Mode::Link:
        m_monitor.advance(entry.size);
        break;
    case Mode::Sliced:
        break; // counted as its slices were written
    case Mode::Reused:
        if (entry.reuseJob) {
            entry.reuseJob->releaseData();
            entry.reuseJob.reset();
            --m_jobsInFlight;
            m_monitor.advance(entry.size);
            dispatch();
        }
        break;
    case Mode::ReusedStream:
        entry.readAhead.release();
        if (entry.complete)
            m_monitor.advance(entry.size);
        break;
    }
}

zip_int64_t ArchiveWriter::readReused(Entry& entry, void* data, zip_uint64_t length)
{
    if (stopIfCancelled(entry))
        return -1;
    const quint64 left = entry.compSize - std::min(entry.compSize, entry.position);
    if (left == 0) {
        // Read again, the copy must still be the one the worker checked, to its digest.
        if (entry.storedCrc == entry.source->proof->storedCrc && finishDigest(entry) &&
            entry.storedDigest == entry.heldDigest)
            return 0;
        return copyBroken(entry);
    }
    ByteBuffer& block = entry.readAhead;
    if (entry.readAheadPosition == block.size()) {
        const std::size_t blockSize = std::min<quint64>(block.capacity(), left);
        if (!CentralDirectory::readAt(m_reuseFd->get(), entry.sourceData + entry.position, block.data(), blockSize))
            return copyBroken(entry);
        block.setSize(blockSize);
        entry.readAheadPosition = 0;
    }
    const std::size_t n = std::min<quint64>(length, block.size() - entry.readAheadPosition);
    std::memcpy(data, block.data() + entry.readAheadPosition, n);
    entry.readAheadPosition += n;
    entry.position += n;
    m_monitor.breathe();
    return static_cast<zip_int64_t>(n);
}

zip_int64_t ArchiveWriter::copyBroken(Entry& entry)
{
    // No file is left out for it: the pass runs again with the file read from the folder.
    entry.sourceBroken = true;
    zip_error_set(&entry.error, ZIP_ER_READ, 0);
    return -1;
}

void ArchiveWriter::recordProof(Entry& entry)
{
    if (entry.mode == Mode::Link)
        return;
    const bool held = entry.mode == Mode::Prepared || entry.mode == Mode::Reused;
    ReuseProof proof;
    bool sealed = false;
    if (entry.complete && entry.proven && !entry.failed && (held || finishDigest(entry))) {
        const ScannedFile& file = m_files[entry.file];
        proof.level = std::clamp(m_settings.level, 0, 9);
        proof.file = entry.identity;
        proof.storedCrc = held ? entry.heldCrc : entry.storedCrc;
        // The entry as libzip describes it in the directory: stored ones have the CRC-32 of their bytes.
        const ReuseProof::Entry described{file.name,
                                          static_cast<std::uint16_t>(entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE),
                                          entry.size,
                                          held ? entry.compSize : entry.storedBytes,
                                          entry.store ? proof.storedCrc : entry.crc,
                                          attributesOf(file),
                                          held ? entry.heldDigest : entry.storedDigest};
        sealed = proof.seal(m_settings.reuseKey, described);
    }
    if (sealed) {
        const auto field = proof.encode();
        // Central only: the local header is written again, at its first size, once the data is.
        if (zip_file_extra_field_set(m_zip, entry.index, ReuseProof::kId, entry.recorded ? 0 : ZIP_EXTRA_FIELD_NEW,
                                     field.data(), static_cast<zip_uint16_t>(field.size()), ZIP_FL_CENTRAL) == 0)
            entry.recorded = true;
    } else if (entry.recorded) {
        // A later pass that could not prove the file takes back what an earlier one recorded.
        if (zip_file_extra_field_delete_by_id(m_zip, entry.index, ReuseProof::kId, ZIP_EXTRA_FIELD_ALL,
                                              ZIP_FL_CENTRAL) == 0)
            entry.recorded = false;
    }
}

bool ArchiveWriter::finishDigest(Entry& entry)
{
    if (!entry.digestDone)
        entry.digestDone = entry.digest.result(entry.storedDigest);
    return entry.digestDone;
}

void ArchiveWriter::readFromFolder(Entry& entry, const QString& why)
{
    if (entry.reuseJob) {
        entry.reuseJob->releaseData();
        entry.reuseJob.reset();
        --m_jobsInFlight;
    }
    entry.readAhead.release();
    entry.source = nullptr;
    // Behind the files dispatched already: its own way, which needs no dispatch.
    entry.mode = entry.store ? Mode::Streamed : Mode::Sliced;
    notReused(EntryName::display(m_files[entry.file].name), why);
}

void ArchiveWriter::notReused(const QString& name, const QString& why)
{
    // Handlers run inside libzip's callbacks too: nothing may fly through those C frames.
    if (!onNotReused)
        return;
    try {
        onNotReused(name, why);
    } catch (...) {
    }
}

void ArchiveWriter::openReuseArchive()
{
    const auto refuse = [this](const QString& why) {
        m_reuseRecords.clear();
        m_reuseFd.reset();
        notReused(QString(), why);
    };
    // Only proofs sealed with the user's secret count: those of another user or machine, or of the earlier
    // unsealed form, are no proof here. Each seal is checked with the entry's bytes.
    const std::optional<ReuseProof::KeyId> mine = ReuseProof::keyIdOf(m_settings.reuseKey);
    if (!mine)
        return refuse(MainMsg::sReuseNoKey.toString());
    // Never through a link, nor a pipe that would hold the save up.
    auto fd = std::make_shared<UniqueFd>(::open(NativeName::toNative(m_settings.reuseArchive).constData(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd->valid())
        return refuse(FailureReason::fromErrno(errno));
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(MainMsg::sZipReasonUnsupported.toString());
    m_reuseSize = static_cast<quint64>(st.st_size);
    m_reuseCtime = st.st_ctim;
    ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!CentralDirectory::read(fd->get(), m_reuseSize, m_reuseRecords, &m_reuseComment))
        return refuse(MainMsg::sReuseDamagedArchive.toString());
    bool foreign = false;
    m_reuseIndex.reserve(m_reuseRecords.size());
    for (const ProvenRecord& record : m_reuseRecords) {
        if (record.proof && record.proof->keyId == *mine)
            m_reuseIndex.emplace(record.name, &record);
        else
            foreign = foreign || record.proofField;
    }
    if (m_reuseIndex.empty() && foreign)
        return refuse(MainMsg::sReuseForeign.toString());
    m_reuseFd = std::move(fd);
}

const ProvenRecord* ArchiveWriter::reusable(const ScannedFile& file, bool store) const
{
    if (m_reuseIndex.empty())
        return nullptr;
    const auto found = m_reuseIndex.find(file.name);
    if (found == m_reuseIndex.end())
        return nullptr;
    const ProvenRecord& record = *found->second;
    constexpr std::uint16_t kEncrypted = 0x0001;
    constexpr std::uint16_t kDescriptor = 0x0008; // sizes after the data: its span is not the entry's alone
    // The same file, unchanged, stored the way it would be stored now: same method and level.
    const bool sameWay =
        store ? record.method == ZIP_CM_STORE && record.compSize == record.size : record.method == ZIP_CM_DEFLATE;
    if (!sameWay || (record.flags & (kEncrypted | kDescriptor)) || record.size != file.size ||
        record.proof->level != std::clamp(m_settings.level, 0, 9) || !(record.proof->file == file.identity))
        return nullptr;
    return &record;
}

bool ArchiveWriter::sameAsReused() const
{
    // The archive this run would write is the earlier one byte for byte when it holds the same entries in
    // the same order, with the same attributes and times, every file taken from it, and the same comment.
    if (!m_reuseFd || m_added.size() != m_reuseRecords.size() || m_reuseRecords.empty() ||
        m_reuseRecords.front().localOffset != 0 ||
        m_reuseComment != m_settings.comment.toUtf8().left(65535).toStdString())
        return false;
    for (std::size_t k = 0; k < m_added.size(); ++k) {
        const ScannedFile& file = m_files[m_added[k]];
        const Entry* entry = m_addedEntries[k];
        const ProvenRecord& record = m_reuseRecords[k];
        if (record.name != file.name || record.external != attributesOf(file) ||
            !ExtendedTimestamp::encode(file.mtime) || record.mtime != file.mtime)
            return false;
        switch (file.kind) {
        case ScannedFile::Kind::Folder:
            if (record.size != 0 || record.method != ZIP_CM_STORE)
                return false;
            continue;
        case ScannedFile::Kind::Link:
            if (record.method != ZIP_CM_STORE || record.size != file.linkTarget.size() ||
                record.crc != libdeflate_crc32(0, file.linkTarget.data(), file.linkTarget.size()))
                return false;
            break;
        case ScannedFile::Kind::Regular:
            if (!entry || !entry->spliced || entry->source != &record)
                return false;
            break;
        }
    }
    return true;
}

bool ArchiveWriter::checkSpliced(bool* broken)
{
    // Each file's stored data is read on the workers and checked against its proof, without being held.
    std::deque<Entry*> checking;
    bool failed = false;
    const auto collect = [&] {
        while (!checking.empty() && checking.front()->reuseJob->done.load(std::memory_order_acquire)) {
            Entry& entry = *checking.front();
            checking.pop_front();
            const ReuseJob& job = *entry.reuseJob;
            const bool ok = job.ok;
            entry.sourceData = job.dataOffset;
            entry.reuseJob.reset();
            --m_jobsInFlight;
            if (ok) {
                m_monitor.advance(entry.size);
            } else if (!m_monitor.cancelled() && !failed) {
                // Read from the folder with the files libzip writes.
                *broken = true;
                entry.spliced = false;
                readFromFolder(entry, whyNotReused(job));
                failed = !addToArchive(entry);
            }
        }
    };
    m_memory = std::make_shared<MemoryInFlight>();
    for (Entry& entry : m_entries) {
        if (!entry.spliced)
            continue;
        entry.size = entry.source->size;
        const qint64 need = ReuseJob::reservation(m_files[entry.file].name.size(), entry.source->compSize, false);
        while (!checking.empty() && (m_jobsInFlight >= kMaxJobsInFlight || m_memory->bytes.load() + need > m_budget)) {
            collect();
            if (m_monitor.cancelled())
                break;
            m_pool->waitForCompletion(kWaitStep);
            m_monitor.breathe();
        }
        if (m_monitor.cancelled())
            break;
        postReuse(entry, false);
        checking.push_back(&entry);
    }
    while (!checking.empty()) {
        collect();
        if (checking.empty())
            break;
        m_pool->waitForCompletion(kWaitStep);
        m_monitor.breathe();
    }
    if (m_monitor.cancelled())
        return failCancelled();
    return !failed;
}

bool ArchiveWriter::copyWhole()
{
    const QByteArray target = NativeName::toNative(m_settings.zipFileName);
    QByteArray temporary = target + ".XXXXXX"; // as libzip names its own, for the cleaning of leftovers
    UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid())
        return failWith(MainMsg::sZipCannotCreateArchive, FailureReason::fromErrno(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.get(), 0666 & ~mask);
    bool copied =
        ::ioctl(out.get(), FICLONE, m_reuseFd->get()) == 0 || copyRange(m_reuseFd->get(), 0, out.get(), 0, m_reuseSize);
    // A clone of an archive cut short since it was checked is as short.
    struct stat st;
    if (copied && (::fstat(out.get(), &st) != 0 || static_cast<quint64>(st.st_size) != m_reuseSize)) {
        m_copyEnded = true;
        copied = false;
    }
    // What was checked must be what was copied.
    if (!m_monitor.cancelled() && reuseChanged())
        return reuseLost(out, temporary, false);
    if (!commitCopy(out, temporary, copied))
        return false;
    zip_discard(m_zip); // laid out, never written
    m_zip = nullptr;
    m_storedCount =
        static_cast<int>(m_added.size() - std::count(m_addedEntries.begin(), m_addedEntries.end(), nullptr));
    m_reusedCount =
        static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.spliced; }));
    m_monitor.finish();
    return true;
}

bool ArchiveWriter::commitCopy(UniqueFd& out, const QByteArray& temporary, bool written)
{
    // Shared blocks need no flush of their own: flushToDisk() syncs the file once it has its name.
    const int error = errno;
    const QByteArray target = NativeName::toNative(m_settings.zipFileName);
    if (written && ::rename(temporary.constData(), target.constData()) == 0) {
        out.reset();
        return flushToDisk();
    }
    const int why = written ? errno : error;
    out.reset();
    ::unlink(temporary.constData());
    ::unlink(target.constData()); // what libzip wrote of the archive, when spliced
    if (m_monitor.cancelled())
        return failCancelled();
    return failWith(MainMsg::sZipCannotWriteArchive, FailureReason::fromErrno(why));
}

bool ArchiveWriter::splice()
{
    // libzip has written the files read from the folder, the links and the folders at the archive's name;
    // the archive is made of those and of the files as they lie in the earlier archive, in the order of the
    // walk, with one directory for all.
    const QByteArray target = NativeName::toNative(m_settings.zipFileName);
    UniqueFd written(::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    std::vector<ProvenRecord> records;
    std::string comment;
    if (!written.valid() || ::fstat(written.get(), &st) != 0 ||
        !CentralDirectory::read(written.get(), static_cast<quint64>(st.st_size), records, &comment)) {
        ::unlink(target.constData());
        return failWith(MainMsg::sZipCannotWriteArchive, FailureReason::fromErrno(errno ? errno : EIO));
    }
    std::unordered_map<std::string_view, const ProvenRecord*> byName;
    for (const ProvenRecord& record : records)
        byName.emplace(record.name, &record);

    struct Piece
    {
        int fd;
        quint64 from;
        quint64 length;
        const std::string* raw;
    };
    std::vector<Piece> pieces;
    pieces.reserve(m_added.size());
    quint64 total = 0;
    for (std::size_t k = 0; k < m_added.size(); ++k) {
        const Entry* entry = m_addedEntries[k];
        if (entry && entry->deleted)
            continue; // left out while libzip wrote
        if (entry && entry->spliced) {
            const ProvenRecord& source = *entry->source;
            pieces.push_back({m_reuseFd->get(), source.localOffset,
                              entry->sourceData + source.compSize - source.localOffset, &source.raw});
        } else {
            const auto found = byName.find(m_files[m_added[k]].name);
            std::uint8_t header[CentralDirectory::kLocalHeaderSize];
            std::optional<std::uint64_t> headerLength;
            if (found != byName.end() && !(found->second->flags & 0x08) &&
                CentralDirectory::readAt(written.get(), found->second->localOffset, header, sizeof header))
                headerLength = CentralDirectory::localHeaderLength(header);
            if (!headerLength) {
                ::unlink(target.constData());
                return failWith(MainMsg::sZipCannotWriteArchive, MainMsg::sZipReasonDamaged.toString());
            }
            const ProvenRecord& record = *found->second;
            pieces.push_back({written.get(), record.localOffset, *headerLength + record.compSize, &record.raw});
        }
        total += pieces.back().length + pieces.back().raw->size();
    }
    if (total + 22 + comment.size() >= 0xFFFFFFFF || pieces.size() >= 0xFFFF) {
        ::unlink(target.constData());
        return failWith(MainMsg::sZipCannotWriteArchive, MainMsg::sReasonFileTooLarge.toString());
    }

    QByteArray temporary = target + ".XXXXXX";
    UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        const int error = errno;
        ::unlink(target.constData());
        return failWith(MainMsg::sZipCannotWriteArchive, FailureReason::fromErrno(error));
    }
    ::fchmod(out.get(), st.st_mode & 07777);
    // The pieces, runs of neighbours in one archive copied in one go; then the directory, each record
    // pointing at its entry's new place.
    std::string directory;
    quint64 at = 0;
    bool ok = true;
    for (std::size_t k = 0; ok && k < pieces.size();) {
        std::size_t last = k;
        quint64 length = pieces[k].length;
        while (last + 1 < pieces.size() && pieces[last + 1].fd == pieces[k].fd &&
               pieces[last + 1].from == pieces[k].from + length) {
            ++last;
            length += pieces[last].length;
        }
        ok = copyRange(pieces[k].fd, pieces[k].from, out.get(), at, length);
        for (std::size_t j = k; j <= last; ++j) {
            std::string raw = *pieces[j].raw;
            const quint64 offset = at;
            for (int b = 0; b < 4; ++b)
                raw[42 + b] = static_cast<char>(offset >> (8 * b));
            directory += raw;
            at += pieces[j].length;
        }
        k = last + 1;
    }
    if (!m_monitor.cancelled() && reuseChanged())
        return reuseLost(out, temporary, true);
    if (ok) {
        std::string end(22, '\0');
        const auto put = [&end](std::size_t where, quint64 value, int bytes) {
            for (int b = 0; b < bytes; ++b)
                end[where + b] = static_cast<char>(value >> (8 * b));
        };
        put(0, 0x06054b50, 4);
        put(8, pieces.size(), 2);
        put(10, pieces.size(), 2);
        put(12, directory.size(), 4);
        put(16, at, 4);
        put(20, comment.size(), 2);
        directory += end;
        directory += comment;
        std::size_t done = 0;
        while (ok && done < directory.size()) {
            const ssize_t n =
                ::pwrite(out.get(), directory.data() + done, directory.size() - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? static_cast<std::size_t>(n) : 0;
        }
    }
    return commitCopy(out, temporary, ok);
}

bool ArchiveWriter::copyRange(int in, quint64 from, int out, quint64 to, quint64 length)
{
    // Copied by the kernel (sharing blocks where the file system can), in steps that let the window
    // breathe and the user cancel; by hand where the kernel cannot.
    constexpr std::size_t kStep = 16 << 20;
    loff_t inAt = static_cast<loff_t>(from);
    loff_t outAt = static_cast<loff_t>(to);
    const loff_t end = static_cast<loff_t>(from + length);
    ByteBuffer buffer;
    while (inAt < end) {
        if (m_monitor.cancelled())
            return false;
        const std::size_t want = std::min<quint64>(kStep, static_cast<quint64>(end - inAt));
        ssize_t n;
        if (m_kernelCopies) {
            n = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                m_kernelCopies = false;
                continue;
            }
        } else {
            if (!buffer.data() && !buffer.allocate(kStep))
                return false;
            if (!CentralDirectory::readAt(in, static_cast<quint64>(inAt), buffer.data(), want)) {
                m_copyEnded = true;
                return false;
            }
            std::size_t written = 0;
            while (written < want) {
                const ssize_t w = ::pwrite(out, buffer.data() + written, want - written, outAt + written);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                written += static_cast<std::size_t>(w);
            }
            n = static_cast<ssize_t>(want);
            inAt += n;
            outAt += n;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0) {
                errno = EIO; // the archive ended before its size
                m_copyEnded = true;
            }
            return false;
        }
        m_monitor.breathe();
    }
    return true;
}

void ArchiveWriter::postReuse(Entry& entry, bool keep)
{
    auto job = std::make_shared<ReuseJob>();
    job->archive = m_reuseFd;
    job->archiveSize = m_reuseSize;
    job->localOffset = entry.source->localOffset;
    job->name = m_files[entry.file].name;
    job->storedSize = entry.source->compSize;
    job->storedCrc = entry.source->proof->storedCrc;
    job->keep = keep;
    job->key = m_settings.reuseKey;
    job->record = entry.source;
    job->reserved = ReuseJob::reservation(job->name.size(), job->storedSize, keep);
    job->memory = m_memory;
    job->cancel = &m_cancel;
    m_memory->bytes += job->reserved;
    entry.reuseJob = job;
    ++m_jobsInFlight;
    m_pool->post([job] { job->run(); });
}

bool ArchiveWriter::openSlices(Entry& entry)
{
    const ScannedFile& file = m_files[entry.file];
    UniqueFd fd(PosixFs::openBeneath(m_root.get(), file.name, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    const timespec start = realNow();
    struct stat st;
    if (!fd.valid()) {
        entry.sliceOpenReason = reasonForOpen(errno);
        entry.sliceOpenError = errno;
    } else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        entry.sliceOpenReason = SkipReason::Vanished;
        entry.sliceOpenError = 0;
    } else {
        // The file as opened is the file stored: it must be the same once read.
        entry.size = static_cast<quint64>(st.st_size);
        entry.opened = FileStamp::of(st);
        entry.identity = FileIdentity::of(st);
        entry.readStart = start;
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        entry.sliceFile = std::make_shared<UniqueFd>(std::move(fd));
        return true;
    }
    entry.sliceOpenFailed = true;
    return false;
}

bool ArchiveWriter::postSlices(Entry& entry, bool force)
{
    if (!entry.sliceFile && !entry.sliceOpenFailed && !entry.allPosted)
        openSlices(entry);
    if (entry.sliceOpenFailed)
        entry.allPosted = true; // nothing to post: describe() reports it
    const int level = sliceLevelFor(m_settings.level);
    while (!entry.allPosted && m_jobsInFlight < kMaxJobsInFlight) {
        const quint64 offset = entry.nextSlice;
        const quint64 length = std::min<quint64>(m_settings.sliceSize, entry.size - offset);
        const qint64 need = DeflateBlockJob::reservation(offset, length);
        // One job always goes, whatever its size, or nothing would move; the file being written gets one
        // even when files after it hold the memory.
        const bool mustGo = m_jobsInFlight == 0 || (force && entry.slices.empty());
        if (!mustGo && m_memory->bytes.load() + need > m_budget)
            return false;
        auto job = std::make_shared<DeflateBlockJob>();
        job->file = entry.sliceFile;
        job->offset = offset;
        job->length = length;
        job->last = offset + length == entry.size;
        job->level = level;
        job->reserved = need;
        job->memory = m_memory;
        job->cancel = &m_cancel;
        m_memory->bytes += need;
        entry.slices.push_back(job);
        entry.nextSlice += length;
        entry.allPosted = job->last;
        ++m_jobsInFlight;
        m_pool->post([job] { job->run(); });
    }
    return entry.allPosted;
}

zip_int64_t ArchiveWriter::readSlices(Entry& entry, void* data, zip_uint64_t length)
{
    for (;;) {
        if (stopIfCancelled(entry))
            return -1;
        if (entry.slices.empty()) {
            if (!entry.allPosted) {
                postSlices(entry, true);
                continue;
            }
            if (!entry.sliceDone) {
                // Read to the end: the file must still be as it was when opened.
                if (!unchanged(entry))
                    return -1;
                entry.sliceDone = true;
                entry.sliceFile.reset();
            }
            return 0;
        }
        DeflateBlockJob& job = *entry.slices.front();
        if (!job.done.load(std::memory_order_acquire)) {
            postSlices(entry, false);
            dispatch();
            m_pool->waitForCompletion(kWaitStep);
            m_monitor.breathe();
            continue;
        }
        if (!job.ok) {
            fail(entry, job.reason, job.error);
            return -1;
        }
        const std::size_t size = job.data.size();
        const std::size_t n = std::min<quint64>(length, size - entry.slicePosition);
        std::memcpy(data, job.data.data() + entry.slicePosition, n);
        entry.slicePosition += n;
        // The slice's bytes count as done in step with its deflated ones.
        const quint64 counted = size == 0 ? job.length : job.length * entry.slicePosition / size;
        m_monitor.advance(counted - entry.sliceCounted);
        entry.sliceCounted = counted;
        if (entry.slicePosition == size) {
            entry.crc = static_cast<std::uint32_t>(crc32_combine(entry.crc, job.crc, static_cast<z_off_t>(job.length)));
            entry.compSize += size;
            job.releaseData();
            entry.slices.pop_front();
            --m_jobsInFlight;
            entry.slicePosition = 0;
            entry.sliceCounted = 0;
            postSlices(entry, false);
            dispatch();
        }
        if (n > 0)
            return static_cast<zip_int64_t>(n);
    }
}

bool ArchiveWriter::unchanged(Entry& entry)
{
    const int fd = entry.mode == Mode::Sliced ? entry.sliceFile->get() : entry.fd.get();
    struct stat st;
    if (::fstat(fd, &st) == 0 && FileStamp::of(st) == entry.opened) {
        entry.proven = FileIdentity::of(st) == entry.identity &&
                       entry.identity.settledBefore(entry.readStart, m_settings.proofMarginMs);
        return true;
    }
    return fail(entry, SkipReason::Changed);
}

bool ArchiveWriter::fail(Entry& entry, SkipReason reason, int error)
{
    if (!entry.failed) {
        entry.failed = true;
        m_monitor.skipped(m_files[entry.file].name, reason, error);
    }
    zip_error_set(&entry.error, ZIP_ER_READ, 0);
    return false;
}

bool ArchiveWriter::stopIfCancelled(Entry& entry)
{
    if (!m_monitor.cancelled())
        return false;
    zip_error_set(&entry.error, ZIP_ER_CANCELLED, 0);
    return true;
}
