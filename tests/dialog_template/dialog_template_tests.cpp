// The in-memory extended dialog template built from template 102, read back field by field the
// way the dialog manager reads it (layout of DLGTEMPLATEEX / DLGITEMTEMPLATEEX), and the table
// of where dropped files land.
#include "platform/ui/dialog_template.h"

#include "res/resource.h"
#include "res/resources.h"
#include "res/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

// Reads the words in order; every read past the end fails the test.
class Reader {
public:
    explicit Reader(const Words& words) : m_words(words) {}

    std::uint16_t Word()
    {
        EXPECT_LT(m_at, m_words.size()) << "read past the end";
        return m_at < m_words.size() ? m_words[m_at++] : 0;
    }
    std::uint32_t Dword()
    {
        const std::uint32_t low = Word();
        return low | (std::uint32_t{Word()} << 16);
    }
    int Short() { return static_cast<std::int16_t>(Word()); }
    std::u16string String()
    {
        std::u16string s;
        while (const std::uint16_t unit = Word()) s.push_back(static_cast<char16_t>(unit));
        return s;
    }
    // sz_Or_Ord: an ordinal after 0xFFFF, else a string.
    std::variant<std::uint16_t, std::u16string> StringOrOrdinal()
    {
        if (m_at < m_words.size() && m_words[m_at] == 0xFFFF) {
            Word();
            return Word();
        }
        return String();
    }
    std::size_t At() const { return m_at; }
    void Skip(std::size_t words) { m_at += words; }

private:
    const Words& m_words;
    std::size_t m_at = 0;
};

const corvid::DialogTemplate& MainTemplate()
{
    const corvid::DialogTemplate* dialog = corvid::res::Module()->FindDialog(IDD_MAIN_DIALOG);
    EXPECT_NE(dialog, nullptr);
    return *dialog;
}

TEST(DialogTemplate, ReadsBackAsTheDialogManagerReadsIt)
{
    const corvid::DialogTemplate& dialog = MainTemplate();
    const Words words = corvid::BuildDialogTemplate(dialog);
    Reader in(words);

    EXPECT_EQ(in.Word(), 1);      // dlgVer
    EXPECT_EQ(in.Word(), 0xFFFF); // an extended template
    EXPECT_EQ(in.Dword(), 0u);    // help id
    EXPECT_EQ(in.Dword(), dialog.exStyle);
    EXPECT_EQ(in.Dword(), dialog.style);
    ASSERT_EQ(in.Word(), dialog.controls.size());
    EXPECT_EQ(in.Short(), 0);
    EXPECT_EQ(in.Short(), 0);
    EXPECT_EQ(in.Short(), 438);
    EXPECT_EQ(in.Short(), 190);
    EXPECT_EQ(in.Word(), 0); // no menu
    EXPECT_EQ(in.Word(), 0); // the dialog class
    EXPECT_EQ(in.String(), std::u16string(corvid::text::kDialogCaption.In(corvid::text::Language::Chinese)));
    // DS_SETFONT: point size, weight, italic and character set (DEFAULT_CHARSET), face
    EXPECT_EQ(in.Word(), 9);
    EXPECT_EQ(in.Word(), 0);
    EXPECT_EQ(in.Word(), 1u << 8);
    EXPECT_EQ(in.String(), u"MS Shell Dlg");

    for (const corvid::ControlTemplate& control : dialog.controls) {
        SCOPED_TRACE(control.id);
        // Each item starts on a DWORD boundary; the padding is zero.
        if (in.At() % 2 != 0) EXPECT_EQ(in.Word(), 0);
        EXPECT_EQ(in.Dword(), 0u); // help id
        EXPECT_EQ(in.Dword(), control.exStyle);
        EXPECT_EQ(in.Dword(), control.style);
        EXPECT_EQ(in.Short(), control.x);
        EXPECT_EQ(in.Short(), control.y);
        EXPECT_EQ(in.Short(), control.cx);
        EXPECT_EQ(in.Short(), control.cy);
        EXPECT_EQ(in.Dword(), static_cast<std::uint32_t>(control.id)); // -1: 0xFFFFFFFF

        const auto windowClass = in.StringOrOrdinal();
        const auto caption = in.StringOrOrdinal();
        if (control.windowClass == u"Button") EXPECT_EQ(std::get<std::uint16_t>(windowClass), 0x0080);
        if (control.windowClass == u"Edit") EXPECT_EQ(std::get<std::uint16_t>(windowClass), 0x0081);
        if (control.windowClass == u"Static") EXPECT_EQ(std::get<std::uint16_t>(windowClass), 0x0082);
        if (control.windowClass == u"MfcLink") {
            EXPECT_EQ(std::get<std::u16string>(windowClass), u"SysLink");
            EXPECT_EQ(std::get<std::u16string>(caption), u"<a>" + std::u16string(control.caption) + u"</a>");
        } else if (control.imageId != 0) {
            // The picture control names bitmap 129 by its ordinal.
            EXPECT_EQ(std::get<std::uint16_t>(caption), IDB_SIDE_PICTURE);
        } else {
            EXPECT_EQ(std::get<std::u16string>(caption), std::u16string(control.caption));
        }
        EXPECT_EQ(in.Word(), 0); // no creation data
    }
    EXPECT_EQ(in.At(), words.size());
}

TEST(DialogTemplate, DroppedFilesLandWhereTheLinuxDialogPutsThem)
{
    const corvid::DialogTemplate& dialog = MainTemplate();
    struct Case {
        const char* where;
        int x, y;
        int expected;
    } const cases[] = {
        {"on the Unpack button", 170, 40, IDC_UNPACK},
        {"on the status text", 300, 40, IDC_STATUS},
        {"on the unpack group's free space", 145, 75, IDC_UNPACK},
        {"on edit 1003", 200, 110, IDC_MEDIA_DIR},
        {"on edit 1006", 200, 145, IDC_SAVE_PATH},
        {"on the pack group's label", 200, 95, IDC_MEDIA_DIR},
        {"on the pack group's caption line", 145, 88, IDC_MEDIA_DIR},
        {"on the Pack button", 380, 120, IDC_PACK},
        {"on a link", 150, 172, IDC_LINK_SITE},
        {"on the side picture", 50, 100, 0},
        {"outside every control", 5, 5, 0},
        {"between the groups", 300, 84, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvid::DropTargetAt(dialog, c.x, c.y), c.expected) << c.where;
    }
}

} // namespace
