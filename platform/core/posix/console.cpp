// The console on POSIX: arguments and text as they are, isatty, TIOCGWINSZ and signals.
#include "platform/core/console.h"

#include <csignal>
#include <iterator>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvid {

std::vector<std::string> StartCommandLine(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool WriteText(std::FILE* stream, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t StderrColumns()
{
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but a global; only lock-free atomics are touched in it.
std::atomic<std::atomic<bool>*> g_interruptTarget{nullptr};
std::atomic<int> g_interruptSignal{0};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signal)
{
    int none = 0;
    g_interruptSignal.compare_exchange_strong(none, signal);
    if (std::atomic<bool>* stop = g_interruptTarget.load()) stop->store(true);
    // The next one is the default: whoever asks twice wants out now.
    for (const int s : kStopSignals) std::signal(s, SIG_DFL);
}

} // namespace

InterruptToStop::InterruptToStop(std::atomic<bool>& stop)
{
    static_assert(std::size(kStopSignals) == kSignals);
    g_interruptSignal = 0;
    g_interruptTarget = &stop;
    for (int i = 0; i < kSignals; ++i) m_previous[i] = std::signal(kStopSignals[i], OnInterrupt);
}

InterruptToStop::~InterruptToStop()
{
    for (int i = 0; i < kSignals; ++i) std::signal(kStopSignals[i], m_previous[i] == SIG_ERR ? SIG_DFL : m_previous[i]);
    g_interruptTarget = nullptr;
}

int InterruptToStop::Signal() const { return g_interruptSignal.load(); }

int InterruptToStop::ExitStatus(int status) const
{
    const int signal = Signal();
    return signal == 0 ? status : 128 + signal;
}

} // namespace corvid
