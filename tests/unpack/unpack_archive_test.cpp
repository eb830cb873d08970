// The unpack core on well-formed archives: what it tells and in which order, the tree it writes,
// and its edge cases (empty records and folders, "/" in names, unpacking twice, a write that
// fails), run as the dialog runs it.
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "res/strings.h"

#include <csignal>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using Events = std::vector<std::string>;

const std::string kFinished = Utf16ToUtf8Lossy(text::kUnpackFinished);

// The example archive's run: 2 files of 129 bytes, each started, then written, in entry order.
const Events kExampleEvents = {"starting 2 files 129 bytes", "started A.DDS 0/2 100", "written MEDIA/A.DDS 100",
                               "started B.PNG 1/2 29", "written MEDIA/UI/B.PNG 29"};

TEST_F(UnpackTest, HeaderOnlyManifestCreatesTheRootFolderOnly)
{
    // 24 bytes of header; up to 3 bytes behind it start no folder record.
    for (const Bytes& tail : {Bytes{}, Bytes{0, 0, 0}}) {
        Forget();
        Unpack(ManifestBuilder().Raw(tail).Data(false), DataFileBuilder());
        EXPECT_EQ(events.lines, Events{"starting 0 files 0 bytes"});
        EXPECT_EQ(Utf16ToUtf8Lossy(result.message), kFinished);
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
    EXPECT_EQ(events.Of("failed"), Events{});
    EXPECT_EQ(Snapshot(Out()), (Tree{{"ROOT/", ""},
                                     {"ROOT/SUB/", ""},
                                     {"ROOT/SUB/A/", ""},
                                     {"ROOT/SUB/A/B", "inside A"},
                                     {"ROOT/SUB/C/", ""},
                                     {"ROOT/SUB/C/D/", ""},
                                     {"ROOT/SUB/E", "E"}}));
    // Each entry starts under its name alone, as stored.
    EXPECT_EQ(events.Of("started"), (Events{"/A/B 0/2 8", "/E 1/2 1"}));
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
    EXPECT_EQ(events.Of("failed"), Events{});
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/BARE.DAT", ""}, {"MEDIA/STREAM.DAT", ""}}));
}

TEST_F(UnpackTest, UnpackingTwiceReplacesFilesAndKeepsFolders)
{
    const ExampleArchive first(false);
    Unpack(first.manifest, first.data);
    WriteText(Out() / "MEDIA" / "UI" / "MINE.TXT", "kept");

    DataFileBuilder data;
    const std::uint32_t a = data.Add("second A");
    Forget();
    Unpack(ManifestBuilder().Folder(u"MEDIA/", 2).File(u"A.DDS", a, 8).Subfolder(u"UI/").Data(), data);

    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""},
                                     {"MEDIA/A.DDS", "second A"},
                                     {"MEDIA/UI/", ""},
                                     {"MEDIA/UI/B.PNG", kExampleB},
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
    ASSERT_TRUE(RunUnpackOf(pak, Out()));
    EXPECT_EQ(events.lines, kExampleEvents);
}
#endif

// A manifest copied from a case-insensitive file system may arrive as "x.pak.man". The exact
// name is taken whenever it exists, even damaged; a case variant only when it is the only one.
TEST_F(UnpackTest, ManifestOfAnotherCaseIsFoundWhenItIsTheOnlyOne)
{
    const ExampleArchive archive(false);
    const Bytes cut = {0x00, 0x00, 0x06}; // ends inside the header
    const std::string unreadable = "无法读取清单文件：";
    const std::string damaged = "清单文件已损坏：";
    struct Row {
        std::string label;
        std::vector<std::pair<std::string, bool>> manifests; // names beside x.pak; false: damaged
        std::string message; // the message naming the exact manifest path; empty: unpacked
    };
    const Row rows[] = {
        {"exact", {{"x.pak.MAN", true}}, ""},
        {"lower case only", {{"x.pak.man", true}}, ""},
        {"data file's name in another case", {{"X.PAK.man", true}}, ""},
#ifndef _WIN32 // names that differ only in case cannot stand side by side on Windows
        {"exact wins even damaged", {{"x.pak.MAN", false}, {"x.pak.man", true}}, damaged},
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
        Forget();
        const fs::path pak = Arc() / "x.pak";
        WriteBytes(pak, archive.data.Data());
        for (const auto& [name, good] : row.manifests) WriteBytes(Arc() / name, good ? archive.manifest : cut);

        ASSERT_TRUE(RunUnpackOf(pak, Out()));
        if (row.message.empty()) {
            EXPECT_EQ(events.lines, kExampleEvents);
            EXPECT_EQ(Snapshot(Out()), kExampleTree);
        } else {
            EXPECT_EQ(events.lines, Events{}) << "one message, nothing else";
            EXPECT_TRUE(result.archiveUnusable);
            const std::string message = Utf16ToUtf8Lossy(result.message);
            EXPECT_TRUE(message.starts_with(row.message + pak.string() + ".MAN\n")) << message;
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
    EXPECT_EQ(events.Of("failed"), Events{});
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/A.DDS", "a"}, {"MEDIA/EMPTY/", ""}, {"MEDIA/LONE/", ""}}));

    // An empty root folder alone: 41 bytes stored.
    Forget();
    fs::remove_all(Out() / "MEDIA");
    const Bytes emptyRoot = ManifestBuilder().Folder(u"MEDIA/", 0).Data();
    ASSERT_EQ(emptyRoot.size(), 41u);
    Unpack(emptyRoot, DataFileBuilder());
    EXPECT_EQ(events.lines, Events{"starting 0 files 0 bytes"});
    EXPECT_EQ(Utf16ToUtf8Lossy(result.message), kFinished);
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}}));
}

TEST_F(UnpackTest, MissingParentOfOutputFolderIsCreatedByTheFoldersBelow)
{
    // The root folder is made one level deep only; with its parent missing that fails, and the
    // folders below are then made with every level.
    const ExampleArchive archive(false);
    WriteArchive(archive.manifest, archive.data);
    const fs::path out = Root() / "missing" / "out";
    ASSERT_TRUE(RunUnpackOf(Pak(), out));
    EXPECT_EQ(events.lines, kExampleEvents);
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
    EXPECT_EQ(events.Of("failed"), Events{});
    const fs::path file = Out() / "MEDIA" / std::string(200, 'd') / std::string(200, 'e') / std::string(250, 'n');
    EXPECT_EQ(ReadText(file), "long");
    EXPECT_EQ(events.Of("started"), Events{std::string(250, 'n') + " 0/1 4"});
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
        ASSERT_TRUE(RunUnpackOf(Pak(), Out()));
    }

    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/BIG.DAT", "the old file"}, {"MEDIA/SMALL.TXT", "small"}}));
    const Events failures = events.Of("failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("MEDIA/BIG.DAT: 无法写入文件")) << failures[0];
    EXPECT_EQ(result.entriesFailed, 1u);
    EXPECT_EQ(result.entriesWarned, 0u);
    // The run is not reported as a success.
    const std::string message = Utf16ToUtf8Lossy(result.message);
    EXPECT_TRUE(message.starts_with("解包结束，但有 1 个条目失败：\nMEDIA/BIG.DAT: 无法写入文件")) << message;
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
    EXPECT_EQ(events.Of("failed"),
              (Events{"MEDIA/UI/: “MEDIA/UI/”不是文件夹", "MEDIA/UI/B.PNG: “MEDIA/UI/”不是文件夹"}));
    EXPECT_EQ(ReadText(Out() / "MEDIA" / "A.DDS"), kExampleA);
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
    EXPECT_EQ(events.Of("failed").size(), 15u);
    std::string expected = "解包结束，但有 15 个条目失败：\n";
    for (int i = 0; i < 10; ++i) expected += "MEDIA/F" + std::to_string(i) + ": 数据记录超出数据文件范围\n";
    expected += "……另有 5 个失败条目。";
    EXPECT_EQ(Utf16ToUtf8Lossy(result.message), expected);
}

} // namespace
} // namespace corvid::test
