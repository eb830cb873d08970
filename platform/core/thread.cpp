// AfxBeginThread on std::thread, with a process-wide count of workers still running.
#include "platform/core/thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

struct CWinThread {};

namespace {

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

// Never destroyed: detached workers may still finish after static destruction has begun.
WorkerCount& Workers()
{
    static WorkerCount* const count = new WorkerCount;
    return *count;
}

void WorkerFinished()
{
    WorkerCount& workers = Workers();
    std::lock_guard lock(workers.mutex);
    --workers.running;
    workers.changed.notify_all();
}

} // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int /*priority*/, UINT /*stackSize*/,
                           DWORD /*createFlags*/, void* /*security*/)
{
    static CWinThread handle;
    if (!proc) return nullptr;
    {
        WorkerCount& workers = Workers();
        std::lock_guard lock(workers.mutex);
        ++workers.running;
    }
    try {
        std::thread([proc, param]() noexcept {
            proc(param);
            WorkerFinished();
        }).detach();
    } catch (...) { // std::system_error, or std::bad_alloc for the thread's state
        WorkerFinished();
        return nullptr;
    }
    return &handle;
}

int corvid::RunningWorkerThreads()
{
    WorkerCount& workers = Workers();
    std::lock_guard lock(workers.mutex);
    return workers.running;
}

bool corvid::WaitForWorkerThreads(std::chrono::milliseconds timeout)
{
    WorkerCount& workers = Workers();
    std::unique_lock lock(workers.mutex);
    return workers.changed.wait_for(lock, timeout, [&] { return workers.running == 0; });
}
