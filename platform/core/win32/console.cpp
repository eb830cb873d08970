// The console on Windows: whether stderr is one, its width, and Ctrl+C turned into a stop.
#include "platform/core/console.h"

#include <windows.h>

namespace corvid {

bool StderrIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t StderrColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

namespace {

// The console's events as the signals a POSIX shell would name: Ctrl+C and Ctrl+Break are
// SIGINT, the console window closing is SIGHUP, a logoff or shutdown is SIGTERM.
constexpr int kSigint = 2;
constexpr int kSighup = 1;
constexpr int kSigterm = 15;

// The handler runs on a thread of its own; only lock-free atomics are shared with it.
std::atomic<std::atomic<bool>*> g_interruptTarget{nullptr};
std::atomic<int> g_interruptSignal{0};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int signal = kSigint;
    if (event == CTRL_CLOSE_EVENT) {
        signal = kSighup;
    } else if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        signal = kSigterm;
    }
    int none = 0;
    // Whoever asks twice wants out now: the default handler ends the process.
    if (!g_interruptSignal.compare_exchange_strong(none, signal)) return FALSE;
    if (std::atomic<bool>* stop = g_interruptTarget.load()) stop->store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process once this returns: give the command the few seconds
        // Windows allows to reach its next safe point and take its temporary files away.
        ::Sleep(4000);
    }
    return TRUE;
}

} // namespace

InterruptToStop::InterruptToStop(std::atomic<bool>& stop)
{
    for (auto& previous : m_previous) previous = nullptr;
    g_interruptSignal = 0;
    g_interruptTarget = &stop;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptToStop::~InterruptToStop()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_interruptTarget = nullptr;
}

int InterruptToStop::Signal() const { return g_interruptSignal.load(); }

int InterruptToStop::ExitStatus(int status) const
{
    const int signal = Signal();
    return signal == 0 ? status : 128 + signal;
}

} // namespace corvid
