#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that run posted tasks in the order they were posted. The calling thread keeps the
// window alive between waits; when no thread can be started, tasks run on the caller at post time.
class WorkerPool
{
public:
    // count <= 0: one thread per processor.
    explicit WorkerPool(int count);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; it must not throw.
    void post(std::function<void()> task);
    // Drops the tasks not started yet.
    void discardPending();
    // True when no task runs or waits.
    bool idle();
    // Waits up to timeout for a task to finish; returns at once when one finished since the last call.
    void waitForCompletion(std::chrono::milliseconds timeout);

    int threadCount() const { return static_cast<int>(m_threads.size()); }
    static int defaultThreadCount();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    int m_running = 0;
    std::uint64_t m_completed = 0;
    std::uint64_t m_seen = 0;
    bool m_stop = false;
};
