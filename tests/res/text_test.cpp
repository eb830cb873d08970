// The tool's texts in two languages. That every text has both, non-empty and with the same
// placeholders, is checked where it is written: a Text that breaks it does not compile. Here:
// the placeholders that check compares, and the language a text is read in.
#include "platform/core/cstring.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <gtest/gtest.h>

namespace corvid::text {
namespace {

// Read at compile time, as the dialog's template is, a text is Chinese.
static_assert(std::u16string_view(kUnpackButton.Get()) == u"解包");
static_assert(PlaceholdersOf(kPackStatusProgress.In(Language::English)) == 0b111);

TEST(TextTest, PlaceholdersAreFoundAsFormatTextFindsThem)
{
    struct Case {
        std::u16string_view text;
        unsigned placeholders;
    };
    for (const Case& c :
         {Case{u"", 0}, Case{u"%1", 0b1}, Case{u"%2 before %1", 0b11}, Case{u"%1 and %1", 0b1}, Case{u"100% sure", 0},
          Case{u"%0 %", 0}, Case{u"%%1", 0b1}, Case{u"%10", 0b1}, Case{u"%9", 1u << 8}}) {
        EXPECT_EQ(PlaceholdersOf(c.text), c.placeholders) << Utf16ToUtf8Lossy(c.text);
        // FormatText replaces exactly those.
        const CString formatted = FormatText(c.text, {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I"});
        EXPECT_EQ(PlaceholdersOf(formatted), 0u);
    }
}

class LanguageScope : public ::testing::Test {
protected:
    ~LanguageScope() override { SetLanguage(Language::Chinese); }
};

TEST_F(LanguageScope, TextsSpeakTheProcessLanguageWhereverTheyAreRead)
{
    EXPECT_EQ(CurrentLanguage(), Language::Chinese); // a process that chose none: the dialog
    EXPECT_EQ(CString(kReasonBadStream), u"数据无法解压");
    EXPECT_EQ(WithDetail(kReasonWriteFile, std::u16string_view(u"EIO")), u"无法写入文件：EIO");

    SetLanguage(Language::English);
    const char16_t* pointer = kReasonBadStream;
    EXPECT_EQ(std::u16string_view(pointer), u"the data does not decompress");
    EXPECT_EQ(kReasonWriteFile + CString(u"!"), u"cannot write the file!");
    EXPECT_EQ(FormatText(kReasonSpaceFigures, {u"10", u"3"}), u"10 bytes needed, 3 bytes free");
    EXPECT_EQ(WithDetail(kReasonWriteFile, std::u16string_view(u"EIO")), u"cannot write the file: EIO");
}

// A text added as the tool's texts used to be written: Chinese in every run, used as before.
inline constexpr char16_t kOldForm[] = u"旧写法：%1";

TEST_F(LanguageScope, TextsOfTheOldFormStayChinese)
{
    SetLanguage(Language::English);
    EXPECT_EQ(FormatText(kOldForm, {u"x"}), u"旧写法：x");
    const CString joined = CString(kOldForm) + kDetailSeparator + kReasonOutOfMemory;
    EXPECT_EQ(joined, u"旧写法：%1: out of memory");
    const char16_t* either = joined.empty() ? kOldForm : kReasonOutOfMemory.Get();
    EXPECT_EQ(std::u16string_view(either), u"out of memory");
}

} // namespace
} // namespace corvid::text
