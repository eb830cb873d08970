// What a command-line program needs of its console: its arguments, text that shows as written,
// whether stderr is a terminal, and an interrupt turned into a stop request instead of the end
// of the process.
#pragma once

#include "platform/core/text.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// Readies the standard streams and returns the program's arguments (the first: the program) in
// UTF-8. On Windows they come from the UTF-16 command line (argv holds them in the ANSI code
// page, which may lack their characters), stdout and stderr write their bytes unchanged (no
// "\r" added: redirected output is the same bytes as elsewhere) and the console takes the
// progress line's escape sequences. Elsewhere argv as it stands. Called once, first thing.
std::vector<std::string> StartCommandLine(int argc, char** argv);

// Writes the UTF-8 `text` to `stream` (stdout or stderr): to a Windows console as UTF-16, so
// that every character shows whatever the console's code page; anywhere else as the bytes
// themselves. Returns false when the write failed.
bool WriteText(std::FILE* stream, std::string_view text);

// True when stderr is a terminal (not a pipe or a file).
bool StderrIsTerminal();

// The width of the terminal stderr writes to, in columns, asked anew on each call (the window
// may have been resized); 80 when stderr is no terminal or does not say.
std::size_t StderrColumns();

// True when a line on stderr may clear the rest of its row with "ESC [K": on a POSIX terminal.
// Never on Windows, where a console without virtual-terminal processing (before Windows 10, and
// Wine's) shows the sequence as three characters that push the row past its last column; a row
// is cleared there with spaces.
bool StderrTakesEscapes();

// The language of the user's display: on Windows Chinese when the user's interface language is
// Chinese (GetUserDefaultUILanguage), English otherwise; nothing elsewhere, where the locale's
// variables say it.
std::optional<text::Language> UserDisplayLanguage();

// The columns a line written to stdout may fill when stdout is a terminal (on Windows one less
// than the console's width: a console moves to the next row as soon as a line fills its last
// column, so a line feed after it would leave an empty row); 0 when stdout is no terminal.
std::size_t StdoutColumns();

// While it lives, Ctrl+C (SIGINT), SIGTERM and SIGHUP (the terminal closed) set `stop`: the
// command then ends at its next safe point and leaves no temporary file behind. A second one
// ends the process at once. Puts the previous handlers back when it goes. One at a time.
class InterruptToStop {
public:
    explicit InterruptToStop(std::atomic<bool>& stop);
    ~InterruptToStop();
    InterruptToStop(const InterruptToStop&) = delete;
    InterruptToStop& operator=(const InterruptToStop&) = delete;

    // The signal that asked for the stop, 0 when none did.
    int Signal() const;
    // The exit status a shell expects after that signal (128 + its number), or `status` when
    // no signal came.
    int ExitStatus(int status) const;

private:
    static constexpr int kSignals = 3;
    void (*m_previous[kSignals])(int);
};

} // namespace corvid
