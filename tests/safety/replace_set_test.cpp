// ReplaceSet and RecoverReplace: several files replaced as one, and the completion of a
// replacement that a kill interrupted, from every state a kill can leave and from damaged
// records, which must leave every file as it is.
#include "archive_builder.h"

#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <map>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

CString U16(const std::string& s) { return CString(Utf8ToUtf16Lossy(s)); }

// A record by hand: "CRVDRPL1", u32 count, per file u16 length + temporary's name and u16
// length + final name, then the CRC-32 of all that.
std::string Record(const std::vector<std::pair<std::string, std::string>>& files)
{
    Bytes out = {'C', 'R', 'V', 'D', 'R', 'P', 'L', '1'};
    AppendU32(out, static_cast<std::uint32_t>(files.size()));
    for (const auto& [temp, final] : files) {
        AppendU16(out, static_cast<std::uint16_t>(temp.size()));
        out.insert(out.end(), temp.begin(), temp.end());
        AppendU16(out, static_cast<std::uint16_t>(final.size()));
        out.insert(out.end(), final.begin(), final.end());
    }
    AppendU32(out, static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size()))));
    return std::string(out.begin(), out.end());
}

class ReplaceSetTest : public ::testing::Test {
protected:
    fs::path Dir() const { return m_tmp.Path(); }
    FolderHandle Folder() const { return FolderHandle::Open(U16(Dir().string()), false); }

    // The old pair and the new pair's temporaries, as a pack leaves them just before its record.
    void OldPairAndTemporaries()
    {
        WriteText(Dir() / "D.PAK", "old data");
        WriteText(Dir() / "D.PAK.MAN", "old manifest");
        WriteText(Dir() / ".D.PAK.corvid-aaaaaa", "new data");
        WriteText(Dir() / ".D.PAK.MAN.corvid-bbbbbb", "new manifest");
    }

    std::string RecordFor() const
    {
        return Record({{".D.PAK.corvid-aaaaaa", "D.PAK"}, {".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"}});
    }

    RecoverResult Recover() const
    {
        return RecoverReplace(Folder(), "D.PAK", U16((Dir() / "D.PAK.corvid-commit").string()));
    }

private:
    TempDir m_tmp;
};

TEST_F(ReplaceSetTest, CommitReplacesEveryFileAndLeavesNothingBehind)
{
    WriteText(Dir() / "D.PAK", "old data");
    WriteText(Dir() / "D.PAK.MAN", "old manifest");
    ReplacingFile data;
    ReplacingFile manifest;
    data.Create(U16((Dir() / "D.PAK").string()));
    manifest.Create(U16((Dir() / "D.PAK.MAN").string()));
    data.File().Write("new data", 8);
    manifest.File().Write("new manifest", 12);
    data.File().Close();
    manifest.File().Close();
    ReplaceSet::Commit({&data, &manifest});
    EXPECT_EQ(Snapshot(Dir()), (Tree{{"D.PAK", "new data"}, {"D.PAK.MAN", "new manifest"}}));
}

// Every state the writer's order of steps can leave behind a record, and what recovery makes of it.
struct StateCase {
    const char* name;
    bool dataRenamed;
    bool manifestRenamed;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class RecoverStateTest : public ReplaceSetTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(RecoverStateTest, EndsWithTheNewPair)
{
    OldPairAndTemporaries();
    if (GetParam().dataRenamed) fs::rename(Dir() / ".D.PAK.corvid-aaaaaa", Dir() / "D.PAK");
    if (GetParam().manifestRenamed) fs::rename(Dir() / ".D.PAK.MAN.corvid-bbbbbb", Dir() / "D.PAK.MAN");
    WriteText(Dir() / "D.PAK.corvid-commit", RecordFor());

    EXPECT_EQ(Recover(), RecoverResult::Completed);
    EXPECT_EQ(Snapshot(Dir()), (Tree{{"D.PAK", "new data"}, {"D.PAK.MAN", "new manifest"}}));
    EXPECT_EQ(Recover(), RecoverResult::NothingPending);
}

INSTANTIATE_TEST_SUITE_P(AfterAKill, RecoverStateTest,
                         ::testing::Values(StateCase{"BeforeTheFirstRename", false, false},
                                           StateCase{"BetweenTheRenames", true, false},
                                           StateCase{"AfterTheRenames", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplaceSetTest, StatesTheWriterNeverLeavesAndDamagedRecordsTouchNothing)
{
    const std::string good = RecordFor();
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        damaged.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
        damaged.emplace_back("byte " + std::to_string(at) + " changed", flipped);
    }
    damaged.emplace_back("climbs out", Record({{"../.D.PAK.corvid-aaaaaa", "D.PAK"}}));
    damaged.emplace_back("named after another file", Record({{".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"}}));
    // Records a pack of the pair never writes: planted ones, which must not move a file.
    damaged.emplace_back("the data file alone", Record({{".D.PAK.corvid-aaaaaa", "D.PAK"}}));
    damaged.emplace_back("another file than the manifest",
                         Record({{".D.PAK.corvid-aaaaaa", "D.PAK"}, {".D.PAK.MAN.corvid-bbbbbb", "game.cfg"}}));
    damaged.emplace_back("a temporary not of our pattern",
                         Record({{"D.PAK.MAN", "D.PAK"}, {".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"}}));
    damaged.emplace_back("a temporary of the other file",
                         Record({{".D.PAK.MAN.corvid-bbbbbb", "D.PAK"}, {".D.PAK.corvid-aaaaaa", "D.PAK.MAN"}}));
    damaged.emplace_back("a third file", Record({{".D.PAK.corvid-aaaaaa", "D.PAK"},
                                                 {".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"},
                                                 {".game.cfg.corvid-cccccc", "game.cfg"}}));

    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        OldPairAndTemporaries();
        WriteText(Dir() / "D.PAK.corvid-commit", bytes);
        const Tree before = Snapshot(Dir());
        EXPECT_THROW(Recover(), CFileException);
        EXPECT_EQ(Snapshot(Dir()), before);
    }

    // The manifest's temporary gone while the data file's is still there: no order of ours
    // leaves that, and completing it would pair the old data file with the new manifest.
    OldPairAndTemporaries();
    fs::remove(Dir() / ".D.PAK.MAN.corvid-bbbbbb");
    WriteText(Dir() / "D.PAK.corvid-commit", good);
    const Tree before = Snapshot(Dir());
    EXPECT_THROW(Recover(), CFileException);
    EXPECT_EQ(Snapshot(Dir()), before);
}

// A pack killed between its renames leaves the new data file, the manifest's temporary and the
// record. The sweep of leftovers (an unpack into that folder, a pack of another pair) must leave
// that temporary, however old, or the completion would pair the new data file with the old
// manifest.
TEST_F(ReplaceSetTest, TheSweepLeavesWhatARecordNames)
{
    WriteText(Dir() / "D.PAK", "new data");
    WriteText(Dir() / "D.PAK.MAN", "old manifest");
    WriteText(Dir() / ".D.PAK.MAN.corvid-bbbbbb", "new manifest");
    WriteText(Dir() / "D.PAK.corvid-commit", RecordFor());
    // A leftover no record names goes as before.
    WriteText(Dir() / ".D.PAK.MAN.corvid-cccccc", "killed run");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(Dir() / ".D.PAK.MAN.corvid-bbbbbb", old);
    fs::last_write_time(Dir() / ".D.PAK.MAN.corvid-cccccc", old);

    EXPECT_EQ(RemoveAbandonedTemporaries(Folder()).size(), 1u);
    EXPECT_EQ(RemoveAbandonedTemporaries(Folder(), "D.PAK.MAN").size(), 0u);
    EXPECT_TRUE(fs::exists(Dir() / ".D.PAK.MAN.corvid-bbbbbb"));
    EXPECT_FALSE(fs::exists(Dir() / ".D.PAK.MAN.corvid-cccccc"));

    EXPECT_EQ(Recover(), RecoverResult::Completed);
    EXPECT_EQ(Snapshot(Dir()), (Tree{{"D.PAK", "new data"}, {"D.PAK.MAN", "new manifest"}}));
}

// A record that cannot be read says nothing of what it names: the sweep then takes nothing.
TEST_F(ReplaceSetTest, TheSweepTakesNothingBesideADamagedRecord)
{
    WriteText(Dir() / ".D.PAK.MAN.corvid-bbbbbb", "new manifest");
    WriteText(Dir() / "D.PAK.corvid-commit", RecordFor().substr(0, 10));
    fs::last_write_time(Dir() / ".D.PAK.MAN.corvid-bbbbbb", fs::file_time_type::clock::now() - std::chrono::minutes(5));
    EXPECT_EQ(RemoveAbandonedTemporaries(Folder()).size(), 0u);
    EXPECT_TRUE(fs::exists(Dir() / ".D.PAK.MAN.corvid-bbbbbb"));
}

TEST_F(ReplaceSetTest, TheLockIsSharedByReadersAndExclusiveForAWriter)
{
    const FolderHandle folder = Folder();
    const CString shown = U16(Dir().string());
    {
        const FolderLock reader1 = FolderLock::Take(folder, false, std::chrono::milliseconds(0), shown);
        const FolderLock reader2 = FolderLock::Take(folder, false, std::chrono::milliseconds(0), shown);
        try {
            FolderLock::Take(folder, true, std::chrono::milliseconds(50), shown);
            FAIL() << "a writer got the lock while readers held it";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.OsError(), EWOULDBLOCK);
        }
    }
    const FolderLock writer = FolderLock::Take(folder, true, std::chrono::milliseconds(0), shown);
    EXPECT_THROW(FolderLock::Take(folder, false, std::chrono::milliseconds(50), shown), CFileException);
}

} // namespace
} // namespace corvid::test
