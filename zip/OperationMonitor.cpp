#include "OperationMonitor.h"

#include "EntryName.h"
#include "util/ErrorReason.h"
#include "util/Pump.h"

namespace {
// Often enough for a repaint and a responsive cancel button, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kEventInterval(40);
} // namespace

OperationMonitor::OperationMonitor(const std::atomic<bool>& cancel, const ProgressHandler& progress,
                                   const SkippedHandler& skipped)
    : m_cancel(cancel)
    , m_progress(progress)
    , m_skipped(skipped)
    , m_lastEvents(std::chrono::steady_clock::now())
{}

void OperationMonitor::start(quint64 totalBytes)
{
    m_total = totalBytes;
    m_done = 0;
    report(0);
}

void OperationMonitor::advance(quint64 bytes)
{
    m_done += bytes;
    // 100 % is kept for the end, when the archive or the last file is complete.
    const int percent = m_total == 0 ? 0 : static_cast<int>(qMin<quint64>(99, m_done * 100 / m_total));
    if (percent > m_lastPercent)
        report(percent);
    else
        breathe();
}

void OperationMonitor::restartCount()
{
    m_done = 0;
}

void OperationMonitor::finish()
{
    if (m_lastPercent < 100)
        report(100);
}

void OperationMonitor::breathe()
{
    if (std::chrono::steady_clock::now() - m_lastEvents >= kEventInterval)
        letEventsThrough();
}

bool OperationMonitor::cancelled() const
{
    return m_handlerFailed || m_cancel.load(std::memory_order_relaxed);
}

void OperationMonitor::skipped(std::string_view rawName, SkipReason reason, int error)
{
    ++m_skippedCount;
    // The system's reason says more than "illisible" or "écriture impossible" ("disque plein"...); the
    // other reasons say all there is.
    const bool systemSaysMore = error != 0 && (reason == SkipReason::Unreadable || reason == SkipReason::WriteFailed);
    if (reason != SkipReason::Exists)
        m_lastFailure = systemSaysMore ? Utils::ErrorReason(error) : skipReasonText(reason);
    if (!m_skipped)
        return;
    // Handlers run inside libzip's callbacks: nothing may fly through those C frames.
    try {
        m_skipped(EntryName::display(rawName), reason);
    } catch (...) {
        m_handlerFailed = true;
    }
}

void OperationMonitor::report(int percent)
{
    m_lastPercent = percent;
    if (m_progress) {
        try {
            m_progress(percent);
        } catch (...) {
            m_handlerFailed = true;
        }
    }
    letEventsThrough();
}

void OperationMonitor::letEventsThrough()
{
    try {
        Utils::ProcessMessages();
    } catch (...) {
        m_handlerFailed = true;
    }
    m_lastEvents = std::chrono::steady_clock::now();
}
