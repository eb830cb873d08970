// corvidpak's help laid out for the terminal's width (COLUMNS here): every page at 40, 80 and 120
// columns in both languages fits the width by display width, breaks no word, and starts every
// description of its tables in one column.
#include "corvidpak_runner.h"
#include "temp_dir.h"

#include "cli/display_width.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvid::test {
namespace {

using text::Language;

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t Indent(const std::string& line)
{
    const std::size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

// `text` without its spaces and line feeds: what is said, however it is laid out.
std::string Unspaced(const std::string& text)
{
    std::string unspaced;
    for (const char c : text) {
        if (c != ' ' && c != '\n') unspaced.push_back(c);
    }
    return unspaced;
}

// `text` with each line feed and the indent after it read as one space: an option's notes below
// its description continue it.
std::string Flattened(const std::string& text)
{
    std::string flat;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            flat.push_back(text[i]);
            continue;
        }
        flat.push_back(' ');
        while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    return flat;
}

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Where a line of the help ends and the next continues it, the two words at the cut stand in the
// help laid out on one long line per row (`unwrapped`, Flattened) as they stand here: with a space between
// them, or side by side where the cut fell between Chinese characters. A word cut in two is
// neither. Returns the cut that is not, or nothing.
std::string BrokenWord(const std::vector<std::string>& lines, const std::string& unwrapped)
{
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string& next = lines[i + 1];
        if (line.empty() || Indent(next) <= 2 || Indent(next) == next.size()) continue;
        const std::string before = line.substr(line.find_last_of(' ') + 1);
        const std::string after = next.substr(Indent(next), next.find(' ', Indent(next)) - Indent(next));
        if (before.empty()) continue;
        if (unwrapped.find(before + " " + after) != std::string::npos) continue;
        const bool betweenWide = !IsAscii(before.back()) || !IsAscii(after.front());
        if (betweenWide && unwrapped.find(before + after) != std::string::npos) continue;
        // A name alone on its line, its description below.
        if (Indent(line) == 2 && line.find("  ", 2) == std::string::npos) continue;
        return before + "|" + after;
    }
    return {};
}

// The column where the descriptions of the tables start: that of each line indented deeper than a
// name, and that after the gap on each name's line. Lines from the footer's heading on are its own.
std::vector<std::size_t> DescriptionColumns(const std::vector<std::string>& lines, const std::string& footerHeading)
{
    std::vector<std::size_t> columns;
    bool inTable = false;
    for (const std::string& line : lines) {
        if (line == footerHeading) break;
        if (line.empty()) continue;
        const std::size_t indent = Indent(line);
        if (indent == 0) {
            // A heading ("Options:") opens a table; the description and usage before them do not.
            inTable = line.ends_with(":") && line.find(' ') == std::string::npos;
            continue;
        }
        if (!inTable) continue;
        if (indent > 2) {
            columns.push_back(cli::DisplayWidth(std::string_view(line).substr(0, indent)));
            continue;
        }
        const std::size_t gap = line.find("  ", indent);
        if (gap == std::string::npos) continue; // the name alone: its description is below
        const std::size_t text = line.find_first_not_of(' ', gap);
        columns.push_back(cli::DisplayWidth(std::string_view(line).substr(0, text)));
    }
    return columns;
}

TEST(HelpLayoutTest, FitsTheWidthBreaksNoWordAndAlignsTheDescriptions)
{
    const std::vector<std::vector<std::string>> pages = {{"--help"},         {"help", "unpack"}, {"help", "list"},
                                                         {"help", "verify"}, {"help", "pack"},   {"help", "update"},
                                                         {"help", "diff"}};
    TempDir tmp;
    for (const Language language : {Language::English, Language::Chinese}) {
        const auto help = [&](const std::vector<std::string>& args, std::size_t width) {
            RunOptions options;
            options.locale =
                std::vector<std::string>{language == Language::Chinese ? "LANG=zh_CN.UTF-8" : "LANG=en_US.UTF-8"};
            options.environment = {"COLUMNS=" + std::to_string(width)};
            return RunCorvidpak(CORVIDPAK_PATH, args, tmp.Path(), options);
        };
        const std::string footer = Utf16ToUtf8Lossy(text::kCliExitStatuses.In(language));
        const std::string footerHeading = footer.substr(0, footer.find('\n'));
        for (const std::vector<std::string>& page : pages) {
            const std::string unwrapped = Flattened(help(page, 100000).out);
            for (const std::size_t width : {40u, 80u, 120u}) {
                const RunResult shown = help(page, width);
                const std::string where = page.back() + " at " + std::to_string(width) +
                                          (language == Language::Chinese ? " in Chinese:\n" : " in English:\n") +
                                          shown.out;
                ASSERT_EQ(shown.exitCode, 0) << where << shown.err;
                const std::vector<std::string> lines = LinesOf(shown.out);
                for (const std::string& line : lines) {
                    EXPECT_LE(cli::DisplayWidth(line), width) << line << "\n" << where;
                    EXPECT_FALSE(line.ends_with(" ")) << line << "\n" << where;
                }
                EXPECT_EQ(Unspaced(shown.out), Unspaced(unwrapped)) << where;
                EXPECT_EQ(BrokenWord(lines, unwrapped), "") << where;
                const std::vector<std::size_t> columns = DescriptionColumns(lines, footerHeading);
                ASSERT_FALSE(columns.empty()) << where;
                for (const std::size_t column : columns) EXPECT_EQ(column, columns.front()) << where;
            }
        }
    }
}

// Values are named for what they are, and what an option excludes follows its description
// instead of pushing it onto a line of its own.
TEST(HelpLayoutTest, NamesOptionValuesAndKeepsNotesAfterTheDescription)
{
    TempDir tmp;
    RunOptions options;
    options.locale = std::vector<std::string>{"LANG=en_US.UTF-8"};
    options.environment = {"COLUMNS=100"};
    const auto help = [&](const char* command) {
        return RunCorvidpak(CORVIDPAK_PATH, {"help", command}, tmp.Path(), options).out;
    };
    EXPECT_NE(help("unpack").find("  -C,--directory DIR "), std::string::npos) << help("unpack");
    EXPECT_NE(help("pack").find("  --reuse OLD "), std::string::npos) << help("pack");
    EXPECT_NE(help("pack").find("  -j,--threads N "), std::string::npos) << help("pack");
    EXPECT_NE(help("update").find("  -o,--output NEW "), std::string::npos) << help("update");
    const std::string unpack = help("unpack");
    const std::size_t verbose = unpack.find("  -v,--verbose ");
    ASSERT_NE(verbose, std::string::npos) << unpack;
    const std::string row = unpack.substr(verbose, unpack.find('\n', verbose) - verbose);
    EXPECT_NE(row.find(Utf16ToUtf8Lossy(text::kCliVerboseHelp.In(Language::English))), std::string::npos) << unpack;
    EXPECT_NE(unpack.find("Excludes: --quiet", verbose), std::string::npos) << unpack;
    EXPECT_EQ(unpack.find("TEXT"), std::string::npos) << unpack;
}

} // namespace
} // namespace corvid::test
