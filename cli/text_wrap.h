// Running text cut into lines of a terminal's width: between words, and between the characters of
// Chinese and Japanese text (which has no spaces), measured by display width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::cli {

// `utf8` (one paragraph, no line feed) as lines of at most `width` columns (DisplayWidth). A line
// ends at a space, which goes, or between two characters of which one is wide, unless that would
// start a line with closing punctuation ("，", "）", "”", ...) or end one with opening punctuation
// ("（", "“", ...). A word wider than `width` is never cut: it stands on a line of its own, wider
// than asked. Spaces before the first word stay (an indent); an empty text gives one empty line.
std::vector<std::string> WrapText(std::string_view utf8, std::size_t width);

// The same, with the first line `width` columns wide and the others `laterWidth` (a hanging
// indent, the first line holding a label of its own).
std::vector<std::string> WrapText(std::string_view utf8, std::size_t width, std::size_t laterWidth);

} // namespace corvid::cli
