// A fixed set of worker threads taking jobs from one queue, for work that runs side by side
// while the caller keeps its own order of results.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvid {

class WorkerPool {
public:
    // `threads` workers (at least one). Throws std::system_error when none can start.
    explicit WorkerPool(unsigned threads);
    // Runs what is queued to its end, then joins every worker.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; a job must not throw (it catches and records its own failures).
    void Submit(std::function<void()> job);

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

// The thread count `threads` stands for: itself, or one per core when 0 (at least one).
unsigned ThreadCountFor(unsigned threads);

} // namespace corvid
