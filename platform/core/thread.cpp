// AfxBeginThread on std::thread, with a process-wide count of workers still running.
#include "platform/core/thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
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

// `finished`, when given, is set under the count's lock together with the count's decrement.
void WorkerFinished(std::atomic<bool>* finished)
{
    WorkerCount& workers = Workers();
    std::lock_guard lock(workers.mutex);
    --workers.running;
    if (finished) finished->store(true);
    workers.changed.notify_all();
}

bool StartWorker(AFX_THREADPROC proc, void* param, std::shared_ptr<std::atomic<bool>> finished)
{
    if (!proc) return false;
    {
        WorkerCount& workers = Workers();
        std::lock_guard lock(workers.mutex);
        ++workers.running;
    }
    try {
        std::thread([proc, param, finished]() noexcept {
            proc(param);
            WorkerFinished(finished.get());
        }).detach();
    } catch (...) { // std::system_error, or std::bad_alloc for the thread's state
        WorkerFinished(nullptr);
        return false;
    }
    return true;
}

} // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int /*priority*/, UINT /*stackSize*/,
                           DWORD /*createFlags*/, void* /*security*/)
{
    static CWinThread handle;
    return StartWorker(proc, param, nullptr) ? &handle : nullptr;
}

std::shared_ptr<const std::atomic<bool>> corvid::BeginWorkerThread(AFX_THREADPROC proc, void* param)
{
    try {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        if (!StartWorker(proc, param, finished)) return nullptr;
        return finished;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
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
