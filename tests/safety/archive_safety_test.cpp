// Safety around an archive, through real corvidpak processes: links planted in the output tree
// with a sentinel outside it, commands racing each other for a bounded count of rounds, a pack
// killed at every step of its commit, and a pair locked by someone else.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include "platform/core/replace_set.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Lossy(text); }

// Two versions of one tree: the same names, other contents and sizes, so that any mix of one
// version's data file with the other's manifest unpacks to something that is neither.
Tree Version(char mark)
{
    const std::size_t scale = mark == 'A' ? 1 : 3;
    return {{"a.txt", std::string(20000 * scale, mark)},
            {"UI/b.txt", std::string(700 * scale, static_cast<char>(mark + 1))},
            {"UI/c.txt", std::string(5 * scale, static_cast<char>(mark + 2))}};
}

// The tree as corvidpak unpack writes it below OUTDIR.
Tree Unpacked(const Tree& version)
{
    Tree tree = {{"MEDIA/", ""}, {"MEDIA/UI/", ""}};
    for (const auto& [path, content] : version) tree["MEDIA/" + path] = content;
    return tree;
}

class ArchiveSafetyTest : public ::testing::Test {
protected:
    fs::path Root() const { return m_tmp.Path(); }
    fs::path Pak() const { return Root() / "arc" / "DATA.PAK"; }

    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const
    {
        return RunCorvidpak(CORVIDPAK_PATH, args, Root(), options);
    }

    // Writes `version` as a source folder and returns its path.
    fs::path Source(char mark) const
    {
        const fs::path folder = Root() / (std::string("src") + mark);
        for (const auto& [path, content] : Version(mark)) {
            fs::create_directories((folder / path).parent_path());
            WriteText(folder / path, content);
        }
        return folder;
    }

    void Pack(char mark) const
    {
        fs::create_directories(Pak().parent_path());
        const RunResult run = Run({"pack", Source(mark).string(), Pak().string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // Unpacks the archive into a fresh folder and returns what it wrote.
    Tree UnpackFresh(const std::string& name, RunResult* result = nullptr) const
    {
        const fs::path out = Root() / name;
        fs::remove_all(out);
        const RunResult run = Run({"unpack", Pak().string(), out.string()});
        if (result) *result = run;
        Tree tree = Snapshot(out);
        fs::remove_all(out);
        return tree;
    }

private:
    TempDir m_tmp;
};

#ifndef _WIN32 // links: POSIX only
// --- links planted in the output tree ------------------------------------------------------------

struct PlantedCase {
    const char* name;
    std::function<void(const fs::path& out, const fs::path& outside)> plant;
    int exitCode;
    std::string reason; // in stderr
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedLinkTest : public ArchiveSafetyTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLinkTest, NothingIsWrittenOutsideTheOutputFolder)
{
    const PlantedCase& c = GetParam();
    Pack('A');
    const fs::path out = Root() / "out";
    const fs::path outside = Root() / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    WriteText(outside / "sentinel", "untouched");
    WriteText(outside / "a.txt", "outside's own a.txt");
    c.plant(out, outside);

    const RunResult run = Run({"unpack", Pak().string(), out.string()});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    if (c.exitCode != 0) {
        EXPECT_EQ(run.err.find(Utf8(text::kUnpackFinished)), std::string::npos) << run.err;
    }
    EXPECT_EQ(Snapshot(outside), (Tree{{"sentinel", "untouched"}, {"a.txt", "outside's own a.txt"}}));
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedLinkTest,
                         ::testing::Values(PlantedCase{"SubfolderLinksOut",
                                                       [](const fs::path& out, const fs::path&) {
                                                           fs::create_directories(out / "MEDIA");
                                                           fs::create_directory_symlink("../../outside",
                                                                                        out / "MEDIA" / "UI");
                                                       },
                                                       1, "MEDIA/UI/b.txt: “MEDIA/UI/”是链接"},
                                           PlantedCase{"RootFolderLinksOut",
                                                       [](const fs::path& out, const fs::path& outside) {
                                                           fs::create_directory_symlink(outside, out / "MEDIA");
                                                       },
                                                       1, "MEDIA/a.txt: “MEDIA/”是链接"},
                                           // A file that is a link is replaced by the file, not written through.
                                           PlantedCase{"FileLinksOut",
                                                       [](const fs::path& out, const fs::path& outside) {
                                                           fs::create_directories(out / "MEDIA");
                                                           fs::create_symlink(outside / "a.txt",
                                                                              out / "MEDIA" / "a.txt");
                                                       },
                                                       0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The output folder itself may be a link: the user chose it.
TEST_F(ArchiveSafetyTest, TheChosenOutputFolderMayBeALink)
{
    Pack('A');
    fs::create_directories(Root() / "real");
    fs::create_directory_symlink(Root() / "real", Root() / "chosen");
    const RunResult run = Run({"unpack", Pak().string(), (Root() / "chosen").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Snapshot(Root() / "real"), Unpacked(Version('A')));
}
#endif

// A 3,000-level tree unpacks whole; every level is made once (the cost is measured in
// OutputTreeTest; here the worker's own path through the manifest).
TEST_F(ArchiveSafetyTest, ADeepTreeUnpacksWhole)
{
#ifdef _WIN32
    // Under Wine every level costs a walk of the whole path so far: 3,000 levels take many
    // minutes. 300 levels are a path of some 650 units, far past MAX_PATH all the same.
    constexpr int kDepth = 300;
#else
    constexpr int kDepth = 3000;
#endif
    DataFileBuilder data;
    const std::uint32_t leaf = data.Add("leaf");
    ManifestBuilder manifest;
    std::u16string path = u"MEDIA/";
    for (int level = 0; level < kDepth; ++level) {
        manifest.Folder(path, 1).Subfolder(u"d/");
        path += u"d/";
    }
    manifest.Folder(path, 1).File(u"LEAF.TXT", leaf, 4);
    fs::create_directories(Pak().parent_path());
    WriteBytes(Pak(), data.Data());
    WriteBytes(Pak().string() + ".MAN", manifest.Data());

    const RunResult run = Run({"unpack", Pak().string(), (Root() / "out").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
#ifdef _WIN32
    // Read back through a \\?\ path: far longer than MAX_PATH.
    std::wstring leafPath = L"\\\\?\\" + (Root() / "out" / "MEDIA").wstring();
    for (int level = 0; level < kDepth; ++level) leafPath += L"\\d";
    leafPath += L"\\LEAF.TXT";
    ASSERT_GT(leafPath.size(), 260u);
    std::ifstream in(fs::path(leafPath), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "leaf");
#else
    // Read back by handle, level by level: the path is longer than PATH_MAX.
    int fd = ::open((Root() / "out" / "MEDIA").c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kDepth && fd >= 0; ++level) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int leafFd = ::openat(fd, "LEAF.TXT", O_RDONLY);
    ::close(fd);
    ASSERT_GE(leafFd, 0);
    char buffer[8] = {};
    EXPECT_EQ(::read(leafFd, buffer, sizeof buffer), 4);
    ::close(leafFd);
    EXPECT_EQ(std::string(buffer), "leaf");
#endif
}

// --- commands racing ------------------------------------------------------------------------------

// Two archives of one tree unpacked into one output folder at the same time (two unpacks of one
// archive: readers_share_test.cpp).
TEST_F(ArchiveSafetyTest, TwoUnpacksIntoOneFolderBothSucceed)
{
    Pack('A');
    const fs::path copy = Root() / "arc" / "COPY.PAK";
    fs::copy_file(Pak(), copy);
    fs::copy_file(Pak().string() + ".MAN", copy.string() + ".MAN");
    for (int round = 0; round < 40; ++round) {
        const fs::path out = Root() / "out";
        fs::remove_all(out);
        CorvidpakProcess first(CORVIDPAK_PATH, {"unpack", Pak().string(), out.string()}, Root());
        CorvidpakProcess second(CORVIDPAK_PATH, {"unpack", copy.string(), out.string()}, Root());
        const RunResult a = first.Wait();
        const RunResult b = second.Wait();
        ASSERT_EQ(a.exitCode, 0) << "round " << round << ": " << a.err;
        ASSERT_EQ(b.exitCode, 0) << "round " << round << ": " << b.err;
        ASSERT_EQ(Snapshot(out), Unpacked(Version('A')));
    }
}

// Packs of two versions to one target race each other and a reader: every unpack and verify sees
// one whole version, and the pair left at the end is one whole version.
TEST_F(ArchiveSafetyTest, PacksAndReadersRacingNeverMixTwoVersions)
{
#ifdef _WIN32
    GTEST_SKIP() << "a reader shares the archive only with readers: on Windows a pack cannot replace it meanwhile";
#endif
    Pack('A');
    const fs::path sourceA = Source('A');
    const fs::path sourceB = Source('B');
    const Tree a = Unpacked(Version('A'));
    const Tree b = Unpacked(Version('B'));
    for (int round = 0; round < 40; ++round) {
        const fs::path out = Root() / "out";
        fs::remove_all(out);
        const std::vector<std::string> reader = round % 2 == 0
                                                    ? std::vector<std::string>{"unpack", Pak().string(), out.string()}
                                                    : std::vector<std::string>{"verify", Pak().string()};
        CorvidpakProcess packA(CORVIDPAK_PATH, {"pack", sourceA.string(), Pak().string()}, Root());
        CorvidpakProcess read(CORVIDPAK_PATH, reader, Root());
        CorvidpakProcess packB(CORVIDPAK_PATH, {"pack", sourceB.string(), Pak().string()}, Root());
        for (CorvidpakProcess* process : {&packA, &read, &packB}) {
            const RunResult run = process->Wait();
            ASSERT_EQ(run.exitCode, 0) << "round " << round << ": " << run.err;
        }
        if (round % 2 == 0) {
            const Tree tree = Snapshot(out);
            ASSERT_TRUE(tree == a || tree == b) << "round " << round << ": a mix";
        }
        const Tree final = UnpackFresh("final");
        ASSERT_TRUE(final == a || final == b) << "round " << round;
    }
}

#ifndef _WIN32 // a process killed with SIGKILL at a fault point: POSIX only
// --- a pack killed at each step of its commit -----------------------------------------------------

// Replaces version A by version B with the pack killed at its 1st, 2nd, … step (file syncs,
// the record, each rename, the folder syncs) until one runs through. After every kill the next
// command sees version A or version B whole, verify passes, and nothing of the commit is left.
TEST_F(ArchiveSafetyTest, APackKilledAtAnyStepLeavesTheOldOrTheNewPair)
{
    const fs::path sourceB = Source('B');
    const Tree a = Unpacked(Version('A'));
    const Tree b = Unpacked(Version('B'));
    int sawOld = 0;
    int sawNew = 0;
    bool finished = false;
    for (int step = 1; step <= 40 && !finished; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        fs::remove_all(Pak().parent_path());
        Pack('A');
        RunOptions options;
        options.environment = {"CORVID_TEST_KILL_AT=" + std::to_string(step)};
        const RunResult pack = Run({"pack", sourceB.string(), Pak().string()}, options);
        if (pack.exitCode == 0) {
            finished = true;
        } else {
            ASSERT_EQ(pack.exitCode, 128 + SIGKILL) << pack.err;
        }
        const bool recordLeft = fs::exists(Pak().string() + ".corvid-commit");

        const RunResult verify = Run({"verify", Pak().string()});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        const Tree seen = UnpackFresh("out");
        ASSERT_TRUE(seen == a || seen == b);
        (seen == a ? sawOld : sawNew) += 1;
        EXPECT_FALSE(fs::exists(Pak().string() + ".corvid-commit")) << "the reader finished the commit";
        if (recordLeft) {
            EXPECT_EQ(seen, b) << "a record on disk means the new pair";
        }
    }
    EXPECT_TRUE(finished) << "the pack never ran through";
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 1) << "kills after the record was in place";
}

// The same with --backup, killed at each step of the backup and the commit: the pair is the old or
// the new one, and the backup is the old pair whole or not there at all (a manifest without its
// data file at most, which is no archive); never a data file without its manifest.
TEST_F(ArchiveSafetyTest, ABackupKilledAtAnyStepIsWholeOrNone)
{
    const fs::path sourceB = Source('B');
    const Tree a = Unpacked(Version('A'));
    const Tree b = Unpacked(Version('B'));
    const fs::path backup = Pak().string() + ".bak";
    int sawWhole = 0;
    int sawNone = 0;
    bool finished = false;
    for (int step = 1; step <= 40 && !finished; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        fs::remove_all(Pak().parent_path());
        Pack('A');
        RunOptions options;
        options.environment = {"CORVID_TEST_KILL_AT=" + std::to_string(step)};
        const RunResult pack = Run({"pack", "--backup", sourceB.string(), Pak().string()}, options);
        if (pack.exitCode == 0) {
            finished = true;
        } else {
            ASSERT_EQ(pack.exitCode, 128 + SIGKILL) << pack.err;
        }
        const Tree seen = UnpackFresh("out");
        ASSERT_TRUE(seen == a || seen == b);
        if (!fs::exists(backup)) {
            ++sawNone;
            EXPECT_EQ(seen, a) << "the pair was replaced without its backup";
            continue;
        }
        ++sawWhole;
        ASSERT_TRUE(fs::exists(backup.string() + ".MAN"));
        const fs::path out = Root() / "back";
        fs::remove_all(out);
        const RunResult unpack = Run({"unpack", backup.string(), out.string()});
        EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
        EXPECT_EQ(Snapshot(out), a);
    }
    EXPECT_TRUE(finished) << "the pack never ran through";
    EXPECT_GT(sawNone, 0);
    EXPECT_GT(sawWhole, 1) << "kills after the backup was made";
}

// A stop that comes once the new pair is in place comes too late to stop anything: the pack
// says it created the archive and exits 0, as it would have without the stop. One that comes
// before the record is written keeps the old pair and says so.
TEST_F(ArchiveSafetyTest, AStopTooLateToStopIsASuccess)
{
    Pack('A');
    RunOptions trace;
    trace.environment = {"CORVID_TEST_KILL_TRACE=1"};
    const RunResult traced = Run({"pack", Source('B').string(), Pak().string()}, trace);
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    const auto stepOf = [&](const std::string& what) {
        const std::size_t at = traced.err.find(": " + what + "\n");
        if (at == std::string::npos) return std::string();
        const std::size_t start = traced.err.rfind("fault point ", at) + std::string("fault point ").size();
        return traced.err.substr(start, at - start);
    };
    const std::string afterRenames = stepOf("sync folder after renames");
    ASSERT_FALSE(afterRenames.empty()) << traced.err;

    Pack('A');
    RunOptions late;
    late.environment = {"CORVID_TEST_INTERRUPT_AT=" + afterRenames};
    const RunResult run = Run({"pack", Source('B').string(), Pak().string()}, late);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(UnpackFresh("out"), Unpacked(Version('B')));
    EXPECT_EQ(run.err.find(Utf8(text::kPackStopped)), std::string::npos) << run.err;
}

// Our temporary files below `folder`, by path relative to it.
std::set<std::string> Temporaries(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::size_t infix = name.rfind(".corvid-");
        if (name.starts_with(".") && infix != std::string::npos && name.size() - infix == 8 + 6) {
            found.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return found;
}

// Makes files look as a run killed a while ago left them: nothing has written to them since.
void AgeAll(const fs::path& folder, const std::set<std::string>& names)
{
    for (const std::string& name : names) {
        fs::last_write_time(folder / name, fs::last_write_time(folder / name) - std::chrono::hours(1));
    }
}

// What a pack or an unpack killed with SIGKILL left beside its targets is removed by the next
// run on those targets; nothing else of the folder is touched.
TEST_F(ArchiveSafetyTest, TemporariesOfAKilledRunAreRemovedByTheNextOne)
{
    Pack('A');
    const fs::path arc = Pak().parent_path();
    // Of our form, but beside another file: a pack of DATA.PAK leaves it.
    WriteText(arc / ".notes.txt.corvid-AbC123", "beside notes.txt");
    AgeAll(arc, {".notes.txt.corvid-AbC123"});
    RunOptions killFirst;
    killFirst.environment = {"CORVID_TEST_KILL_AT=1"};

    // A pack killed at its first sync leaves its data file and manifest under temporary names.
    const RunResult killedPack = Run({"pack", Source('B').string(), Pak().string()}, killFirst);
    ASSERT_EQ(killedPack.exitCode, 128 + SIGKILL) << killedPack.err;
    std::set<std::string> leftByPack = Temporaries(arc);
    leftByPack.erase(".notes.txt.corvid-AbC123");
    ASSERT_FALSE(leftByPack.empty());
    AgeAll(arc, leftByPack);
    const RunResult pack = Run({"pack", Source('B').string(), Pak().string()});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_EQ(Temporaries(arc), std::set<std::string>{".notes.txt.corvid-AbC123"});
    // Each removal is said, with the file's path.
    for (const std::string& name : leftByPack) {
        EXPECT_NE(pack.err.find(Utf8(text::kCliLeftoverRemoved) + (arc / name).string() + "\n"), std::string::npos)
            << pack.err;
    }
    EXPECT_EQ(UnpackFresh("check"), Unpacked(Version('B')));

    // An unpack over an older tree, killed at its first sync, leaves the replacements it made.
    const fs::path out = Root() / "out";
    ASSERT_EQ(Run({"unpack", Pak().string(), out.string()}).exitCode, 0);
    Pack('A');
    const RunResult killedUnpack = Run({"unpack", Pak().string(), out.string()}, killFirst);
    ASSERT_EQ(killedUnpack.exitCode, 128 + SIGKILL) << killedUnpack.err;
    const std::set<std::string> leftByUnpack = Temporaries(out);
    ASSERT_FALSE(leftByUnpack.empty());
    AgeAll(out, leftByUnpack);
    const RunResult unpack = Run({"unpack", Pak().string(), out.string()});
    EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
    EXPECT_TRUE(Temporaries(out).empty());
    for (const std::string& name : leftByUnpack) {
        EXPECT_NE(unpack.err.find(Utf8(text::kCliLeftoverRemoved) + (out / name).string() + "\n"), std::string::npos)
            << unpack.err;
    }
    EXPECT_EQ(Snapshot(out), Unpacked(Version('A')));
}

// A reader killed while it completes an interrupted commit leaves it for the next one.
TEST_F(ArchiveSafetyTest, AReaderKilledWhileCompletingACommitLeavesItForTheNext)
{
    Pack('A');
    // Find the step right after the record is in place: the first kill that leaves a record.
    const fs::path sourceB = Source('B');
    for (int step = 1; step <= 40; ++step) {
        fs::remove_all(Pak().parent_path());
        Pack('A');
        RunOptions options;
        options.environment = {"CORVID_TEST_KILL_AT=" + std::to_string(step)};
        ASSERT_NE(Run({"pack", sourceB.string(), Pak().string()}, options).exitCode, 0) << "no step left a record";
        if (fs::exists(Pak().string() + ".corvid-commit")) break;
    }
    RunOptions killFirstRename;
    killFirstRename.environment = {"CORVID_TEST_KILL_AT=1"};
    EXPECT_EQ(Run({"list", Pak().string()}, killFirstRename).exitCode, 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(Pak().string() + ".corvid-commit"));
    EXPECT_EQ(UnpackFresh("out"), Unpacked(Version('B')));
}
#endif

// --- durable replacement ---------------------------------------------------------------------------

// Files that replace older ones reach the disk before any of them is renamed over its older
// file; new files cost no sync at all. The order is read from the fault points' trace.
TEST_F(ArchiveSafetyTest, ReplacedFilesAreSyncedBeforeTheirRenames)
{
#ifdef _WIN32
    GTEST_SKIP() << "the file-system sync traced here is POSIX's; Windows flushes each file and renames write through";
#endif
    Pack('A');
    RunOptions trace;
    trace.environment = {"CORVID_TEST_KILL_TRACE=1"};
    const fs::path out = Root() / "out";
    const RunResult fresh = Run({"unpack", Pak().string(), out.string()}, trace);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(fresh.err.find(": sync"), std::string::npos) << fresh.err;

    const RunResult again = Run({"unpack", Pak().string(), out.string()}, trace);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const std::size_t sync = again.err.find(": sync file system");
    const std::size_t rename = again.err.find(": rename");
    ASSERT_NE(sync, std::string::npos) << again.err;
    ASSERT_NE(rename, std::string::npos) << again.err;
    EXPECT_LT(sync, rename) << again.err;
    EXPECT_EQ(Snapshot(out), Unpacked(Version('A')));
}

#ifndef _WIN32 // flock and signals: POSIX only
// --- a pair locked by another command -------------------------------------------------------------

// Readers take no lock: another pack holding the folder's lock keeps none of them out. A pack
// waits for it, goes on when it is let go, and says the archive is busy when it is kept.
TEST_F(ArchiveSafetyTest, APackWaitsForTheFolderLockThenReportsBusyWhileReadersGoOn)
{
    Pack('A');
    const FolderHandle folder = FolderHandle::Open(CString(Utf8ToUtf16Lossy(Pak().parent_path().string())), false);
    FolderLock held = FolderLock::Take(folder, std::chrono::milliseconds(0), CString());
    for (const char* reader : {"list", "verify"}) {
        const RunResult read = Run({reader, Pak().string()});
        EXPECT_EQ(read.exitCode, 0) << reader << ": " << read.err;
    }

    // Released while the pack waits: it goes on.
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held = FolderLock();
    });
    const RunResult waited = Run({"pack", Source('B').string(), Pak().string()});
    release.join();
    EXPECT_EQ(waited.exitCode, 0) << waited.err;

    // Kept: the pack gives up after its wait and says so.
    held = FolderLock::Take(folder, std::chrono::milliseconds(0), CString());
    const RunResult busy = Run({"pack", Source('A').string(), Pak().string()});
    EXPECT_EQ(busy.exitCode, 2);
    EXPECT_NE(busy.err.find(Utf8(text::kArchiveBusy)), std::string::npos) << busy.err;
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal) stop a pack as Ctrl+C does: its temporary files
// go, the old pair stays, it says it stopped, and the exit status is 128 + the signal's number,
// as shells expect.
// The signal is sent once the pack's temporary data file is there, so the handler is in place.
TEST_F(ArchiveSafetyTest, ASignalStopsAPackAndLeavesTheOldPair)
{
    Pack('A');
    const std::string oldPak = ReadText(Pak());
    const std::string oldMan = ReadText(Pak().string() + ".MAN");
    // Noise does not compress: deflating it takes long enough to be caught in the middle.
    const fs::path big = Root() / "big";
    fs::create_directories(big);
    std::string noise(24u << 20, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    WriteText(big / "noise.raw", noise);

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        CorvidpakProcess pack(CORVIDPAK_PATH, {"pack", "-j", "1", big.string(), Pak().string()}, Root());
        const auto temporaryThere = [&] {
            for (const auto& entry : fs::directory_iterator(Pak().parent_path())) {
                if (entry.path().filename().string().find(".corvid-") != std::string::npos) return true;
            }
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!temporaryThere() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(temporaryThere()) << "the pack never started its data file";
        pack.Signal(signal);
        const RunResult run = pack.Wait();
        EXPECT_EQ(run.exitCode, 128 + signal) << run.err;
        // Told as a stop, not as a failure of the file it was reading.
        EXPECT_NE(run.err.find(Utf8(text::kPackStopped)), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(Utf8(text::kPackFailed)), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("noise.raw"), std::string::npos) << run.err;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Pak().parent_path())) names.insert(entry.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"DATA.PAK", "DATA.PAK.MAN"}));
        EXPECT_EQ(ReadText(Pak()), oldPak);
        EXPECT_EQ(ReadText(Pak().string() + ".MAN"), oldMan);
    }
}
#endif

} // namespace
} // namespace corvid::test
