// OutputTree: folders below the output folder are reached without following links, something
// else in the way fails the way it should, and depth costs one open per level.
#include "archive_builder.h"

#include "platform/core/file.h"
#include "platform/core/utf.h"
#include "unpack/output_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

CString U16(const std::string& s) { return CString(Utf8ToUtf16Lossy(s)); }

class OutputTreeTest : public ::testing::Test {
protected:
    fs::path Out() const { return m_tmp.Path() / "out"; }
    fs::path Outside() const { return m_tmp.Path() / "outside"; }

    void SetUp() override
    {
        fs::create_directories(Out());
        fs::create_directories(Outside());
        WriteText(Outside() / "sentinel", "untouched");
    }

    OutputTree Tree() const { return OutputTree(FolderHandle::Open(U16(Out().string()), false)); }

private:
    TempDir m_tmp;
};

// What stands where a folder is needed, and how reaching it fails. Nothing is ever made through
// the link, and the error names the folder in archive form.
struct BlockedCase {
    const char* name;
    std::function<void(const fs::path& out, const fs::path& outside)> plant;
    std::u16string_view folder;
    int error;
    std::string shownPath;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedFolderTest : public OutputTreeTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedFolderTest, FailsWithoutWritingThroughIt)
{
    const BlockedCase& c = GetParam();
    c.plant(Out(), Outside());
    OutputTree tree = Tree();
    try {
        tree.Folder(c.folder);
        FAIL() << "reached a folder through " << c.name;
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), c.error) << e.what();
        EXPECT_EQ(Utf16ToUtf8Lossy(e.Path()), c.shownPath);
    }
    EXPECT_EQ(Snapshot(Outside()), (std::map<std::string, std::string>{{"sentinel", "untouched"}}));
}

// The cases with links are POSIX only: Wine cannot make links.
std::vector<BlockedCase> BlockedCases()
{
    return {
#ifndef _WIN32
        BlockedCase{
            "RootIsALink",
            [](const fs::path& out, const fs::path& outside) { fs::create_directory_symlink(outside, out / "MEDIA"); },
            u"MEDIA/UI/", ELOOP, "MEDIA/"},
        BlockedCase{"SubfolderIsARelativeLink",
                    [](const fs::path& out, const fs::path&) {
                        fs::create_directories(out / "MEDIA");
                        fs::create_directory_symlink("../../outside", out / "MEDIA" / "sub");
                    },
                    u"MEDIA/sub/deeper/", ELOOP, "MEDIA/sub/"},
        BlockedCase{"DanglingLink",
                    [](const fs::path& out, const fs::path& outside) {
                        fs::create_directories(out / "MEDIA");
                        fs::create_directory_symlink(outside / "not-yet", out / "MEDIA" / "UI");
                    },
                    u"MEDIA\\UI\\", ELOOP, "MEDIA/UI/"},
#endif
        BlockedCase{"FileInTheWay",
                    [](const fs::path& out, const fs::path&) {
                        fs::create_directories(out / "MEDIA");
                        WriteText(out / "MEDIA" / "UI", "a file");
                    },
                    u"MEDIA/UI/FONTS/", ENOTDIR, "MEDIA/UI/"},
    };
}

INSTANTIATE_TEST_SUITE_P(Planted, BlockedFolderTest, ::testing::ValuesIn(BlockedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32 // links: POSIX only
TEST_F(OutputTreeTest, ALinkSwappedInAfterTheFolderWasReachedIsNotFollowed)
{
    OutputTree tree = Tree();
    tree.Folder(u"MEDIA/UI/");
    // The folder is moved away and a link to the outside put in its place; the next folder below
    // it is reached through the handle held for the real folder, wherever that now is.
    fs::rename(Out() / "MEDIA" / "UI", Out() / "moved");
    fs::create_directory_symlink(Outside(), Out() / "MEDIA" / "UI");
    tree.Folder(u"MEDIA/UI/FONTS/");
    EXPECT_TRUE(fs::is_directory(Out() / "moved" / "FONTS"));
    EXPECT_EQ(Snapshot(Outside()), (std::map<std::string, std::string>{{"sentinel", "untouched"}}));
    // A fresh walk from the top meets the link and refuses it.
    OutputTree fresh = Tree();
    EXPECT_THROW(fresh.Folder(u"MEDIA/UI/"), CFileException);
}

#endif

TEST_F(OutputTreeTest, ExistingFoldersAreUsedAndOnlyNewOnesCounted)
{
    fs::create_directories(Out() / "MEDIA" / "UI");
    OutputTree tree = Tree();
    tree.Folder(u"MEDIA/UI/FONTS/");
    tree.Folder(u"MEDIA//UI/FONTS/"); // empty components collapse
    tree.Folder(u"");                 // the output folder itself
    EXPECT_EQ(tree.FoldersCreated(), 1u);
    EXPECT_TRUE(fs::is_directory(Out() / "MEDIA" / "UI" / "FONTS"));
}

TEST_F(OutputTreeTest, LevelsBeyondTheCreatedOnesMustExist)
{
    OutputTree tree = Tree();
    try {
        tree.Folder(u"MEDIA/X/", 1);
        FAIL() << "made a folder it was not allowed to";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), ENOENT);
    }
    EXPECT_TRUE(fs::is_directory(Out() / "MEDIA"));
    EXPECT_FALSE(fs::exists(Out() / "MEDIA" / "X"));
}

// Depth: each level of a deep chain costs one open once, walked the way a manifest lists folders
// (each folder record right after its parent's); jumping back up to a shallow level after the
// deep end has been let go still works, at the cost of that level's depth.
TEST_F(OutputTreeTest, DepthCostsOneOpenPerLevel)
{
    constexpr int kDepth = 1000;
    OutputTree tree = Tree();
    std::u16string path;
    for (int level = 0; level < kDepth; ++level) {
        path += u"d/";
        tree.Folder(path);
    }
    EXPECT_EQ(tree.FolderOpens(), static_cast<std::uint64_t>(kDepth));
    EXPECT_EQ(tree.FoldersCreated(), static_cast<std::uint32_t>(kDepth));

    const std::uint64_t before = tree.FolderOpens();
    tree.Folder(u"d/d/d/sibling/");
    EXPECT_LE(tree.FolderOpens() - before, 4u);
    EXPECT_TRUE(fs::is_directory(Out() / "d" / "d" / "d" / "sibling"));
}

// Folder records that come back to folders again and again (a manifest alternating between
// them): each folder that was there before is listed for leftovers once in the run, however
// often it is revisited or by whatever spelling of its path, and what was found in it stays
// at hand for the entry that comes to write that name, however late.
TEST_F(OutputTreeTest, EachFolderIsListedForLeftoversOncePerRun)
{
    constexpr int kFolders = 100;
    constexpr int kVisits = 8000;
    for (int f = 0; f < kFolders; ++f) fs::create_directories(Out() / "MEDIA" / ("F" + std::to_string(f)));
    const fs::path leftover = Out() / "MEDIA" / "F7" / ".X.DDS.corvid-AbC123";
    WriteText(leftover, "a killed run's");
    fs::last_write_time(leftover, fs::last_write_time(leftover) - std::chrono::hours(1));

    OutputTree tree = Tree();
    for (int visit = 0; visit < kVisits; ++visit) {
        const int f = (visit * 37) % kFolders;
        const std::u16string folder = U16("F" + std::to_string(f) + "/");
        tree.Folder(visit % 2 == 0 ? u"MEDIA/" + folder : u"MEDIA//" + folder + u"/");
        tree.Folder(u"MEDIA/new/" + folder); // folders this run makes are never listed
    }
    EXPECT_EQ(tree.FolderListings(), static_cast<std::uint64_t>(kFolders + 1)); // and MEDIA itself

    const FolderHandle& f7 = tree.Folder(u"MEDIA/F7/");
    EXPECT_TRUE(tree.RemoveLeftoversOf(f7, "Y.DDS").empty());
    EXPECT_EQ(tree.RemoveLeftoversOf(f7, "X.DDS"), std::vector<std::string>{".X.DDS.corvid-AbC123"});
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(tree.FolderListings(), static_cast<std::uint64_t>(kFolders + 1));
}

} // namespace
} // namespace corvid::test
