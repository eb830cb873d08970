// Archives that a reader of the format unpacks although they break its rules, each built byte by
// byte by the tests' own writer, unpacked by the real corvidpak: what a reader that uses only the
// root name, folder paths and counts, entry names and data offsets would write is written, byte
// for byte; where the archive breaks a rule, that is said (exit 1, the entry or offset named);
// nothing lands outside the output folder.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

struct Archive {
    Bytes manifest;
    DataFileBuilder data;
};

struct LenientCase {
    std::string label;
    std::function<Archive()> make; // the recipe is beside each row
    int exitCode;
    Tree written;          // the output folder afterwards, exactly
    std::string said = {}; // a line of stderr holds this (empty: stderr is empty)
};

// MEDIA/ holding the one file A.DDS ("AAAA"): 75 bytes with the final byte, which the writer
// leaves off. A.DDS's record starts at 42: leading field, type code at 46, name length at 47,
// name at 49..58, data offset at 59..62, file size at 63..66, trailing field at 67..74.
Archive OneFile(std::size_t manifestLength)
{
    Archive a;
    const std::uint32_t at = a.data.Add("AAAA");
    a.manifest = ManifestBuilder().Folder(u"MEDIA/", 1).File(u"A.DDS", at, 4, 4).Data(false);
    a.manifest.resize(manifestLength);
    return a;
}

std::vector<LenientCase> Cases()
{
    const Tree oneFile = {{"MEDIA/", ""}, {"MEDIA/A.DDS", "AAAA"}};
    return {
        // Cut inside the fields no reader uses (file size, trailing field): still whole.
        {"CutInFileSize", [] { return OneFile(65); }, 0, oneFile},
        {"CutAfterFileSize", [] { return OneFile(67); }, 0, oneFile},
        {"CutInTrailingField", [] { return OneFile(70); }, 0, oneFile},
        {"CutAfterDataOffset", [] { return OneFile(63); }, 0, oneFile},
        // Cut inside A.DDS's data offset: nothing complete but the folder; the break is named.
        {"CutInDataOffset", [] { return OneFile(61); }, 1, {{"MEDIA/", ""}}, "清单在第 59 字节处中断"},
        // Three entries promised, two there: both written, the break said once, at the third.
        {"CountBeyondRecords",
         [] {
             Archive a;
             const std::uint32_t x = a.data.Add("x");
             const std::uint32_t y = a.data.Add("yy");
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 3).File(u"X", x, 1).File(u"Y", y, 2).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}, {"MEDIA/X", "x"}, {"MEDIA/Y", "yy"}}, "清单在第 92 字节处中断"},
        // A folder without entries laid out as the game's reader expects it: 5 bytes behind its
        // count before the next folder record. MEDIA/ lists E/ and Z/; MEDIA/E/ is empty; MEDIA/Z/
        // holds Z.TXT.
        {"EmptyFolderReadersLayout",
         [] {
             Archive a;
             const std::uint32_t z = a.data.Add("zzz");
             a.manifest = ManifestBuilder()
                              .Folder(u"MEDIA/", 2)
                              .Subfolder(u"E/")
                              .Subfolder(u"Z/")
                              .Folder(u"MEDIA/E/", 0)
                              .Raw({0x11, 0x22, 0x33, 0x44, 0x55})
                              .Folder(u"MEDIA/Z/", 1)
                              .File(u"Z.TXT", z, 3)
                              .Data();
             return a;
         },
         0, Tree{{"MEDIA/", ""}, {"MEDIA/E/", ""}, {"MEDIA/Z/", ""}, {"MEDIA/Z/Z.TXT", "zzz"}}},
        // Root names without a component name the output folder itself; one that climbs does not.
        {"RootEmpty",
         [] {
             Archive a;
             a.manifest = ManifestBuilder(u"").Folder(u"", 1).File(u"A.TXT", a.data.Add("a"), 1).Data();
             return a;
         },
         0, Tree{{"A.TXT", "a"}}},
        {"RootDotSlash",
         [] {
             Archive a;
             const std::uint32_t at = a.data.Add("a");
             const std::uint32_t bt = a.data.Add("b");
             a.manifest = ManifestBuilder(u"./")
                              .Folder(u"./", 2)
                              .File(u"A.TXT", at, 1)
                              .Subfolder(u"UI/")
                              .Folder(u"./UI/", 1)
                              .File(u"B.TXT", bt, 1)
                              .Data();
             return a;
         },
         0, Tree{{"A.TXT", "a"}, {"UI/", ""}, {"UI/B.TXT", "b"}}},
        {"RootClimbs",
         [] {
             Archive a;
             a.manifest = ManifestBuilder(u"../").Folder(u"../", 1).File(u"A.TXT", a.data.Add("a"), 1).Data();
             return a;
         },
         2, Tree{}, "清单中的根目录名无效："},
        // A header of 16 bytes: the root name, no header numbers. Nothing to unpack but the root.
        {"HeaderWithoutNumbers",
         [] {
             Archive a;
             a.manifest = ManifestBuilder().Data(false);
             a.manifest.resize(16);
             return a;
         },
         0, Tree{{"MEDIA/", ""}}},
        // The stream whole and right by its size, its Adler-32 flipped: written, and warned of.
        {"ChecksumWrong",
         [] {
             Archive a;
             Bytes body = Zlib("hello");
             body.back() ^= 0x01;
             const std::uint32_t at = a.data.AddRaw(5, static_cast<std::uint32_t>(body.size()), body);
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 1).File(u"H.TXT", at, 5).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}, {"MEDIA/H.TXT", "hello"}}, "MEDIA/H.TXT: 警告：数据的校验和不符"},
        // The compressed size reaching past the data file's end, the stream ending inside it.
        {"CompressedSizePastTheEnd",
         [] {
             Archive a;
             const std::uint32_t at = a.data.AddRaw(5, 0x10000, Zlib("hello"));
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 1).File(u"H.TXT", at, 5).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}, {"MEDIA/H.TXT", "hello"}}, "MEDIA/H.TXT: 警告：数据记录的压缩大小超出数据文件末尾"},
        // A folder record spelled in another case than its subfolder entry: one directory.
        {"FolderRecordInAnotherCase",
         [] {
             Archive a;
             const std::uint32_t at = a.data.Add("b");
             a.manifest = ManifestBuilder()
                              .Folder(u"MEDIA/", 1)
                              .Subfolder(u"UI/")
                              .Folder(u"MEDIA/ui/", 1)
                              .File(u"B.PNG", at, 1)
                              .Data();
             return a;
         },
         0, Tree{{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "b"}}},
        // One name twice in a folder, in two cases: one file, under the first spelling, holding
        // the later entry's bytes; the later entry is warned of.
        {"NameTwiceInAnotherCase",
         [] {
             Archive a;
             const std::uint32_t first = a.data.Add("first");
             const std::uint32_t later = a.data.Add("later");
             a.manifest =
                 ManifestBuilder().Folder(u"MEDIA/", 2).File(u"Foo.DDS", first, 5).File(u"foo.dds", later, 5).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}, {"MEDIA/Foo.DDS", "later"}}, "MEDIA/foo.dds: 警告：同一文件夹中已有此名称"},
        // Names unpack cannot create: verify says so too (before, it passed them). A separator
        // in a file's own name names a folder that must be there already ("//etc/passwd" is a
        // file entry: its first "/" is its first unit); a name over the file system's limit.
        {"FileNameThroughAMissingFolder",
         [] {
             Archive a;
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 1).File(u"//etc/passwd", a.data.Add("x"), 1).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}}, "MEDIA///etc/passwd: "},
        {"FileNameThroughAKnownFolder",
         [] {
             Archive a;
             const std::uint32_t at = a.data.Add("x");
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 2).Subfolder(u"UI/").File(u"UI\\A.TXT", at, 1).Data();
             return a;
         },
         0, Tree{{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/A.TXT", "x"}}},
        {"NameOverTheFileSystemsLimit",
         [] {
             Archive a;
             a.manifest =
                 ManifestBuilder().Folder(u"MEDIA/", 1).File(std::u16string(300, u'N'), a.data.Add("x"), 1).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}}, "NNNN: "},
        {"NameTwiceExactly",
         [] {
             Archive a;
             const std::uint32_t first = a.data.Add("first");
             const std::uint32_t later = a.data.Add("later");
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 2).File(u"A", first, 5).File(u"A", later, 5).Data();
             return a;
         },
         1, Tree{{"MEDIA/", ""}, {"MEDIA/A", "later"}}, "MEDIA/A: 警告：同一文件夹中已有此名称"},
    };
}

void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.label; }

class LenientArchiveTest : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientArchiveTest, WritesWhatAReaderWritesAndSaysWhatIsWrong)
{
    const LenientCase& c = GetParam();
    const TempDir tmp;
    const fs::path pak = tmp.Path() / "arc" / "DATA.PAK";
    const fs::path out = tmp.Path() / "out";
    fs::create_directories(pak.parent_path());
    const Archive archive = c.make();
    WriteBytes(pak, archive.data.Data());
    WriteBytes(pak.string() + ".MAN", archive.manifest);

    const RunResult r = RunCorvidpak(CORVIDPAK_PATH, {"unpack", pak.string(), out.string()}, tmp.Path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.said.empty()) {
        if (c.exitCode == 0) {
            // Then only the closing line.
            EXPECT_TRUE(r.err.starts_with("文件解压完成！\n已写出 ")) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        } else {
            EXPECT_EQ(r.err, "") << r.err;
        }
    } else {
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_EQ(Snapshot(out), c.written);
    // Nothing beside the archive and the output folder.
    for (const auto& [path, contents] : Snapshot(tmp.Path())) {
        EXPECT_TRUE(path.starts_with("arc/") || path.starts_with("out/")) << path;
    }

    // verify says what unpack warned of or failed on, and passes what unpack wrote quietly.
    if (c.exitCode != 2) {
        const RunResult v = RunCorvidpak(CORVIDPAK_PATH, {"verify", pak.string()}, tmp.Path());
        EXPECT_EQ(v.exitCode, c.exitCode) << v.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, LenientArchiveTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.label; });

} // namespace
} // namespace corvid::test
