/*
 * Runs posted tasks on a fixed set of threads that take them from one queue under one mutex, each
 * thread one task at a time, run outside the lock. Each finished task increments m_completed and
 * signals m_finished; waitForCompletion compares that count with the one it last saw.
 */
#include "WorkerPool.h"

#include <system_error>

WorkerPool::WorkerPool(int count)
{
    if (count <= 0)
        count = defaultThreadCount();
    for (int i = 0; i < count; ++i) {
        try {
            // A thread that cannot start throws system_error; the threads already started stay in
            // use.
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // fewer threads, or none: post() then runs tasks itself
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Queued tasks are dropped rather than run; tasks already running finish before join
        // returns.
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

int WorkerPool::defaultThreadCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown; 2 threads are then used.
    return n == 0 ? 2 : static_cast<int>(n);
}

void WorkerPool::post(std::function<void()> task)
{
    if (m_threads.empty()) {
        // Without threads the task runs here, and still counts as completed so that
        // waitForCompletion sees it.
        task();
        std::lock_guard lock(m_mutex);
        ++m_completed;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::discardPending()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_finished.notify_all();
}

bool WorkerPool::idle()
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && m_running == 0;
}

void WorkerPool::waitForCompletion(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns at once when a task finished since the last call; the predicate absorbs spurious
    // wakeups.
    m_finished.wait_for(lock, timeout, [this] { return m_completed != m_seen; });
    m_seen = m_completed;
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // The stop flag is tested before the queue, so tasks left at shutdown are never started.
        if (m_stop)
            return;
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr; // whatever the task holds goes before the caller hears it finished
        lock.lock();
        --m_running;
        ++m_completed;
        m_finished.notify_all();
    }
}
