// ProgressText, FittedName and ProgressThrottle.
#include "cli/progress_format.h"

#include "cli/console.h"
#include "cli/display_width.h"
#include "cli/human_size.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace corvid::cli {

namespace {

// Three bytes in UTF-8 but one column wide, so FittedName counts it as 1 rather than by its size.
constexpr std::string_view kEllipsis = "…";
// Below this many columns for the name, a figure makes way for it.
constexpr std::size_t kLeastNameColumns = 12;

// One code point as a terminal is shown it, and the columns that takes.
struct ShownChar {
    std::string text;
    std::size_t columns;
};

// The code points of `name`, each as TerminalText shows it: escaped as EscapedCodePoint says, a
// lone surrogate as U+FFFD.
std::vector<ShownChar> ShownChars(std::u16string_view name)
{
    std::vector<ShownChar> chars;
    chars.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. The bound on i + 1 lets a high surrogate at the very end fall through to the
        // lone case.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(name[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (std::string escaped = EscapedCodePoint(c); !escaped.empty()) {
            // Taken before the move below empties the string. Counting bytes as columns relies on
            // escapes being ASCII.
            const std::size_t columns = escaped.size();
            chars.push_back({std::move(escaped), columns});
        } else {
            // After a pair, i already stands on its low half, hence i - 1. A lone surrogate is
            // passed on as it is, and the lossy conversion replaces it.
            const std::u16string_view units = name.substr(c >= 0x10000 ? i - 1 : i, c >= 0x10000 ? 2 : 1);
            chars.push_back({Utf16ToUtf8Lossy(units), CodePointWidth(c)});
        }
    }
    return chars;
}

// "[ 42%]"
std::string PercentText(const ProgressState& state)
{
    // Stays at 100 when there are neither bytes nor files to count.
    std::uint64_t percent = 100;
    if (state.totalBytes > 0) {
        // The division rounds down, so 999 of 1000 shows 99% and 100% appears only once everything
        // is done.
        percent = state.doneBytes >= state.totalBytes ? 100 : state.doneBytes * 100 / state.totalBytes;
    } else if (state.totalFiles > 0) {
        percent = state.doneFiles >= state.totalFiles ? 100 : state.doneFiles * 100 / state.totalFiles;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "[%3u%%]", static_cast<unsigned>(percent));
    return buffer;
}

} // namespace

std::string FittedName(std::u16string_view name, std::size_t columns)
{
    const std::vector<ShownChar> chars = ShownChars(name);
    std::size_t total = 0;
    for (const ShownChar& c : chars) total += c.columns;
    std::string fitted;
    if (total <= columns) {
        for (const ShownChar& c : chars) fitted += c.text;
        return fitted;
    }
    // "…" and the end: taken from the back while it fits.
    std::size_t used = 1;
    // Walks back from the end: "abcdefgh" in 5 columns takes h, g, f and e, giving "…efgh". A wide
    // character that would overshoot stops the walk, so the result may be a column short.
    std::size_t first = chars.size();
    while (first > 0 && used + chars[first - 1].columns <= columns) used += chars[--first].columns;
    if (first == chars.size()) return {};
    fitted = kEllipsis;
    for (std::size_t i = first; i < chars.size(); ++i) fitted += chars[i].text;
    return fitted;
}

std::string ProgressText(const ProgressState& state, std::size_t columns, ProgressClock::time_point now)
{
    const std::size_t budget = columns > 0 ? columns - 1 : 0;
    // Never below doneBytes, or the unsigned subtraction for the remaining time would wrap around.
    const std::uint64_t total = std::max(state.totalBytes, state.doneBytes);

    const double elapsed = std::chrono::duration<double>(now - state.start).count();
    std::string rate, left;
    // Both conditions keep perSecond above zero, since it is a divisor below.
    if (elapsed >= 1.0 && state.doneBytes > 0) {
        const double perSecond = static_cast<double>(state.doneBytes) / elapsed;
        rate = HumanSize(static_cast<std::uint64_t>(perSecond)) + "/s";
        const double remaining = static_cast<double>(total - state.doneBytes) / perSecond;
        // Adding 0.999 rounds up: 4.2 seconds left reads as 5, and zero is reached only when
        // nothing remains.
        left = Utf16ToUtf8Lossy(
            FormatText(text::kProgressTimeLeft,
                       {CString(Utf8ToUtf16Lossy(ClockText(static_cast<std::uint64_t>(remaining + 0.999))))}));
    }

    // Counts two columns between parts, matching the separator used when the line is joined below.
    const auto width = [](const std::vector<std::string>& parts) {
        std::size_t columns = 0;
        for (const std::string& part : parts) columns += DisplayWidth(part) + (columns > 0 ? 2 : 0);
        return columns;
    };
    const std::size_t nameWidth = DisplayWidth(std::u16string_view(state.name));
    // A name shorter than the minimum reserves only its own width.
    const std::size_t wanted = std::min(nameWidth, kLeastNameColumns);
    // Rate, time left, sizes: each shown while the name keeps its least room beside them.
    std::vector<std::string> parts = {PercentText(state) + " " + HumanSizeOf(state.doneBytes, total)};
    if (!rate.empty()) parts.push_back(rate);
    if (!left.empty()) parts.push_back(left);
    const auto fits = [&](const std::vector<std::string>& p) { return width(p) + 2 + wanted <= budget; };
    // The order matters: the sizes are always at index 0 and the rate at 1, and the time left is
    // last. In the header's sample the parts take 22, 10 and 9 columns, so all three need 45 + 2 +
    // 12 = 59; with a budget of 58 the rate goes, leaving 47.
    if (!rate.empty() && !fits(parts)) parts.erase(parts.begin() + 1); // the rate
    if (!left.empty() && !fits(parts)) parts.pop_back();               // the time left
    if (!fits(parts)) parts = {PercentText(state)};                    // the sizes

    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : "  ") + part;
    const std::size_t used = DisplayWidth(line);
    // Reached only when the percentage stands alone, since any longer set of parts has passed
    // fits().
    if (used > budget) return line.substr(0, budget); // ASCII: "[ 42%]" cut
    // Leaves at least one column for the name, so the subtraction below cannot wrap.
    if (!state.name.empty() && used + 2 < budget) {
        const std::string name = FittedName(state.name, budget - used - 2);
        if (!name.empty()) line += "  " + name;
    }
    return line;
}

bool ProgressThrottle::Due(ProgressClock::time_point now)
{
    // m_last moves only when a redraw is granted, so refused calls don't postpone the next one:
    // with 100 ms, calls at 0, 60, 110 and 210 yield true, false, true, true.
    if (m_drawn && now - m_last < m_interval) return false;
    m_drawn = true;
    m_last = now;
    return true;
}

} // namespace corvid::cli
