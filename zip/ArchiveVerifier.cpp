#include "ArchiveVerifier.h"

#include "CentralDirectory.h"
#include "EntryName.h"
#include "ExtractJob.h"
#include "FailureReason.h"
#include "OperationMonitor.h"
#include "WorkerPool.h"

#include "util/MainMsg.h"
#include "util/NativeName.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

namespace {

constexpr std::size_t kMaxJobsInFlight = 128;
constexpr std::chrono::milliseconds kWaitStep(40);
constexpr std::size_t kStreamChunk = 1 << 20;
constexpr qint64 kInlineEntry = 16 << 10;
constexpr quint64 kKeptBuffer = 4 << 20; // per worker, outside the memory budget
constexpr qint64 kMaxBlock = 4 << 20;
constexpr int kBlocksAhead = 4; // blocks read and not yet checked (each a quarter of the budget at most)
// A batch is handed to a worker once it holds this much work (raw and inflated bytes) or this many entries:
// enough that the locking costs nothing beside the inflating, few enough that both cores get some.
constexpr quint64 kBatchWork = 1 << 20;
constexpr std::size_t kBatchEntries = 256;
constexpr std::size_t kLocalHeader = CentralDirectory::kLocalHeaderSize;

// Where an entry's data starts, from its local header; nullopt when the header is not one.
std::optional<quint64> dataStart(quint64 headerOffset, const std::uint8_t* header)
{
    const std::optional<std::uint64_t> length = CentralDirectory::localHeaderLength(header);
    if (!length)
        return std::nullopt;
    return headerOffset + *length;
}

} // namespace

// A stretch of the archive read in one go, shared by the batches cut from it.
struct ArchiveVerifier::Block
{
    ByteBuffer bytes;
    quint64 offset = 0;
    qint64 reserved = 0; // of the memory budget, given back when no batch uses it any more
    int holders = 1;     // batches not collected yet, and the reader while it cuts batches from it
};

// Entries whose raw data the calling thread has read (in a block, or alone): a worker inflates each and
// checks it. Or one entry too large for memory, which the worker reads and inflates in a stream.
struct ArchiveVerifier::Job
{
    struct Item
    {
        std::size_t at = 0; // in the data
        quint64 compSize = 0;
        quint64 size = 0;
        std::uint32_t crc = 0;
        bool deflated = false;
        std::optional<Fault> fault;
    };
    std::shared_ptr<Block> block; // the data, unless own holds it
    ByteBuffer own;
    std::vector<Item> items;
    bool streamed = false;
    int fd = -1;
    quint64 localOffset = 0;
    qint64 reserved = 0;
    const std::atomic<bool>* cancel = nullptr;

    std::atomic<quint64> progress{0}; // inflated bytes of a streamed entry
    std::atomic<bool> done{false};
    bool cancelled = false;
    bool outOfMemory = false; // thrown on the calling thread: a task must not throw

    void run()
    {
        if (streamed)
            items[0].fault = checkStreamed(items[0]);
        else {
            const std::uint8_t* data = block ? block->bytes.data() : own.data();
            for (Item& item : items) {
                if (cancel->load(std::memory_order_relaxed) || outOfMemory)
                    break;
                item.fault = check(data + item.at, item);
            }
        }
        cancelled = cancel->load(std::memory_order_relaxed);
        own.release();
        done.store(true, std::memory_order_release);
    }

    std::optional<Fault> check(const std::uint8_t* bytes, const Item& item)
    {
        const quint64 size = item.size;
        // The inflated bytes are only looked at: each worker keeps a buffer for the usual sizes rather than
        // having pages mapped and cleared for every entry.
        thread_local ByteBuffer kept;
        ByteBuffer own;
        if (item.deflated) {
            libdeflate_decompressor* d = ThreadDecompressor();
            // One byte more than the directory says, so that data that inflates longer shows as a wrong size.
            const bool small = size + 1 <= kKeptBuffer;
            ByteBuffer& plain = small ? kept : own;
            if (!d || (plain.capacity() < size + 1 && !plain.allocate(small ? kKeptBuffer : size + 1, !small))) {
                outOfMemory = true;
                return std::nullopt;
            }
            std::size_t actual = 0;
            switch (libdeflate_deflate_decompress(d, bytes, item.compSize, plain.data(), size + 1, &actual)) {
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
        } else if (item.compSize != size) {
            return Fault::BadSize;
        }
        if (libdeflate_crc32(0, bytes, size) != item.crc)
            return Fault::Crc;
        return std::nullopt;
    }

    // Reads and inflates in chunks, so that memory stays the same whatever the entry's size. ISA-L's inflater,
    // which keeps the CRC-32 as it goes, takes a third of zlib's time for the same stream.
    std::optional<Fault> checkStreamed(const Item& item)
    {
        std::uint8_t header[kLocalHeader];
        const std::optional<quint64> start = CentralDirectory::readAt(fd, localOffset, header, sizeof header)
                                                 ? dataStart(localOffset, header)
                                                 : std::nullopt;
        if (!start)
            return Fault::Unreadable;
        if (!item.deflated && item.compSize != item.size)
            return Fault::BadSize;
        // Each worker keeps its inflater and chunks from one entry to the next, as it keeps its inflate buffer.
        thread_local std::unique_ptr<inflate_state> state;
        thread_local ByteBuffer in;
        thread_local ByteBuffer out;
        if (!state)
            state.reset(new (std::nothrow) inflate_state);
        if (!state || (in.capacity() < kStreamChunk && !in.allocate(kStreamChunk)) ||
            (out.capacity() < kStreamChunk && !out.allocate(kStreamChunk))) {
            outOfMemory = true;
            return std::nullopt;
        }
        isal_inflate_init(state.get());
        state->crc_flag = ISAL_GZIP_NO_HDR;

        quint64 read = 0;
        quint64 got = 0;
        std::uint32_t crc = 0;
        for (;;) {
            if (cancel->load(std::memory_order_relaxed))
                return std::nullopt;
            if (state->avail_in == 0) {
                if (read == item.compSize) {
                    if (!item.deflated)
                        break;
                    return Fault::BadData; // the data ends before the stream does
                }
                const std::size_t n = std::min<quint64>(kStreamChunk, item.compSize - read);
                if (!CentralDirectory::readAt(fd, *start + read, in.data(), n))
                    return Fault::Unreadable;
                read += n;
                state->next_in = in.data();
                state->avail_in = static_cast<std::uint32_t>(n);
            }
            if (!item.deflated) {
                got += state->avail_in;
                crc = libdeflate_crc32(crc, in.data(), state->avail_in);
                state->avail_in = 0;
            } else {
                const std::uint32_t before = state->avail_in;
                state->next_out = out.data();
                state->avail_out = kStreamChunk;
                const int status = isal_inflate(state.get());
                const std::size_t produced = kStreamChunk - state->avail_out;
                if (status < 0 || status == ISAL_NEED_DICT || (produced == 0 && state->avail_in == before))
                    return Fault::BadData;
                got += produced;
            }
            if (got > item.size)
                return Fault::BadSize;
            progress.store(got, std::memory_order_relaxed);
            if (item.deflated && state->block_state == ISAL_BLOCK_FINISH) {
                crc = state->crc;
                break;
            }
        }
        if (got != item.size)
            return Fault::BadSize;
        if (crc != item.crc)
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
    if (m_fd >= 0)
        ::close(m_fd);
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

    if (locate(entries))
        verifyInBlocks(entries);
    else {
        for (const Entry& entry : entries) {
            if (m_monitor.cancelled())
                break;
            collect();
            if (entry.name.empty())
                fault(std::string(), Fault::Unreadable); // a directory record libzip could not read
            else
                verify(entry);
        }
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
    if (!readRaw(entry, job->own)) {
        fault(entry.name, Fault::Unreadable);
        m_monitor.advance(entry.size);
        return;
    }
    Job::Item item;
    item.compSize = entry.compSize;
    item.deflated = entry.method == ZIP_CM_DEFLATE;
    item.size = entry.size;
    item.crc = entry.crc;
    job->items.push_back(item);
    job->cancel = &m_cancel;
    if (need <= kInlineEntry) {
        // Handing a small entry to a worker costs more than checking it here.
        job->run();
        if (job->outOfMemory)
            throw std::bad_alloc();
        if (job->items[0].fault)
            fault(entry.name, *job->items[0].fault);
        else if (!job->cancelled)
            ++m_whole;
        m_monitor.advance(entry.size);
        return;
    }
    job->reserved = need;
    post(job, {&entry});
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

// Takes the directory's local header offsets, read without libzip; false (and the entries are read through
// libzip one by one) when that directory does not say what libzip's does.
bool ArchiveVerifier::locate(std::vector<Entry>& entries)
{
    m_fd = ::open(NativeName::toNative(m_settings.zipFileName).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    m_fileSize = static_cast<quint64>(st.st_size);
    std::vector<CentralRecord> records;
    if (!CentralDirectory::read(m_fd, m_fileSize, records) || records.size() != entries.size())
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CentralRecord& r = records[i];
        const Entry& e = entries[i];
        if (!e.name.empty() && (r.compSize != e.compSize || r.size != e.size || r.crc != e.crc || r.method != e.method))
            return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].localOffset = records[i].localOffset;
    // Blocks take a share of the budget, so that several are in flight between the reader and the workers.
    m_blockSize = std::clamp<qint64>(m_budget / 4, 1, kMaxBlock);
    return true;
}

void ArchiveVerifier::verifyInBlocks(const std::vector<Entry>& entries)
{
    // In the order of the data, so that blocks are read one after the other.
    std::vector<const Entry*> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry* a, const Entry* b) { return a->localOffset < b->localOffset; });
    for (const Entry* entry : order) {
        if (m_monitor.cancelled())
            break;
        if (entry->name.empty())
            fault(std::string(), Fault::Unreadable); // a directory record libzip could not read
        else if (entry->encrypted || (entry->method != ZIP_CM_STORE && entry->method != ZIP_CM_DEFLATE)) {
            postBatch();
            verify(*entry); // through libzip, as an entry it cannot read is reported
        } else
            verifyBlockEntry(*entry);
    }
    postBatch();
    if (m_block) {
        releaseBlock(*m_block);
        m_block.reset();
    }
}

void ArchiveVerifier::verifyBlockEntry(const Entry& entry)
{
    if (addFromBlock(entry))
        return;
    // Larger entries are streamed by a worker: inflating them whole would cost fresh pages for every one.
    const quint64 span = kLocalHeader + entry.name.size() + entry.compSize;
    const bool small = entry.method != ZIP_CM_DEFLATE || entry.size + 1 <= kKeptBuffer;
    if (span <= static_cast<quint64>(m_blockSize) / 2 && small) {
        if (!readBlock(entry.localOffset))
            return; // cancelled
        if (addFromBlock(entry))
            return;
    }
    postStreamed(entry);
}

// Adds the entry to the batch when its header and data lie whole in the current block.
bool ArchiveVerifier::addFromBlock(const Entry& entry)
{
    // What inflates beyond a worker's kept buffer would need memory outside the budget.
    if (!m_block || (entry.method == ZIP_CM_DEFLATE && entry.size + 1 > kKeptBuffer))
        return false;
    const Block& block = *m_block;
    const quint64 end = block.offset + block.bytes.size();
    if (entry.localOffset < block.offset || entry.localOffset + kLocalHeader > end)
        return false;
    const std::uint8_t* header = block.bytes.data() + (entry.localOffset - block.offset);
    const std::optional<quint64> start = dataStart(entry.localOffset, header);
    if (!start || *start + entry.compSize > end)
        return false;
    if (!m_batch) {
        m_batch = std::make_shared<Job>();
        m_batch->block = m_block;
        m_batch->cancel = &m_cancel;
    }
    Job::Item item;
    item.at = *start - block.offset;
    item.compSize = entry.compSize;
    item.size = entry.size;
    item.crc = entry.crc;
    item.deflated = entry.method == ZIP_CM_DEFLATE;
    m_batch->items.push_back(item);
    m_batchEntries.push_back(&entry);
    m_batchWork += entry.compSize + entry.size;
    if (m_batchWork >= kBatchWork || m_batchEntries.size() >= kBatchEntries)
        postBatch();
    return true;
}

// Reads the next block from offset on; false on cancel.
bool ArchiveVerifier::readBlock(quint64 offset)
{
    postBatch();
    if (m_block) {
        releaseBlock(*m_block);
        m_block.reset();
    }
    const quint64 length = std::min<quint64>(m_blockSize, m_fileSize > offset ? m_fileSize - offset : 0);
    waitForRoom(std::max<qint64>(static_cast<qint64>(length), 1));
    // A few blocks ahead keep every worker busy; more would only hold memory.
    while (!m_jobs.empty() && m_blocksHeld >= kBlocksAhead) {
        m_pool->waitForCompletion(kWaitStep);
        collect();
    }
    if (m_monitor.cancelled())
        return false;
    auto block = std::make_shared<Block>();
    if (!m_spareBlocks.empty() && m_spareBlocks.back().capacity() >= length) {
        block->bytes = std::move(m_spareBlocks.back());
        m_spareBlocks.pop_back();
    } else if (!block->bytes.allocate(length, true))
        throw std::bad_alloc();
    // A short read leaves a shorter block: the entries past its end are then read alone, and found cut.
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(m_fd, block->bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    block->bytes.setSize(got);
    block->offset = offset;
    block->reserved = static_cast<qint64>(length);
    m_inFlight += block->reserved;
    ++m_blocksHeld;
    m_block = std::move(block);
    m_monitor.breathe();
    return true;
}

void ArchiveVerifier::postStreamed(const Entry& entry)
{
    postBatch();
    // Its two chunks, in and out.
    const auto need = static_cast<qint64>(2 * kStreamChunk);
    waitForRoom(need);
    if (m_monitor.cancelled())
        return;
    auto job = std::make_shared<Job>();
    Job::Item item;
    item.compSize = entry.compSize;
    item.size = entry.size;
    item.crc = entry.crc;
    item.deflated = entry.method == ZIP_CM_DEFLATE;
    job->items.push_back(item);
    job->streamed = true;
    job->fd = m_fd;
    job->localOffset = entry.localOffset;
    job->cancel = &m_cancel;
    job->reserved = need;
    post(job, {&entry});
}

void ArchiveVerifier::postBatch()
{
    if (!m_batch)
        return;
    ++m_block->holders;
    post(std::exchange(m_batch, nullptr), std::exchange(m_batchEntries, {}));
    m_jobs.back().block = m_block;
    m_batchWork = 0;
}

void ArchiveVerifier::post(const std::shared_ptr<Job>& job, std::vector<const Entry*> entries)
{
    m_inFlight += job->reserved;
    m_jobs.push_back({job, std::move(entries), 0});
    m_pool->post([job] { job->run(); });
}

void ArchiveVerifier::releaseBlock(Block& block)
{
    if (--block.holders != 0)
        return;
    // No worker looks at its bytes any more.
    m_inFlight -= block.reserved;
    --m_blocksHeld;
    if (block.bytes.capacity() >= static_cast<std::size_t>(m_blockSize))
        m_spareBlocks.push_back(std::move(block.bytes));
}

void ArchiveVerifier::collect()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        Job& job = *it->job;
        if (!job.done.load(std::memory_order_acquire)) {
            if (job.streamed) {
                const quint64 now = std::min(job.progress.load(std::memory_order_relaxed), job.items[0].size);
                if (now > it->advanced) {
                    m_monitor.advance(now - it->advanced);
                    it->advanced = now;
                }
            }
            ++it;
            continue;
        }
        if (job.outOfMemory)
            throw std::bad_alloc();
        for (std::size_t i = 0; i < job.items.size(); ++i) {
            const Job::Item& item = job.items[i];
            const Entry& entry = *it->entries[i];
            if (item.fault)
                fault(entry.name, *item.fault);
            else if (!job.cancelled)
                ++m_whole;
        }
        for (const Entry* entry : it->entries)
            m_monitor.advance(entry->size - (job.streamed ? it->advanced : 0));
        m_inFlight -= job.reserved;
        if (it->block)
            releaseBlock(*it->block);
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
