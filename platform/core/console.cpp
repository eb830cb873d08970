// What InterruptToStop does alike on every system: the stop it sets and the signal it tells.
// The handler itself is the system's (posix/ or win32/ console.cpp).
#include "platform/core/console.h"

#include "platform/core/detail.h"

namespace corvid {

namespace detail {

std::atomic<std::atomic<bool>*> g_interruptTarget{nullptr};
std::atomic<int> g_interruptSignal{0};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

bool NoteInterrupt(int signal) noexcept
{
    int none = 0;
    if (!g_interruptSignal.compare_exchange_strong(none, signal)) return false;
    if (std::atomic<bool>* stop = g_interruptTarget.load()) stop->store(true);
    return true;
}

} // namespace detail

InterruptToStop::InterruptToStop(std::atomic<bool>& stop)
{
    detail::g_interruptSignal = 0;
    detail::g_interruptTarget = &stop;
    detail::CatchInterrupts(m_previous);
}

InterruptToStop::~InterruptToStop()
{
    detail::ReleaseInterrupts(m_previous);
    detail::g_interruptTarget = nullptr;
}

int InterruptToStop::Signal() const { return detail::g_interruptSignal.load(); }

int InterruptToStop::ExitStatus(int status) const
{
    const int signal = Signal();
    return signal == 0 ? status : 128 + signal;
}

} // namespace corvid
