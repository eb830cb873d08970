// The pack command: path rules, refusals before anything is written, and that a failing pack
// leaves nothing behind and an older archive untouched.
#include "pack_fixture.h"

#include "archive_readback.h"
#include "res/strings.h"

#include <cstring>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace text = corvid::text;

TEST(TrimTrailingBackslashes, RemovesAllButNeverTheFirstCharacter)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"D:\\MEDIA", u"D:\\MEDIA"},
        {u"D:\\MEDIA\\", u"D:\\MEDIA"},
        {u"D:\\MEDIA\\\\\\", u"D:\\MEDIA"},
        {u"D:\\", u"D:"},
        {u"\\", u"\\"},
        {u"\\\\\\", u"\\"},
        {u"", u""},
        {u"/home/u/MEDIA/", u"/home/u/MEDIA/"}, // only backslashes go
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(TrimTrailingBackslashes(in), CString(out)) << corvid::Utf16ToUtf8Lossy(in);
    }
}

TEST(PackTargetPath, AppendsPakUnlessTheFileNamesExtensionIsPak)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"D:\\out\\data.pak", u"D:\\out\\data.pak"},
        {u"D:\\out\\data", u"D:\\out\\data.PAK"},
        {u"D:\\out\\DATA.Pak", u"D:\\out\\DATA.Pak"},
        {u"D:\\out\\data.zip", u"D:\\out\\data.zip.PAK"},
        {u"pak", u"pak"},
        {u"PaK", u"PaK"},
        {u"", u".PAK"},
        // A dot in a folder name says nothing about the file.
        {u"D:\\my.files\\data.pak", u"D:\\my.files\\data.pak"},
        {u"/home/u/.local/x/data", u"/home/u/.local/x/data.PAK"},
        {u"/home/u/.local/x/data.pak", u"/home/u/.local/x/data.pak"},
        {u"/home/u/.local/x/pak", u"/home/u/.local/x/pak"},
        // Within the name the first dot still decides.
        {u"/out/a.b.pak", u"/out/a.b.pak.PAK"},
        {u"/out/.pak", u"/out/.pak"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(corvid::PackTargetPath(in), CString(out)) << corvid::Utf16ToUtf8Lossy(in);
    }
}

class PackCommandTest : public PackTest {
public:
    // A small tree, and an older archive under the target's name that must survive a failure.
    void MakeTreeAndOldArchive()
    {
        WriteFile("src/A.DDS", "texture");
        WriteFile("src/sub/B.PNG", "image");
        WriteFile("out/old.pak", "OLD DATA");
        WriteFile("out/old.pak.MAN", "OLD MANIFEST");
    }
    // How the walker names an entry: the folder as typed, then "\" between components.
    std::string InMemory(const std::string& rest) const
    {
        std::string path = Native("src");
        for (char c : "\\" + rest) path.push_back(c == '/' ? '\\' : c);
        return path;
    }
    void ExpectOldArchiveUntouched()
    {
        EXPECT_EQ(ReadFile("out/old.pak"), Bytes({'O', 'L', 'D', ' ', 'D', 'A', 'T', 'A'}));
        EXPECT_EQ(ReadFile("out/old.pak.MAN").size(), 12u);
        EXPECT_EQ(Names("out"), (std::set<std::string>{"old.pak", "old.pak.MAN"})) << "temporary files left";
    }
};

TEST_F(PackCommandTest, SuccessReplacesTheOldArchiveAndLeavesNoTemporaryFiles)
{
    MakeTreeAndOldArchive();
    ASSERT_TRUE(Pack("src", "out/old.pak")) << Messages();
    EXPECT_EQ(Names("out"), (std::set<std::string>{"old.pak", "old.pak.MAN"}));
    const readback::Archive archive = readback::Read(ReadFile("out/old.pak.MAN"), ReadFile("out/old.pak"));
    EXPECT_EQ(archive.files.size(), 2u);
    EXPECT_EQ(m_boxes.texts, std::vector<CString>{CString(text::kPackFinished)});
}

TEST_F(PackCommandTest, MissingOrEmptyFolderTextIsRefusedBeforeAnythingIsCreated)
{
    MakeDir("out");
    WriteFile("plainfile", "x");
    EXPECT_FALSE(RunPack(u"", Path("out/x.pak")));
    EXPECT_FALSE(Pack("missing", "out/x.pak"));
    EXPECT_FALSE(Pack("plainfile", "out/x.pak"));
    EXPECT_EQ(m_events.Of("refused"),
              (std::vector<std::string>{"NoFolder : ", "FolderNotFound " + Native("missing") + ": ",
                                        "FolderIsAFile " + Native("plainfile") + ": "}));
    ASSERT_EQ(m_boxes.texts.size(), 3u);
    EXPECT_EQ(m_boxes.texts[0], CString(text::kPackNoFolder));
    EXPECT_EQ(m_boxes.texts[1], CString(text::kPackFolderNotFound) + Path("missing"));
    EXPECT_EQ(m_boxes.texts[2], CString(text::kPackFolderIsAFile) + Path("plainfile"));
    EXPECT_TRUE(Names("out").empty());
}

TEST_F(PackCommandTest, TargetInsideTheFolderIsRefused)
{
    WriteFile("src/A.DDS", "a");
    MakeDir("src/sub");
    MakeDir("out");
#ifndef _WIN32 // links: POSIX only
    std::filesystem::create_directory_symlink(Native("src/sub"), Native("out/into-src"));
    for (const char* target : {"src/x.pak", "src/sub/x.pak", "out/into-src/x.pak", "src/"}) {
#else
    for (const char* target : {"src/x.pak", "src/sub/x.pak", "src/"}) {
#endif
        m_boxes.texts.clear();
        EXPECT_FALSE(Pack("src", target)) << target;
        ASSERT_EQ(m_boxes.texts.size(), 1u) << target;
        // "src/" names no data file at all, which is said first.
        EXPECT_TRUE(m_boxes.texts[0].starts_with(
            (std::string_view(target).ends_with('/') ? text::kPackTargetNotAFile : text::kPackTargetInsideFolder)
                .Get()))
            << Messages();
    }
    EXPECT_EQ(Names("src"), (std::set<std::string>{"A.DDS", "sub"}));
    EXPECT_TRUE(Names("src/sub").empty());
}

TEST_F(PackCommandTest, TargetInAMissingFolderFailsNamingIt)
{
    WriteFile("src/A.DDS", "a");
    EXPECT_FALSE(Pack("src", "nowhere/x.pak"));
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_NE(Messages().find(Native("nowhere/x.pak")), std::string::npos) << Messages();
    EXPECT_TRUE(m_boxes.texts[0].starts_with(text::kPackFailed.Get()));
    EXPECT_FALSE(Exists("nowhere"));
    EXPECT_TRUE(Pack("src", "x.pak")) << Messages();
}

std::unique_ptr<CFile>& HeldFile()
{
    static std::unique_ptr<CFile> file;
    return file;
}

int FailingCompressor(z_stream_s&, int) { return -4; } // Z_MEM_ERROR

// One way to make a pack fail: what breaks the tree, what the message must hold, and how the
// tree is mended for the next run.
struct FailureCase {
    const char* name;
    std::function<void(PackCommandTest&)> breakTree;
    std::function<std::string(PackCommandTest&)> expectedPath;
    const char16_t* reason;
    std::function<void(PackCommandTest&)> mend;
    bool needsNonRoot = false;
    // Why the case cannot be made on Windows, where it cannot.
    const char* notOnWindows = nullptr;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PackFailureTest : public PackCommandTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PackFailureTest, FailsWithOneMessageAndLeavesTheOldArchiveAlone)
{
    const FailureCase& c = GetParam();
    if (c.needsNonRoot && IsRoot()) GTEST_SKIP() << "permissions do not bind root";
#ifdef _WIN32
    if (c.notOnWindows != nullptr) GTEST_SKIP() << c.notOnWindows;
#endif
    MakeTreeAndOldArchive();
    c.breakTree(*this);

    EXPECT_FALSE(Pack("src", "out/old.pak"));
    ExpectOldArchiveUntouched();
    // The core tells one refusal, naming the path on disk (as the walk built it) and the reason.
    ASSERT_EQ(m_events.Of("refused").size(), 1u);
    const std::string refusal = m_events.Of("refused")[0];
    EXPECT_TRUE(refusal.starts_with(
        m_last.refusal->kind == corvid::PackRefusal::Kind::CompressionFailed ? "CompressionFailed " : "Failed "))
        << refusal;
    EXPECT_NE(refusal.find(corvid::Utf16ToUtf8Lossy(c.reason)), std::string::npos) << refusal;
    ASSERT_FALSE(m_boxes.texts.empty());
    const CString& failure = m_boxes.texts.back();
    EXPECT_TRUE(failure.starts_with(text::kPackFailed.Get())) << Messages();
    EXPECT_NE(failure.find(c.reason), CString::npos) << Messages();
    EXPECT_NE(corvid::Utf16ToUtf8Lossy(failure).find(c.expectedPath(*this)), std::string::npos) << Messages();
    for (const CString& shown : m_boxes.texts) EXPECT_NE(shown, CString(text::kPackFinished));

    // Mended, the next run succeeds and replaces the old archive.
    c.mend(*this);
    m_boxes.texts.clear();
    ASSERT_TRUE(Pack("src", "out/old.pak")) << Messages();
    EXPECT_NO_THROW(readback::Read(ReadFile("out/old.pak.MAN"), ReadFile("out/old.pak")));
    EXPECT_EQ(Names("out"), (std::set<std::string>{"old.pak", "old.pak.MAN"}));
}

const auto kRemove = [](const char* name) {
    return [name](PackCommandTest& t) { std::filesystem::remove_all(t.Native(name)); };
};
// The path as the message shows it: with the system's separators.
const auto kPath = [](const char* rest) {
    return [rest](PackCommandTest& t) {
        std::string shown = t.InMemory(rest);
#ifdef _WIN32
        std::replace(shown.begin(), shown.end(), '/', '\\');
#else
        std::replace(shown.begin(), shown.end(), '\\', '/');
#endif
        return shown;
    };
};

// The cases; those that need links, FIFOs, modes or names Windows cannot hold are POSIX only.
std::vector<FailureCase> FailureCases()
{
    std::vector<FailureCase> cases = {
#ifndef _WIN32
        FailureCase{"Fifo", [](PackCommandTest& t) { ASSERT_EQ(::mkfifo(t.Native("src/sub/pipe").c_str(), 0600), 0); },
                    kPath("sub/pipe"), text::kReasonNotRegularFile, kRemove("src/sub/pipe")},
        FailureCase{"DanglingLink",
                    [](PackCommandTest& t) { std::filesystem::create_symlink("nowhere", t.Native("src/gone.dds")); },
                    kPath("gone.dds"), text::kReasonCannotStat, kRemove("src/gone.dds")},
        FailureCase{
            "LinkCycle",
            [](PackCommandTest& t) { std::filesystem::create_directory_symlink("..", t.Native("src/sub/loop")); },
            kPath("sub/loop"), text::kReasonLinkCycle, kRemove("src/sub/loop")},
        FailureCase{"NameNotUtf8", [](PackCommandTest& t) { t.WriteFile("src/bad\xFF.dds", "x"); },
                    kPath("bad\xEF\xBF\xBD.dds"), text::kReasonNameNotUtf8, kRemove("src/bad\xFF.dds")},
        FailureCase{"NameWithBackslash", [](PackCommandTest& t) { t.WriteFile("src/sub/a\\b.dds", "x"); },
                    kPath("sub/a/b.dds"), u"名称“a\\b.dds”含有“\\”", kRemove("src/sub/a\\b.dds")},
        // Two names the game's file system cannot hold apart: the later one in listing order is
        // named, with the earlier.
        FailureCase{"NamesDifferOnlyInCase",
                    [](PackCommandTest& t) {
                        t.WriteFile("src/sub/Foo.DDS", "x");
                        t.WriteFile("src/sub/foo.dds", "y");
                    },
                    kPath("sub/foo.dds"), u"与同一文件夹中的“Foo.DDS”只有大小写不同", kRemove("src/sub/foo.dds")},
        FailureCase{"LinkToTheDataFileBeingWritten",
                    [](PackCommandTest& t) {
                        std::filesystem::create_directory_symlink(t.Native("out"), t.Native("src/sub/link"));
                    },
                    kPath("sub/link\\.old.pak.corvid-"), text::kReasonPacksTarget, kRemove("src/sub/link")},
        FailureCase{"UnreadableFile", [](PackCommandTest& t) { ::chmod(t.Native("src/A.DDS").c_str(), 0); },
                    kPath("A.DDS"), text::kReasonCannotReadFile,
                    [](PackCommandTest& t) { ::chmod(t.Native("src/A.DDS").c_str(), 0644); }, true},
        FailureCase{"UnlistableFolder", [](PackCommandTest& t) { ::chmod(t.Native("src/sub").c_str(), 0); },
                    kPath("sub"), text::kReasonCannotList,
                    [](PackCommandTest& t) { ::chmod(t.Native("src/sub").c_str(), 0755); }, true},
#endif
        FailureCase{"FileOf4GiB",
                    [](PackCommandTest& t) {
                        t.WriteFile("src/sub/huge.raw", "");
                        std::filesystem::resize_file(t.Native("src/sub/huge.raw"), 4294967296ull); // sparse
                    },
                    kPath("sub/huge.raw"), text::kReasonFileTooLarge, kRemove("src/sub/huge.raw")},
        FailureCase{"CompressionFails", [](PackCommandTest& t) { t.m_deflate = &FailingCompressor; }, kPath("A.DDS"),
                    text::kReasonCompression, [](PackCommandTest& t) { t.m_deflate = nullptr; }},
        FailureCase{"ManifestPast8MiB",
                    [](PackCommandTest& t) {
                        // Twelve levels of 250-unit names make every folder record below them
                        // some 6.5 KB; 1,300 empty subfolders there pass 8 MiB with little
                        // work on disk (the deepest paths stay under PATH_MAX).
                        std::string deep = "src/many";
                        for (int level = 0; level < 12; ++level)
                            deep += "/" + std::string(250, static_cast<char>('a' + level));
                        for (int i = 0; i < 1300; ++i) {
                            std::string name = std::to_string(i);
                            name.resize(250, 'n');
                            std::filesystem::create_directories(t.Native(deep + "/" + name));
                        }
                    },
                    kPath("many\\"), text::kReasonManifestFull, kRemove("src/many"), false,
                    "the C++ library's folder calls stop at 260 units on Windows; the tree is 3,000 deep"},
        FailureCase{"FileInUse",
                    [](PackCommandTest& t) {
                        // Another program holding the file: every open here is exclusive.
                        HeldFile().reset(new CFile);
                        ASSERT_TRUE(HeldFile()->Open(t.Path("src/sub/B.PNG"), CFile::modeRead));
                    },
                    kPath("sub/B.PNG"), text::kReasonCannotReadFile, [](PackCommandTest&) { HeldFile().reset(); }},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rules, PackFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PackCommandTest, CompressionFailureShowsTheFixedTextThenFails)
{
    MakeTreeAndOldArchive();
    m_deflate = &FailingCompressor;
    const bool packed = Pack("src", "out/old.pak");
    m_deflate = nullptr;
    EXPECT_FALSE(packed);
    ASSERT_EQ(m_boxes.texts.size(), 2u) << Messages();
    EXPECT_EQ(m_boxes.texts[0], CString(u"压缩时发生错误！"));
    EXPECT_TRUE(m_boxes.texts[1].starts_with(text::kPackFailed.Get()));
    ExpectOldArchiveUntouched();
}

TEST_F(PackCommandTest, ManifestThatCannotTakeItsPlaceReplacesNothing)
{
    // A folder where the manifest belongs: found before the first rename, so the old data file
    // stays and no half-replaced pair is left.
    WriteFile("src/A.DDS", "texture");
    WriteFile("out/data.pak", "old data file");
    WriteFile("out/data.pak.MAN/keep", "x");
    EXPECT_FALSE(Pack("src", "out/data.pak"));
    ASSERT_EQ(m_boxes.texts.size(), 1u) << Messages();
    EXPECT_TRUE(m_boxes.texts[0].starts_with(text::kPackFailed.Get())) << Messages();
    EXPECT_EQ(Names("out"), (std::set<std::string>{"data.pak", "data.pak.MAN"}));
    EXPECT_EQ(ReadFile("out/data.pak"), Bytes({'o', 'l', 'd', ' ', 'd', 'a', 't', 'a', ' ', 'f', 'i', 'l', 'e'}));
    EXPECT_EQ(Names("out/data.pak.MAN"), std::set<std::string>{"keep"});
}

#ifndef _WIN32 // links: POSIX only
TEST_F(PackCommandTest, LinksToFilesAndFoldersAreFollowed)
{
    WriteFile("elsewhere/dir/inner.dds", "inner");
    WriteFile("elsewhere/file.png", "file");
    MakeDir("src");
    std::filesystem::create_directory_symlink(Native("elsewhere/dir"), Native("src/linked"));
    std::filesystem::create_symlink(Native("elsewhere/file.png"), Native("src/link.png"));
    // Two links to one folder are no cycle: neither lies on the other's path.
    std::filesystem::create_directory_symlink(Native("elsewhere/dir"), Native("src/twice"));
    ASSERT_TRUE(Pack("src", "out.pak")) << Messages();

    const readback::Archive archive = readback::Read(ReadFile("out.pak.MAN"), ReadFile("out.pak"));
    EXPECT_EQ(archive.files.at("link.png"), Bytes({'f', 'i', 'l', 'e'}));
    EXPECT_EQ(archive.files.at("linked/inner.dds").size(), 5u);
    EXPECT_EQ(archive.files.at("twice/inner.dds").size(), 5u);
}
#endif

class RecordingProgress : public corvid::PackEvents {
public:
    void FileStarted(const CString& path, std::uint64_t size) override
    {
        files.push_back(corvid::Utf16ToUtf8Lossy(path) + "=" + std::to_string(size));
    }
    std::vector<std::string> files;
};

TEST_F(PackCommandTest, ProgressHearsOfEveryFileInArchiveOrder)
{
    MakeTreeAndOldArchive();
    RecordingProgress progress;
    ASSERT_TRUE(Pack("src", "out/new.pak", &progress)) << Messages();
    EXPECT_EQ(progress.files, (std::vector<std::string>{InMemory("A.DDS") + "=7", InMemory("sub/B.PNG") + "=5"}));
}

} // namespace
