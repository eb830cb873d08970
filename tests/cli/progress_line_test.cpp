// corvidpak's progress line and figures, without a terminal: the line's text for a given state,
// width and time; the pace of redraws under a fake clock; sizes and counts as people read them.
#include "cli/console.h"
#include "cli/display_width.h"
#include "cli/human_size.h"
#include "cli/progress_format.h"
#include "cli/text_wrap.h"
#include "platform/core/text.h"
#include "platform/core/utf.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace corvid::cli {
namespace {

using namespace std::chrono_literals;

// Sets the process's language for one test and puts Chinese back.
class LanguageScope {
public:
    explicit LanguageScope(text::Language language) { text::SetLanguage(language); }
    ~LanguageScope() { text::SetLanguage(text::Language::Chinese); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(HumanSizeTest, PicksTheUnitAndKeepsOneDecimal)
{
    const struct {
        std::uint64_t bytes;
        const char* shown;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {3565158, "3.4 MiB"},
        {1024 * 1024 - 1, "1.0 MiB"}, // 1023.999 KiB rounds up: shown in the next unit
        {580 * kMiB, "580.0 MiB"},
        {1288490189, "1.2 GiB"},
        {std::uint64_t{5} << 40, "5.0 TiB"},
        {std::uint64_t{4096} << 40, "4096.0 TiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(HumanSize(c.bytes), c.shown) << c.bytes;

    // Done and total in the total's unit.
    EXPECT_EQ(HumanSizeOf(254911283, 580 * kMiB), "243.1/580.0 MiB");
    EXPECT_EQ(HumanSizeOf(0, 1000), "0/1000 B");
    EXPECT_EQ(HumanSizeOf(512, 2 * kMiB), "0.0/2.0 MiB");
}

TEST(HumanSizeTest, CountsAndClock)
{
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(5317), "5,317");
    EXPECT_EQ(GroupedCount(1234567), "1,234,567");
    EXPECT_EQ(ClockText(0), "0:00");
    EXPECT_EQ(ClockText(5), "0:05");
    EXPECT_EQ(ClockText(754), "12:34");
    EXPECT_EQ(ClockText(3723), "1:02:03");
}

TEST(DisplayWidthTest, WideCharactersTakeTwoColumns)
{
    EXPECT_EQ(DisplayWidth(std::u16string_view(u"UI/MAIN.LAYOUT")), 14u);
    EXPECT_EQ(DisplayWidth(std::u16string_view(u"界面/主菜单.DDS")),
              5u * 2 + 1 + 4); // 界面 主菜单 wide, "/" and ".DDS" not
    EXPECT_EQ(DisplayWidth(std::u16string_view(u"한글")), 4u);
    EXPECT_EQ(DisplayWidth(std::u16string_view(u"ＡＢ")), 4u);        // fullwidth forms
    EXPECT_EQ(DisplayWidth(std::u16string_view(u"\U00020000x")), 3u); // a CJK extension B ideograph
    EXPECT_EQ(DisplayWidth(std::u16string_view(u"é…")), 2u);
    EXPECT_EQ(DisplayWidth(std::string_view("界面/x")), 6u);
    EXPECT_EQ(DisplayWidth(std::string_view("a\xFF")), 2u); // a stray byte counts one
}

// A state 42% through a 580 MiB run, 4 s after its start.
ProgressState Halfway(std::u16string name)
{
    ProgressState state;
    state.totalBytes = 580 * kMiB;
    state.doneBytes = 254911283; // 243.1 MiB
    state.totalFiles = 5317;
    state.doneFiles = 2000;
    state.name = std::move(name);
    return state;
}

TEST(ProgressTextTest, ReadsAsPercentSizesRateTimeLeftAndName)
{
    // The line in English; the Chinese one differs only in its words for the time left.
    const LanguageScope english(text::Language::English);
    const ProgressState state = Halfway(u"UI/MAIN.LAYOUT");
    // 243.1 MiB in 4 s: 60.8 MiB/s; 336.9 MiB to go: 5.5 s, shown as 6.
    EXPECT_EQ(ProgressText(state, 120, state.start + 4s),
              "[ 41%] 243.1/580.0 MiB  60.8 MiB/s  0:06 left  UI/MAIN.LAYOUT");
    // Before a second has passed there is no rate to tell.
    EXPECT_EQ(ProgressText(state, 120, state.start + 500ms), "[ 41%] 243.1/580.0 MiB  UI/MAIN.LAYOUT");

    // Without bytes (empty files only), by files; a tree that grew past its count stops at 100%.
    ProgressState files;
    files.totalFiles = 4;
    files.doneFiles = 1;
    EXPECT_EQ(ProgressText(files, 80, files.start), "[ 25%] 0/0 B");
    ProgressState grown = Halfway(u"X");
    grown.doneBytes = 600 * kMiB;
    EXPECT_EQ(ProgressText(grown, 80, grown.start), "[100%] 600.0/600.0 MiB  X");
}

TEST(ProgressTextTest, NeverWiderThanTheTerminalAndKeepsTheNamesEnd)
{
    const std::u16string longAscii = u"MEDIA/" + std::u16string(300, u'A') + u"/END_OF_NAME.DDS";
    const std::u16string longCjk = u"MEDIA/" + std::u16string(100, u'界') + u"/结尾名称.DDS";
    const struct {
        const char* what;
        std::u16string name;
    } names[] = {
        {"ascii", u"UI/MAIN.LAYOUT"},
        {"cjk", u"界面/主菜单.DDS"},
        {"mixed", u"UI/한글/ＡＢ界面-menu.png"},
        {"long ascii", longAscii},
        {"long cjk", longCjk},
        {"controls", u"BAD\x1B[2J\n\u0085NAME"},
        {"emoji", u"\U0001F600\U0001F600\U0001F600.png"},
        {"empty", u""},
    };
    for (const auto& n : names) {
        for (const auto elapsed : {0s, 4s}) {
            const ProgressState state = Halfway(n.name);
            for (std::size_t columns = 0; columns <= 160; ++columns) {
                SCOPED_TRACE(std::string(n.what) + " at " + std::to_string(columns) + " columns");
                const std::string line = ProgressText(state, columns, state.start + elapsed);
                EXPECT_LE(DisplayWidth(line), columns == 0 ? 0 : columns - 1) << line;
                EXPECT_EQ(line.find('\x1B'), std::string::npos);
                EXPECT_EQ(line.find('\n'), std::string::npos);
                // From 30 columns on the name is there, as its end after "…" when it is cut, and
                // with at least 8 columns of it (all of a shorter one).
                if (columns >= 30 && !n.name.empty()) {
                    const std::size_t nameAt = line.rfind("  ");
                    ASSERT_NE(nameAt, std::string::npos) << line;
                    std::string shown = line.substr(nameAt + 2);
                    if (shown.starts_with("…")) shown.erase(0, std::string("…").size());
                    EXPECT_TRUE(TerminalText(n.name).ends_with(shown)) << line;
                    EXPECT_GE(DisplayWidth(shown), std::min<std::size_t>(DisplayWidth(n.name), 8)) << line;
                }
                if (columns >= 7) EXPECT_TRUE(line.starts_with("[ 41%]")) << line;
            }
        }
    }
}

TEST(ProgressTextTest, FiguresMakeWayForTheNameOnANarrowTerminal)
{
    // The line in English; the Chinese one differs only in its words for the time left.
    const LanguageScope english(text::Language::English);
    const ProgressState state = Halfway(u"UI/MAIN.LAYOUT");
    const auto at = state.start + 4s;
    EXPECT_EQ(ProgressText(state, 62, at), "[ 41%] 243.1/580.0 MiB  60.8 MiB/s  0:06 left  UI/MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 60, at), "[ 41%] 243.1/580.0 MiB  60.8 MiB/s  0:06 left  …MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 59, at), "[ 41%] 243.1/580.0 MiB  0:06 left  UI/MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 48, at), "[ 41%] 243.1/580.0 MiB  0:06 left  …MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 47, at), "[ 41%] 243.1/580.0 MiB  UI/MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 37, at), "[ 41%] 243.1/580.0 MiB  …MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 36, at), "[ 41%]  UI/MAIN.LAYOUT");
    EXPECT_EQ(ProgressText(state, 12, at), "[ 41%]  …UT");
    EXPECT_EQ(ProgressText(state, 8, at), "[ 41%]");
    EXPECT_EQ(ProgressText(state, 4, at), "[ 4");
}

TEST(ProgressTextTest, FittedNameEscapesAsTerminalTextAndNeverCutsAnEscape)
{
    const std::u16string name = u"BAD\x1B[2J\n\u0085NAME\xD800";
    EXPECT_EQ(FittedName(name, 200), TerminalText(name));
    // "\x0A" takes four columns: it goes whole or not at all.
    EXPECT_EQ(FittedName(u"A\nB", 5), "…B");
    EXPECT_EQ(FittedName(u"A\nB", 6), "A\\x0AB");
    EXPECT_EQ(FittedName(u"界面X", 4), "…面X");
    EXPECT_EQ(FittedName(u"界面X", 3), "…X");
    EXPECT_EQ(FittedName(u"界面", 2), "");
}

// The progress line with a fake clock and a memory stream in the terminal's place.
class ProgressLineTest : public ::testing::Test {
protected:
#ifdef _WIN32
    // No memory streams in Windows' C library: a temporary file, read back whole.
    void SetUp() override { m_out = std::tmpfile(); }
    void TearDown() override { std::fclose(m_out); }
#else
    void SetUp() override { m_out = ::open_memstream(&m_buffer, &m_size); }
    void TearDown() override
    {
        std::fclose(m_out);
        std::free(m_buffer);
    }
#endif

    ProgressLine::Terminal Terminal()
    {
        return {m_out, [] { return std::size_t{80}; }, [this] { return m_now; }};
    }
    std::string Written()
    {
        std::fflush(m_out);
#ifdef _WIN32
        std::string written;
        std::rewind(m_out);
        for (int c = std::fgetc(m_out); c != EOF; c = std::fgetc(m_out)) written += static_cast<char>(c);
        std::fseek(m_out, 0, SEEK_END);
        return written;
#else
        return std::string(m_buffer, m_size);
#endif
    }
    // The states drawn, in order: what each "\r" starts, up to the clear that follows it.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        const std::string written = Written();
        for (std::size_t at = written.find('\r'); at != std::string::npos; at = written.find('\r', at + 1)) {
            const std::size_t end = written.find("\x1b[K", at);
            if (end > at + 1) draws.push_back(written.substr(at + 1, end - at - 1));
        }
        return draws;
    }

    ProgressClock::time_point m_now{};

private:
    std::FILE* m_out = nullptr;
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
};

TEST_F(ProgressLineTest, AtMostTenRedrawsASecondAndTheLastStateBeforeTheEnd)
{
#ifdef _WIN32
    GTEST_SKIP() << "the console's row is cleared with spaces there, not an escape (WithoutEscapes... checks it)";
#endif
    ProgressLine line(true, Terminal());
    line.Start(3000, 3000);
    // 2,950 files in 2.95 s, one each millisecond: 30 redraws, 10 in any second.
    std::vector<ProgressClock::time_point> drawnAt;
    for (int i = 0; i < 2950; ++i) {
        const std::size_t before = Draws().size();
        line.Update(i, i, u"F" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        if (Draws().size() > before) drawnAt.push_back(m_now);
        m_now += 1ms;
    }
    EXPECT_EQ(drawnAt.size(), 30u);
    for (std::size_t i = 10; i < drawnAt.size(); ++i) EXPECT_GE(drawnAt[i] - drawnAt[i - 10], 1s);

    // The last update comes 50 ms after the last redraw: the end shows it, then ends the row.
    line.Update(3000, 3000, u"LAST.DDS");
    EXPECT_EQ(Draws().size(), 30u);
    line.Finish();
    const std::vector<std::string> draws = Draws();
    EXPECT_TRUE(draws.back().starts_with("[100%] 2.9/2.9 KiB")) << draws.back();
    EXPECT_TRUE(draws.back().ends_with("LAST.DDS")) << draws.back();
    EXPECT_TRUE(Written().ends_with("\x1b[K\n"));
}

TEST_F(ProgressLineTest, ClearedForOtherTextAndRedrawnAtTheEnd)
{
#ifdef _WIN32
    GTEST_SKIP() << "the console's row is cleared with spaces there, not an escape (WithoutEscapes... checks it)";
#endif
    ProgressLine line(true, Terminal());
    line.Start(2, 10);
    line.Update(0, 0, u"A");
    line.Clear();
    EXPECT_TRUE(Written().ends_with("\r\x1b[K"));
    line.Finish(); // not on screen: drawn again before the row ends
    EXPECT_EQ(Draws().size(), 2u);
    EXPECT_TRUE(Written().ends_with("  A\x1b[K\n")) << Written();

    // Nothing drawn since: a second Finish adds nothing.
    const std::string before = Written();
    line.Finish();
    EXPECT_EQ(Written(), before);
}

// Where escapes are not taken (a Windows console), each redraw fills the row with spaces up to
// the column before the last, at every width, and a clear blanks it the same way: the console
// never moves to a new row.
TEST_F(ProgressLineTest, WithoutEscapesSpacesClearTheRowShortOfItsLastColumn)
{
    for (const std::size_t columns : {80u, 40u, 132u}) {
        const std::size_t before = Written().size();
        ProgressLine::Terminal terminal = Terminal();
        terminal.columns = [columns] { return columns; };
        terminal.escapes = false;
        ProgressLine line(true, terminal);
        line.Start(2, 1 << 20);
        line.Update(0, 0, u"UI/" + std::u16string(200, u'A') + u".DDS");
        line.Clear();
        line.Update(1, 1 << 19, u"B.DDS");
        line.Finish();
        const std::string written = Written().substr(before);
        EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
        std::size_t rows = 0;
        for (std::size_t at = written.find('\r'); at != std::string::npos; at = written.find('\r', at + 1)) {
            const std::size_t end = std::min(written.find_first_of("\r\n", at + 1), written.size());
            const std::string row = written.substr(at + 1, end - at - 1);
            if (row.empty()) continue; // the "\r" that ends a clear
            EXPECT_EQ(DisplayWidth(std::string_view(row)), columns - 1) << columns << ": " << row;
            ++rows;
        }
        EXPECT_EQ(rows, 3u) << columns << ": " << written;
        EXPECT_TRUE(written.ends_with("\n")) << written;
    }
}

TEST_F(ProgressLineTest, NothingAtAllWhenNotShown)
{
    {
        ProgressLine line(false, Terminal());
        line.Start(1, 1);
        line.Update(0, 0, u"A");
        line.Clear();
        line.Finish();
    }
    EXPECT_EQ(Written(), "");
}

// Running text is cut at spaces, and between Chinese characters but never before closing or after
// opening punctuation; a word is never cut, and stands alone when it is wider than the line.
TEST(WrapTextTest, CutsBetweenWordsByDisplayWidth)
{
    struct Case {
        const char* text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Print this help and exit", 10, {"Print this", "help and", "exit"}},
        {"Print this help and exit", 24, {"Print this help and exit"}},
        {"a --keep-old-files b", 6, {"a", "--keep-old-files", "b"}},
        {"  indented text", 10, {"  indented", "text"}},
        {"", 10, {""}},
        // Five wide characters take ten columns.
        {"解包到输出文件夹", 10, {"解包到输出", "文件夹"}},
        // "，" stays with what stands before it, "（" with what follows.
        {"数据文件，清单", 8, {"数据文", "件，清单"}},
        {"输出（不存在时）", 6, {"输出", "（不存", "在时）"}},
        {"写入 OUTDIR/<根目录>", 12, {"写入", "OUTDIR/<根目", "录>"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.text << " at " << c.width;
    // A hanging indent: the first line wider than the rest.
    EXPECT_EQ(WrapText("one two three four", 9, 5), (std::vector<std::string>{"one two", "three", "four"}));
}

} // namespace
} // namespace corvid::cli

// What must never reach a terminal raw, in names shown as text and in JSON alike. Each row: a
// name, how TerminalText shows it, how JsonTerminalSafe writes it once dumped.
TEST(TerminalTextTest, ControlsBidiOverridesAndSeparatorsAreEscapedEverywhere)
{
    struct Case {
        std::u16string name;
        std::string shown;
        std::string json;
    };
    const Case cases[] = {
        {u"A\x1B[2JB", "A\\x1B[2JB", "\"A\\u001b[2JB\""},
        {u"A\x7F"
         u"B",
         "A\\x7FB", "\"A\\u007fB\""},
        {u"A\u009B"
         u"2J",
         "A\\u009B2J", "\"A\\u009b2J\""},
        {u"A\u0085B", "A\\u0085B", "\"A\\u0085B\""},
        {u"EVIL\u202Egpj.EXE", "EVIL\\u202Egpj.EXE", "\"EVIL\\u202egpj.EXE\""},
        {u"A\u2028B\u2029C", "A\\u2028B\\u2029C", "\"A\\u2028B\\u2029C\""},
        {u"\u2066\u2069\u200E\u200F\u061C", "\\u2066\\u2069\\u200E\\u200F\\u061C",
         "\"\\u2066\\u2069\\u200e\\u200f\\u061c\""},
        // Neighbours of the escaped ranges stay as they are.
        {u"\u00A0\u2027\u202F\u2065\u206A\u061B界\U0001F600", "\u00A0\u2027\u202F\u2065\u206A\u061B界\U0001F600",
         "\"\u00A0\u2027\u202F\u2065\u206A\u061B界\U0001F600\""},
    };
    for (const Case& c : cases) {
        const std::string utf8 = corvid::Utf16ToUtf8Lossy(c.name);
        EXPECT_EQ(corvid::cli::TerminalText(c.name), c.shown) << c.shown;
        const std::string json = corvid::cli::JsonTerminalSafe(nlohmann::json(utf8).dump());
        EXPECT_EQ(json, c.json) << c.shown;
        EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), utf8) << "a JSON reader reads the same name";
    }
}
