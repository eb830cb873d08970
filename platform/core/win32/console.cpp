// The console on Windows: UTF-16 arguments and text, whether stderr is one, its width, and
// Ctrl+C turned into a stop.
#include "platform/core/console.h"

#include "platform/core/detail.h"
#include "platform/core/utf.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include <fcntl.h>
#include <io.h>

namespace corvid {

namespace {

// The console behind `stream`, or null when it writes to a file or a pipe.
HANDLE ConsoleOf(std::FILE* stream)
{
    const int fd = ::_fileno(stream);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

} // namespace

std::vector<std::string> StartCommandLine(int argc, char** argv)
{
    for (std::FILE* stream : {stdout, stderr}) {
        ::_setmode(::_fileno(stream), _O_BINARY);
        if (HANDLE console = ConsoleOf(stream)) {
            DWORD mode = 0;
            if (::GetConsoleMode(console, &mode)) {
                // "\r" and "ESC [K" redraw the progress line in place (Windows 10 and later; older
                // consoles show the sequence, which is only cosmetic).
                ::SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | 0x0004 /* virtual terminal */);
            }
        }
    }

    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument(wide[i]);
        arguments.push_back(
            Utf16ToUtf8Lossy(std::u16string_view(reinterpret_cast<const char16_t*>(argument.data()), argument.size())));
    }
    ::LocalFree(wide);
    return arguments;
}

bool WriteText(std::FILE* stream, std::string_view text)
{
    HANDLE console = ConsoleOf(stream);
    if (console == nullptr) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // What the stream still buffers goes first, so that the order stays as written.
    std::fflush(stream);
    const std::u16string wide = Utf8ToUtf16Lossy(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!::WriteConsoleW(console, wide.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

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

bool StderrTakesEscapes() { return false; }

std::optional<text::Language> UserDisplayLanguage()
{
    // zh-CN, zh-TW, zh-HK, zh-SG, zh-MO: the tool's Chinese is Simplified, the nearest there is.
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE ? text::Language::Chinese
                                                                       : text::Language::English;
}

std::size_t StdoutColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

namespace {

// The console's events as the signals a POSIX shell would name: Ctrl+C and Ctrl+Break are
// SIGINT, the console window closing is SIGHUP, a logoff or shutdown is SIGTERM.
constexpr int kSigint = 2;
constexpr int kSighup = 1;
constexpr int kSigterm = 15;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int signal = kSigint;
    if (event == CTRL_CLOSE_EVENT) {
        signal = kSighup;
    } else if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        signal = kSigterm;
    }
    // The handler runs on a thread of its own. Whoever asks twice wants out now: the default
    // handler ends the process.
    if (!detail::NoteInterrupt(signal)) return FALSE;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process once this returns: give the command the few seconds
        // Windows allows to reach its next safe point and take its temporary files away.
        ::Sleep(4000);
    }
    return TRUE;
}

} // namespace

// Not signals but console events: no handler of the C library's is replaced.
void detail::CatchInterrupts(SignalHandler* previous)
{
    for (int i = 0; i < 3; ++i) previous[i] = nullptr;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void detail::ReleaseInterrupts(const SignalHandler* /*previous*/) { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

} // namespace corvid
