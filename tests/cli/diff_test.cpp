// corvidpak diff through the real binary: a table of pairs (archives packed by corvidpak pack or
// built byte by byte by the tests' own writer, and folders), with stdout checked exactly, the exit
// status, and what stderr says; --json parsed.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>; // below the folder; folders end with "/"

// One side of a comparison and how the test makes it.
struct Side {
    enum class Kind { Folder, Packed, Built, Missing };
    Kind kind = Kind::Folder;
    Tree tree;                                 // Folder, Packed: what the folder holds
    std::function<void(const fs::path&)> make; // Built: writes the data file and its manifest;
                                               // Folder: adds to the folder what a tree cannot say
};

Side FolderOf(Tree tree) { return {Side::Kind::Folder, std::move(tree), {}}; }
Side PackedOf(Tree tree) { return {Side::Kind::Packed, std::move(tree), {}}; }
Side Built(std::function<void(const fs::path&)> make) { return {Side::Kind::Built, {}, std::move(make)}; }
Side Missing() { return {Side::Kind::Missing, {}, {}}; }
Side FolderWithLink(Tree tree, std::string name, std::string target)
{
    return {Side::Kind::Folder, std::move(tree),
            [name, target](const fs::path& folder) { fs::create_symlink(target, folder / name); }};
}

// 300,000 bytes that deflate differently at different levels, so that two records of the same
// bytes can store different bodies.
std::string Big(char last = 'z')
{
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i * 7919 % 100003) + (i % 13 == 0 ? "\n" : ",");
    big.resize(299999);
    big += last;
    return big;
}

// An archive of MEDIA/ holding the one file `name` whose record is `content` compressed at zlib's
// `level` (pack uses the default, 6).
Side OneFileAtLevel(std::u16string name, std::string content, int level)
{
    return Built([name, content, level](const fs::path& pak) {
        uLongf length = compressBound(content.size());
        Bytes body(length);
        ASSERT_EQ(
            compress2(body.data(), &length, reinterpret_cast<const Bytef*>(content.data()), content.size(), level),
            Z_OK);
        body.resize(length);
        DataFileBuilder data;
        const std::uint32_t at = data.AddRaw(static_cast<std::uint32_t>(content.size()), length, body);
        WriteBytes(pak, data.Data());
        WriteBytes(
            pak.string() + ".MAN",
            ManifestBuilder().Folder(u"MEDIA/", 1).File(name, at, static_cast<std::uint32_t>(content.size())).Data());
    });
}

// An archive of MEDIA/ holding A.TXT ("hello") whose stream is whole but whose Adler-32 is wrong
// (its last byte flipped) or cut off (`cut`).
Side DamagedChecksum(bool cut)
{
    return Built([cut](const fs::path& pak) {
        Bytes body = Zlib("hello");
        if (cut) {
            body.resize(body.size() - 4);
        } else {
            body.back() ^= 0xFF;
        }
        DataFileBuilder data;
        const std::uint32_t at = data.AddRaw(5, static_cast<std::uint32_t>(body.size()), body);
        WriteBytes(pak, data.Data());
        WriteBytes(pak.string() + ".MAN", ManifestBuilder().Folder(u"MEDIA/", 1).File(u"A.TXT", at, 5).Data());
    });
}

const Tree kBase = {{"A.DDS", "aaaa"},
                    {"GONE/", ""},
                    {"GONE/X", "x"},
                    {"OLD.TXT", "old"},
                    {"SAME.BIN", "12345678"},
                    {"UI/", ""},
                    {"UI/MAIN.LAYOUT", "<l/>"},
                    {"BIG.BIN", Big()}};
// kBase with a file longer, one added, one removed, one of the same size with other bytes, a
// large one with its last byte changed, a folder added and one removed.
const Tree kChanged = {{"A.DDS", "aaaaa"},       {"FX/", ""},          {"FX/P.DDS", "p"},
                       {"SAME.BIN", "12345679"}, {"UI/", ""},          {"UI/MAIN.LAYOUT", "<l/>"},
                       {"UI/NEW.DDS", "n"},      {"BIG.BIN", Big('y')}};
const std::string kChanges = "M\tMEDIA/A.DDS\n"
                             "M\tMEDIA/BIG.BIN\n"
                             "A\tMEDIA/FX/\n"
                             "A\tMEDIA/FX/P.DDS\n"
                             "D\tMEDIA/GONE/\n"
                             "D\tMEDIA/GONE/X\n"
                             "D\tMEDIA/OLD.TXT\n"
                             "M\tMEDIA/SAME.BIN\n"
                             "A\tMEDIA/UI/NEW.DDS\n";
const std::string kChangeCounts = "新增 3 个，删除 3 个，改动 3 个。";

struct DiffCase {
    std::string label;
    Side a, b;
    int exitCode;
    std::string out;       // stdout, exactly
    std::string said = {}; // stderr holds this
};

std::vector<DiffCase> Cases()
{
    // MEDIA/ holding A.DDS, whose record does not inflate (a reserved block type behind a good
    // zlib header), and B.TXT ("b2").
    const auto damaged = Built([](const fs::path& pak) {
        DataFileBuilder data;
        const std::uint32_t a = data.AddRaw(4, 3, {0x78, 0x9C, 0xFF});
        const std::uint32_t b = data.Add("b2");
        WriteBytes(pak, data.Data());
        WriteBytes(pak.string() + ".MAN",
                   ManifestBuilder().Folder(u"MEDIA/", 2).File(u"A.DDS", a, 4).File(u"B.TXT", b, 2).Data());
    });
    return {
        {"EqualArchives", PackedOf(kBase), PackedOf(kBase), 0, "", "新增 0 个，删除 0 个，改动 0 个。"},
        {"EqualArchiveAndFolder", PackedOf(kBase), FolderOf(kBase), 0, ""},
        {"EqualFolderAndArchive", FolderOf(kBase), PackedOf(kBase), 0, ""},
        {"EqualFolders", FolderOf(kBase), FolderOf(kBase), 0, ""},
        {"ChangedArchives", PackedOf(kBase), PackedOf(kChanged), 1, kChanges, kChangeCounts},
        {"ChangedArchiveAndFolder", PackedOf(kBase), FolderOf(kChanged), 1, kChanges, kChangeCounts},
        {"ChangedFolderAndArchive", FolderOf(kBase), PackedOf(kChanged), 1, kChanges, kChangeCounts},
        {"ChangedFolders", FolderOf(kBase), FolderOf(kChanged), 1, kChanges, kChangeCounts},
        // The same bytes stored as other compressed bodies are the same file; one byte at the end
        // of them is not.
        {"SameBytesOtherBodies", PackedOf({{"BIG.BIN", Big()}}), OneFileAtLevel(u"BIG.BIN", Big(), 1), 0, ""},
        {"LastByteOtherBodies", OneFileAtLevel(u"BIG.BIN", Big(), 9), OneFileAtLevel(u"BIG.BIN", Big('y'), 1), 1,
         "M\tMEDIA/BIG.BIN\n"},
        {"ArchiveBodyAgainstFile", OneFileAtLevel(u"BIG.BIN", Big(), 1), FolderOf({{"BIG.BIN", Big()}}), 0, ""},
        // Names that differ only in case are one name; a change shows the first side's spelling,
        // an addition the second's.
        {"CaseOnly", FolderOf({{"ui/", ""}, {"ui/a.dds", "x"}}), PackedOf({{"UI/", ""}, {"UI/A.DDS", "x"}}), 0, ""},
        {"CaseAndContent", FolderOf({{"ui/", ""}, {"ui/a.dds", "x"}}), FolderOf({{"UI/", ""}, {"UI/A.DDS", "y"}}), 1,
         "M\tMEDIA/ui/a.dds\n"},
        {"AddedInSecondSpelling", PackedOf({{"ui/", ""}}),
         FolderOf({{"UI/", ""}, {"UI/Fx/", ""}, {"UI/Fx/n.dds", "n"}}), 1, "A\tMEDIA/UI/Fx/\nA\tMEDIA/UI/Fx/n.dds\n"},
        // A file on one side, a folder on the other: changed, and what the folder holds is added.
        {"FileThenFolder", FolderOf({{"X", "x"}}), PackedOf({{"X/", ""}, {"X/Y", "y"}}), 1,
         "M\tMEDIA/X\nA\tMEDIA/X/Y\n"},
        {"FolderThenFile", PackedOf({{"X/", ""}, {"X/Y", "y"}}), FolderOf({{"X", "x"}}), 1,
         "M\tMEDIA/X/\nD\tMEDIA/X/Y\n"},
        // A folder sorts right before what it holds, ahead of longer names that start alike.
        {"FolderBeforeLongerName", FolderOf({}), FolderOf({{"A.B", "1"}, {"A/", ""}, {"A/C", "2"}}), 1,
         "A\tMEDIA/A/\nA\tMEDIA/A/C\nA\tMEDIA/A.B\n"},
        // A folder holding nothing but MEDIA is compared as pack would store it, MEDIA/MEDIA/...,
        // and said, whichever side it is.
        {"FolderAboveMediaFirst", FolderOf({{"media/", ""}, {"media/A.DDS", "a"}}), PackedOf({{"A.DDS", "a"}}), 1,
         "A\tMEDIA/A.DDS\nD\tMEDIA/media/\nD\tMEDIA/media/A.DDS\n", "A”中只有一个 MEDIA 文件夹，比较时"},
        {"FolderAboveMediaSecond", PackedOf({{"A.DDS", "a"}}), FolderOf({{"MEDIA/", ""}, {"MEDIA/A.DDS", "a"}}), 1,
         "D\tMEDIA/A.DDS\nA\tMEDIA/MEDIA/\nA\tMEDIA/MEDIA/A.DDS\n", "B”中只有一个 MEDIA 文件夹，比较时"},
        // Our temporary files are no part of a folder, as pack leaves them out.
        {"TemporaryLeftOut", FolderOf({{"A.DDS", "a"}, {".A.DDS.corvid-x1Y2z3", "half"}}), PackedOf({{"A.DDS", "a"}}),
         0, ""},
#ifndef _WIN32 // Windows holds no control characters in names
        // Names reach the terminal without control characters.
        {"ControlCharacters", FolderOf({}), FolderOf({{"A\x1b[2J", "a"}}), 1, "A\tMEDIA/A\\x1B[2J\n"},
#endif
        // A record that cannot be inflated is trouble, which wins over the change found beside it;
        // its entry is not listed.
        {"DamagedRecord", PackedOf({{"A.DDS", "aaaa"}, {"B.TXT", "b1"}}), damaged, 2, "M\tMEDIA/B.TXT\n",
         "B.PAK: MEDIA/A.DDS: 数据无法解压"},
        {"MissingInput", Missing(), FolderOf(kBase), 2, "", "没有这个文件："},
        // A record whose bytes are whole but whose checksum is wrong or missing is compared as
        // unpack writes it, and said; the exit status is the comparison's. Records that store the
        // same bytes say it too, for each side.
        {"WrongChecksumSaid", PackedOf({{"A.TXT", "hello"}}), DamagedChecksum(false), 0, "",
         "B.PAK: MEDIA/A.TXT: 数据的校验和不符，已按解压出的数据比较"},
        {"MissingChecksumSaid", DamagedChecksum(true), FolderOf({{"A.TXT", "hello"}}), 0, "",
         "A.PAK: MEDIA/A.TXT: 数据缺少校验和，已按解压出的数据比较"},
        {"WrongChecksumOnBothSides", DamagedChecksum(false), DamagedChecksum(false), 0, "",
         "A.PAK: MEDIA/A.TXT: 数据的校验和不符，已按解压出的数据比较"},
        {"WrongChecksumAndOtherBytes", DamagedChecksum(false), FolderOf({{"A.TXT", "hellO"}}), 1, "M\tMEDIA/A.TXT\n"},
#ifndef _WIN32 // links: POSIX only
        // Links are followed, as pack follows them; one that leads nowhere is trouble, named.
        {"LinkFollowed", FolderWithLink({{"REAL/", ""}, {"REAL/A.DDS", "x"}}, "A.DDS", "REAL/A.DDS"),
         PackedOf({{"REAL/", ""}, {"REAL/A.DDS", "x"}, {"A.DDS", "x"}}), 0, ""},
        {"DanglingLink", FolderWithLink({{"A.DDS", "a"}}, "B.DDS", "nowhere"), FolderOf({{"A.DDS", "a"}}), 2, "",
         "A/B.DDS: 无法访问"},
        // A file with more than the size it reports (a link to /proc/cpuinfo, size 0) is one
        // pack refuses: it cannot be compared, whether only one side holds it or both do, and
        // whichever side the folder is.
        {"LinkToProcAdded", FolderOf({{"A.DDS", "a"}}), FolderWithLink({{"A.DDS", "a"}}, "cpuinfo", "/proc/cpuinfo"), 2,
         "", "B/cpuinfo: 文件的内容比它报告的大小更长"},
        {"LinkToProcRemoved", FolderWithLink({{"A.DDS", "a"}}, "cpuinfo", "/proc/cpuinfo"), PackedOf({{"A.DDS", "a"}}),
         2, "", "A/cpuinfo: 文件的内容比它报告的大小更长"},
        {"LinkToProcOnBothSides", PackedOf({{"A.DDS", "a"}, {"CPUINFO", ""}}),
         FolderWithLink({{"A.DDS", "a"}}, "cpuinfo", "/proc/cpuinfo"), 2, "",
         "B/cpuinfo: 文件的内容比它报告的大小更长"},
        {"LinkToProcAgainstFolder", PackedOf({{"cpuinfo/", ""}, {"cpuinfo/X", "x"}}),
         FolderWithLink({}, "cpuinfo", "/proc/cpuinfo"), 2, "D\tMEDIA/cpuinfo/X\n",
         "B/cpuinfo: 文件的内容比它报告的大小更长"},
#endif
    };
}

class DiffTest : public ::testing::TestWithParam<DiffCase> {
protected:
    RunResult Run(const std::vector<std::string>& args) const
    {
        return RunCorvidpak(CORVIDPAK_PATH, args, m_tmp.Path());
    }

    // Makes `side` as `name` in the scratch folder; returns the argument that names it.
    std::string Make(const Side& side, const std::string& name) const
    {
        const fs::path pak = m_tmp.Path() / (name + ".PAK");
        const fs::path folder = m_tmp.Path() / (side.kind == Side::Kind::Packed ? name + "-src" : name);
        switch (side.kind) {
        case Side::Kind::Folder:
        case Side::Kind::Packed:
            fs::create_directories(folder);
            for (const auto& [path, content] : side.tree) {
                if (path.ends_with('/')) {
                    fs::create_directories(folder / path);
                } else {
                    fs::create_directories((folder / path).parent_path());
                    WriteText(folder / path, content);
                }
            }
            if (side.kind == Side::Kind::Folder) {
                if (side.make) side.make(folder);
                return folder.string();
            }
            if (const RunResult packed = Run({"pack", folder.string(), pak.string()}); packed.exitCode != 0) {
                ADD_FAILURE() << packed.err;
            }
            return pak.string();
        case Side::Kind::Built: side.make(pak); return pak.string();
        case Side::Kind::Missing: return pak.string();
        }
        return {};
    }

    TempDir m_tmp;
};

TEST_P(DiffTest, ListsWhatDiffers)
{
    const DiffCase& c = GetParam();
    const RunResult result = Run({"diff", Make(c.a, "A"), Make(c.b, "B")});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (!c.said.empty()) {
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, DiffTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.label; });

TEST_F(DiffTest, JsonGivesOneObjectOfThreeLists)
{
    const std::string a = Make(PackedOf(kBase), "A");
    const std::string b = Make(FolderOf(kChanged), "B");

    const RunResult changed = Run({"diff", "--json", a, b});
    EXPECT_EQ(changed.exitCode, 1) << changed.err;
    const nlohmann::json expected = {
        {"added", {"MEDIA/FX/", "MEDIA/FX/P.DDS", "MEDIA/UI/NEW.DDS"}},
        {"removed", {"MEDIA/GONE/", "MEDIA/GONE/X", "MEDIA/OLD.TXT"}},
        {"changed", {"MEDIA/A.DDS", "MEDIA/BIG.BIN", "MEDIA/SAME.BIN"}},
    };
    EXPECT_EQ(nlohmann::json::parse(changed.out), expected);
    // In the order added, removed, changed, as the lines' letters are read.
    EXPECT_LT(changed.out.find("\"added\""), changed.out.find("\"removed\""));
    EXPECT_LT(changed.out.find("\"removed\""), changed.out.find("\"changed\""));

    const RunResult same = Run({"diff", "--json", a, a});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(nlohmann::json::parse(same.out), nlohmann::json({{"added", nlohmann::json::array()},
                                                               {"removed", nlohmann::json::array()},
                                                               {"changed", nlohmann::json::array()}}));
}

// A tree 2,000 levels deep diffs in time that follows its names, not their depth: against a
// shallow archive of as many entries and as many bytes of names (2,000 folders side by side, the
// i-th named with i units, so its folder records and entries add up to the deep one's paths), it
// takes about as long. Each is diffed against itself (both trees built, every file compared), the
// best of three runs taken; a cost that grew with the depth per level took minutes here.
TEST_F(DiffTest, DeepTreeCostsWhatItsNamesCost)
{
    constexpr int kDepth = 2000;
    DataFileBuilder data;
    const std::uint32_t file = data.Add("f");
    ManifestBuilder deep;
    std::u16string path = u"MEDIA/";
    for (int level = 0; level < kDepth; ++level) {
        deep.Folder(path, 2).Subfolder(u"d/").File(u"F.TXT", file, 1);
        path += u"d/";
    }
    deep.Folder(path, 0);
    ManifestBuilder shallow;
    shallow.Folder(u"MEDIA/", kDepth);
    for (int i = 1; i <= kDepth; ++i) shallow.Subfolder(std::u16string(i, u'd') + u"/");
    for (int i = 1; i <= kDepth; ++i)
        shallow.Folder(u"MEDIA/" + std::u16string(i, u'd') + u"/", 1).File(u"F.TXT", file, 1);
    const auto write = [&](const std::string& name, const ManifestBuilder& manifest) {
        const fs::path pak = m_tmp.Path() / (name + ".PAK");
        WriteBytes(pak, data.Data());
        WriteBytes(pak.string() + ".MAN", manifest.Data());
        return pak.string();
    };
    const std::string deepPak = write("DEEP", deep);
    const std::string shallowPak = write("SHALLOW", shallow);
    ASSERT_NEAR(static_cast<double>(fs::file_size(deepPak + ".MAN")),
                static_cast<double>(fs::file_size(shallowPak + ".MAN")),
                0.2 * static_cast<double>(fs::file_size(shallowPak + ".MAN")));

    const auto bestOfThree = [&](const std::string& pak) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const RunResult result = Run({"diff", pak, pak});
            best = std::min(best, std::chrono::steady_clock::now() - start);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, "");
        }
        return std::chrono::duration<double>(best).count();
    };
    const double shallowTime = bestOfThree(shallowPak);
    const double deepTime = bestOfThree(deepPak);
    EXPECT_LT(deepTime, 4 * shallowTime) << "deep " << deepTime << " s, shallow " << shallowTime << " s";
}

TEST_F(DiffTest, BadUsageIsTrouble)
{
    EXPECT_EQ(Run({"diff", "only-one"}).exitCode, 2);
    EXPECT_EQ(Run({"diff", "a", "b", "c"}).exitCode, 2);
}

} // namespace
} // namespace corvid::test
