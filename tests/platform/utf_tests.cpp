// UTF-16 <-> UTF-8: round trips, every kind of ill-formed input, and the lossy forms.
#include "platform/core/utf.h"

#include <gtest/gtest.h>

using namespace corvid;

TEST(Utf, RoundTrips)
{
    const std::u16string samples[] = {
        u"",
        u"plain ASCII",
        u"\u00E9t\u00E9 \u00C9",             // two-byte forms
        u"解包中：\r\n",                     // three-byte forms
        u"\U0001F600 \U00010000 \U0010FFFF", // surrogate pairs, edges of the astral range
        u"\u007F\u0080\u07FF\u0800\uFFFF",   // each length's boundaries
        std::u16string(u"a\0b", 3),          // an embedded 0 is a character like any other here
    };
    for (const std::u16string& s : samples) {
        const std::optional<std::string> utf8 = Utf16ToUtf8(s);
        ASSERT_TRUE(utf8.has_value());
        // On well-formed text the strict and the lossy forms must agree in both directions.
        EXPECT_EQ(Utf8ToUtf16(*utf8), s);
        EXPECT_EQ(Utf8ToUtf16Lossy(*utf8), s);
        EXPECT_EQ(Utf16ToUtf8Lossy(s), *utf8);
    }
    // Fixed bytes, because a round trip would also pass if both directions made the same mistake.
    // U+00E9 is 00011 101001 in bits, which gives C3 and A9.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
}

TEST(Utf, RejectsLoneSurrogates)
{
    // In order: a high surrogate alone, a low one alone, a high one at the end of text, a pair in
    // the wrong order, and a pair split by a letter.
    const std::u16string bad[] = {
        {char16_t(0xD800)},
        {char16_t(0xDC00)},
        {u'a', char16_t(0xD83D)},
        {char16_t(0xDE00), char16_t(0xD83D)},
        {char16_t(0xD83D), u'x', char16_t(0xDE00)},
    };
    for (const std::u16string& s : bad) {
        EXPECT_FALSE(Utf16ToUtf8(s).has_value());
        const std::string lossy = Utf16ToUtf8Lossy(s);
        // EF BF BD is U+FFFD, the replacement character, in UTF-8.
        EXPECT_NE(lossy.find("\xEF\xBF\xBD"), std::string::npos);
        EXPECT_TRUE(Utf8ToUtf16(lossy).has_value()); // the lossy form is itself well formed
    }
    // One surrogate becomes one replacement and its neighbours stay. The literal is split because
    // "b" is a hex digit and would be read as part of the \xBD escape.
    EXPECT_EQ(Utf16ToUtf8Lossy(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD"
                                                                              "b");
}

TEST(Utf, RejectsIllFormedUtf8)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string lossy;
    };
    // The lossy column fixes how many U+FFFD each input gives. Bytes that begin a valid sequence
    // but are cut short share one: E6 96 gives one. A byte that cannot continue what came before
    // is replaced by itself: after E0 only A0 to BF may follow, so E0 80 AF gives three.
    const Case cases[] = {
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong 2-byte lead C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong 4-byte", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead F5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated at end", "ok\xE6\x96", u"ok\uFFFD"},
        {"truncated before ASCII", "\xE6\x96z", u"\uFFFDz"},
        {"FE/FF bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        // Names the failing case by its description, since the bytes themselves are hard to read
        // in a report.
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Utf8ToUtf16(c.bytes).has_value());
        EXPECT_EQ(Utf8ToUtf16Lossy(c.bytes), c.lossy);
    }
}
