#include "ArchiveVerifier.h"

#include "EntryName.h"
#include "FailureReason.h"
#include "OperationMonitor.h"
#include "WorkerPool.h"

#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>
#include <optional>

namespace {

constexpr std::size_t kMaxJobsInFlight = 128;
constexpr std::chrono::milliseconds kWaitStep(40);
constexpr std::size_t kStreamChunk = 1 << 20;
constexpr qint64 kInlineEntry = 16 << 10;
constexpr quint64 kKeptBuffer = 4 << 20; // per worker, outside the memory budget

libdeflate_decompressor* decompressor()
{
    struct Holder
    {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Holder()
        {
            if (d)
                libdeflate_free_decompressor(d);
        }
    };
    thread_local Holder holder;
    return holder.d;
}

} // namespace

// One entry whose raw data the calling thread has read: a worker inflates it and checks it.
struct ArchiveVerifier::Job
{
    ByteBuffer compressed;
    bool deflated = false;
    quint64 size = 0;
    std::uint32_t crc = 0;
    qint64 reserved = 0;
    const std::atomic<bool>* cancel = nullptr;

    std::atomic<bool> done{false};
    bool cancelled = false;
    bool outOfMemory = false; // thrown on the calling thread: a task must not throw
    std::optional<Fault> fault;

    void run()
    {
        if (cancel->load(std::memory_order_relaxed))
            cancelled = true;
        else
            fault = check();
        compressed.release();
        done.store(true, std::memory_order_release);
    }

    std::optional<Fault> check()
    {
        const std::uint8_t* bytes = compressed.data();
        // The inflated bytes are only looked at: each worker keeps a buffer for the usual sizes rather than
        // having pages mapped and cleared for every entry.
        thread_local ByteBuffer kept;
        ByteBuffer own;
        if (deflated) {
            libdeflate_decompressor* d = decompressor();
            // One byte more than the directory says, so that data that inflates longer shows as a wrong size.
            const bool small = size + 1 <= kKeptBuffer;
            ByteBuffer& plain = small ? kept : own;
            if (!d || (plain.capacity() < size + 1 && !plain.allocate(small ? kKeptBuffer : size + 1, !small))) {
                outOfMemory = true;
                return std::nullopt;
            }
            std::size_t actual = 0;
            switch (libdeflate_deflate_decompress(d, compressed.data(), compressed.size(), plain.data(), size + 1,
                                                  &actual)) {
            case LIBDEFLATE_SUCCESS:
                break;
            case LIBDEFLATE_INSUFFICIENT_SPACE:
                return Fault::BadSize;
            default:
                return Fault::BadData;
            }
            if (actual != size)
                return Fault::BadSize;
            bytes = plain.data();
        } else if (compressed.size() != size) {
            return Fault::BadSize;
        }
        if (libdeflate_crc32(0, bytes, size) != crc)
            return Fault::Crc;
        return std::nullopt;
    }
};

ArchiveVerifier::ArchiveVerifier(const ZipSettings& settings, const std::atomic<bool>& cancel,
                                 OperationMonitor& monitor, const FaultHandler& onFault)
    : m_settings(settings)
    , m_cancel(cancel)
    , m_monitor(monitor)
    , m_onFault(onFault)
{}

ArchiveVerifier::~ArchiveVerifier()
{
    m_pool.reset(); // the workers stop before the jobs they run go
    if (m_zip)
        zip_discard(m_zip);
}

QString ArchiveVerifier::faultText(Fault fault)
{
    switch (fault) {
    case Fault::Crc:
        return MainMsg::sVerifyCrc.toString();
    case Fault::BadData:
        return MainMsg::sVerifyBadData.toString();
    case Fault::BadSize:
        return MainMsg::sVerifyBadSize.toString();
    case Fault::Unreadable:
        return MainMsg::sVerifyUnreadable.toString();
    case Fault::Unsupported:
        break;
    }
    return MainMsg::sVerifyUnsupported.toString();
}

bool ArchiveVerifier::run()
{
    const auto failCancelled = [this] {
        m_reason = FailureReason::cancelled();
        m_error = MainMsg::sZipCancelled.toString();
        return false;
    };
    if (m_monitor.cancelled())
        return failCancelled();
    int code = 0;
    // The directory is checked against every local header: an archive cut or patched there is not whole.
    m_zip = zip_open(NativeName::toNative(m_settings.zipFileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip) {
        m_reason = FailureReason::ofOpening(code, m_settings.zipFileName);
        m_error =
            MainMsg::Format(MainMsg::sZipCannotOpenArchive, {NativeName::display(m_settings.zipFileName), m_reason});
        return false;
    }

    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    std::vector<Entry> entries(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    quint64 total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        m_monitor.breathe();
        if (describe(i, entries[i]))
            total += entries[i].size;
    }
    m_budget = m_settings.budgetFor(entries.size());
    m_monitor.start(total);
    m_pool = std::make_unique<WorkerPool>(m_settings.workerCount);

    for (const Entry& entry : entries) {
        if (m_monitor.cancelled())
            break;
        collect();
        if (entry.name.empty())
            fault(std::string(), Fault::Unreadable); // a directory record libzip could not read
        else
            verify(entry);
    }
    while (!m_jobs.empty())
        waitForRoom(0);
    m_pool.reset();
    if (m_monitor.cancelled())
        return failCancelled();
    m_monitor.finish();
    return true;
}

bool ArchiveVerifier::describe(zip_uint64_t index, Entry& entry)
{
    entry.index = index;
    zip_stat_t st;
    if (zip_stat_index(m_zip, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name)
        return false;
    entry.name = st.name;
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.compSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
    entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    return true;
}

void ArchiveVerifier::verify(const Entry& entry)
{
    if (entry.encrypted) {
        fault(entry.name, Fault::Unsupported);
        m_monitor.advance(entry.size);
        return;
    }
    // Folders and links are checked as files are: a folder's data is empty, a link's is its target.
    const bool raw = entry.method == ZIP_CM_STORE || entry.method == ZIP_CM_DEFLATE;
    if (raw && entry.compSize + entry.size <= static_cast<quint64>(m_budget))
        verifyInMemory(entry);
    else if (zip_compression_method_supported(entry.method, 0))
        verifyStreamed(entry);
    else {
        fault(entry.name, Fault::Unsupported);
        m_monitor.advance(entry.size);
    }
}

void ArchiveVerifier::verifyInMemory(const Entry& entry)
{
    const auto need = static_cast<qint64>(entry.compSize + (entry.method == ZIP_CM_DEFLATE ? entry.size : 0));
    // An empty entry (a folder) still takes a place among the jobs, but must not wait for all of them.
    waitForRoom(std::max<qint64>(need, 1));
    if (m_monitor.cancelled())
        return;
    auto job = std::make_shared<Job>();
    if (!readRaw(entry, job->compressed)) {
        fault(entry.name, Fault::Unreadable);
        m_monitor.advance(entry.size);
        return;
    }
    job->deflated = entry.method == ZIP_CM_DEFLATE;
    job->size = entry.size;
    job->crc = entry.crc;
    job->cancel = &m_cancel;
    if (need <= kInlineEntry) {
        // Handing a small entry to a worker costs more than checking it here.
        job->run();
        if (job->outOfMemory)
            throw std::bad_alloc();
        if (job->fault)
            fault(entry.name, *job->fault);
        else if (!job->cancelled)
            ++m_whole;
        m_monitor.advance(entry.size);
        return;
    }
    job->reserved = need;
    m_inFlight += need;
    m_jobs.push_back({job, entry.name, entry.size});
    m_pool->post([job] { job->run(); });
}

bool ArchiveVerifier::readRaw(const Entry& entry, ByteBuffer& buffer)
{
    if (!buffer.allocate(entry.compSize, true))
        throw std::bad_alloc();
    zip_file_t* file = zip_fopen_index(m_zip, entry.index, ZIP_FL_COMPRESSED);
    if (!file)
        return false;
    quint64 got = 0;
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

void ArchiveVerifier::verifyStreamed(const Entry& entry)
{
    zip_file_t* file = zip_fopen_index(m_zip, entry.index, 0);
    if (!file) {
        fault(entry.name, Fault::Unreadable);
        m_monitor.advance(entry.size);
        return;
    }
    ByteBuffer chunk;
    if (!chunk.allocate(kStreamChunk)) {
        zip_fclose(file);
        throw std::bad_alloc();
    }
    // libzip inflates and checks the CRC when the data ends; the bytes go nowhere.
    std::optional<Fault> found;
    quint64 got = 0;
    while (!m_monitor.cancelled()) {
        const zip_int64_t n = zip_fread(file, chunk.data(), kStreamChunk);
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file));
            found = code == ZIP_ER_CRC                          ? Fault::Crc
                    : code == ZIP_ER_READ || code == ZIP_ER_EOF ? Fault::Unreadable
                                                                : Fault::BadData;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<quint64>(n);
        m_monitor.advance(static_cast<quint64>(n));
        collect();
    }
    zip_fclose(file);
    if (m_monitor.cancelled())
        return;
    if (!found && got != entry.size)
        found = Fault::BadSize;
    if (found)
        fault(entry.name, *found);
    else
        ++m_whole;
}

void ArchiveVerifier::collect()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        const Job& job = *it->job;
        if (!job.done.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        if (job.outOfMemory)
            throw std::bad_alloc();
        if (!job.cancelled) {
            if (job.fault)
                fault(it->name, *job.fault);
            else
                ++m_whole;
        }
        m_inFlight -= job.reserved;
        m_monitor.advance(it->size);
        it = m_jobs.erase(it);
    }
    m_monitor.breathe();
}

void ArchiveVerifier::waitForRoom(qint64 need)
{
    collect();
    while (!m_jobs.empty() && (need == 0 || m_inFlight + need > m_budget || m_jobs.size() >= kMaxJobsInFlight)) {
        m_pool->waitForCompletion(kWaitStep);
        collect();
    }
}

void ArchiveVerifier::fault(const std::string& name, Fault fault)
{
    ++m_faults;
    if (!m_onFault)
        return;
    m_onFault(EntryName::display(name), fault);
}
