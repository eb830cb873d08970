// The text of corvidpak's progress line and the pace at which it is redrawn, apart from any
// terminal: what the line says is a function of the run's state, the terminal's width and the
// time, so that it can be checked without one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvid::cli {

using ProgressClock = std::chrono::steady_clock;

struct ProgressState {
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0; // may fall short of doneBytes when a tree grew after its count
    std::uint64_t doneFiles = 0;
    std::uint64_t totalFiles = 0;
    std::u16string name; // the file at hand
    ProgressClock::time_point start{};
};

// `name` for a terminal, in at most `columns` columns: control characters escaped as
// TerminalText escapes them, and when it is too wide, "…" followed by as much of its end as fits
// (an escape is never cut). Empty when not even "…" and one character fit.
std::string FittedName(std::u16string_view name, std::size_t columns);

// "[ 42%] 243.1/580.0 MiB  61.2 MiB/s  0:05 left  UI/MAIN.LAYOUT" for a terminal `columns` wide
// at `now`. The percentage is by bytes (by files when there are none); the rate and the time
// left appear once a second has passed. The line takes at most columns - 1 columns, since a
// terminal may wrap a line that fills its last one: on a narrow terminal the rate goes first,
// then the time left, then the sizes, and the name is shortened from its start.
std::string ProgressText(const ProgressState& state, std::size_t columns, ProgressClock::time_point now);

// At most one redraw per interval (10 a second by default), whatever the pace of the files.
class ProgressThrottle {
public:
    explicit ProgressThrottle(ProgressClock::duration interval = std::chrono::milliseconds(100)) : m_interval(interval)
    {
    }
    // True when a redraw is due at `now` (the first always is); it then counts as done.
    bool Due(ProgressClock::time_point now);

private:
    ProgressClock::duration m_interval;
    bool m_drawn = false;
    ProgressClock::time_point m_last{};
};

} // namespace corvid::cli
