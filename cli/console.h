// The console face of corvidpak: a progress line on stderr while stderr is a terminal, failures
// and message boxes as lines on stderr. Also the one way corvidpak writes text, so that names from an archive can never smuggle
// terminal control sequences onto the screen.
#pragma once

#include "platform/core/console.h"
#include "platform/core/cstring.h"
#include "platform/core/window.h"
#include "unpack/unpack_archive.h"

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

// The progress line on stderr while it is a terminal: "[n/total] name" (or "[n] name" when the
// total is not known), the end of a long name, on one terminal row; cleared before anything
// else is printed.
class ProgressLine {
public:
    explicit ProgressLine(bool show) : m_show(show) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `total` 0: not known.
    void Show(std::uint64_t done, std::uint64_t total, std::u16string_view name);
    void Clear();

private:
    bool m_show;
    bool m_shown = false;
};

// The events of `corvidpak unpack`: each file that starts moves the progress line on, each
// failed entry is printed as "path: reason".
class ConsoleUnpackEvents : public UnpackEvents {
public:
    explicit ConsoleUnpackEvents(ProgressLine& progress) : m_progress(progress) {}
    void EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total, std::uint64_t bytes) override;
    void EntryFailed(const CString& path, const CString& reason, std::uint32_t entries) override;
    void EntryWarned(const CString& path, const CString& reason) override;

private:
    ProgressLine& m_progress;
};

// Message boxes of corvidpak: the text on stderr, after the progress line is cleared; always
// answered with OK.
class ConsoleMessageBoxSink : public MessageBoxSink {
public:
    explicit ConsoleMessageBoxSink(ProgressLine* progress = nullptr) : m_progress(progress) {}
    int ShowMessageBox(const CString& text, UINT type) override;

private:
    ProgressLine* m_progress;
};

} // namespace corvid::cli
