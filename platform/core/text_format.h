// Putting the tool's texts together: numbered placeholders, numbers, a reason with its detail.
#pragma once

#include "cstring.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvid {

namespace text {
// What WithDetail puts between a reason and its detail.
inline constexpr Text kDetailSeparator{u"：", u": "};
} // namespace text

// Replaces "%1" … "%9" in `pattern` by `args` in order; other text is kept as it stands.
CString FormatText(std::u16string_view pattern, std::initializer_list<CString> args);

// `n` in decimal digits.
CString DecimalText(std::uint64_t n);

// "reason：detail" (a full-width colon in Chinese, ": " in English), or the reason alone when
// there is no detail.
CString WithDetail(std::u16string_view reason, std::u16string_view detail);
// The same with the detail in UTF-8 (the system's words, an exception's what()).
CString WithDetail(std::u16string_view reason, const std::string& utf8Detail);

// A name from outside (an archive's, say) as one line of a message: control characters (C0,
// DEL, C1) shown as "\xNN", so that it can neither break the line nor forge one of ours.
CString OneLineName(std::u16string_view name);

} // namespace corvid
