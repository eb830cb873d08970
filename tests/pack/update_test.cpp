// An archive updated with a folder of changed and new files: the bytes of unpack → copy the
// folder over → pack, records of untouched files copied rather than compressed, and refusals that
// leave the archive as it was.
#include "pack_fixture.h"

#include "archive_builder.h"
#include "generated_content.h"
#include "unpack/verify_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <vector>

namespace {

namespace build = corvid::test;
using corvid::test::Noise;
namespace fs = std::filesystem;

int RefusingCompressor(z_stream_s&, int) { return Z_MEM_ERROR; }

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

class UpdateTest : public PackTest {
protected:
    // The tree an update starts from: text, noise, an empty file and an empty folder, a file of
    // more than one slice, a few levels.
    void WriteTree(const std::string& root)
    {
        std::mt19937 random(11u);
        WriteFile(root + "/A.DDS", std::string(4000, 'a') + Noise(random, 500));
        WriteFile(root + "/README", "read me");
        WriteFile(root + "/UI/Main.layout", "<Window Name=\"Root\" />\n");
        WriteFile(root + "/UI/ICONS/ok.png", Noise(random, 2000));
        WriteFile(root + "/SOUND/empty.wav", "");
        WriteFile(root + "/SOUND/music.wav", Noise(random, 1200000) + std::string(1200000, 'm'));
        MakeDir(root + "/EMPTY");
    }

    // Copies `from` over `onto` as Windows would: a name already there in another case is
    // written under the spelling it has; everything else is created as `from` spells it.
    void CopyOver(const std::string& from, const std::string& onto)
    {
        for (const auto& entry : fs::directory_iterator(Native(from))) {
            const std::string name = entry.path().filename().string();
            std::string target = name;
            for (const auto& existing : fs::directory_iterator(Native(onto))) {
                if (Upper(existing.path().filename().string()) == Upper(name))
                    target = existing.path().filename().string();
            }
            if (entry.is_directory()) {
                MakeDir(onto + "/" + target);
                CopyOver(from + "/" + name, onto + "/" + target);
            } else {
                WriteFile(onto + "/" + target, ReadFile(from + "/" + name));
            }
        }
    }

    bool Update(const std::string& archive, const std::string& folder, const std::string& target,
                corvid::UpdateReport* report = nullptr)
    {
        const bool updated =
            RunUpdate(Path(archive), Path(folder), target.empty() ? CString() : Path(target), nullptr, 2);
        if (report != nullptr) *report = m_last.update;
        return updated;
    }

    bool SameArchive(const std::string& a, const std::string& b)
    {
        return ReadFile(a + ".PAK") == ReadFile(b + ".PAK") && ReadFile(a + ".PAK.MAN") == ReadFile(b + ".PAK.MAN");
    }

    static std::vector<std::string> Utf8(const std::vector<CString>& paths)
    {
        std::vector<std::string> out;
        for (const CString& path : paths) out.push_back(corvid::Utf16ToUtf8Lossy(path));
        return out;
    }
};

struct MergeCase {
    const char* name;
    std::function<void(PackTest&)> change; // writes the folder "mod"
    std::vector<std::string> replaced;
    std::vector<std::string> added;
    std::vector<std::string> unchanged = {}; // given with the archive's own bytes
};

class UpdateMergeTest : public UpdateTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(UpdateMergeTest, GivesTheBytesOfUnpackCopyPack)
{
    const MergeCase& c = GetParam();
    WriteTree("MEDIA");
    ASSERT_TRUE(Pack("MEDIA", "old")) << Messages();
    MakeDir("mod");
    c.change(*this);

    // The long way: unpack, copy the folder over, pack.
    MakeDir("ref");
    Unpack("old.PAK", "ref");
    CopyOver("mod", "ref/MEDIA");
    ASSERT_TRUE(RunPack(Path("ref/MEDIA"), Path("full"), nullptr, 2, corvid::PackCompression::Standard,
                        corvid::PackReuse{corvid::PackReuse::From::Nothing, {}}))
        << Messages();

    corvid::UpdateReport report;
    ASSERT_TRUE(Update("old.PAK", "mod", "new", &report)) << Messages();
    EXPECT_TRUE(SameArchive("new", "full"));
    EXPECT_EQ(Utf8(report.replaced), c.replaced);
    EXPECT_EQ(Utf8(report.added), c.added);
    EXPECT_EQ(Utf8(report.unchanged), c.unchanged);

    // In place: the archive itself becomes the same pair.
    ASSERT_TRUE(Update("old.PAK", "mod", "")) << Messages();
    EXPECT_TRUE(SameArchive("old", "full"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateMergeTest,
    ::testing::Values(
        MergeCase{"EmptyFolder", [](PackTest&) {}, {}, {}},
        MergeCase{"OneFileReplaced",
                  [](PackTest& t) { t.WriteFile("mod/UI/Main.layout", "<Window Name=\"Root\" Visible=\"1\" />\n"); },
                  {"MEDIA/UI/Main.layout"},
                  {}},
        // The archive's spelling stays, for the folder and the file.
        MergeCase{"ReplacedInAnotherCase",
                  [](PackTest& t) { t.WriteFile("mod/ui/MAIN.LAYOUT", "<Window Name=\"Other\" />\n"); },
                  {"MEDIA/UI/Main.layout"},
                  {}},
        MergeCase{
            "SameSizeOtherBytes", [](PackTest& t) { t.WriteFile("mod/README", "read Me"); }, {"MEDIA/README"}, {}},
        MergeCase{"LargeFileReplaced",
                  [](PackTest& t) { t.WriteFile("mod/SOUND/music.wav", std::string(3000000, 'z')); },
                  {"MEDIA/SOUND/music.wav"},
                  {}},
        MergeCase{"SameBytesAgain",
                  [](PackTest& t) { t.WriteFile("mod/A.DDS", t.ReadFile("MEDIA/A.DDS")); },
                  {},
                  {},
                  {"MEDIA/A.DDS"}},
        // Of the files given, only those whose bytes differ are replaced, whatever their size.
        MergeCase{"SameChangedAndNew",
                  [](PackTest& t) {
                      t.WriteFile("mod/sound/MUSIC.WAV", t.ReadFile("MEDIA/SOUND/music.wav"));
                      t.WriteFile("mod/sound/EMPTY.wav", "");
                      t.WriteFile("mod/README", "read Me");
                      t.WriteFile("mod/UI/Main.layout", t.ReadFile("MEDIA/UI/Main.layout"));
                      t.WriteFile("mod/UI/NEW.TXT", "new");
                  },
                  {"MEDIA/README"},
                  {"MEDIA/UI/NEW.TXT"},
                  {"MEDIA/SOUND/empty.wav", "MEDIA/SOUND/music.wav", "MEDIA/UI/Main.layout"}},
        // New names sort in among the archive's, in the order a listing gives them.
        MergeCase{
            "FilesAndFoldersAdded",
            [](PackTest& t) {
                t.WriteFile("mod/B.LUA", "print(2)");
                t.WriteFile("mod/a_first", "1");
                t.WriteFile("mod/UI/ICONS/zz.png", "zz");
                t.WriteFile("mod/NEW/DEEP/x.txt", "x");
                t.MakeDir("mod/NEW/HOLLOW");
                t.WriteFile("mod/EMPTY/now.txt", "not empty any more");
            },
            {},
            // In the order they are stored: a folder's files, then its folders one by one.
            {"MEDIA/a_first", "MEDIA/B.LUA", "MEDIA/EMPTY/now.txt", "MEDIA/NEW/DEEP/x.txt", "MEDIA/UI/ICONS/zz.png"}},
        MergeCase{"ReplacedAndAdded",
                  [](PackTest& t) {
                      t.WriteFile("mod/sound/EMPTY.WAV", "no longer empty");
                      t.WriteFile("mod/sound/extra.wav", "extra");
                  },
                  {"MEDIA/SOUND/empty.wav"},
                  {"MEDIA/SOUND/extra.wav"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, UntouchedRecordsAreCopiedNotCompressed)
{
    WriteTree("MEDIA");
    ASSERT_TRUE(Pack("MEDIA", "old")) << Messages();
    MakeDir("mod");
    WriteFile("mod/UI/ICONS/ok.png", ReadFile("MEDIA/UI/ICONS/ok.png")); // the same bytes: its record is reused
    // With every compression failing, only an update that compresses nothing succeeds.
    m_deflate = &RefusingCompressor;
    const bool updated = Update("old.PAK", "mod", "new");
    WriteFile("mod/README", "changed");
    const bool compressing = Update("old.PAK", "mod", "other");
    m_deflate = nullptr;
    EXPECT_TRUE(updated) << Messages();
    EXPECT_TRUE(SameArchive("new", "old"));
    EXPECT_FALSE(compressing);
}

// Two updates of one archive at once, each adding a file: the one that commits second built on a
// version that is gone, and replaces nothing rather than drop the other's file. (The first runs
// to its end while the second is between its read and its commit, from the second's events.)
TEST_F(UpdateTest, OfTwoUpdatesAtOnceTheLaterFailsAndNeitherIsLost)
{
    WriteTree("MEDIA");
    ASSERT_TRUE(Pack("MEDIA", "old")) << Messages();
    WriteFile("first/FIRST.TXT", "first");
    WriteFile("second/SECOND.TXT", "second");
    struct Interleave : corvid::PackEvents {
        std::function<void()> once;
        void FileStarted(const CString&, std::uint64_t) override
        {
            if (once) std::exchange(once, nullptr)();
        }
    } interleave;
    bool firstUpdated = false;
    interleave.once = [&] { firstUpdated = RunUpdate(Path("old.PAK"), Path("first"), CString(), nullptr, 2); };
    EXPECT_FALSE(RunUpdate(Path("old.PAK"), Path("second"), CString(), &interleave, 2));
    EXPECT_TRUE(firstUpdated) << Messages();
    ASSERT_EQ(m_events.Of("refused").size(), 1u);
    EXPECT_TRUE(m_events.Of("refused")[0].starts_with("ArchiveChanged ")) << m_events.Of("refused")[0];
    EXPECT_EQ(Names(), (std::set<std::string>{"MEDIA", "first", "old.PAK", "old.PAK.MAN", "second"}));

    Unpack("old.PAK", "out");
    EXPECT_TRUE(Exists("out/MEDIA/FIRST.TXT"));
    EXPECT_FALSE(Exists("out/MEDIA/SECOND.TXT"));
    // Tried again, the second builds on the first.
    ASSERT_TRUE(Update("old.PAK", "second", "")) << Messages();
    Unpack("old.PAK", "again");
    EXPECT_TRUE(Exists("again/MEDIA/FIRST.TXT"));
    EXPECT_TRUE(Exists("again/MEDIA/SECOND.TXT"));
}

// A pair whose manifest a reader finds under another spelling (as a copy from a case-insensitive
// disk leaves it) gets its new manifest under that name, from a pack and from an update in place:
// never a second, stale manifest beside it. A new pair's manifest is "NAME.PAK.MAN".
TEST_F(UpdateTest, APairsManifestIsReplacedUnderTheNameItHad)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file system that ignores case holds one manifest, whatever its spelling";
#endif
    WriteTree("MEDIA");
    WriteFile("mod/ADDED.TXT", "added");
    for (const std::string spelling : {"D.PAK.man", "d.Pak.Man"}) {
        SCOPED_TRACE(spelling);
        fs::remove_all(FsPath("out"));
        MakeDir("out");
        ASSERT_TRUE(Pack("MEDIA", "out/D")) << Messages();
        EXPECT_EQ(m_last.manifestFile, Path("out/D.PAK.MAN"));
        fs::rename(FsPath("out/D.PAK.MAN"), FsPath("out/" + spelling));

        struct Step {
            const char* name;
            std::function<bool()> run;
            const char* written; // a file only the new pair holds
        };
        const Step steps[] = {
            {"pack",
             [&] {
                 WriteFile("MEDIA/PACKED.TXT", "packed");
                 return Pack("MEDIA", "out/D");
             },
             "PACKED.TXT"},
            {"update", [&] { return Update("out/D.PAK", "mod", ""); }, "ADDED.TXT"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const Bytes before = ReadFile("out/" + spelling);
            ASSERT_TRUE(step.run()) << Messages();
            EXPECT_EQ(m_last.manifestFile, Path("out/" + spelling));
            EXPECT_EQ(Names("out"), (std::set<std::string>{"D.PAK", spelling}));
            EXPECT_NE(ReadFile("out/" + spelling), before);
            fs::remove_all(FsPath("unpacked"));
            Unpack("out/D.PAK", "unpacked");
            EXPECT_TRUE(Exists(std::string("unpacked/MEDIA/") + step.written));
        }
        fs::remove(FsPath("MEDIA/PACKED.TXT"));
    }
}

// An archive another writer made (another compression level): its records are copied as they
// are, and the result reads whole.
TEST_F(UpdateTest, RecordsOfAnotherWriterAreCopiedAsTheyAre)
{
    const std::string content = std::string(3000, 'x') + "tail";
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes body(size);
    ASSERT_EQ(compress2(body.data(), &size, reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uLong>(content.size()), 1),
              Z_OK);
    body.resize(size);
    build::DataFileBuilder data;
    const std::uint32_t offset =
        data.AddRaw(static_cast<std::uint32_t>(content.size()), static_cast<std::uint32_t>(body.size()), body);
    build::ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 1).File(u"B.DDS", offset, static_cast<std::uint32_t>(content.size()), 4);
    build::WriteBytes(Native("old.PAK"), data.Data());
    build::WriteBytes(Native("old.PAK.MAN"), manifest.Data());
    WriteFile("mod/C.LUA", "print(1)");

    ASSERT_TRUE(Update("old.PAK", "mod", "new")) << Messages();
    const Bytes written = ReadFile("new.PAK");
    const Bytes record(data.Data().begin() + offset, data.Data().end());
    EXPECT_NE(std::search(written.begin(), written.end(), record.begin(), record.end()), written.end());
    MakeDir("out");
    Unpack("new.PAK", "out");
    EXPECT_TRUE(ReadFile("out/MEDIA/B.DDS") == Bytes(content.begin(), content.end()));
    EXPECT_TRUE(ReadFile("out/MEDIA/C.LUA") == ReadFile("mod/C.LUA"));
}

struct RefusalCase {
    const char* name;
    std::function<void(UpdateTest&)> prepare; // "old" is our pack of the tree; changes it or "mod"
    const char* message;                      // part of the message shown
};

class UpdateRefusalTest : public UpdateTest, public ::testing::WithParamInterface<RefusalCase> {
public:
    using UpdateTest::Native;
    using UpdateTest::WriteFile;
};

TEST_P(UpdateRefusalTest, LeavesTheArchiveAsItWas)
{
    const RefusalCase& c = GetParam();
    WriteTree("MEDIA");
    ASSERT_TRUE(Pack("MEDIA", "old")) << Messages();
    WriteFile("mod/UI/Main.layout", "changed");
    c.prepare(*this);
    const Bytes data = ReadFile("old.PAK");
    const Bytes manifest = ReadFile("old.PAK.MAN");
    const std::set<std::string> before = Names();

    EXPECT_FALSE(Update("old.PAK", "mod", "")) << c.name;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    EXPECT_TRUE(ReadFile("old.PAK") == data);
    EXPECT_TRUE(ReadFile("old.PAK.MAN") == manifest);
    EXPECT_EQ(Names(), before); // no temporaries left
}

// An archive of one file whose root name (and folder path) is `root`.
RefusalCase RootCase(const char* name, const char16_t* root)
{
    return RefusalCase{name,
                       [root](UpdateTest& t) {
                           build::DataFileBuilder data;
                           const std::uint32_t a = data.Add("a");
                           build::ManifestBuilder manifest(root);
                           manifest.Folder(root, 1).File(u"A.TXT", a, 1);
                           build::WriteBytes(t.Native("old.PAK"), data.Data());
                           build::WriteBytes(t.Native("old.PAK.MAN"), manifest.Data());
                       },
                       "无法原样写回"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusalTest,
    ::testing::Values(
        RefusalCase{"FileOverAFolder", [](UpdateTest& t) { t.WriteFile("mod/SOUND", "a file"); }, "是文件夹"},
        RefusalCase{"FolderOverAFile", [](UpdateTest& t) { t.WriteFile("mod/readme/x", "x"); }, "是文件"},
        RefusalCase{"FolderMissing", [](UpdateTest& t) { fs::remove_all(t.Native("mod")); }, "不存在"},
        RefusalCase{"ArchiveWithoutManifest", [](UpdateTest& t) { fs::remove(t.Native("old.PAK.MAN")); }, "无法读取"},
        // A record that no longer inflates is not passed on into the new archive.
        RefusalCase{"DamagedUntouchedRecord",
                    [](UpdateTest& t) {
                        Bytes data = t.ReadFile("old.PAK");
                        data[data.size() - 10] ^= 0x55;
                        t.WriteFile("old.PAK", data);
                    },
                    "ok.png"},
        // Two entries an unpack would write to one file: the archive is not one a pack makes.
        RefusalCase{"NamesThatDifferOnlyInCase",
                    [](UpdateTest& t) {
                        build::DataFileBuilder data;
                        const std::uint32_t a = data.Add("a");
                        const std::uint32_t b = data.Add("b");
                        build::ManifestBuilder manifest;
                        manifest.Folder(u"MEDIA/", 2).File(u"X.TXT", a, 1).File(u"x.txt", b, 1);
                        build::WriteBytes(t.Native("old.PAK"), data.Data());
                        build::WriteBytes(t.Native("old.PAK.MAN"), manifest.Data());
                    },
                    "大小写"},
        RefusalCase{"NameThatClimbsOut",
                    [](UpdateTest& t) {
                        build::DataFileBuilder data;
                        const std::uint32_t a = data.Add("a");
                        build::ManifestBuilder manifest;
                        manifest.Folder(u"MEDIA/", 1).File(u"..", a, 1);
                        build::WriteBytes(t.Native("old.PAK"), data.Data());
                        build::WriteBytes(t.Native("old.PAK.MAN"), manifest.Data());
                    },
                    "无法原样写回"},
        // Roots an unpack refuses: the update does not store their tree again under MEDIA/.
        RootCase("RootThatClimbs", u"../"), RootCase("RootThatIsDotDot", u".."),
        RootCase("RootThatClimbsBack", u"MEDIA/../")),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
