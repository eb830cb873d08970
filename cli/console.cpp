// Console sinks and text output of corvidpak.
#include "cli/console.h"

#include "cli/display_width.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <algorithm>

namespace corvid::cli {

namespace {

// Makes text fit to show on a terminal and shares that terminal between message lines and a
// progress row. Control characters and the marks that reorder or break text are replaced by
// visible escapes, for UTF-16 in TerminalText and for finished JSON in JsonTerminalSafe.
// ProgressLine keeps the latest state, draws it when its throttle allows and remembers whether the
// row is on screen and up to date. ConsoleUnpackEvents feeds it, and clears the row before
// printing any line of its own.
bool IsEscapedAsUnicode(char32_t c)
{
    return (c >= 0x80 && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string EscapedCodePoint(char32_t c)
{
    char buffer[8];
    if (c < 0x20 || c == 0x7F) {
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
        return buffer;
    }
    if (IsEscapedAsUnicode(c)) {
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
        return buffer;
    }
    return {};
}

std::string TerminalText(std::u16string_view text, bool keepLineFeeds)
{
    std::string out;
    out.reserve(text.size());
    std::size_t plainFrom = 0; // the start of the units not yet converted
    // Converts a whole run at once, so the two halves of a surrogate pair reach the conversion
    // together. For "a", tab, "b" it converts "a", then \x09 is appended and the run restarts at
    // "b".
    const auto flushPlain = [&](std::size_t end) {
        if (end > plainFrom) out += Utf16ToUtf8Lossy(text.substr(plainFrom, end - plainFrom));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every escaped code point is a single unit; surrogates are left to the conversion.
        const char32_t c = text[i];
        if (keepLineFeeds && c == u'\n') continue;
        std::string escaped = EscapedCodePoint(c);
        if (escaped.empty()) continue;
        flushPlain(i);
        out += escaped;
        plainFrom = i + 1;
    }
    flushPlain(text.size());
    return out;
}

// The replacements are JSON escapes themselves, so a parser still reads the same strings.
// Characters below 0x20 pass unchanged, which keeps the line breaks of indented output.
std::string JsonTerminalSafe(std::string_view dumped)
{
    std::string out;
    out.reserve(dumped.size());
    // UTF-8 lead bytes never stand inside another sequence, so a match is a whole code point.
    for (std::size_t i = 0; i < dumped.size();) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(dumped[i + k]); };
        const unsigned char byte = at(0);
        // A stray continuation byte is no code point of its own (nlohmann writes none).
        char32_t c = byte < 0x80 ? byte : 0xFFFD;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            length = std::min<std::size_t>(4, dumped.size() - i); // beyond the BMP: nothing to escape
        } else if (byte >= 0xC0 && byte < 0xE0 && i + 1 < dumped.size()) {
            // The bytes C2 9B give (2 << 6) | 0x1B, which is 0x9B and gets escaped. A lead byte
            // cut off by the end of the text misses these branches and is copied alone.
            c = ((byte & 0x1Fu) << 6) | (at(1) & 0x3Fu);
            length = 2;
        } else if (byte >= 0xE0 && byte < 0xF0 && i + 2 < dumped.size()) {
            c = ((byte & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
            length = 3;
        }
        if (c == 0x7F || IsEscapedAsUnicode(c)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out.append(dumped.substr(i, length));
        }
        i += length;
    }
    return out;
}

void WriteLine(std::FILE* stream, std::string_view line)
{
    std::string buffer(line);
    buffer.push_back('\n');
    WriteText(stream, buffer);
    std::fflush(stream);
}

// Trailing blanks and line breaks go first, since WriteLine adds its own. A carriage return left
// in would show up as \x0D.
void PrintMessage(const CString& text)
{
    std::u16string_view view(text);
    while (!view.empty() && (view.back() == u' ' || view.back() == u'\n' || view.back() == u'\r')) {
        view.remove_suffix(1);
    }
    // "\r\n" of the status texts reads as one line break here.
    std::u16string cleaned;
    for (char16_t c : view) {
        if (c != u'\r') cleaned.push_back(c);
    }
    WriteLine(stderr, TerminalText(cleaned, true));
}

void ProgressLine::Start(std::uint64_t files, std::uint64_t bytes)
{
    m_state = ProgressState{};
    m_state.totalFiles = files;
    m_state.totalBytes = bytes;
    m_state.start = m_terminal.now();
    m_timed = true;
}

// The state is stored even when the throttle refuses to draw, and m_stale then tells Finish that
// the newest figures are not on screen. Without a Start before it, the first call sets the
// starting time.
void ProgressLine::Update(std::uint64_t doneFiles, std::uint64_t doneBytes, std::u16string_view name)
{
    if (!m_show) return;
    const ProgressClock::time_point now = m_terminal.now();
    if (!m_timed) {
        m_state.start = now;
        m_timed = true;
    }
    m_updated = true;
    m_state.doneFiles = doneFiles;
    m_state.doneBytes = doneBytes;
    m_state.name.assign(name);
    m_stale = true;
    if (m_throttle.Due(now)) Draw(now);
}

// Without escape sequences, the old row is overwritten with spaces up to one short of the width,
// so the cursor does not wrap. At 80 columns with 30 used that makes 49 spaces.
std::string ProgressLine::ClearedAfter(std::size_t used, std::size_t columns) const
{
    if (m_terminal.escapes) return "\x1b[K";
    return std::string(columns > used + 1 ? columns - 1 - used : 0, ' ');
}

void ProgressLine::Draw(ProgressClock::time_point now)
{
    const std::size_t columns = m_terminal.columns();
    const std::string text = ProgressText(m_state, columns, now);
    const std::string line = "\r" + text + ClearedAfter(DisplayWidth(text), columns);
    WriteText(m_terminal.out, line);
    std::fflush(m_terminal.out);
    m_shown = true;
    m_stale = false;
}

void ProgressLine::Clear()
{
    if (!m_shown) return;
    // Spaces move the cursor, so that case needs a second carriage return; the erase sequence
    // leaves it at the row's start.
    WriteText(m_terminal.out, "\r" + ClearedAfter(0, m_terminal.columns()) + (m_terminal.escapes ? "" : "\r"));
    std::fflush(m_terminal.out);
    m_shown = false;
    m_stale = true;
}

void ProgressLine::Finish()
{
    if (!m_show || !m_updated) return;
    // Redraws a throttled or cleared row first, so the line feed ends a row with the final
    // figures.
    if (m_stale || !m_shown) Draw(m_terminal.now());
    WriteText(m_terminal.out, "\n");
    std::fflush(m_terminal.out);
    m_shown = false;
    m_updated = false;
    m_stale = false;
}

void ConsoleUnpackEvents::RunStarting(std::uint32_t files, std::uint64_t bytes) { m_progress.Start(files, bytes); }

void ConsoleUnpackEvents::EntryStarted(const CString& name, std::uint32_t /*index*/, std::uint32_t /*total*/,
                                       std::uint64_t bytes)
{
    // Reports the counts before adding this entry, so only earlier ones count as done. Entries of
    // 10 and 20 bytes show 0 files and 0 bytes, then 1 and 10; FinishProgress brings 2 and 30.
    m_progress.Update(m_started, m_doneBytes, name);
    ++m_started;
    m_doneBytes += bytes;
    m_last = name;
}

void ConsoleUnpackEvents::FinishProgress()
{
    if (m_started > 0) m_progress.Update(m_started, m_doneBytes, m_last);
    m_progress.Finish();
}

// Unlike warnings, failures are printed even when m_quiet is set.
void ConsoleUnpackEvents::EntryFailed(const CString& path, const CString& reason, std::uint32_t /*entries*/)
{
    m_progress.Clear();
    WriteLine(stderr, TerminalText(path) + ": " + TerminalText(reason));
}

void ConsoleUnpackEvents::EntryWarned(const CString& path, const CString& reason)
{
    if (m_quiet) return;
    m_progress.Clear();
    WriteLine(stderr, TerminalText(path) + ": " + TerminalText(CString(text::kWarningPrefix) + reason));
}

void ConsoleUnpackEvents::EntryWritten(const CString& path, std::uint64_t /*bytes*/)
{
    if (!m_verbose) return;
    // stdout and stderr may be one terminal: the progress row makes way for the line.
    m_progress.Clear();
    WriteLine(stdout, TerminalText(path));
}

void ConsoleUnpackEvents::EntryKept(const CString& path)
{
    // Counted before the early return, so the tally holds whatever the output settings are.
    ++m_kept;
    if (m_quiet || !m_verbose) return;
    m_progress.Clear();
    WriteLine(stderr, TerminalText(CString(text::kCliKeptExisting) + path));
}

void ConsoleUnpackEvents::LeftoverRemoved(const CString& path)
{
    if (m_quiet) return;
    m_progress.Clear();
    WriteLine(stderr, TerminalText(CString(text::kCliLeftoverRemoved) + path));
}

} // namespace corvid::cli
