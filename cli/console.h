// The console side of the window seam for corvidpak: status texts and busy state become a
// progress line on stderr while stderr is a terminal, failures and message boxes become lines on
// stderr. Also the one way corvidpak writes text, so that names from an archive can never smuggle
// terminal control sequences onto the screen.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/window.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace corvid::cli {

// UTF-8 for a terminal or a pipe: lone surrogates shown as U+FFFD, control characters (C0, DEL,
// C1) shown as "\xNN" so that a name cannot move the cursor or end a line. `keepLineFeeds` keeps
// "\n" for multi-line messages of our own.
std::string TerminalText(std::u16string_view text, bool keepLineFeeds = false);

// Writes `line` and a line feed with one write, so that lines from two threads never mix.
void WriteLine(std::FILE* stream, std::string_view line);

// A message for the user on stderr: our texts keep their line breaks, trailing blanks go.
void PrintMessage(const CString& text);

// The window of `corvidpak unpack`: counts the status texts that name a file, shows
// "[n/total] name" on stderr while it is a terminal, and prints each failed entry as
// "path: reason".
class ConsoleWindowSink : public WindowSink {
public:
    // `totalFiles` is read when the first file starts, so the worker can fill it in first.
    ConsoleWindowSink(const std::uint32_t& totalFiles, bool showProgress);
    ~ConsoleWindowSink() override;

    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetItemText(int controlId, const CString& text) override;
    void EntryFailed(const CString& path, const CString& reason) override;
    // Removes the progress line, if one is shown, before something else is printed.
    void ClearProgress();

private:
    const std::uint32_t& m_totalFiles;
    bool m_showProgress;
    bool m_progressShown = false;
    std::uint32_t m_filesStarted = 0;
};

// Message boxes of corvidpak: the text on stderr; always answered with OK.
class ConsoleMessageBoxSink : public MessageBoxSink {
public:
    explicit ConsoleMessageBoxSink(ConsoleWindowSink* window = nullptr) : m_window(window) {}
    int ShowMessageBox(const CString& text, UINT type) override;

private:
    ConsoleWindowSink* m_window;
};

// True when stderr is a terminal.
bool StderrIsTerminal();

} // namespace corvid::cli
