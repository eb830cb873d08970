// The bytes a pack writes: the manifests of small trees to the byte, data records, type codes,
// listing order, empty files and empty folders, and the full entry count of big folders.
#include "pack_fixture.h"

#include "archive_readback.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace {

// What compress() at the default level makes of `content`: the body every record must carry.
Bytes Compressed(const Bytes& content)
{
    Bytes out(compressBound(content.size()));
    uLongf size = out.size();
    EXPECT_EQ(compress(out.data(), &size, content.data(), content.size()), Z_OK);
    out.resize(size);
    return out;
}

// 100 bytes that compress to something short but not trivial.
Bytes HundredBytes()
{
    Bytes b(100);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>("DDS texture "[i % 12]);
    return b;
}

// The data file header 73 10 10 00 followed by one record: sizes, then the body.
Bytes DataFile(const std::vector<Bytes>& contents)
{
    ByteBuilder b;
    b.U32(0x00101073);
    for (const Bytes& c : contents) {
        const Bytes body = Compressed(c);
        b.U32(static_cast<std::uint32_t>(c.size())).U32(static_cast<std::uint32_t>(body.size())).Raw(body);
    }
    return b.Get();
}

// Archives go to "out", which exists as a chosen output folder would.
class LayoutTest : public PackTest {
protected:
    void SetUp() override
    {
        PackTest::SetUp();
        MakeDir("out");
    }
};

TEST_F(LayoutTest, OneFileGivesThe74ByteManifestAndA12PlusCDataFile)
{
    WriteFile("src/A.DDS", HundredBytes());
    ASSERT_TRUE(Pack("src", "out/data.pak")) << Messages();

    // Recipe: header (24), root folder record "MEDIA/" with count 1 (18), entry A.DDS with the
    // first leading field 33 5E ED BC, type 4, offset 4, size 100, trailing field; the stored
    // manifest leaves off the trailing field's last byte.
    const Bytes expected = {// clang-format off
        0x00, 0x00, 0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00,
        0xA7, 0xC7, 0x00, 0x00, 0x25, 0x09, 0x00, 0x00, 0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00,
        0x49, 0x00, 0x41, 0x00, 0x2F, 0x00, 0x01, 0x00, 0x00, 0x00, 0x33, 0x5E, 0xED, 0xBC, 0x04, 0x05,
        0x00, 0x41, 0x00, 0x2E, 0x00, 0x44, 0x00, 0x44, 0x00, 0x53, 0x00, 0x04, 0x00, 0x00, 0x00, 0x64,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
                            // clang-format on
    ASSERT_EQ(expected.size(), 74u);
    EXPECT_EQ(ReadFile("out/data.pak.MAN"), expected);

    const Bytes data = ReadFile("out/data.pak");
    const Bytes body = Compressed(HundredBytes());
    EXPECT_EQ(data.size(), 12 + body.size());
    EXPECT_EQ(data, DataFile({HundredBytes()}));
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], CString(u"新的pak包已经创建！"));
}

TEST_F(LayoutTest, FileAndSubfolderGiveThe160ByteManifest)
{
    const Bytes b = {'P', 'N', 'G', 0, 1, 2, 3};
    WriteFile("src/A.DDS", HundredBytes());
    WriteFile("src/UI/B.PNG", b);
    ASSERT_TRUE(Pack("src", "out/DATA")) << Messages();

    const std::uint32_t bOffset = 4 + 8 + static_cast<std::uint32_t>(Compressed(HundredBytes()).size());
    ByteBuilder expected;
    expected.Header()
        .Folder(u"MEDIA/", 2)
        .Entry(kFirstLeading, 4, u"A.DDS", 4, 100)
        .Entry(0, 0, u"UI/", 0, 0)
        .Folder(u"MEDIA/UI/", 1)
        .Entry(0, 5, u"B.PNG", bOffset, static_cast<std::uint32_t>(b.size()));
    ASSERT_EQ(expected.Stored().size(), 160u);
    EXPECT_EQ(ReadFile("out/DATA.PAK.MAN"), expected.Stored());
    EXPECT_EQ(ReadFile("out/DATA.PAK"), DataFile({HundredBytes(), b}));
}

TEST_F(LayoutTest, SubfolderListedFirstCarriesTheFirstLeadingFieldAndFilesFollowInListingOrder)
{
    // "a" sorts before "B.DDS" and "c.png" by the listing order; the subfolder's own record
    // comes only after all of the root's entries, and a deeper level after that.
    WriteFile("src/a/x.dds", "x");
    WriteFile("src/a/deeper/y.wav", "yy");
    WriteFile("src/B.DDS", "b");
    WriteFile("src/c.png", "cc");
    ASSERT_TRUE(Pack("src", "out/t.pak")) << Messages();

    const Bytes bBody = Compressed({'b'}), cBody = Compressed({'c', 'c'}), xBody = Compressed({'x'});
    const std::uint32_t bOff = 4;
    const std::uint32_t cOff = bOff + 8 + static_cast<std::uint32_t>(bBody.size());
    const std::uint32_t xOff = cOff + 8 + static_cast<std::uint32_t>(cBody.size());
    const std::uint32_t yOff = xOff + 8 + static_cast<std::uint32_t>(xBody.size());
    ByteBuilder expected;
    expected.Header()
        .Folder(u"MEDIA/", 3)
        .Entry(kFirstLeading, 0, u"a/", 0, 0)
        .Entry(0, 4, u"B.DDS", bOff, 1)
        .Entry(0, 5, u"c.png", cOff, 2)
        .Folder(u"MEDIA/a/", 2)
        .Entry(0, 0, u"deeper/", 0, 0)
        .Entry(0, 4, u"x.dds", xOff, 1)
        .Folder(u"MEDIA/a/deeper/", 1)
        .Entry(0, 6, u"y.wav", yOff, 2);
    EXPECT_EQ(ReadFile("out/t.pak.MAN"), expected.Stored());
}

TEST_F(LayoutTest, EmptyRootGivesA41ByteManifestAndA4ByteDataFile)
{
    MakeDir("src");
    ASSERT_TRUE(Pack("src", "out/e.pak")) << Messages();

    // The fixed start with the root's count 0 and without the first leading field; the stored
    // manifest ends after 3 bytes of that count.
    ByteBuilder expected;
    expected.Header().Folder(u"MEDIA/", 0);
    const Bytes stored = expected.Stored();
    ASSERT_EQ(stored.size(), 41u);
    EXPECT_EQ(ReadFile("out/e.pak.MAN"), stored);
    EXPECT_EQ(ReadFile("out/e.pak"), (Bytes{0x73, 0x10, 0x10, 0x00}));

    // It unpacks to an empty root folder.
    Unpack("out/e.pak", "unpacked");
    EXPECT_EQ(Names("unpacked"), std::set<std::string>{"MEDIA"});
    EXPECT_TRUE(Names("unpacked/MEDIA").empty());
}

TEST_F(LayoutTest, EmptySubfolderIsFollowedDirectlyByTheNextFolderRecord)
{
    MakeDir("src/E");
    WriteFile("src/F/z.dds", "z");
    MakeDir("src/G");
    ASSERT_TRUE(Pack("src", "out/e.pak")) << Messages();

    ByteBuilder expected;
    expected.Header()
        .Folder(u"MEDIA/", 3)
        .Entry(kFirstLeading, 0, u"E/", 0, 0)
        .Entry(0, 0, u"F/", 0, 0)
        .Entry(0, 0, u"G/", 0, 0)
        .Folder(u"MEDIA/E/", 0)
        .Folder(u"MEDIA/F/", 1)
        .Entry(0, 4, u"z.dds", 4, 1)
        .Folder(u"MEDIA/G/", 0);
    EXPECT_EQ(ReadFile("out/e.pak.MAN"), expected.Stored());
}

TEST_F(LayoutTest, EmptyFileGetsTheEightByteStreamOfNoContent)
{
    WriteFile("src/EMPTY.DDS", "");
    ASSERT_TRUE(Pack("src", "out/e.pak")) << Messages();

    // clang-format off
    // Uncompressed size 0, compressed size 8, then zlib header 78 9C, an empty final fixed
    // block 03 00 and the Adler-32 of nothing, 00 00 00 01.
    const Bytes expected = {0x73, 0x10, 0x10, 0x00, 0, 0, 0, 0, 8, 0, 0, 0,
                            0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    // clang-format on
    EXPECT_EQ(ReadFile("out/e.pak"), expected);
    EXPECT_EQ(m_boxes.texts.size(), 1u) << Messages(); // the success text only
}

TEST_F(LayoutTest, TypeCodesComeFromTheFileNameAfterItsFirstDot)
{
    struct Case {
        const char* name;
        std::uint8_t type;
    };
    const Case cases[] = {
        {"texture.dds", 4},  {"TEXTURE2.DDS", 4}, {"ui.imageset", 11}, {"font.ttf", 12}, {"A.B.DDS", 9},
        {"notes.txt", 9},    {"sound.raw", 9},    {"MESH", 2},         {"README", 9},
#ifndef _WIN32
        {"A.", 9}, // Windows takes a name's trailing dots away
#endif
        {"x.looknfeel", 20}, {"y.Scheme", 19},    {"z.hie", 17},       {"m.mpd", 21},    {"w.wav", 6},
        {"d.dat", 0},        {"s.skeleton", 3},   {"a.animation", 16}, {"l.layout", 1},  {"f.font", 13},
        {"p.png", 5},        {"m.material", 8},   {"m.mesh", 2},
    };
    for (const Case& c : cases) WriteFile(std::string("src/") + c.name, "data");
    MakeDir("src/folder.dds"); // a subfolder is type 0 whatever its name looks like
    ASSERT_TRUE(Pack("src", "out/t.pak")) << Messages();

    const readback::Archive archive = readback::Read(ReadFile("out/t.pak.MAN"), ReadFile("out/t.pak"));
    std::map<std::string, int> types;
    for (const readback::Entry& e : archive.folders.at(0).entries) types[readback::Utf8(e.name)] = e.type;
    for (const Case& c : cases) EXPECT_EQ(types[c.name], c.type) << c.name;
    EXPECT_EQ(types["folder.dds/"], 0);
}

TEST_F(LayoutTest, EntriesFollowTheNtfsListingOrder)
{
    // By upper-cased units: "[" and "_" lie between "Z" and "a", so they come after "Zeta"
    // although bytewise they would come before every lower-case name. (Names that tie, "A.png"
    // and "a.png", are one name to the game's file system and stop the pack: PackFailureTest.)
    for (const char* name : {"_under.raw", "b.dds", "Zeta", "A.png", "[x].txt"}) {
        WriteFile(std::string("src/") + name, name);
    }
    MakeDir("src/sub");
    ASSERT_TRUE(Pack("src", "out/o.pak")) << Messages();

    const readback::Archive archive = readback::Read(ReadFile("out/o.pak.MAN"), ReadFile("out/o.pak"));
    std::vector<std::string> names;
    for (const readback::Entry& e : archive.folders.at(0).entries) names.push_back(readback::Utf8(e.name));
    EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.dds", "sub/", "Zeta", "[x].txt", "_under.raw"}));
}

TEST_F(LayoutTest, FolderWithMoreThan1024SubfoldersIsWalkedWhole)
{
    constexpr int kFolders = 1100;
    for (int i = 0; i < kFolders; ++i) MakeDir("src/d" + std::to_string(10000 + i));
    WriteFile("src/d10000/first.dds", "1");
    WriteFile("src/d11099/last.dds", "2");
    ASSERT_TRUE(Pack("src", "out/many.pak")) << Messages();

    const readback::Archive archive = readback::Read(ReadFile("out/many.pak.MAN"), ReadFile("out/many.pak"));
    ASSERT_EQ(archive.folders.size(), 1u + kFolders);
    EXPECT_EQ(archive.folders[0].count, static_cast<std::uint32_t>(kFolders));
    EXPECT_EQ(readback::Utf8(archive.folders.back().path), "MEDIA/d11099/");
    EXPECT_EQ(archive.files.count("d11099/last.dds"), 1u);
    EXPECT_EQ(archive.files.count("d10000/first.dds"), 1u);
}

TEST_F(LayoutTest, FolderWithMoreThan65535EntriesGetsItsFullCount)
{
#ifdef _WIN32
    GTEST_SKIP() << "65,600 files take over five minutes to make under Wine; the same code is counted by the Linux build";
#endif
    // 65,600 = 0x10040: a count cut to 16 bits would read as 64.
    constexpr std::uint32_t kCount = 65600;
    MakeDir("src/big");
    for (std::uint32_t i = 0; i < kCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05u", i);
        std::ofstream(Native("src/big") + name);
    }
    ASSERT_TRUE(Pack("src", "out/big.pak")) << Messages();

    const readback::Archive archive = readback::Read(ReadFile("out/big.pak.MAN"), ReadFile("out/big.pak"));
    ASSERT_EQ(archive.folders.size(), 2u);
    EXPECT_EQ(archive.folders[1].count, kCount);
    EXPECT_EQ(archive.folders[1].entries.size(), kCount);
    EXPECT_EQ(archive.files.size(), kCount);
}

} // namespace
