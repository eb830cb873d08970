// The console face of corvidpak: a progress line on stderr while stderr is a terminal, failures
// and message boxes as lines on stderr. Also the one way corvidpak writes text, so that names
// from an archive can never smuggle terminal control sequences onto the screen.
#pragma once

#include "cli/progress_format.h"
#include "platform/core/console.h"
#include "platform/core/cstring.h"
#include "unpack/unpack_archive.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace corvid::cli {

// How a code point that must never reach a terminal raw is shown, so that a name cannot move the
// cursor, end a line or turn the text around it: C0 controls and DEL as "\xNN"; C1 controls, the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) and the line
// and paragraph separators (U+2028, U+2029) as "\uNNNN". Empty for every other code point.
std::string EscapedCodePoint(char32_t c);

// UTF-8 for a terminal or a pipe: lone surrogates shown as U+FFFD, the code points of
// EscapedCodePoint escaped. `keepLineFeeds` keeps "\n" for multi-line messages of our own.
std::string TerminalText(std::u16string_view text, bool keepLineFeeds = false);

// JSON text as nlohmann::json::dump writes it, with DEL, the C1 controls, the bidirectional
// controls and the line and paragraph separators written as "\uNNNN" escapes too (dump leaves
// them raw): the same strings to every JSON reader, and nothing a terminal acts on.
std::string JsonTerminalSafe(std::string_view dumped);

// Writes `line` and a line feed with one write, so that lines from two threads never mix.
void WriteLine(std::FILE* stream, std::string_view line);

// A message for the user on stderr: our texts keep their line breaks, trailing blanks go.
void PrintMessage(const CString& text);

// The progress line on stderr while it is a terminal, as ProgressText gives it: one row,
// redrawn in place ("\r", then cleared to the end of the row) at most 10 times a second, the
// terminal's width asked at each redraw, its last column never written; cleared before anything
// else is printed.
// Where and when the progress line is drawn: stderr, its width and the steady clock, or what a
// test puts in their place.
struct ProgressTerminal {
    std::FILE* out = stderr;
    std::function<std::size_t()> columns = StderrColumns;
    std::function<ProgressClock::time_point()> now = ProgressClock::now;
    // "ESC [K" ends a redraw and clears the row; without it, spaces up to the column before the
    // last do (a console that is filled to its last column moves to the next row).
    bool escapes = StderrTakesEscapes();
};

class ProgressLine {
public:
    using Terminal = ProgressTerminal;

    explicit ProgressLine(bool show, Terminal terminal = {}) : m_show(show), m_terminal(std::move(terminal)) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The run's totals (0: not known); its clock starts here.
    void Start(std::uint64_t files, std::uint64_t bytes);
    // The file at hand and what was done before it; drawn when a redraw is due.
    void Update(std::uint64_t doneFiles, std::uint64_t doneBytes, std::u16string_view name);
    // Takes the line off the screen; the next due update draws it again.
    void Clear();
    // Draws the last state when the screen does not show it, and ends the row there, so that it
    // stays above what is printed next. Nothing when no update came since the last Finish.
    void Finish();

private:
    void Draw(ProgressClock::time_point now);
    // What clears the rest of a row after `used` columns, at a width of `columns`.
    std::string ClearedAfter(std::size_t used, std::size_t columns) const;

    bool m_show;
    Terminal m_terminal;
    ProgressState m_state;
    ProgressThrottle m_throttle;
    bool m_timed = false;   // the clock runs: Start() or the first update came
    bool m_updated = false; // an update came since the last Finish()
    bool m_shown = false;   // the line is on the screen
    bool m_stale = false;   // the state changed since it was drawn
};

// The events of `corvidpak unpack`: each file that starts moves the progress line on, each
// failed entry is printed as "path: reason"; warnings and leftovers of killed runs removed as well unless `quiet`; with `verbose`,
// each file written is a line of its archive path on stdout, and each file kept a line on
// stderr (without it, the files kept are counted for one line at the end).
class ConsoleUnpackEvents : public UnpackEvents {
public:
    ConsoleUnpackEvents(ProgressLine& progress, bool verbose = false, bool quiet = false)
        : m_progress(progress), m_verbose(verbose), m_quiet(quiet)
    {
    }
    void RunStarting(std::uint32_t files, std::uint64_t bytes) override;
    void EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total, std::uint64_t bytes) override;
    void EntryFailed(const CString& path, const CString& reason, std::uint32_t entries) override;
    void EntryWarned(const CString& path, const CString& reason) override;
    void EntryWritten(const CString& path, std::uint64_t bytes) override;
    void EntryKept(const CString& path) override;
    void LeftoverRemoved(const CString& path) override;
    // The last file's end shown on the progress line, which then stays above the closing lines.
    void FinishProgress();
    // How many files already there were kept (-k).
    std::uint64_t Kept() const { return m_kept; }

private:
    ProgressLine& m_progress;
    bool m_verbose;
    bool m_quiet;
    std::uint64_t m_kept = 0;
    std::uint64_t m_started = 0;   // files started
    std::uint64_t m_doneBytes = 0; // their sizes
    CString m_last;                // the last one's name
};

} // namespace corvid::cli
