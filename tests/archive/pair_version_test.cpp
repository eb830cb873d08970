// Reading an archive's pair as one version without a lock: a pair replaced while it was being
// opened is opened again, a replacement under way is waited for, and one that a kill left is
// completed first, wherever a link leads to the pair.
#include "archive_builder.h"
#include "temp_dir.h"

#include "archive/pair_version.h"
#include "platform/core/detail.h"
#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

CString Path(const fs::path& path) { return CString(Utf8ToUtf16Lossy(path.string())); }

// The new pair's temporaries and its record beside the old pair, as a pack leaves them just
// before its first rename.
void NewPairPending(const fs::path& dir)
{
    WriteText(dir / ".A.PAK.corvid-aaaaaa", "new data");
    WriteText(dir / ".A.PAK.MAN.corvid-bbbbbb", "new manifest");
    const FolderHandle folder = FolderHandle::Open(Path(dir), false);
    std::vector<detail::PendingFile> files = {{".A.PAK.corvid-aaaaaa", "A.PAK", {}},
                                              {".A.PAK.MAN.corvid-bbbbbb", "A.PAK.MAN", {}}};
    for (detail::PendingFile& file : files) file.written = *detail::RegularFileAt(folder, file.temp);
    WriteText(dir / ReplaceRecordName("A.PAK"), detail::EncodeRecord(files));
}

class PairVersionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteText(Dir() / "A.PAK", "old data");
        WriteText(Dir() / "A.PAK.MAN", "old manifest");
    }
    fs::path Dir() const { return m_tmp.Path(); }
    CString Pak() const { return Path(Dir() / "A.PAK"); }

private:
    TempDir m_tmp;
};

TEST_F(PairVersionTest, APairReplacedWhileItWasOpenedIsOpenedAgain)
{
    int opens = 0;
    std::string data;
    std::string manifest;
    const std::optional<PairVersion> version = OpenOneVersion(Pak(), [&] {
        ++opens;
        data = ReadText(Dir() / "A.PAK");
        if (opens == 1) { // a pack commits between the reader's two opens
            NewPairPending(Dir());
            fs::rename(Dir() / ".A.PAK.corvid-aaaaaa", Dir() / "A.PAK");
            fs::rename(Dir() / ".A.PAK.MAN.corvid-bbbbbb", Dir() / "A.PAK.MAN");
            fs::remove(Dir() / ReplaceRecordName("A.PAK"));
        }
        manifest = ReadText(Dir() / "A.PAK.MAN");
    });
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(data, "new data");
    EXPECT_EQ(manifest, "new manifest");
    EXPECT_EQ(version, CurrentPairVersion(Pak()));
}

TEST_F(PairVersionTest, AReplacementUnderWayIsWaitedFor)
{
    NewPairPending(Dir());
    fs::rename(Dir() / ".A.PAK.corvid-aaaaaa", Dir() / "A.PAK"); // between the writer's renames
    const FolderHandle folder = FolderHandle::Open(Path(Dir()), false);
    FolderLock writer = FolderLock::Take(folder, std::chrono::milliseconds(0), Pak());
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fs::rename(Dir() / ".A.PAK.MAN.corvid-bbbbbb", Dir() / "A.PAK.MAN");
        fs::remove(Dir() / ReplaceRecordName("A.PAK"));
        writer = FolderLock();
    });
    std::string data;
    std::string manifest;
    OpenOneVersion(Pak(), [&] {
        data = ReadText(Dir() / "A.PAK");
        manifest = ReadText(Dir() / "A.PAK.MAN");
    });
    finish.join();
    EXPECT_EQ(data, "new data");
    EXPECT_EQ(manifest, "new manifest");
}

// The pair reached through links in another folder: what a kill left where the files are is
// completed before they are read, not paired half-new through the links.
TEST_F(PairVersionTest, AReplacementLeftWhereALinkLeadsIsCompleted)
{
#ifdef _WIN32
    GTEST_SKIP() << "links need privileges on Windows";
#else
    NewPairPending(Dir());
    fs::rename(Dir() / ".A.PAK.corvid-aaaaaa", Dir() / "A.PAK"); // killed between the renames
    const fs::path links = Dir() / "links";
    fs::create_directory(links);
    fs::create_symlink("../A.PAK", links / "A.PAK");
    fs::create_symlink("../A.PAK.MAN", links / "A.PAK.MAN");

    std::string manifest;
    OpenOneVersion(Path(links / "A.PAK"), [&] { manifest = ReadText(links / "A.PAK.MAN"); });
    EXPECT_EQ(manifest, "new manifest");
    EXPECT_FALSE(fs::exists(Dir() / ReplaceRecordName("A.PAK")));
#endif
}

} // namespace
} // namespace corvid::test
