// Worker-thread start in the manner of AfxBeginThread, and a way to wait for the workers.
#pragma once

#include "wintypes.h"

#include <atomic>
#include <chrono>
#include <memory>

using AFX_THREADPROC = UINT (*)(void*);

inline constexpr int THREAD_PRIORITY_NORMAL = 0;

// The thread object the start returns. It belongs to the platform and is gone once the
// procedure has returned; callers do not keep it.
struct CWinThread;

// Starts `proc(param)` on a new thread at once. Returns null when no thread could be started.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD createFlags = 0, void* security = nullptr);

namespace corvid {
// Starts `proc(param)` as AfxBeginThread does (it counts among the running workers) and returns
// a flag that turns true once the procedure has returned and the thread no longer counts, so
// that one worker can be waited for while others go on. Null when no thread could be started.
std::shared_ptr<const std::atomic<bool>> BeginWorkerThread(AFX_THREADPROC proc, void* param);
// How many threads started by AfxBeginThread have not yet returned.
int RunningWorkerThreads();
// Waits until every such thread has returned or `timeout` has passed; true when none runs.
bool WaitForWorkerThreads(std::chrono::milliseconds timeout);
} // namespace corvid
