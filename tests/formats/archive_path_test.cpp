// Archive paths split into levels and joined again: separators of both kinds, empty runs, "."
// and "..", and the key that ignores case.
#include "formats/archive_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvid::ArchivePathDepth;
using corvid::ArchivePathKey;
using corvid::NormalizedArchivePath;
using corvid::SplitArchivePath;

struct PathCase {
    std::u16string_view path;
    std::vector<std::u16string_view> levels;
    std::u16string_view normalized;
    std::u16string_view key;
};

// One row per way a path can be written: both separators, runs of them anywhere, nothing but
// separators, and "." and ".." (levels here; the callers judge them).
const PathCase kPathCases[] = {
    {u"", {}, u"", u""},
    {u"/", {}, u"", u""},
    {u"\\/\\", {}, u"", u""},
    {u"MEDIA", {u"MEDIA"}, u"MEDIA", u"MEDIA"},
    {u"MEDIA/UI/B.PNG", {u"MEDIA", u"UI", u"B.PNG"}, u"MEDIA/UI/B.PNG", u"MEDIA/UI/B.PNG"},
    {u"media\\Ui/", {u"media", u"Ui"}, u"media/Ui", u"MEDIA/UI"},
    {u"//A\\\\b//", {u"A", u"b"}, u"A/b", u"A/B"},
    {u"./A/../b", {u".", u"A", u"..", u"b"}, u"./A/../b", u"./A/../B"},
    {u"x.\u00E4ds", {u"x.\u00E4ds"}, u"x.\u00E4ds", u"X.\u00C4DS"},
};

TEST(ArchivePathTest, SplitsJoinsAndKeysEveryWayOfWriting)
{
    for (const PathCase& c : kPathCases) {
        const std::string shown(c.path.begin(), c.path.end());
        SCOPED_TRACE(shown);
        EXPECT_EQ(SplitArchivePath(c.path), c.levels);
        EXPECT_EQ(ArchivePathDepth(c.path), c.levels.size());
        EXPECT_EQ(NormalizedArchivePath(c.path), c.normalized);
        EXPECT_EQ(ArchivePathKey(c.path), c.key);
    }
}

} // namespace
