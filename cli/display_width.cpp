// DisplayWidth: terminal columns of a text.
#include "cli/display_width.h"

#include <iterator>

namespace corvid::cli {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The wide and fullwidth ranges of Unicode's East Asian Width property that names and sizes
// meet in practice, in ascending order.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   // Hangul Jamo, leading consonants
    {0x231A, 0x231B},   // watch, hourglass
    {0x2329, 0x232A},   // angle brackets
    {0x23E9, 0x23EC},   // media symbols
    {0x23F0, 0x23F0},   //
    {0x23F3, 0x23F3},   //
    {0x25FD, 0x25FE},   //
    {0x2614, 0x2615},   //
    {0x2648, 0x2653},   // zodiac
    {0x26A1, 0x26A1},   //
    {0x26AA, 0x26AB},   //
    {0x26BD, 0x26BE},   //
    {0x26C4, 0x26C5},   //
    {0x26D4, 0x26D4},   //
    {0x26EA, 0x26EA},   //
    {0x26F2, 0x26F5},   //
    {0x26FA, 0x26FD},   //
    {0x2705, 0x2705},   //
    {0x270A, 0x270B},   //
    {0x2728, 0x2728},   //
    {0x274C, 0x274C},   //
    {0x2753, 0x2757},   //
    {0x2795, 0x2797},   //
    {0x27B0, 0x27B0},   //
    {0x27BF, 0x27BF},   //
    {0x2B1B, 0x2B1C},   //
    {0x2B50, 0x2B50},   //
    {0x2B55, 0x2B55},   //
    {0x2E80, 0x303E},   // CJK radicals, Kangxi, ideographic description, CJK symbols
    {0x3041, 0x33FF},   // kana, Bopomofo, Hangul compatibility Jamo, Kanbun, CJK compatibility
    {0x3400, 0x4DBF},   // CJK extension A
    {0x4E00, 0x9FFF},   // CJK unified ideographs
    {0xA000, 0xA4CF},   // Yi
    {0xA960, 0xA97F},   // Hangul Jamo extended A
    {0xAC00, 0xD7A3},   // Hangul syllables
    {0xF900, 0xFAFF},   // CJK compatibility ideographs
    {0xFE10, 0xFE19},   // vertical forms
    {0xFE30, 0xFE6F},   // CJK compatibility forms, small form variants
    {0xFF00, 0xFF60},   // fullwidth forms
    {0xFFE0, 0xFFE6},   // fullwidth signs
    {0x16FE0, 0x18CFF}, // Tangut and others
    {0x1B000, 0x1B2FF}, // kana supplement and extensions, Nushu
    {0x1F004, 0x1F004}, //
    {0x1F0CF, 0x1F0CF}, //
    {0x1F18E, 0x1F18E}, //
    {0x1F191, 0x1F19A}, //
    {0x1F200, 0x1F251}, // enclosed ideographic supplement
    {0x1F260, 0x1F265}, //
    {0x1F300, 0x1F64F}, // pictographs, emoticons
    {0x1F680, 0x1F6FF}, // transport and map symbols
    {0x1F7E0, 0x1F7EB}, //
    {0x1F90C, 0x1F9FF}, // supplemental symbols and pictographs
    {0x1FA70, 0x1FAFF}, // symbols and pictographs extended A
    {0x20000, 0x3FFFD}, // CJK extensions B and later (planes 2 and 3)
};

} // namespace

std::size_t CodePointWidth(char32_t c)
{
    if (c < kWide[0].first) return 1;
    // Binary search for the last range that starts at or before c.
    std::size_t low = 0, high = std::size(kWide);
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        if (kWide[middle].first <= c) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return c <= kWide[low].last ? 2 : 1;
}

std::size_t DisplayWidth(std::u16string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            width += CodePointWidth(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
            continue;
        }
        width += CodePointWidth(unit);
    }
    return width;
}

std::size_t DisplayWidth(std::string_view utf8)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length == 1 || i + length > utf8.size()) {
            ++width;
            ++i;
            continue;
        }
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        width += CodePointWidth(c);
        i += length;
    }
    return width;
}

} // namespace corvid::cli
