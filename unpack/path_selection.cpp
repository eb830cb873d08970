// The PATHs of corvidpak unpack and list: archive paths and patterns matched level by level.
#include "unpack/path_selection.h"

#include "formats/archive_path.h"
#include "platform/core/filefind.h"

#include <algorithm>
#include <span>

namespace corvid {

namespace {

// The levels of `path`, upper-cased as NTFS compares names. A "." level is left out too: a PATH
// "./MEDIA" or "MEDIA/./UI" means what it says without it.
std::vector<std::u16string> LevelsOf(std::u16string_view path)
{
    std::vector<std::u16string> levels;
    for (const std::u16string_view level : ArchivePathLevels(path)) {
        if (level != u".") levels.push_back(NtfsUpcase(level));
    }
    return levels;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units one character takes at `at`: 2 for a surrogate pair, else 1.
std::size_t CharacterAt(std::u16string_view text, std::size_t at)
{
    return at + 1 < text.size() && IsHighSurrogate(text[at]) && IsLowSurrogate(text[at + 1]) ? 2 : 1;
}

// reached[k]: `pattern` matches the first k levels of `levels`. One pass over both, so a path
// costs its levels times the pattern's.
std::vector<bool> PrefixesMatched(const std::vector<std::u16string>& pattern, std::span<const std::u16string> levels)
{
    // row[k]: the pattern's first i levels match the path's first k levels.
    std::vector<bool> row(levels.size() + 1, false);
    row[0] = true;
    for (const std::u16string& part : pattern) {
        std::vector<bool> next(levels.size() + 1, false);
        if (part == u"**") {
            // Any number of levels: reachable from any earlier k.
            bool any = false;
            for (std::size_t k = 0; k <= levels.size(); ++k) next[k] = any = any || row[k];
        } else {
            for (std::size_t k = 1; k <= levels.size(); ++k) {
                next[k] = row[k - 1] && LevelMatches(part, levels[k - 1]);
            }
        }
        row.swap(next);
    }
    return row;
}

} // namespace

bool LevelMatches(std::u16string_view pattern, std::u16string_view name)
{
    // Greedy with one point to come back to, as for "*" in file name globbing: the last "*"
    // seen takes one more character each time the rest fails. Linear in practice, never
    // exponential.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::u16string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += CharacterAt(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            starN += CharacterAt(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

PathSelection::PathSelection(std::vector<CString> paths) : m_paths(std::move(paths))
{
    m_patterns.reserve(m_paths.size());
    for (const CString& path : m_paths) {
        Pattern pattern;
        pattern.levels = LevelsOf(path);
        pattern.foldersOnly = EndsWithArchiveSeparator(path) && !pattern.levels.empty();
        m_patterns.push_back(std::move(pattern));
    }
}

void PathSelection::SetRootName(std::u16string_view rootName) { m_rootLevels = LevelsOf(rootName); }

bool PathSelection::Selects(std::u16string_view path, bool isFolder)
{
    const std::vector<std::u16string> levels = LevelsOf(path);
    isFolder = isFolder || EndsWithArchiveSeparator(path);
    // The root's levels may be left out of a PATH: it is matched against the path below them too.
    const bool belowRoot = !m_rootLevels.empty() && levels.size() >= m_rootLevels.size() &&
                           std::equal(m_rootLevels.begin(), m_rootLevels.end(), levels.begin());
    const std::span<const std::u16string> all(levels);
    const std::span<const std::u16string> underRoot = belowRoot ? all.subspan(m_rootLevels.size()) : all.first(0);

    bool selected = false;
    for (Pattern& pattern : m_patterns) {
        if (pattern.levels.empty()) { // the root: everything
            selected = pattern.matched = true;
            continue;
        }
        // A match of the whole path, or of a folder above it (which selects all below it).
        const auto selects = [&](std::span<const std::u16string> tail) {
            if (tail.empty()) return false;
            const std::vector<bool> reached = PrefixesMatched(pattern.levels, tail);
            for (std::size_t k = 1; k < tail.size(); ++k) {
                if (reached[k]) return true; // a folder above the entry
            }
            return reached[tail.size()] && (isFolder || !pattern.foldersOnly);
        };
        if (selects(all) || (belowRoot && selects(underRoot))) selected = pattern.matched = true;
    }
    return selected;
}

std::vector<CString> PathSelection::Unmatched() const
{
    std::vector<CString> unmatched;
    for (std::size_t i = 0; i < m_patterns.size(); ++i) {
        if (!m_patterns[i].matched) unmatched.push_back(m_paths[i]);
    }
    return unmatched;
}

} // namespace corvid
