#pragma once

#include "SkipReason.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

// The calling thread's side of one add or extract: progress in percent by bytes, the cancel flag, skip
// reports, and letting window events through often enough for a repaint and the cancel button.
class OperationMonitor
{
public:
    using ProgressHandler = std::function<void(int totalPerCent)>;
    using SkippedHandler = std::function<void(const QString& name, SkipReason reason)>;

    OperationMonitor(const std::atomic<bool>& cancel, const ProgressHandler& progress, const SkippedHandler& skipped);

    // Starts counting towards totalBytes and reports 0 %.
    void start(quint64 totalBytes);
    // Counts bytes done; reports the percentage when it moves.
    void advance(quint64 bytes);
    // Counting starts again from zero (a pass that is run again); the percentage never goes back.
    void restartCount();
    // Reports 100 %.
    void finish();
    // Lets window events through when the last time was long enough ago.
    void breathe();
    // True once the cancel flag is set (or a handler failed).
    bool cancelled() const;
    // Reports a file left out, by its name's raw bytes, with the errno behind it when there is one.
    void skipped(std::string_view rawName, SkipReason reason, int error = 0);

    int skippedCount() const { return m_skippedCount; }
    // Why the last file was left out, in a few French words (the system's reason when it gave one); files
    // kept because they exist are no failure. Empty when none was.
    const QString& lastFailure() const { return m_lastFailure; }

private:
    void report(int percent);
    void letEventsThrough();

    const std::atomic<bool>& m_cancel;
    const ProgressHandler& m_progress;
    const SkippedHandler& m_skipped;
    quint64 m_total = 0;
    quint64 m_done = 0;
    int m_lastPercent = -1;
    int m_skippedCount = 0;
    QString m_lastFailure;
    bool m_handlerFailed = false;
    std::chrono::steady_clock::time_point m_lastEvents;
};
