/*
 * Holds the zip component's settings and runs add, extract and verify through one template,
 * perform, which builds the operation of the right type with those settings, the cancel flag and a
 * monitor that forwards progress and skip events to the handlers. Setters bound their values as
 * they store them. Exceptions from an operation never leave perform: they become lastError and
 * failureReason, and the result is false.
 */
#include "ZipMaster.h"

#include "ArchiveExtractor.h"
#include "ArchiveWriter.h"
#include "OperationMonitor.h"
#include "StoreSuffixes.h"

#include "util/MainMsg.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <new>
#include <type_traits>

ZipMaster::ZipMaster()
{
    m_settings.storeSuffixes = StoreSuffixes::defaults();
}

ZipMaster::~ZipMaster() = default;

void ZipMaster::setAddCompLevel(int level)
{
    // Out-of-range levels are clamped: -1 becomes 0, 12 becomes 9.
    m_settings.level = std::clamp(level, 0, 9);
}

void ZipMaster::setZipComment(const QString& comment)
{
    m_settings.comment = comment;
}

void ZipMaster::setAddStoreSuffixes(const QStringList& suffixes)
{
    m_settings.storeSuffixes = suffixes;
}

void ZipMaster::setZipFileName(const QString& fileName)
{
    m_settings.zipFileName = fileName;
}

void ZipMaster::setRootDir(const QString& folder)
{
    m_settings.rootDir = folder;
}

void ZipMaster::setAddExcludedFolder(const QString& folder)
{
    m_settings.excludedFolder = folder;
}

void ZipMaster::setAddReuseArchive(const QString& archive)
{
    m_settings.reuseArchive = archive;
}

void ZipMaster::setExtrBaseDir(const QString& folder)
{
    m_settings.extrBaseDir = folder;
}

void ZipMaster::setExtrFilter(std::function<bool(std::string_view name)> filter)
{
    m_settings.extrFilter = std::move(filter);
}

void ZipMaster::setExtrOverwrite(bool overwrite)
{
    m_settings.overwrite = overwrite;
}

void ZipMaster::setCancel(bool cancel)
{
    m_cancel.store(cancel);
}

bool ZipMaster::cancel() const
{
    return m_cancel.load();
}

void ZipMaster::setMemoryBudget(qint64 bytes)
{
    // At least 1 byte: 0 or a negative value becomes 1.
    m_settings.memoryBudget = std::max<qint64>(bytes, 1);
}

void ZipMaster::setWorkerCount(int count)
{
    // Negative counts become 0, which asks for one thread per processor.
    m_settings.workerCount = std::max(count, 0);
}

void ZipMaster::setSliceSize(qint64 bytes)
{
    // Bounded to 1 byte .. 64 MiB (64 << 20 = 67108864): 0 becomes 1, 100 MiB becomes 64 MiB.
    m_settings.sliceSize = static_cast<quint64>(std::clamp<qint64>(bytes, 1, qint64(64) << 20));
}

void ZipMaster::setReuseKey(const QByteArray& key)
{
    m_settings.reuseKey = key;
}

void ZipMaster::setProofMargin(qint64 milliseconds)
{
    // A negative margin becomes 0.
    m_settings.proofMarginMs = std::max<qint64>(milliseconds, 0);
}

void ZipMaster::setSpliceLimit(quint64 bytes)
{
    // Larger values are lowered to 0xF0000000.
    m_settings.spliceLimit = std::min<quint64>(bytes, 0xF0000000);
}

bool ZipMaster::add()
{
    return perform<ArchiveWriter>();
}

bool ZipMaster::extract()
{
    return perform<ArchiveExtractor>();
}

bool ZipMaster::verify()
{
    // Cleared before the run, so a verify that throws reports no faults rather than the last
    // run's.
    m_faultCount = 0;
    return perform<ArchiveVerifier>();
}

QString ZipMaster::skipReason() const
{
    // The monitor keeps the reason of the file being reported until the handler returns.
    return m_monitor ? m_monitor->lastFailure() : QString();
}

bool ZipMaster::canOpen(const QString& archive, QString* reason)
{
    return ArchiveExtractor::canOpen(archive, reason);
}

// The one place where an operation's outcome, or anything thrown inside it, becomes the component's state.
template <class Operation> bool ZipMaster::perform()
{
    // Per-run results are cleared first, so after a failure they never show the previous
    // operation's values.
    m_successCnt = 0;
    m_reusedCnt = 0;
    m_lastError.clear();
    m_failureReason.clear();
    OperationMonitor monitor(m_cancel, onProgress, onSkipped);
    // m_monitor points at this stack object only while perform runs; the scope guard clears it on
    // every way out, exceptions included, so skipReason never reads a destroyed monitor.
    m_monitor = &monitor;
    const auto forgetMonitor = qScopeGuard([this] { m_monitor = nullptr; });
    bool ok = false;
    const auto finish = [&](Operation& operation) {
        ok = operation.run();
        m_successCnt = operation.doneCount();
        m_lastError = operation.error();
        // On success the reason is the last skip the monitor recorded; on failure it is the
        // operation's own.
        m_failureReason = ok ? monitor.lastFailure() : operation.reason();
    };
    try {
        // if constexpr chooses the constructor: only the verifier takes onFault, only the writer
        // gets onNotReused and a reused count.
        if constexpr (std::is_same_v<Operation, ArchiveVerifier>) {
            ArchiveVerifier operation(m_settings, m_cancel, monitor, onFault);
            finish(operation);
            m_faultCount = operation.faultCount();
        } else if constexpr (std::is_same_v<Operation, ArchiveWriter>) {
            ArchiveWriter operation(m_settings, m_cancel, monitor);
            operation.onNotReused = onNotReused;
            finish(operation);
            m_reusedCnt = operation.reusedCount();
        } else {
            Operation operation(m_settings, m_cancel, monitor);
            finish(operation);
        }
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught before std::exception, from which it derives, so running out of
        // memory gets its own message; in either case ok stays false.
        m_lastError = MainMsg::sZipOutOfMemory.toString();
        m_failureReason = MainMsg::sReasonNoMemory.toString();
    } catch (const std::exception& e) {
        m_failureReason = MainMsg::Format(MainMsg::sZipReasonInternal, {QString::fromLocal8Bit(e.what())});
        m_lastError = m_failureReason;
    }
    // Skips are added to a total kept since the component was made, even when the operation threw.
    m_skippedCount += monitor.skippedCount();
    return ok;
}
