#include "platform/core/console.h"

#include <csignal>
#include <unistd.h>

namespace corvid {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

namespace {

// A signal handler can reach nothing but a global; only lock-free atomics are touched in it.
std::atomic<std::atomic<bool>*> g_interruptTarget{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

void OnInterrupt(int)
{
    if (std::atomic<bool>* stop = g_interruptTarget.load()) stop->store(true);
    // The next Ctrl+C is the default one: the user who presses it twice wants out now.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

InterruptToStop::InterruptToStop(std::atomic<bool>& stop)
{
    g_interruptTarget = &stop;
    m_previous = std::signal(SIGINT, OnInterrupt);
}

InterruptToStop::~InterruptToStop()
{
    std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous);
    g_interruptTarget = nullptr;
}

} // namespace corvid
