// Console sinks and text output of corvidpak.
#include "cli/console.h"

#include "platform/core/utf.h"
#include "res/strings.h"

namespace corvid::cli {

namespace {

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

} // namespace

std::string TerminalText(std::u16string_view text, bool keepLineFeeds)
{
    const std::string utf8 = Utf16ToUtf8Lossy(text);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // C1 controls are U+0080..U+009F: C2 80 .. C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next < 0xA0) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", next);
                out += buffer;
                ++i;
                continue;
            }
        }
        if (byte < 0x80 && IsControl(byte) && !(keepLineFeeds && byte == '\n')) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
            continue;
        }
        out.push_back(static_cast<char>(byte));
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

void ProgressLine::Draw(ProgressClock::time_point now)
{
    const std::string line = "\r" + ProgressText(m_state, m_terminal.columns(), now) + "\x1b[K";
    WriteText(m_terminal.out, line);
    std::fflush(m_terminal.out);
    m_shown = true;
    m_stale = false;
}

void ProgressLine::Clear()
{
    if (!m_shown) return;
    WriteText(m_terminal.out, "\r\x1b[K");
    std::fflush(m_terminal.out);
    m_shown = false;
    m_stale = true;
}

void ProgressLine::Finish()
{
    if (!m_show || !m_updated) return;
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
    if (m_quiet) return;
    m_progress.Clear();
    WriteLine(stderr, TerminalText(CString(text::kCliKeptExisting) + path));
}

} // namespace corvid::cli
