// Fuzz target: the PATHs of selective unpack and list (PathSelection) against a plain matcher
// written here by backtracking. The input is UTF-8 text, one item a line: the first line is the
// archive's root name ("-" for none set), a line "P <text>" a PATH (up to 4), "F <text>" an
// archive path of a folder, any other line an archive path of a file (up to 8), where the bytes
// 01 and 02 stand for a lone high and a lone low surrogate (an archive's names may hold them; a
// PATH, coming from UTF-8, cannot). Whether each path is selected, and at the end which PATHs
// selected nothing, must agree with the matcher.
#include "fuzz_support.h"

#include "platform/core/filefind.h"
#include "platform/core/utf.h"
#include "unpack/path_selection.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::fuzz;

constexpr std::size_t kMaxPatterns = 4;
constexpr std::size_t kMaxPaths = 8;

// --- The reference: the rules as they are told, one at a time ---------------------------------

bool IsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// The text's characters: a surrogate pair is one, anything else (a lone surrogate too) is one unit.
std::vector<char32_t> Characters(std::u16string_view text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

// Levels separated by "/" or "\", empty ones and "." passed over, compared ignoring case.
std::vector<std::vector<char32_t>> Levels(std::u16string_view text)
{
    std::vector<std::vector<char32_t>> levels;
    std::u16string level;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (!level.empty() && level != u".") levels.push_back(Characters(NtfsUpcase(level)));
            level.clear();
        } else {
            level.push_back(text[i]);
        }
    }
    return levels;
}

// "*" any run of characters, "?" one, anything else itself. `memo` holds the outcome for each
// (p, n) already tried, so that patterns of many "*" stay quick.
bool MatchLevel(const std::vector<char32_t>& pattern, std::size_t p, const std::vector<char32_t>& name, std::size_t n,
                std::vector<signed char>& memo)
{
    signed char& known = memo[p * (name.size() + 1) + n];
    if (known >= 0) return known != 0;
    bool result;
    if (p == pattern.size()) {
        result = n == name.size();
    } else if (pattern[p] == U'*') {
        result =
            MatchLevel(pattern, p + 1, name, n, memo) || (n < name.size() && MatchLevel(pattern, p, name, n + 1, memo));
    } else {
        result = n < name.size() && (pattern[p] == U'?' || pattern[p] == name[n]) &&
                 MatchLevel(pattern, p + 1, name, n + 1, memo);
    }
    known = result ? 1 : 0;
    return result;
}

bool MatchLevel(const std::vector<char32_t>& pattern, const std::vector<char32_t>& name)
{
    // One table for every call (a fresh one each time was most of this target's time).
    static std::vector<signed char> memo;
    memo.assign((pattern.size() + 1) * (name.size() + 1), -1);
    return MatchLevel(pattern, 0, name, 0, memo);
}

using LevelList = std::vector<std::vector<char32_t>>;

bool IsAnyLevels(const std::vector<char32_t>& level)
{
    return level.size() == 2 && level[0] == U'*' && level[1] == U'*';
}

// Whether pattern level `p` matches path level `l`, each pair worked out once per path: the
// same pairs come back for every start and end tried.
struct LevelMatches {
    const LevelList& pattern;
    const LevelList& path;
    std::vector<signed char> known = std::vector<signed char>(pattern.size() * path.size(), -1);

    bool operator()(std::size_t p, std::size_t l)
    {
        signed char& result = known[p * path.size() + l];
        if (result < 0) result = MatchLevel(pattern[p], path[l]) ? 1 : 0;
        return result != 0;
    }
};

// The pattern's levels from `p` on match exactly the path's levels from `l` up to `end`; a
// level "**" any number of levels. `memo` as for MatchLevel.
bool MatchLevels(LevelMatches& levelMatches, std::size_t p, std::size_t l, std::size_t end,
                 std::vector<signed char>& memo)
{
    signed char& known = memo[p * (end + 1) + l];
    if (known >= 0) return known != 0;
    const LevelList& pattern = levelMatches.pattern;
    bool result;
    if (p == pattern.size()) {
        result = l == end;
    } else if (IsAnyLevels(pattern[p])) {
        result = MatchLevels(levelMatches, p + 1, l, end, memo) ||
                 (l < end && MatchLevels(levelMatches, p, l + 1, end, memo));
    } else {
        result = l < end && levelMatches(p, l) && MatchLevels(levelMatches, p + 1, l + 1, end, memo);
    }
    known = result ? 1 : 0;
    return result;
}

bool MatchLevels(LevelMatches& levelMatches, std::size_t start, std::size_t end)
{
    std::vector<signed char> memo((levelMatches.pattern.size() + 1) * (end + 1), -1);
    return MatchLevels(levelMatches, 0, start, end, memo);
}

struct ReferencePattern {
    LevelList levels;
    bool foldersOnly;
    bool matched = false;
};

// One PATH against one archive path: a PATH with no level selects everything; otherwise the
// path's levels, or those below the root name when it starts with them, are selected when the
// PATH matches a folder above the last level, or all of them (a PATH ending with a separator
// then only when the path is a folder).
bool ReferenceSelects(const ReferencePattern& pattern, const LevelList& rootLevels, std::u16string_view path,
                      bool isFolder)
{
    if (pattern.levels.empty()) return true;
    const LevelList levels = Levels(path);
    isFolder = isFolder || (!path.empty() && IsSeparator(path.back()));
    LevelMatches levelMatches{pattern.levels, levels};
    std::vector<std::size_t> starts = {0};
    if (!rootLevels.empty() && levels.size() >= rootLevels.size() &&
        std::equal(rootLevels.begin(), rootLevels.end(), levels.begin()))
        starts.push_back(rootLevels.size());
    for (const std::size_t start : starts) {
        for (std::size_t end = start + 1; end <= levels.size(); ++end) {
            if (!MatchLevels(levelMatches, start, end)) continue;
            if (end < levels.size() || isFolder || !pattern.foldersOnly) return true;
        }
    }
    return false;
}

std::string Show(std::u16string_view text)
{
    std::string out;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out.push_back(static_cast<char>(unit));
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
            out += buffer;
        }
    }
    return "\"" + out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(static_cast<char>(data[i]));
        }
    }

    const bool rootSet = lines[0] != "-";
    const std::u16string root = Utf8ToUtf16Lossy(lines[0]);
    std::vector<CString> given;
    std::vector<ReferencePattern> reference;
    std::vector<std::pair<std::u16string, bool>> paths;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("P ")) {
            if (given.size() == kMaxPatterns) continue;
            const std::u16string text = Utf8ToUtf16Lossy(line.substr(2));
            given.emplace_back(text);
            const LevelList levels = Levels(text);
            reference.push_back({levels, !levels.empty() && IsSeparator(text.back())});
        } else if (paths.size() < kMaxPaths) {
            const bool isFolder = line.starts_with("F ");
            std::u16string path;
            for (const char16_t unit : Utf8ToUtf16Lossy(isFolder ? line.substr(2) : line))
                path.push_back(unit == 1 ? char16_t{0xD834} : unit == 2 ? char16_t{0xDD1E} : unit);
            paths.emplace_back(path, isFolder);
        }
    }
    std::string report = "root " + (rootSet ? Show(root) : std::string("not set")) + "\n";
    for (const CString& text : given) report += "PATH " + Show(text) + "\n";

    PathSelection selection(given);
    if (rootSet) selection.SetRootName(root);
    const LevelList rootLevels = rootSet ? Levels(root) : LevelList{};
    for (const auto& [path, isFolder] : paths) {
        bool expected = false;
        for (ReferencePattern& pattern : reference) {
            if (ReferenceSelects(pattern, rootLevels, path, isFolder)) expected = pattern.matched = true;
        }
        if (selection.Selects(path, isFolder) != expected) {
            Fail(expected ? "a path that should be selected is not" : "a path that should not be selected is",
                 report + "path " + Show(path) + (isFolder ? " (folder)" : ""));
        }
    }

    std::vector<CString> unmatched;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        if (!reference[i].matched) unmatched.push_back(given[i]);
    }
    if (selection.Unmatched() != unmatched) Fail("the PATHs that selected nothing differ", report);
    return 0;
}
