// The kill of FaultPoint: SIGKILL to itself.
#include "platform/core/detail.h"

#include <cstdlib>

#include <signal.h>
#include <unistd.h>

void corvid::detail::KillThisProcess()
{
    ::kill(::getpid(), SIGKILL);
    std::abort(); // not reached: SIGKILL cannot be caught
}
