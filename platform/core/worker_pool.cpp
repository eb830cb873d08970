// WorkerPool: one queue, a condition variable, joined threads.
#include "platform/core/worker_pool.h"

#include <system_error>

namespace corvid {

// Jobs pass through one mutex-guarded queue: Submit appends and wakes a worker, and Work takes
// from the front. The destructor sets the closing flag, and workers leave once the queue is also
// empty.
unsigned ThreadCountFor(unsigned threads)
{
    if (threads != 0) return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

WorkerPool::WorkerPool(unsigned threads)
{
    const unsigned count = threads == 0 ? 1 : threads;
    for (unsigned i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            if (m_threads.empty()) throw;
            break; // fewer workers than asked for still do the work
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so a worker between testing the condition and sleeping cannot miss
        // the wake-up.
        m_closing = true;
    }
    m_ready.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void WorkerPool::Submit(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
}

void WorkerPool::Work()
{
    for (;;) {
        // Declared inside the loop, so a finished job's captures are destroyed before the next
        // wait.
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            if (m_jobs.empty()) return; // closing, and nothing left
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs unlocked, so other workers can proceed and a job may itself call Submit.
        job();
    }
}

} // namespace corvid
