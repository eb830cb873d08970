// The file-type table and the extension rule it is looked up with.
#include "formats/filetype.h"

#include <array>
#include <string_view>

namespace {

struct TypeRow {
    std::u16string_view key;
    int typeCode;
};

// Searched in this order; the first equal key wins. Codes 7, 10, 14, 15, 18 and anything above
// 21 never occur.
constexpr std::array<TypeRow, 17> kTypeTable = {{
    {u"DDS", 4},
    {u"RAW", 9},
    {u"LAYOUT", 1},
    {u"DAT", 0},
    {u"HIE", 17},
    {u"PNG", 5},
    {u"MATERIAL", 8},
    {u"MESH", 2},
    {u"MPD", 21},
    {u"ANIMATION", 16},
    {u"SKELETON", 3},
    {u"WAV", 6},
    {u"TTF", 12},
    {u"FONT", 13},
    {u"IMAGESET", 11},
    {u"LOOKNFEEL", 20},
    {u"SCHEME", 19},
}};

// Everything that is not in the table is stored as raw data.
constexpr int kDefaultTypeCode = 9;

} // namespace

CString ExtensionOf(const CString& name)
{
    // The FIRST dot, not the last: the game's loader splits names this way.
    const int dot = name.Find(u'.');
    if (dot < 0) return name;
    return name.Mid(dot + 1);
}

int FileTypeFromExtension(CString extension)
{
    extension.MakeUpper();
    for (const TypeRow& row : kTypeTable) {
        if (std::u16string_view(extension) == row.key) return row.typeCode;
    }
    return kDefaultTypeCode;
}

std::u16string_view FileTypeName(int typeCode)
{
    for (const TypeRow& row : kTypeTable) {
        if (row.typeCode == typeCode) return row.key;
    }
    return {};
}
