// Console sinks and text output of corvidpak.
#include "cli/console.h"

#include "platform/core/utf.h"
#include "res/strings.h"

namespace corvid::cli {

namespace {

// A progress line shows at most this many units of a name, the end of it, so that it stays on
// one terminal row in all but the narrowest windows.
constexpr std::size_t kProgressNameUnits = 48;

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
    std::fwrite(buffer.data(), 1, buffer.size(), stream);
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

void ProgressLine::Show(std::uint64_t done, std::uint64_t total, std::u16string_view name)
{
    if (!m_show) return;
    std::string shown;
    if (name.size() > kProgressNameUnits) {
        name = name.substr(name.size() - kProgressNameUnits);
        // Do not start on the second half of a surrogate pair.
        if (!name.empty() && name.front() >= 0xDC00 && name.front() <= 0xDFFF) name.remove_prefix(1);
        shown = "…";
    }
    shown += TerminalText(name);
    std::string line = "\r\x1b[K[" + std::to_string(done);
    if (total != 0) line += "/" + std::to_string(total);
    line += "] " + shown;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::Clear()
{
    if (!m_shown) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

void ConsoleUnpackEvents::EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total,
                                       std::uint64_t /*bytes*/)
{
    m_progress.Show(std::uint64_t{index} + 1, total, name);
}

void ConsoleUnpackEvents::EntryFailed(const CString& path, const CString& reason, std::uint32_t /*entries*/)
{
    m_progress.Clear();
    WriteLine(stderr, TerminalText(path) + ": " + TerminalText(reason));
}

void ConsoleUnpackEvents::EntryWarned(const CString& path, const CString& reason)
{
    m_progress.Clear();
    WriteLine(stderr, TerminalText(path) + ": " + TerminalText(CString(text::kWarningPrefix) + reason));
}

int ConsoleMessageBoxSink::ShowMessageBox(const CString& text, UINT /*type*/)
{
    if (m_progress) m_progress->Clear();
    PrintMessage(text);
    return IDOK;
}

} // namespace corvid::cli
