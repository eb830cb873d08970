// A pack that copies an older archive's records of unchanged files: the bytes of a full pack
// when the older archive is ours, a sound archive whatever wrote it, and never a record whose
// content is not the file's.
#include "pack_fixture.h"

#include "archive_builder.h"
#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "formats/manifest_reader.h"
#include "pack/reusable_records.h"
#include "unpack/verify_archive.h"

#include <zlib.h>

#include <functional>
#include <random>

namespace {

using corvid::PackReuse;
namespace build = corvid::test;

// Every file compressed from here on fails: a pack that still succeeds compressed nothing, and
// so took every record from the older archive.
int RefusingCompressor(z_stream_s&, int) { return Z_MEM_ERROR; }

class ReuseTest : public PackTest {
protected:
    // A small tree with text, noise, an empty file, a file above a slice and a few levels.
    void WriteTree(const std::string& root)
    {
        std::mt19937 random(7u);
        const auto noise = [&](std::size_t n) {
            std::string s(n, '\0');
            for (char& c : s) c = static_cast<char>(random() & 0xFF);
            return s;
        };
        WriteFile(root + "/A.DDS", std::string(5000, 'a') + noise(300));
        WriteFile(root + "/UI/Main.layout", "<Window Name=\"Root\" />\n");
        WriteFile(root + "/UI/ICONS/ok.png", noise(2000));
        WriteFile(root + "/SOUND/empty.wav", "");
        WriteFile(root + "/SOUND/music.wav", noise(1500000) + std::string(1500000, 'm'));
        WriteFile(root + "/README", "read me");
    }

    bool PackWith(const std::string& folder, const std::string& target, const PackReuse& reuse)
    {
        return RunPack(Path(folder), Path(target), nullptr, 2, corvid::PackCompression::Standard, reuse);
    }
    static PackReuse From(const std::string& archive, const PackTest& t)
    {
        return PackReuse{PackReuse::From::Archive, t.Path(archive)};
    }
    static PackReuse Full() { return PackReuse{PackReuse::From::Nothing, {}}; }

    void ExpectSameArchive(const std::string& a, const std::string& b)
    {
        EXPECT_TRUE(ReadFile(a + ".PAK") == ReadFile(b + ".PAK")) << a << " / " << b;
        EXPECT_TRUE(ReadFile(a + ".PAK.MAN") == ReadFile(b + ".PAK.MAN")) << a << " / " << b;
    }
};

struct ChangeCase {
    const char* name;
    std::function<void(PackTest&)> change;
    bool compresses; // some file must be compressed again
};

class ReuseChangeTest : public ReuseTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ReuseChangeTest, GivesTheBytesOfAFullPackAndCompressesOnlyWhatChanged)
{
    const ChangeCase& c = GetParam();
    WriteTree("MEDIA");
    ASSERT_TRUE(PackWith("MEDIA", "old", Full())) << Messages();
    c.change(*this);

    ASSERT_TRUE(PackWith("MEDIA", "full", Full())) << Messages();
    ASSERT_TRUE(PackWith("MEDIA", "reused", From("old.PAK", *this))) << Messages();
    ExpectSameArchive("reused", "full");

    // Again with compression failing: only a pack that had to compress something fails.
    m_deflate = &RefusingCompressor;
    const bool packed = PackWith("MEDIA", "strict", From("old.PAK", *this));
    m_deflate = nullptr;
    EXPECT_EQ(packed, !c.compresses) << Messages();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReuseChangeTest,
    ::testing::Values(
        ChangeCase{"NothingChanged", [](PackTest&) {}, false},
        ChangeCase{"OneFileRewrittenLonger",
                   [](PackTest& t) { t.WriteFile("MEDIA/UI/Main.layout", "<Window Name=\"Root\" Visible=\"1\" />\n"); },
                   true},
        // Same size, one byte apart: the size alone would reuse the old record.
        ChangeCase{"SameSizeOtherBytes",
                   [](PackTest& t) { t.WriteFile("MEDIA/UI/Main.layout", "<Window Name=\"Roof\" />\n"); }, true},
        // A difference past the first slice of a large file.
        ChangeCase{"SameSizeLargeFileChangedAtItsEnd",
                   [](PackTest& t) {
                       Bytes music = t.ReadFile("MEDIA/SOUND/music.wav");
                       music.back() ^= 1;
                       t.WriteFile("MEDIA/SOUND/music.wav", music);
                   },
                   true},
        ChangeCase{"FileAdded", [](PackTest& t) { t.WriteFile("MEDIA/UI/new.layout", "new"); }, true},
        ChangeCase{"FilesRemoved",
                   [](PackTest& t) {
                       std::filesystem::remove(t.Native("MEDIA/A.DDS"));
                       std::filesystem::remove_all(t.Native("MEDIA/UI/ICONS"));
                   },
                   false},
        // Names are compared ignoring case, as on the game's file system; the manifest takes the
        // folder's spelling.
        ChangeCase{"NameInAnotherCase",
                   [](PackTest& t) {
                       std::filesystem::rename(t.Native("MEDIA/UI"), t.Native("MEDIA/ui"));
                       std::filesystem::rename(t.Native("MEDIA/ui/Main.layout"), t.Native("MEDIA/ui/MAIN.LAYOUT"));
                   },
                   false},
        // The same bytes under another path are another entry.
        ChangeCase{"FileMoved",
                   [](PackTest& t) { std::filesystem::rename(t.Native("MEDIA/README"), t.Native("MEDIA/UI/README")); },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Records another writer made: each is either copied exactly as it is, when it inflates to the
// file's bytes, or passed over (the file is then compressed, as a full pack does it). The result
// unpacks to the folder's bytes.
struct ForeignCase {
    const char* name;
    // Adds the record for `content` to `data`; returns its offset.
    std::function<std::uint32_t(build::DataFileBuilder& data, const std::string& content)> record;
    bool copied; // the record must be in the result as it is
};

Bytes Compress2(const std::string& content, int level)
{
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uLong>(content.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

class ReuseForeignTest : public ReuseTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ReuseForeignTest, CopiesOnlyRecordsThatInflateToTheFile)
{
    const ForeignCase& c = GetParam();
    const std::string content = std::string(3000, 'x') + "tail of the texture";
    WriteFile("MEDIA/UI/B.DDS", content);
    WriteFile("MEDIA/C.LUA", "print(1)");

    build::DataFileBuilder data;
    const std::uint32_t cOffset = data.Add("print(1)");
    const std::uint32_t bOffset = c.record(data, content);
    build::ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 2)
        .Subfolder(u"UI/")
        .File(u"C.LUA", cOffset, 8)
        .Folder(u"MEDIA/UI/", 1)
        .File(u"B.DDS", bOffset, static_cast<std::uint32_t>(content.size()), 4);
    build::WriteBytes(Native("old.PAK"), data.Data());
    build::WriteBytes(Native("old.PAK.MAN"), manifest.Data());

    ASSERT_TRUE(PackWith("MEDIA", "new", From("old.PAK", *this))) << Messages();
    if (c.copied) {
        // B.DDS comes last in walk order, in both data files: the new one ends with the old record.
        const Bytes newData = ReadFile("new.PAK");
        const Bytes oldRecord(data.Data().begin() + bOffset, data.Data().end());
        ASSERT_GE(newData.size(), oldRecord.size());
        EXPECT_TRUE(std::equal(oldRecord.begin(), oldRecord.end(), newData.end() - oldRecord.size()));
    } else {
        ASSERT_TRUE(PackWith("MEDIA", "full", Full())) << Messages();
        ExpectSameArchive("new", "full");
    }

    // verify finds every record whole and right, and the unpack gives the folder's bytes.
    {
        const corvid::Manifest manifest = corvid::LoadManifest(Path("new.PAK.MAN"));
        CFile pak;
        ASSERT_TRUE(pak.Open(Path("new.PAK"), CFile::modeRead | CFile::shareDenyWrite));
        const corvid::DataFileReader reader(pak);
        std::string problems;
        const corvid::VerifyCounts counts =
            corvid::VerifyArchive(manifest, reader, 1, [&](const CString& path, const CString& reason) {
                problems += corvid::Utf16ToUtf8Lossy(path + u": " + reason) + "\n";
            });
        EXPECT_EQ(counts.files, 2u);
        EXPECT_EQ(counts.problems, 0u) << problems;
    }
    MakeDir("out");
    Unpack("new.PAK", "out");
    EXPECT_TRUE(ReadFile("out/MEDIA/UI/B.DDS") == Bytes(content.begin(), content.end()));
    EXPECT_TRUE(ReadFile("out/MEDIA/C.LUA") == ReadFile("MEDIA/C.LUA"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReuseForeignTest,
    ::testing::Values(ForeignCase{"OtherLevel",
                                  [](build::DataFileBuilder& d, const std::string& s) {
                                      const Bytes body = Compress2(s, 1);
                                      return d.AddRaw(static_cast<std::uint32_t>(s.size()),
                                                      static_cast<std::uint32_t>(body.size()), body);
                                  },
                                  true},
                      ForeignCase{"WrongChecksum",
                                  [](build::DataFileBuilder& d, const std::string& s) {
                                      Bytes body = Compress2(s, 6);
                                      body.back() ^= 0xFF;
                                      return d.AddRaw(static_cast<std::uint32_t>(s.size()),
                                                      static_cast<std::uint32_t>(body.size()), body);
                                  },
                                  false},
                      ForeignCase{"ChecksumMissing",
                                  [](build::DataFileBuilder& d, const std::string& s) {
                                      Bytes body = Compress2(s, 6);
                                      body.resize(body.size() - 4);
                                      return d.AddRaw(static_cast<std::uint32_t>(s.size()),
                                                      static_cast<std::uint32_t>(body.size()), body);
                                  },
                                  false},
                      ForeignCase{"BodyPastTheDataFilesEnd",
                                  [](build::DataFileBuilder& d, const std::string& s) {
                                      const Bytes body = Compress2(s, 6);
                                      return d.AddRaw(static_cast<std::uint32_t>(s.size()),
                                                      static_cast<std::uint32_t>(body.size() + 100), body);
                                  },
                                  false},
                      ForeignCase{"DeclaresAnotherSize",
                                  [](build::DataFileBuilder& d, const std::string& s) {
                                      const Bytes body = Compress2(s, 6);
                                      return d.AddRaw(static_cast<std::uint32_t>(s.size() + 1),
                                                      static_cast<std::uint32_t>(body.size()), body);
                                  },
                                  false},
                      ForeignCase{"OtherContentOfTheSameSize",
                                  [](build::DataFileBuilder& d, const std::string& s) {
                                      std::string other = s;
                                      other[10] = 'y';
                                      return d.Add(other);
                                  },
                                  false},
                      ForeignCase{"OffsetPastTheEnd",
                                  [](build::DataFileBuilder& d, const std::string&) { return d.Size() + 1000; }, false},
                      ForeignCase{"OffsetInsideTheSizes",
                                  [](build::DataFileBuilder& d, const std::string&) { return d.Size() - 3; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReuseTest, TargetIsReusedByDefaultAndAnythingElseThereGivesAFullPack)
{
    WriteTree("MEDIA");
    ASSERT_TRUE(Pack("MEDIA", "data")) << Messages();
    const Bytes data = ReadFile("data.PAK");
    const Bytes manifest = ReadFile("data.PAK.MAN");

    // Nothing needs compressing: the target's records are all taken.
    m_deflate = &RefusingCompressor;
    const bool packed = Pack("MEDIA", "data");
    m_deflate = nullptr;
    ASSERT_TRUE(packed) << Messages();
    EXPECT_TRUE(ReadFile("data.PAK") == data);
    EXPECT_TRUE(ReadFile("data.PAK.MAN") == manifest);

    // A target that is no archive, or one whose manifest is gone, is replaced by a full pack
    // without a word.
    for (const char* broken : {"junk", "nomanifest"}) {
        WriteFile(std::string(broken) + ".PAK", "not an archive at all");
        m_boxes.texts.clear();
        ASSERT_TRUE(Pack("MEDIA", broken)) << Messages();
        EXPECT_EQ(Messages(), "新的pak包已经创建！\n");
        ExpectSameArchive(broken, "data");
    }
    WriteFile("junk.PAK.MAN", "\x01");
    ASSERT_TRUE(Pack("MEDIA", "junk")) << Messages();
    ExpectSameArchive("junk", "data");
}

// A reader holds an archive's files beside other readers, shutting writers out. A pack reading
// its target to reuse records (which it does by default, silently) must neither keep such a
// reader out nor be kept out by one: an unpack of the target while it is repacked ran into
// "file is in use".
TEST_F(ReuseTest, ReadingTheTargetSharesItWithReaders)
{
    WriteTree("MEDIA");
    ASSERT_TRUE(Pack("MEDIA", "data")) << Messages();
    constexpr UINT kReader = CFile::modeRead | CFile::shareDenyWrite;
    {
        CFile manifest;
        CFile data;
        ASSERT_TRUE(manifest.Open(Path("data.PAK.MAN"), kReader));
        ASSERT_TRUE(data.Open(Path("data.PAK"), kReader));
        EXPECT_NO_THROW(corvid::ReusableRecords records(Path("data.PAK")));
    }
    // The other way round: while the older archive is held for reuse, a reader opens it.
    const corvid::ReusableRecords records(Path("data.PAK"));
    CFile manifest;
    CFile data;
    EXPECT_TRUE(manifest.Open(Path("data.PAK.MAN"), kReader));
    EXPECT_TRUE(data.Open(Path("data.PAK"), kReader));
}

TEST_F(ReuseTest, AnArchiveNamedToReuseThatCannotBeReadStopsThePack)
{
    WriteTree("MEDIA");
    MakeDir("out");
    EXPECT_FALSE(PackWith("MEDIA", "out/new", From("missing.PAK", *this)));
    EXPECT_NE(Messages().find("无法读取要复用的旧包"), std::string::npos) << Messages();
    EXPECT_TRUE(Names("out").empty());
}

} // namespace
