// The PATHs of corvidpak unpack and list, matched against archive paths: a table of cases.
#include "unpack/path_selection.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

struct SelectionCase {
    const char16_t* pattern;
    const char16_t* path; // an archive path as stored; a folder ends with "/"
    bool selected;
};

// The archive's root name is "MEDIA/" in every case.
const SelectionCase kCases[] = {
    // Archive paths, with the root name or without it.
    {u"MEDIA/UI/MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"UI/MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", false}, // a name alone is not a path below the root
    {u"UI/MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUTX", false},
    {u"UI/MAIN", u"MEDIA/UI/MAIN.LAYOUT", false},
    {u"OTHER/UI/MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", false},
    // Case is ignored as NTFS ignores it, beyond ASCII too.
    {u"ui/main.layout", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"media/Ui/Main.Layout", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"UI/\u00E9T\u00C9.DDS", u"MEDIA/UI/\u00C9T\u00E9.DDS", true},
    {u"UI/\u0434.DDS", u"MEDIA/UI/\u0414.DDS", true},
    // "\" is "/", and empty levels and "." go.
    {u"UI\\MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"MEDIA\\UI\\MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"/UI//MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"./UI/./MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"UI/MAIN.LAYOUT", u"MEDIA/UI\\MAIN.LAYOUT", true}, // a "\" inside a stored name
    // A folder selects itself and everything below it; a trailing "/" asks for a folder.
    {u"UI", u"MEDIA/UI/", true},
    {u"UI", u"MEDIA/UI/MAIN.LAYOUT", true},
    {u"UI", u"MEDIA/UI/FONTS/A.TTF", true},
    {u"UI/", u"MEDIA/UI/FONTS/A.TTF", true},
    {u"UI/", u"MEDIA/UI/", true},
    {u"UI", u"MEDIA/UIX/A.DDS", false},
    {u"UI", u"MEDIA/", false}, // the folder above is not below it
    {u"UI/FONTS", u"MEDIA/UI/MAIN.LAYOUT", false},
    {u"A.DDS/", u"MEDIA/A.DDS", false}, // a file is no folder
    {u"A.DDS", u"MEDIA/A.DDS", true},
    {u"MEDIA", u"MEDIA/A.DDS", true}, // the root: everything
    {u"MEDIA/", u"MEDIA/", true},
    {u"", u"MEDIA/UI/A.DDS", true},
    {u"/", u"MEDIA/", true},
    // "*" and "?" within one name; "*" never crosses "/".
    {u"*.DDS", u"MEDIA/A.DDS", true},
    {u"*.DDS", u"MEDIA/UI/A.DDS", false},
    {u"UI/*.DDS", u"MEDIA/UI/A.DDS", true},
    {u"UI/*.DDS", u"MEDIA/UI/FONTS/A.DDS", false},
    {u"U*", u"MEDIA/UI/FONTS/A.DDS", true}, // matches the folder UI
    {u"*", u"MEDIA/A.DDS", true},
    {u"*/*", u"MEDIA/UI/FONTS/A.DDS", true},
    {u"M*A", u"MEDIA/X", true},
    {u"*A*B*", u"MEDIA/XAYBZ", true},
    {u"*A*B*", u"MEDIA/XBYAZ", false},
    {u"A*", u"MEDIA/B.DDS", false},
    {u"?.DDS", u"MEDIA/A.DDS", true},
    {u"?.DDS", u"MEDIA/AB.DDS", false},
    {u"??.DDS", u"MEDIA/AB.DDS", true},
    {u"?.DDS", u"MEDIA/.DDS", false},
    {u"?.DDS", u"MEDIA/\U0001F600.DDS", true},           // a surrogate pair is one character
    {u"UI?MAIN.LAYOUT", u"MEDIA/UI/MAIN.LAYOUT", false}, // "?" is no separator
    // "**" across folders: at the start, in the middle, at the end, alone.
    {u"**/A.DDS", u"MEDIA/A.DDS", true},
    {u"**/A.DDS", u"MEDIA/UI/FONTS/A.DDS", true},
    {u"**/*.TTF", u"MEDIA/UI/FONTS/A.TTF", true},
    {u"**/*.TTF", u"MEDIA/UI/FONTS/A.DDS", false},
    {u"UI/**/A.TTF", u"MEDIA/UI/A.TTF", true}, // none between
    {u"UI/**/A.TTF", u"MEDIA/UI/FONTS/X/A.TTF", true},
    {u"UI/**/A.TTF", u"MEDIA/FX/FONTS/A.TTF", false},
    {u"MEDIA/**/B", u"MEDIA/X/Y/B", true},
    {u"UI/**", u"MEDIA/UI/FONTS/A.TTF", true},
    {u"UI/**", u"MEDIA/FX/A.TTF", false},
    {u"**", u"MEDIA/UI/A.DDS", true},
    {u"**", u"MEDIA/", true},
    {u"A**B", u"MEDIA/AXB", true}, // not alone in its level: as "*"
    {u"A**B", u"MEDIA/AX/YB", false},
};

TEST(PathSelectionTest, SelectsByTable)
{
    for (const SelectionCase& c : kCases) {
        PathSelection selection({CString(c.pattern)});
        selection.SetRootName(u"MEDIA/");
        const std::u16string_view path(c.path);
        const bool isFolder = path.ends_with(u'/');
        EXPECT_EQ(selection.Selects(path, isFolder), c.selected)
            << "pattern " << CString(c.pattern).size() << " units, case #" << (&c - kCases);
        EXPECT_EQ(selection.Unmatched().empty(), c.selected) << "case #" << (&c - kCases);
    }
}

TEST(PathSelectionTest, TheRootMayBeLeftOutWhateverItIsCalled)
{
    // Another root name: it may be left out, "MEDIA" may not stand for it.
    PathSelection other({CString(u"UI/A.DDS"), CString(u"MEDIA/UI/A.DDS"), CString(u"data/ui/a.dds")});
    other.SetRootName(u"DATA/");
    EXPECT_TRUE(other.Selects(u"DATA/UI/A.DDS", false));
    EXPECT_EQ(other.Unmatched(), std::vector<CString>{u"MEDIA/UI/A.DDS"});

    // A root that names the output folder ("./"): paths have no root level at all.
    PathSelection none({CString(u"UI/A.DDS")});
    none.SetRootName(u"./");
    EXPECT_TRUE(none.Selects(u"./UI/A.DDS", false));
    EXPECT_FALSE(none.Selects(u"./X/UI/A.DDS", false));

    // Without a root name set, a PATH must name the root.
    PathSelection unset({CString(u"UI/A.DDS")});
    EXPECT_FALSE(unset.Selects(u"MEDIA/UI/A.DDS", false));
}

TEST(PathSelectionTest, NotesWhichPathsSelectedSomething)
{
    PathSelection selection({CString(u"UI"), CString(u"*.WAV"), CString(u"NOPE/**"), CString(u"A.DDS")});
    selection.SetRootName(u"MEDIA/");
    EXPECT_EQ(selection.Unmatched().size(), 4u);
    EXPECT_TRUE(selection.Selects(u"MEDIA/UI/B.PNG", false));
    EXPECT_FALSE(selection.Selects(u"MEDIA/C.DDS", false));
    EXPECT_TRUE(selection.Selects(u"MEDIA/A.DDS", false));
    EXPECT_EQ(selection.Unmatched(), (std::vector<CString>{u"*.WAV", u"NOPE/**"})); // in the order given
    EXPECT_EQ(selection.Paths().size(), 4u);
}

TEST(PathSelectionTest, LevelMatchingIsLinearEnough)
{
    // A pattern of many stars against a long name that almost matches: no exponential backtracking.
    const std::u16string name(4000, u'A');
    const std::u16string pattern = u"*A*A*A*A*A*A*A*A*A*A*A*A*B";
    EXPECT_FALSE(LevelMatches(pattern, name));
    EXPECT_TRUE(LevelMatches(u"*A*A*A*A", name));
    EXPECT_TRUE(LevelMatches(u"", u""));
    EXPECT_TRUE(LevelMatches(u"*", u""));
    EXPECT_FALSE(LevelMatches(u"?", u""));
}

} // namespace
} // namespace corvid
