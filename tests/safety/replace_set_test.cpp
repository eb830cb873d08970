// ReplaceSet and RecoverReplace: several files replaced as one, and the completion of a
// replacement that a kill interrupted, from every state a kill can leave and from damaged
// records, which must leave every file as it is.
#include "archive_builder.h"

#include "archive/pair_version.h"
#include "platform/core/detail.h"
#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <map>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

CString U16(const std::string& s) { return CString(Utf8ToUtf16Lossy(s)); }

// A record naming (temporary, final) pairs, with each temporary's identity and size as it
// stands in `dir` now (the final's when the temporary is not there; zeros when neither is).
std::string Record(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files)
{
    const FolderHandle folder = FolderHandle::Open(U16(dir.string()), false);
    std::vector<detail::PendingFile> pending;
    for (const auto& [temp, final] : files) {
        std::optional<detail::FileAt> at = detail::RegularFileAt(folder, temp);
        if (!at) at = detail::RegularFileAt(folder, final);
        pending.push_back({temp, final, at.value_or(detail::FileAt{})});
    }
    return detail::EncodeRecord(pending);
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

    // The record a commit of the temporaries as they stand writes.
    std::string RecordFor() const
    {
        return Record(Dir(), {{".D.PAK.corvid-aaaaaa", "D.PAK"}, {".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"}});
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
    WriteText(Dir() / "D.PAK.corvid-commit", RecordFor());
    if (GetParam().dataRenamed) fs::rename(Dir() / ".D.PAK.corvid-aaaaaa", Dir() / "D.PAK");
    if (GetParam().manifestRenamed) fs::rename(Dir() / ".D.PAK.MAN.corvid-bbbbbb", Dir() / "D.PAK.MAN");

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
    OldPairAndTemporaries();
    const std::string good = RecordFor();
    const auto record = [this](std::vector<std::pair<std::string, std::string>> files) { return Record(Dir(), files); };
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        damaged.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
        damaged.emplace_back("byte " + std::to_string(at) + " changed", flipped);
    }
    damaged.emplace_back("climbs out", record({{"../.D.PAK.corvid-aaaaaa", "D.PAK"}}));
    damaged.emplace_back("named after another file", record({{".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"}}));
    // Records a pack of the pair never writes: planted ones, which must not move a file.
    damaged.emplace_back("the data file alone", record({{".D.PAK.corvid-aaaaaa", "D.PAK"}}));
    damaged.emplace_back("another file than the manifest",
                         record({{".D.PAK.corvid-aaaaaa", "D.PAK"}, {".D.PAK.MAN.corvid-bbbbbb", "game.cfg"}}));
    damaged.emplace_back("a temporary not of our pattern",
                         record({{"D.PAK.MAN", "D.PAK"}, {".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"}}));
    damaged.emplace_back("a temporary of the other file",
                         record({{".D.PAK.MAN.corvid-bbbbbb", "D.PAK"}, {".D.PAK.corvid-aaaaaa", "D.PAK.MAN"}}));
    damaged.emplace_back("a third file", record({{".D.PAK.corvid-aaaaaa", "D.PAK"},
                                                 {".D.PAK.MAN.corvid-bbbbbb", "D.PAK.MAN"},
                                                 {".game.cfg.corvid-cccccc", "game.cfg"}}));

    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        WriteText(Dir() / "D.PAK.corvid-commit", bytes);
        const Tree before = Snapshot(Dir());
        EXPECT_THROW(Recover(), CFileException);
        EXPECT_EQ(Snapshot(Dir()), before);
    }
}

// A pair whose manifest is spelt in another case keeps that spelling through a commit, and its
// record is completed like any other.
TEST_F(ReplaceSetTest, AManifestSpeltInAnotherCaseIsCompleted)
{
    WriteText(Dir() / "D.PAK", "old data");
    WriteText(Dir() / "D.PAK.man", "old manifest");
    WriteText(Dir() / ".D.PAK.corvid-aaaaaa", "new data");
    WriteText(Dir() / ".D.PAK.man.corvid-bbbbbb", "new manifest");
    WriteText(Dir() / "D.PAK.corvid-commit",
              Record(Dir(), {{".D.PAK.corvid-aaaaaa", "D.PAK"}, {".D.PAK.man.corvid-bbbbbb", "D.PAK.man"}}));
    fs::rename(Dir() / ".D.PAK.corvid-aaaaaa", Dir() / "D.PAK"); // killed between the renames
    EXPECT_EQ(Recover(), RecoverResult::Completed);
    EXPECT_EQ(Snapshot(Dir()), (Tree{{"D.PAK", "new data"}, {"D.PAK.man", "new manifest"}}));
}

// Whole records whose files are no longer the ones the commit wrote: recovery must not
// "complete" them, for what it would rename (or leave) is not the new pair.
TEST_F(ReplaceSetTest, ARecordWhoseFilesAreGoneOrOthersIsReportedAndTouchesNothing)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> after; // what happened once the record was written
    };
    const Case cases[] = {
        // The manifest's temporary gone while the data file's is still there: completing it
        // would pair the old data file with the new manifest.
        {"the manifest's temporary gone before any rename",
         [](const fs::path& dir) { fs::remove(dir / ".D.PAK.MAN.corvid-bbbbbb"); }},
        // A kill after the first rename, then the sweep of another command took the manifest's
        // temporary: the new data file beside the old manifest, nothing left to rename.
        {"the manifest's temporary gone after the first rename",
         [](const fs::path& dir) {
             fs::rename(dir / ".D.PAK.corvid-aaaaaa", dir / "D.PAK");
             fs::remove(dir / ".D.PAK.MAN.corvid-bbbbbb");
         }},
        {"both temporaries gone, the old pair in place",
         [](const fs::path& dir) {
             fs::remove(dir / ".D.PAK.corvid-aaaaaa");
             fs::remove(dir / ".D.PAK.MAN.corvid-bbbbbb");
         }},
        {"a temporary written anew under its name",
         [](const fs::path& dir) {
             fs::remove(dir / ".D.PAK.MAN.corvid-bbbbbb");
             WriteText(dir / ".D.PAK.MAN.corvid-bbbbbb", "new manifest");
         }},
        {"a temporary grown", [](const fs::path& dir) { WriteText(dir / ".D.PAK.corvid-aaaaaa", "new data, more"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Dir());
        fs::create_directories(Dir());
        OldPairAndTemporaries();
        WriteText(Dir() / "D.PAK.corvid-commit", RecordFor());
        c.after(Dir());
        const Tree before = Snapshot(Dir());
        EXPECT_THROW(Recover(), CFileException);
        EXPECT_EQ(Snapshot(Dir()), before);
    }
}

// A target whose name leaves no room for the record's suffix still commits and recovers: the
// record's name is clipped, and the record itself says which pair it is for.
TEST_F(ReplaceSetTest, ARecordForTheLongestNamesFits)
{
    const std::string name = std::string(245, 'n') + ".PAK"; // 249 bytes; its manifest 253
    WriteText(Dir() / name, "old data");
    ReplacingFile data;
    ReplacingFile manifest;
    data.Create(U16((Dir() / name).string()));
    manifest.Create(U16((Dir() / (name + ".MAN")).string()));
    data.File().Write("new data", 8);
    manifest.File().Write("new manifest", 12);
    data.File().Close();
    manifest.File().Close();
    ReplaceSet::Commit({&data, &manifest});
    EXPECT_EQ(Snapshot(Dir()), (Tree{{name, "new data"}, {name + ".MAN", "new manifest"}}));
    EXPECT_LE(ReplaceRecordName(name).size(), 255u);
    EXPECT_TRUE(IsCommitRecordName(Utf8ToUtf16Lossy(ReplaceRecordName(name))));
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
    // A leftover no record names goes as before.
    WriteText(Dir() / ".D.PAK.MAN.corvid-cccccc", "killed run");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    fs::last_write_time(Dir() / ".D.PAK.MAN.corvid-bbbbbb", old);
    fs::last_write_time(Dir() / ".D.PAK.MAN.corvid-cccccc", old);
    WriteText(Dir() / "D.PAK.corvid-commit", RecordFor());

    EXPECT_EQ(RemoveAbandonedTemporaries(Folder()), 1u);
    EXPECT_EQ(RemoveAbandonedTemporaries(Folder(), "D.PAK.MAN"), 0u);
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
    EXPECT_EQ(RemoveAbandonedTemporaries(Folder()), 0u);
    EXPECT_TRUE(fs::exists(Dir() / ".D.PAK.MAN.corvid-bbbbbb"));
}

TEST_F(ReplaceSetTest, TheLockKeepsWritersApartAndGoesWithItsHolder)
{
    const FolderHandle folder = Folder();
    const CString shown = U16(Dir().string());
    {
        const FolderLock writer = FolderLock::Take(folder, std::chrono::milliseconds(0), shown);
        try {
            FolderLock::Take(folder, std::chrono::milliseconds(50), shown);
            FAIL() << "a second writer got the lock";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.OsError(), EWOULDBLOCK);
        }
    }
    const FolderLock again = FolderLock::Take(folder, std::chrono::milliseconds(0), shown);
#ifndef _WIN32
    // Only its maker may open the lock file, and it goes when let go.
    const fs::path lockFile = Dir() / kFolderLockName;
    EXPECT_EQ(fs::status(lockFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    FolderLock moved =
        FolderLock::Take(FolderHandle::Open(U16((Dir() / "sub").string()), true), std::chrono::milliseconds(0), shown);
    moved = FolderLock();
    EXPECT_FALSE(fs::exists(Dir() / "sub" / kFolderLockName));
#endif
}

#ifndef _WIN32
// One that others may open is not a lock of ours: whoever can open it could hold it against the
// folder's writers. It is replaced by one of ours.
TEST_F(ReplaceSetTest, ALockFileOthersMayOpenIsReplaced)
{
    const fs::path lockFile = Dir() / kFolderLockName;
    WriteText(lockFile, "planted");
    fs::permissions(lockFile,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const int held = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0); // another reader of the folder holds it
    {
        const FolderLock lock = FolderLock::Take(Folder(), std::chrono::milliseconds(0), U16(Dir().string()));
        EXPECT_EQ(fs::status(lockFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    ::close(held);
}

// Another user, as the attacks were made: "nobody" beside root's pair. Run as root only (as CI
// runs); elsewhere there is no other user to be.
class OtherUserTest : public ReplaceSetTest {
protected:
    static constexpr uid_t kNobody = 65534;
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    }
};

// A record and temporaries that another user planted in a folder both may write to (sticky, as
// /tmp), whole and naming the files exactly as a commit of theirs would: root's pair stays.
TEST_F(OtherUserTest, ARecordOfAnotherUserMovesNothing)
{
    fs::permissions(Dir(), fs::perms::all | fs::perms::sticky_bit);
    OldPairAndTemporaries();
    WriteText(Dir() / "D.PAK.corvid-commit", RecordFor());
    for (const char* name : {".D.PAK.corvid-aaaaaa", ".D.PAK.MAN.corvid-bbbbbb", "D.PAK.corvid-commit"}) {
        ASSERT_EQ(::lchown((Dir() / name).c_str(), kNobody, kNobody), 0);
    }
    const Tree before = Snapshot(Dir());
    EXPECT_THROW(Recover(), CFileException);
    EXPECT_EQ(Snapshot(Dir()), before);
}

// A user who may only read root's folder takes every lock it can there (the folder itself, as
// older versions locked it) and keeps them: root's writer still gets the folder's lock at once,
// and root's readers open the pair.
TEST_F(OtherUserTest, AReaderOfTheFolderCannotHoldItsLockAgainstTheOwner)
{
    fs::permissions(Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const int dir = ::open(Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char tookOurs = 'n';
        try {
            const FolderLock lock = FolderLock::Take(FolderHandle::Open(U16(Dir().string()), false),
                                                     std::chrono::milliseconds(0), CString());
            tookOurs = 'y';
        } catch (const CFileException&) {
        }
        char report[2] = {dir >= 0 && ::flock(dir, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n', tookOurs};
        if (::write(ready[1], report, 2) != 2) ::_exit(2);
        ::pause(); // holds what it took until killed
        ::_exit(0);
    }
    ::close(ready[1]);
    char report[2] = {};
    ASSERT_EQ(::read(ready[0], report, 2), 2);
    ::close(ready[0]);
    EXPECT_EQ(report[0], 'y') << "the other user could not even lock the folder: the test shows nothing";
    EXPECT_EQ(report[1], 'n') << "another user took the folder's lock for its pairs";
    EXPECT_NO_THROW(FolderLock::Take(Folder(), std::chrono::milliseconds(0), U16(Dir().string())));
    // Nor can it keep root's readers out: they take no lock at all.
    WriteText(Dir() / "D.PAK", "data");
    WriteText(Dir() / "D.PAK.MAN", "manifest");
    EXPECT_NO_THROW(OpenOneVersion(U16((Dir() / "D.PAK").string()), [] {}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}
#endif

} // namespace
} // namespace corvid::test
