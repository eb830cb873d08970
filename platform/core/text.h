// A text of the tool in both of its languages, and the one language a process speaks.
//
// The dialog speaks Simplified Chinese, always; corvidpak chooses once, at its start, from the
// locale. Every other use reads a Text as the plain `const char16_t*` it was before, in the
// language of the process. A text written as `inline constexpr char16_t kX[] = u"..."` still
// works wherever a Text does; it is simply Chinese in every run.
#pragma once

#include <atomic>
#include <string_view>
#include <type_traits>

namespace corvid::text {

enum class Language { Chinese, English };

namespace detail {
inline std::atomic<Language> g_language{Language::Chinese};

// Never defined: a Text whose two versions disagree calls it, and so fails to compile.
void TextNeedsBothLanguagesWithTheSamePlaceholders();
} // namespace detail

// The language every Text speaks from now on. Chinese until a program says otherwise; corvidpak
// says it once, before it starts any thread.
inline void SetLanguage(Language language) noexcept { detail::g_language.store(language, std::memory_order_relaxed); }
inline Language CurrentLanguage() noexcept { return detail::g_language.load(std::memory_order_relaxed); }

// The placeholders "%1" … "%9" that `text` holds, as FormatText finds them: bit n - 1 for "%n".
constexpr unsigned PlaceholdersOf(std::u16string_view text) noexcept
{
    unsigned found = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'%' && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            found |= 1u << (text[i + 1] - u'1');
            ++i;
        }
    }
    return found;
}

class Text {
public:
    // Both versions are there and hold the same placeholders, or the text does not compile.
    consteval Text(const char16_t* chinese, const char16_t* english) : m_chinese(chinese), m_english(english)
    {
        const std::u16string_view zh(chinese);
        const std::u16string_view en(english);
        if (zh.empty() || en.empty() || PlaceholdersOf(zh) != PlaceholdersOf(en)) {
            detail::TextNeedsBothLanguagesWithTheSamePlaceholders();
        }
    }

    constexpr const char16_t* In(Language language) const noexcept
    {
        return language == Language::English ? m_english : m_chinese;
    }
    // The text in the process's language; read at compile time (the dialog's template, say), in
    // Chinese, the language of a process that chose none.
    constexpr const char16_t* Get() const noexcept
    {
        if (std::is_constant_evaluated()) return m_chinese;
        return In(CurrentLanguage());
    }

    constexpr operator const char16_t*() const noexcept { return Get(); }
    constexpr operator std::u16string_view() const noexcept { return Get(); }

private:
    const char16_t* m_chinese;
    const char16_t* m_english;
};

} // namespace corvid::text
