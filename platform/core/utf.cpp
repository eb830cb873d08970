// UTF-16 <-> UTF-8 conversions: strict ones for paths and names, lossy ones for messages.
#include "platform/core/utf.h"

#include <cstdint>

namespace corvid {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one code point of UTF-16 at `i`, advancing `i`. Returns false for a lone surrogate
// (then `i` has stepped over that one unit).
bool DecodeUtf16(std::u16string_view s, std::size_t& i, char32_t& cp)
{
    const char32_t u = s[i++];
    if (IsHighSurrogate(u)) {
        if (i < s.size() && IsLowSurrogate(s[i])) {
            cp = 0x10000 + ((u - 0xD800) << 10) + (s[i++] - 0xDC00);
            return true;
        }
        return false;
    }
    if (IsLowSurrogate(u)) return false;
    cp = u;
    return true;
}

// Decodes one well-formed UTF-8 sequence at `i` (the table of well-formed byte sequences in
// the Unicode standard, so overlong forms, surrogates and values past U+10FFFF all fail).
// On failure `i` steps over the longest prefix that could have started a valid sequence
// (at least one byte), so the lossy decoder emits one U+FFFD per maximal ill-formed part.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int length = 0;
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return false;
    }
    char32_t value = b0 & (0xFF >> (length + 1));
    std::size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        const std::uint8_t lowBound = n == 1 ? lo : 0x80;
        const std::uint8_t highBound = n == 1 ? hi : 0xBF;
        if (k >= s.size() || byte(k) < lowBound || byte(k) > highBound) {
            i = k;
            return false;
        }
        value = (value << 6) | (byte(k) & 0x3F);
    }
    i = k;
    cp = value;
    return true;
}

} // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        if (!DecodeUtf16(s, i, cp)) return std::nullopt;
        AppendUtf8(out, cp);
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        if (!DecodeUtf8(s, i, cp)) return std::nullopt;
        AppendUtf16(out, cp);
    }
    return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        AppendUtf8(out, DecodeUtf16(s, i, cp) ? cp : kReplacement);
    }
    return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        AppendUtf16(out, DecodeUtf8(s, i, cp) ? cp : kReplacement);
    }
    return out;
}

} // namespace corvid
