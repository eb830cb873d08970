// The console on POSIX: arguments and text as they are, isatty, TIOCGWINSZ and signals.
#include "platform/core/console.h"

#include "platform/core/detail.h"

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

bool StderrTakesEscapes() { return true; }

std::optional<text::Language> UserDisplayLanguage() { return std::nullopt; }

std::size_t StdoutColumns()
{
    struct winsize size {};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(std::size(kStopSignals) == 3); // as many as InterruptToStop keeps

void OnInterrupt(int signal)
{
    detail::NoteInterrupt(signal);
    // The next one is the default: whoever asks twice wants out now.
    for (const int s : kStopSignals) std::signal(s, SIG_DFL);
}

} // namespace

void detail::CatchInterrupts(SignalHandler* previous)
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) previous[i] = std::signal(kStopSignals[i], OnInterrupt);
}

void detail::ReleaseInterrupts(const SignalHandler* previous)
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        std::signal(kStopSignals[i], previous[i] == SIG_ERR ? SIG_DFL : previous[i]);
    }
}

} // namespace corvid
