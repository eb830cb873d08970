// FormatText, DecimalText, WithDetail.
#include "platform/core/text_format.h"

#include "platform/core/utf.h"

#include <string>

namespace corvid {

// Works in one pass and never rescans inserted text, so a "%2" inside an argument stays literal.
// Only one digit counts: "%12" is the first argument followed by "2".
CString FormatText(std::u16string_view pattern, std::initializer_list<CString> args)
{
    CString result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
            const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - u'1');
            // A number without an argument stays visible: "%1/%3" with two arguments, the first
            // "a", gives "a/%3".
            if (index < args.size()) {
                result += *(args.begin() + index);
                ++i;
                continue;
            }
        }
        result.push_back(pattern[i]);
    }
    return result;
}

CString DecimalText(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    return CString(std::u16string(digits.begin(), digits.end())); // ASCII digits
}

CString WithDetail(std::u16string_view reason, std::u16string_view detail)
{
    CString result(reason);
    if (!detail.empty()) {
        result += text::kDetailSeparator.Get();
        result.append(detail);
    }
    return result;
}

CString WithDetail(std::u16string_view reason, const std::string& utf8Detail)
{
    // The lossy decoder never fails, so a badly encoded detail cannot cost the reader the reason.
    return WithDetail(reason, Utf8ToUtf16Lossy(utf8Detail));
}

CString OneLineName(std::u16string_view name)
{
    CString shown;
    shown.reserve(name.size());
    for (const char16_t c : name) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            static constexpr char16_t kHex[] = u"0123456789ABCDEF";
            // Two hex digits are enough, as every unit reaching this branch is below 0xA0: 0x1B
            // splits into 1 and 0xB and becomes "\x1B".
            shown += u"\\x";
            shown += kHex[(c >> 4) & 0xF];
            shown += kHex[c & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace corvid
