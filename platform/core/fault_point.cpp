// FaultPoint: the kill switch of the crash tests, and the Ctrl+C of the stop tests. The kill
// itself is the system's (detail::KillThisProcess).
#include "platform/core/fault_point.h"

#include "platform/core/detail.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

struct KillSettings {
    long killAt = 0;      // 0: never
    long interruptAt = 0; // 0: never
    bool trace = false;
};

const KillSettings& Settings()
{
    static const KillSettings settings = [] {
        KillSettings s;
        if (const char* at = std::getenv("CORVID_TEST_KILL_AT")) s.killAt = std::strtol(at, nullptr, 10);
        if (const char* at = std::getenv("CORVID_TEST_INTERRUPT_AT")) s.interruptAt = std::strtol(at, nullptr, 10);
        s.trace = std::getenv("CORVID_TEST_KILL_TRACE") != nullptr;
        return s;
    }();
    return settings;
}

std::atomic<long> g_faultPoints{0};

} // namespace

void FaultPoint(const char* what)
{
    const long n = ++g_faultPoints;
    const KillSettings& settings = Settings();
    if (settings.trace) std::fprintf(stderr, "fault point %ld: %s\n", n, what);
    if (settings.killAt == n) corvid::detail::KillThisProcess();
    // What the system's handler does when Ctrl+C comes, at this very instant.
    if (settings.interruptAt == n) corvid::detail::NoteInterrupt(SIGINT);
}
