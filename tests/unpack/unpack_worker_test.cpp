// The unpack worker on well-formed archives: the order of what it tells the window, the tree it
// writes, and its edge cases (empty records and folders, "/" in names, unpacking twice, stopping,
// a write that fails).
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "shell/unpack_worker.h"

#include <csignal>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using Events = std::vector<std::string>;

const std::string kA(100, 'a');
const std::string kB = "B.PNG is not really a picture";

// The second example archive: root MEDIA/ holds the file A.DDS (100 bytes) and the subfolder UI/,
// which holds the file B.PNG. 160 bytes stored, 161 with the final byte.
struct ExampleArchive {
    DataFileBuilder data;
    Bytes manifest;
    explicit ExampleArchive(bool withFinalByte)
    {
        const std::uint32_t a = data.Add(kA);
        const std::uint32_t b = data.Add(kB);
        manifest = ManifestBuilder()
                       .Folder(u"MEDIA/", 2)
                       .File(u"A.DDS", a, 100, 4)
                       .Subfolder(u"UI/")
                       .Folder(u"MEDIA/UI/", 1)
                       .File(u"B.PNG", b, static_cast<std::uint32_t>(kB.size()), 5)
                       .Data(!withFinalByte);
    }
};

const Tree kExampleTree = {{"MEDIA/", ""}, {"MEDIA/A.DDS", kA}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", kB}};
const Events kExampleEvents = {
    "busy 1",   "status " + kStatusPrefix + "A.DDS", "status " + kStatusPrefix + "B.PNG", kFinishedBox, "busy 0",
    kDoneStatus};

class ExampleTest : public UnpackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExampleTest, UnpacksEndToEndInOrder)
{
    const ExampleArchive archive(GetParam());
    ASSERT_EQ(archive.manifest.size(), GetParam() ? 161u : 160u);
    // The writer's fixed start, as every manifest of the tool begins (46 bytes).
    const Bytes fixedStart = {0x00, 0x00, 0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00,
                              0x41, 0x00, 0x2F, 0x00, 0xA7, 0xC7, 0x00, 0x00, 0x25, 0x09, 0x00, 0x00,
                              0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00,
                              0x2F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x33, 0x5E, 0xED, 0xBC};
    ASSERT_TRUE(std::equal(fixedStart.begin(), fixedStart.end(), archive.manifest.begin()));

    Unpack(archive.manifest, archive.data);

    EXPECT_EQ(recorder.events, kExampleEvents);
    EXPECT_FALSE(recorder.pakOpenAtBox) << "the data file is closed before the completion message";
    EXPECT_EQ(Snapshot(Out()), kExampleTree);
    EXPECT_FALSE(g_pakIn.IsOpen());
    EXPECT_EQ(g_bUnpacking.load(), 0);
    EXPECT_EQ(g_unpackSummary.filesWritten, 2u);
    EXPECT_EQ(g_unpackSummary.fileEntries, 2u);
    EXPECT_EQ(g_unpackSummary.entriesFailed, 0u);
    EXPECT_FALSE(g_unpackSummary.archiveUnusable);
    EXPECT_FALSE(g_unpackSummary.stopped);
}

INSTANTIATE_TEST_SUITE_P(FinalByte, ExampleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Present" : "Missing"; });

TEST_F(UnpackTest, RunsOnItsOwnThreadLikeTheDialogStartsIt)
{
    const ExampleArchive archive(false);
    WriteArchive(archive.manifest, archive.data);
    ASSERT_TRUE(RunWorkerOnThread(Pak(), Out(), recorder));
    EXPECT_EQ(recorder.events, kExampleEvents);
    EXPECT_EQ(Snapshot(Out()), kExampleTree);
}

TEST_F(UnpackTest, HeaderOnlyManifestCreatesTheRootFolderOnly)
{
    // 24 bytes of header; up to 3 bytes behind it start no folder record.
    for (const Bytes& tail : {Bytes{}, Bytes{0, 0, 0}}) {
        recorder = Recorder();
        Unpack(ManifestBuilder().Raw(tail).Data(false), DataFileBuilder());
        EXPECT_EQ(recorder.events, (Events{"busy 1", kFinishedBox, "busy 0", kDoneStatus}));
        EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}}));
    }
}

TEST_F(UnpackTest, SlashRulesDecideFileOrSubfolder)
{
    DataFileBuilder data;
    const std::uint32_t ab = data.Add("inside A");
    const std::uint32_t e = data.Add("E");
    // "A/" and "C/D" are subfolder entries (first "/" at 1 or later); "/A/B" and "/E" are file
    // entries whose names go on the folder's path unchanged. The root name's "/" become "\".
    Unpack(ManifestBuilder(u"ROOT/SUB/")
               .Folder(u"ROOT/SUB/", 4)
               .Subfolder(u"A/")
               .File(u"/A/B", ab, 8)
               .Subfolder(u"C/D")
               .File(u"/E", e, 1)
               .Data(),
           data);
    EXPECT_TRUE(recorder.failures.empty()) << recorder.failures.front();
    EXPECT_EQ(Snapshot(Out()), (Tree{{"ROOT/", ""},
                                     {"ROOT/SUB/", ""},
                                     {"ROOT/SUB/A/", ""},
                                     {"ROOT/SUB/A/B", "inside A"},
                                     {"ROOT/SUB/C/", ""},
                                     {"ROOT/SUB/C/D/", ""},
                                     {"ROOT/SUB/E", "E"}}));
    // The status names the entry alone, as stored.
    EXPECT_EQ(recorder.events[1], "status " + kStatusPrefix + "/A/B");
    EXPECT_EQ(recorder.events[2], "status " + kStatusPrefix + "/E");
}

TEST_F(UnpackTest, EmptyRecordsGiveEmptyFilesAndEmptyAnOldOne)
{
    DataFileBuilder data;
    const std::uint32_t bare = data.AddRaw(0, 0, {}); // no body at all
    const std::uint32_t stream = data.Add("");        // the zlib stream of nothing
    fs::create_directories(Out() / "MEDIA");
    WriteText(Out() / "MEDIA" / "BARE.DAT", "old contents");
    Unpack(ManifestBuilder().Folder(u"MEDIA/", 2).File(u"BARE.DAT", bare, 0).File(u"STREAM.DAT", stream, 0).Data(),
           data);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/BARE.DAT", ""}, {"MEDIA/STREAM.DAT", ""}}));
}

TEST_F(UnpackTest, UnpackingTwiceReplacesFilesAndKeepsFolders)
{
    const ExampleArchive first(false);
    Unpack(first.manifest, first.data);
    WriteText(Out() / "MEDIA" / "UI" / "MINE.TXT", "kept");

    DataFileBuilder data;
    const std::uint32_t a = data.Add("second A");
    recorder = Recorder();
    Unpack(ManifestBuilder().Folder(u"MEDIA/", 2).File(u"A.DDS", a, 8).Subfolder(u"UI/").Data(), data);

    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""},
                                     {"MEDIA/A.DDS", "second A"},
                                     {"MEDIA/UI/", ""},
                                     {"MEDIA/UI/B.PNG", kB},
                                     {"MEDIA/UI/MINE.TXT", "kept"}}));
}

#ifndef _WIN32 // two names that differ only in case: not on Windows' file systems
TEST_F(UnpackTest, ManifestNameGetsUpperCaseSuffix)
{
    const ExampleArchive archive(false);
    const fs::path pak = Arc() / "x.pak";
    WriteBytes(pak, archive.data.Data());
    WriteBytes(Arc() / "x.pak.MAN", archive.manifest);
    WriteBytes(Arc() / "x.pak.man", {0xFF, 0xFF}); // damaged: must not be the one read
    ASSERT_TRUE(RunWorker(pak, Out(), recorder));
    EXPECT_EQ(recorder.events, kExampleEvents);
}
#endif

// A manifest copied from a case-insensitive file system may arrive as "x.pak.man". The exact
// name is taken whenever it exists, even damaged; a case variant only when it is the only one.
TEST_F(UnpackTest, ManifestOfAnotherCaseIsFoundWhenItIsTheOnlyOne)
{
    const ExampleArchive archive(false);
    const Bytes damaged = {0x00, 0x00, 0x06}; // ends inside the header
    const std::string unreadable = "box 无法读取清单文件：";
    const std::string damagedBox = "box 清单文件已损坏：";
    struct Row {
        std::string label;
        std::vector<std::pair<std::string, bool>> manifests; // names beside x.pak; false: damaged
        std::string box; // the message naming the exact manifest path; empty: unpacked
    };
    const Row rows[] = {
        {"exact", {{"x.pak.MAN", true}}, ""},
        {"lower case only", {{"x.pak.man", true}}, ""},
        {"data file's name in another case", {{"X.PAK.man", true}}, ""},
#ifndef _WIN32 // names that differ only in case cannot stand side by side on Windows
        {"exact wins even damaged", {{"x.pak.MAN", false}, {"x.pak.man", true}}, damagedBox},
        {"two case variants, no exact", {{"x.pak.man", true}, {"x.pak.Man", true}}, unreadable},
#endif
        {"none", {}, unreadable},
        {"longer name", {{"x.pak.mans", true}}, unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(Arc());
        fs::remove_all(Out());
        fs::create_directories(Arc());
        fs::create_directories(Out());
        recorder = Recorder();
        const fs::path pak = Arc() / "x.pak";
        WriteBytes(pak, archive.data.Data());
        for (const auto& [name, good] : row.manifests) WriteBytes(Arc() / name, good ? archive.manifest : damaged);

        ASSERT_TRUE(RunWorker(pak, Out(), recorder));
        if (row.box.empty()) {
            EXPECT_EQ(recorder.events, kExampleEvents);
            EXPECT_EQ(Snapshot(Out()), kExampleTree);
        } else {
            ASSERT_EQ(recorder.events.size(), 4u);
            const std::string expected = row.box + pak.string() + ".MAN\n";
            EXPECT_TRUE(recorder.events[1].starts_with(expected)) << recorder.events[1];
            EXPECT_TRUE(Snapshot(Out()).empty());
        }
    }
}

TEST_F(UnpackTest, EmptyFoldersSurvive)
{
    DataFileBuilder data;
    const std::uint32_t a = data.Add("a");
    // The layout the writer produces: a folder with no entries is followed directly by the next
    // folder record; the last one, stored without the final byte, ends inside its count.
    // MEDIA/LONE/ has no subfolder entry pointing at it and still becomes a folder.
    const Bytes manifest = ManifestBuilder()
                               .Folder(u"MEDIA/", 2)
                               .File(u"A.DDS", a, 1)
                               .Subfolder(u"EMPTY/")
                               .Folder(u"MEDIA/EMPTY/", 0)
                               .Folder(u"MEDIA/LONE/", 0)
                               .Data();
    Unpack(manifest, data);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/A.DDS", "a"}, {"MEDIA/EMPTY/", ""}, {"MEDIA/LONE/", ""}}));

    // An empty root folder alone: 41 bytes stored.
    recorder = Recorder();
    fs::remove_all(Out() / "MEDIA");
    const Bytes emptyRoot = ManifestBuilder().Folder(u"MEDIA/", 0).Data();
    ASSERT_EQ(emptyRoot.size(), 41u);
    Unpack(emptyRoot, DataFileBuilder());
    EXPECT_EQ(recorder.events, (Events{"busy 1", kFinishedBox, "busy 0", kDoneStatus}));
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}}));
}

TEST_F(UnpackTest, MissingParentOfOutputFolderIsCreatedByTheFoldersBelow)
{
    // The root folder is made one level deep only; with its parent missing that fails, and the
    // folders below are then made with every level.
    const ExampleArchive archive(false);
    WriteArchive(archive.manifest, archive.data);
    const fs::path out = Root() / "missing" / "out";
    ASSERT_TRUE(RunWorker(Pak(), out, recorder));
    EXPECT_EQ(recorder.events, kExampleEvents);
    EXPECT_EQ(Snapshot(out), kExampleTree);
}

TEST_F(UnpackTest, NamesLongerThan199UnitsAreWritten)
{
    DataFileBuilder data;
    const std::uint32_t offset = data.Add("long");
    const std::u16string longName(250, u'n'); // one component, within NAME_MAX
    const std::u16string folder =
        u"MEDIA/" + std::u16string(200, u'd') + u"/" + std::u16string(200, u'e') + u"/"; // a path of 400+ units
    Unpack(ManifestBuilder().Folder(u"MEDIA/", 0).Folder(folder, 1).File(longName, offset, 4).Data(), data);
    EXPECT_TRUE(recorder.failures.empty()) << recorder.failures.front();
    const fs::path file = Out() / "MEDIA" / std::string(200, 'd') / std::string(200, 'e') / std::string(250, 'n');
    EXPECT_EQ(ReadText(file), "long");
    EXPECT_EQ(recorder.events[1], "status " + kStatusPrefix + std::string(250, 'n'));
}

TEST_F(UnpackTest, StopsBetweenEntriesWhenAsked)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 3);
    for (const char16_t* name : {u"1.TXT", u"2.TXT", u"3.TXT"}) manifest.File(name, data.Add("x"), 1);
    recorder.onEvent = [](const std::string& event) {
        if (event == "status " + kStatusPrefix + "2.TXT") g_bStopUnpack = true;
    };
    Unpack(manifest.Data(), data);

    // The entry under way is finished; the next one is not begun.
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/1.TXT", "x"}, {"MEDIA/2.TXT", "x"}}));
    EXPECT_EQ(recorder.events,
              (Events{"busy 1", "status " + kStatusPrefix + "1.TXT", "status " + kStatusPrefix + "2.TXT",
                      "box 解包已中止。", "busy 0", "status 解包已中止：写出了 2 个文件（共 3 个）。"}));
    EXPECT_TRUE(g_unpackSummary.stopped);
    EXPECT_FALSE(g_pakIn.IsOpen());
    EXPECT_FALSE(g_bStopUnpack.load()); // the next run starts without a stop request
}

// A stop after a failure: the status names both, the stop first as the completion message does.
TEST_F(UnpackTest, StatusAfterAStopCountsTheFailuresToo)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 3).File(u"BAD.DAT", data.AddRaw(5, 8, {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}), 5);
    for (const char16_t* name : {u"2.TXT", u"3.TXT"}) manifest.File(name, data.Add("x"), 1);
    recorder.onEvent = [](const std::string& event) {
        if (event == "status " + kStatusPrefix + "2.TXT") g_bStopUnpack = true;
    };
    Unpack(manifest.Data(), data);

    EXPECT_EQ(g_unpackSummary.entriesFailed, 1u);
    EXPECT_EQ(recorder.events.back(), "status 解包已中止：写出了 1 个文件（共 3 个）。\r\n1 个条目失败。");
}

TEST_F(UnpackTest, AStopAskedForBeforeTheStartIsNotLost)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 1).File(u"1.TXT", data.Add("x"), 1);
    g_bStopUnpack = true; // e.g. the dialog closed while the worker was being started
    Unpack(manifest.Data(), data);

    EXPECT_FALSE(fs::exists(Out() / "MEDIA" / "1.TXT"));
    EXPECT_TRUE(g_unpackSummary.stopped);
    EXPECT_FALSE(g_bStopUnpack.load());
}

#ifndef _WIN32 // RLIMIT_FSIZE: POSIX only; Windows has no per-process file-size limit
// Keeps a soft file-size limit for its lifetime; writes past it fail with EFBIG instead of
// killing the process (SIGXFSZ ignored). Works as root too, unlike a read-only folder.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

TEST_F(UnpackTest, FailingWriteKeepsTheOldFileAndLeavesNoPartialFile)
{
    std::string big(256 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    DataFileBuilder data;
    const std::uint32_t bigOffset = data.Add(big);
    const std::uint32_t smallOffset = data.Add("small");
    const Bytes manifest = ManifestBuilder()
                               .Folder(u"MEDIA/", 2)
                               .File(u"BIG.DAT", bigOffset, static_cast<std::uint32_t>(big.size()))
                               .File(u"SMALL.TXT", smallOffset, 5)
                               .Data();
    WriteArchive(manifest, data);
    fs::create_directories(Out() / "MEDIA");
    WriteText(Out() / "MEDIA" / "BIG.DAT", "the old file");
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(RunWorker(Pak(), Out(), recorder));
    }

    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/BIG.DAT", "the old file"}, {"MEDIA/SMALL.TXT", "small"}}));
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(recorder.failures[0].starts_with("MEDIA/BIG.DAT: 无法写入文件")) << recorder.failures[0];
    EXPECT_EQ(g_unpackSummary.entriesFailed, 1u);
    // The run is not reported as a success.
    const std::string box = recorder.events[recorder.events.size() - 3];
    EXPECT_TRUE(box.starts_with("box 解包结束，但有 1 个条目失败：\nMEDIA/BIG.DAT: 无法写入文件")) << box;
    EXPECT_EQ(recorder.events.back(), "status 解包结束，但有 1 个条目失败。");
}
#endif

TEST_F(UnpackTest, FolderThatCannotBeCreatedFailsItsEntries)
{
    // A file stands where the subfolder UI should go.
    const ExampleArchive archive(false);
    fs::create_directories(Out() / "MEDIA");
    WriteText(Out() / "MEDIA" / "UI", "a file, not a folder");
    Unpack(archive.manifest, archive.data);
    // Both the subfolder entry and the file in it fail; the walk goes on past them.
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_EQ(recorder.failures[0], "MEDIA/UI/: “MEDIA/UI/”不是文件夹") << recorder.failures[0];
    EXPECT_EQ(recorder.failures[1], "MEDIA/UI/B.PNG: “MEDIA/UI/”不是文件夹") << recorder.failures[1];
    EXPECT_EQ(ReadText(Out() / "MEDIA" / "A.DDS"), kA);
    EXPECT_EQ(ReadText(Out() / "MEDIA" / "UI"), "a file, not a folder");
}

TEST_F(UnpackTest, CompletionMessageListsTheFirstTenFailures)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 15);
    for (int i = 0; i < 15; ++i) {
        const std::string name = "F" + std::to_string(i);
        manifest.File(std::u16string(name.begin(), name.end()), 0xFFFFFF00u, 1); // past the end
    }
    Unpack(manifest.Data(), data);
    EXPECT_EQ(recorder.failures.size(), 15u);
    std::string expected = "box 解包结束，但有 15 个条目失败：\n";
    for (int i = 0; i < 10; ++i) expected += "MEDIA/F" + std::to_string(i) + ": 数据记录超出数据文件范围\n";
    expected += "……另有 5 个失败条目。";
    EXPECT_EQ(recorder.events[recorder.events.size() - 3], expected);
}

TEST_F(UnpackTest, DataFileNotOpenIsReportedAndTheEndSequenceRuns)
{
    const ExampleArchive archive(false);
    WriteArchive(archive.manifest, archive.data);
    g_strPakPath = CString(*Utf8ToUtf16(Pak().string()));
    g_strOutDir = CString(*Utf8ToUtf16(Out().string())) + u'\\';
    g_hMainDlg = &recorder;
    SetMessageBoxSink(&recorder);
    UnpackThreadProc(nullptr); // g_pakIn was never opened
    g_hMainDlg = nullptr;
    SetMessageBoxSink(nullptr);

    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_TRUE(recorder.events[1].starts_with("box 无法读取数据文件：")) << recorder.events[1];
    EXPECT_EQ(recorder.events[2], "busy 0");
    EXPECT_TRUE(g_unpackSummary.archiveUnusable);
    EXPECT_TRUE(Snapshot(Out()).empty());
}

} // namespace
} // namespace corvid::test
