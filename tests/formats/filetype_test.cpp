// The file-type table as the packer applies it to a file name: extension, then type code.
#include "formats/filetype.h"

#include <gtest/gtest.h>

namespace {

struct TypeCase {
    const char16_t* fileName;
    const char16_t* extension;
    int typeCode;
};

// One row per behaviour: case folding, the FIRST dot, names without a dot or ending in one, and
// every key of the table so that a wrong code or a missing row shows.
const TypeCase kTypeCases[] = {
    {u"texture.dds", u"dds", 4},
    {u"TEXTURE.DDS", u"DDS", 4},
    {u"ui.imageset", u"imageset", 11},
    {u"font.ttf", u"ttf", 12},
    {u"A.B.DDS", u"B.DDS", 9}, // first dot: the extension is B.DDS
    {u"notes.txt", u"txt", 9},
    {u"sound.raw", u"raw", 9}, // RAW has the default code anyway
    {u"MESH", u"MESH", 2},     // no dot: the whole name is looked up
    {u"README", u"README", 9},
    {u"A.", u"", 9}, // dot at the end: empty extension
    {u".png", u"png", 5},
    {u"x.Dds", u"Dds", 4},
    {u"x.DDS ", u"DDS ", 9}, // whole string against whole key
    {u"x.DD", u"DD", 9},
    {u"x.\u00E4ds", u"\u00E4ds", 9},                     // only a-z are upper-cased
    {u"x.\uFF44\uFF44\uFF53", u"\uFF44\uFF44\uFF53", 9}, // full-width letters stay as they are
    // The 17 keys, in table order.
    {u"a.dds", u"dds", 4},
    {u"a.raw", u"raw", 9},
    {u"a.layout", u"layout", 1},
    {u"a.dat", u"dat", 0},
    {u"a.hie", u"hie", 17},
    {u"a.png", u"png", 5},
    {u"a.material", u"material", 8},
    {u"a.mesh", u"mesh", 2},
    {u"a.mpd", u"mpd", 21},
    {u"a.animation", u"animation", 16},
    {u"a.skeleton", u"skeleton", 3},
    {u"a.wav", u"wav", 6},
    {u"a.ttf", u"ttf", 12},
    {u"a.font", u"font", 13},
    {u"a.imageset", u"imageset", 11},
    {u"a.looknfeel", u"looknfeel", 20},
    {u"a.scheme", u"scheme", 19},
};

TEST(FileType, ExtensionAndTypeCodeOfNames)
{
    for (const TypeCase& c : kTypeCases) {
        const CString name(c.fileName);
        const CString extension = ExtensionOf(name);
        EXPECT_EQ(extension, CString(c.extension)) << "name index " << (&c - kTypeCases);
        EXPECT_EQ(FileTypeFromExtension(extension), c.typeCode) << "name index " << (&c - kTypeCases);
    }
}

} // namespace

namespace {

// The name of each code: the first key that gives it; nothing for codes no key gives.
TEST(FileTypeNameTest, NamesEachCodeByItsFirstKey)
{
    const std::pair<int, std::u16string_view> cases[] = {
        {4, u"DDS"},        {9, u"RAW"},      {1, u"LAYOUT"}, {0, u"DAT"},   {17, u"HIE"},
        {5, u"PNG"},        {8, u"MATERIAL"}, {2, u"MESH"},   {21, u"MPD"},  {16, u"ANIMATION"},
        {3, u"SKELETON"},   {6, u"WAV"},      {12, u"TTF"},   {13, u"FONT"}, {11, u"IMAGESET"},
        {20, u"LOOKNFEEL"}, {19, u"SCHEME"},  {7, u""},       {10, u""},     {14, u""},
        {15, u""},          {18, u""},        {22, u""},      {255, u""},    {-1, u""},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(FileTypeName(code), name) << code;
    // Every name leads back to its code.
    for (const auto& [code, name] : cases) {
        if (!name.empty()) EXPECT_EQ(FileTypeFromExtension(CString(name)), code) << code;
    }
}

} // namespace
