// WrapText: running text cut at a width.
#include "cli/text_wrap.h"

#include "cli/display_width.h"

#include <algorithm>
#include <iterator>

namespace corvid::cli {

namespace {

// Punctuation that may not start a line: it belongs to what stands before it.
constexpr char32_t kClosing[] = {u'!',   u')',   u',',   u'.',   u':',   u';',   u'?',   u']',   u'}',   0x2019,
                                 0x201D, 0x2026, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0xFF01,
                                 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D};
// Punctuation that may not end a line: it belongs to what comes after it.
constexpr char32_t kOpening[] = {u'(',   u'[',   u'{',   0x2018, 0x201C, 0x3008, 0x300A,
                                 0x300C, 0x300E, 0x3010, 0xFF08, 0xFF3B, 0xFF5B};

bool OneOf(char32_t c, const auto& set) { return std::find(std::begin(set), std::end(set), c) != std::end(set); }

// One code point of `utf8` at `at`, and the bytes it takes (a byte that starts no sequence: one).
char32_t Decode(std::string_view utf8, std::size_t at, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(utf8[at]);
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > utf8.size()) {
        length = 1;
        return lead;
    }
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
    return c;
}

// A line may end between `before` and `after` (neither a space).
bool BreakBetween(char32_t before, char32_t after)
{
    if (CodePointWidth(before) < 2 && CodePointWidth(after) < 2) return false;
    return !OneOf(after, kClosing) && !OneOf(before, kOpening);
}

// An unbreakable run and the spaces before it.
struct Piece {
    std::string_view spaces;
    std::string_view word;
};

std::vector<Piece> Pieces(std::string_view utf8)
{
    std::vector<Piece> pieces;
    std::size_t spacesFrom = 0, wordFrom = 0;
    bool inWord = false;
    char32_t previous = 0;
    for (std::size_t at = 0, length = 0; at < utf8.size(); at += length) {
        const char32_t c = Decode(utf8, at, length);
        if (c == u' ') {
            if (inWord) {
                pieces.push_back(
                    {utf8.substr(spacesFrom, wordFrom - spacesFrom), utf8.substr(wordFrom, at - wordFrom)});
                spacesFrom = at;
                inWord = false;
            }
            continue;
        }
        if (inWord && BreakBetween(previous, c)) {
            pieces.push_back({utf8.substr(spacesFrom, wordFrom - spacesFrom), utf8.substr(wordFrom, at - wordFrom)});
            spacesFrom = at;
            wordFrom = at;
        } else if (!inWord) {
            wordFrom = at;
            inWord = true;
        }
        previous = c;
    }
    if (inWord) pieces.push_back({utf8.substr(spacesFrom, wordFrom - spacesFrom), utf8.substr(wordFrom)});
    return pieces;
}

} // namespace

std::vector<std::string> WrapText(std::string_view utf8, std::size_t width) { return WrapText(utf8, width, width); }

std::vector<std::string> WrapText(std::string_view utf8, std::size_t width, std::size_t laterWidth)
{
    std::vector<std::string> lines(1);
    std::size_t used = 0;
    bool hasWord = false; // the last line holds a word: a piece that does not fit starts a new one
    for (const Piece& piece : Pieces(utf8)) {
        const std::size_t spaces = DisplayWidth(piece.spaces);
        const std::size_t word = DisplayWidth(piece.word);
        if (hasWord && used + spaces + word > width) {
            lines.emplace_back(piece.word);
            used = word;
            width = laterWidth;
            continue;
        }
        lines.back().append(piece.spaces).append(piece.word);
        used += spaces + word;
        hasWord = true;
    }
    return lines;
}

} // namespace corvid::cli
