// How many terminal columns a text takes: East Asian wide and fullwidth characters take two,
// everything else one. A small table of ranges, wide enough that a line measured with it never
// runs past the width it was measured for on a common terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvid::cli {

// Columns of one code point: 2 for CJK ideographs, kana, Hangul, fullwidth forms and the emoji
// blocks, 1 otherwise (combining marks included: too much is safe, too little wraps).
std::size_t CodePointWidth(char32_t c);

// Columns of a text held as UTF-16; a lone surrogate counts as the one U+FFFD shown for it.
std::size_t DisplayWidth(std::u16string_view text);

// Columns of a text held as UTF-8 (as TerminalText gives it); a byte that starts no valid
// sequence counts one.
std::size_t DisplayWidth(std::string_view utf8);

} // namespace corvid::cli
