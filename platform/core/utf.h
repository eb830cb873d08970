// Conversions between the UTF-16 strings held in memory and the UTF-8 used on disk and in
// terminals. Nothing here guesses: ill-formed input is reported, never repaired silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvid {

// UTF-16 → UTF-8. Returns nothing when `s` holds a lone surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view s);

// UTF-8 → UTF-16. Returns nothing when `s` is not well-formed UTF-8 (overlong forms,
// surrogates encoded in UTF-8 and code points above U+10FFFF included).
std::optional<std::u16string> Utf8ToUtf16(std::string_view s);

// For messages and logs: UTF-16 → UTF-8 with every lone surrogate shown as U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view s);

// For messages built from byte strings (file names on disk, system messages): invalid
// sequences become U+FFFD.
std::u16string Utf8ToUtf16Lossy(std::string_view s);

} // namespace corvid
