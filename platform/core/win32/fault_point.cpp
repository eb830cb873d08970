// The kill of FaultPoint on Windows: TerminateProcess with the status a POSIX shell reports for a
// process that SIGKILL ended.
#include "platform/core/detail.h"

#include <windows.h>

#include <cstdlib>

void corvid::detail::KillThisProcess()
{
    constexpr UINT kKilledStatus = 128 + 9;
    // No handler runs and nothing is flushed: the process ends where it stands.
    ::TerminateProcess(::GetCurrentProcess(), kKilledStatus);
    std::abort(); // not reached
}
