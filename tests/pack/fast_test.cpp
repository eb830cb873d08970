// pack --fast (PackCompression::Fast): files up to the whole-file limit get libdeflate's level-6
// stream, larger ones compress()'s in slices. Every record is still a zlib stream that
// uncompress() and our unpack turn back into the file, with the right sizes in its header, and
// the archive is the same bytes for every thread count.
#include "pack_fixture.h"

#include "generated_content.h"

#include "archive_readback.h"
#include "formats/data_record.h"
#include "formats/layout.h"
#include "pack/compress_pool.h"

#include <zlib.h>

#if CORVID_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <random>

namespace {

using corvid::PackCompression;
using corvid::test::Noise;
using corvid::test::Prose;

// Exactly `n` bytes of it.
std::string ExactProse(std::mt19937& random, std::size_t n)
{
    std::string s = Prose(random, n);
    s.resize(n);
    return s;
}

Bytes ZlibCompress(const Bytes& input)
{
    Bytes out(compressBound(input.size()));
    uLongf size = out.size();
    EXPECT_EQ(compress(out.data(), &size, input.data(), input.size()), Z_OK);
    out.resize(size);
    return out;
}

// libdeflate's level-6 zlib stream, made here without the tool's code.
Bytes LibdeflateCompress(const Bytes& input)
{
#if CORVID_HAVE_LIBDEFLATE
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_zlib_compress_bound(compressor, input.size()));
    out.resize(libdeflate_zlib_compress(compressor, input.data(), input.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
#else
    (void)input;
    return {};
#endif
}

class PackFastTest : public PackTest {
protected:
    void SetUp() override
    {
        PackTest::SetUp();
        if (!corvid::FastDeflateAvailable()) GTEST_SKIP() << "built without libdeflate";
    }
};

// A tree of text, noise, empty files and folders, nesting and a file of several slices: --fast
// unpacks to the same tree through our unpack and through an independent reader (each record
// inflated by uncompress(), header sizes and offsets checked), gives the same bytes on 1 and on
// several threads, and its bodies are libdeflate's, not compress()'s.
TEST_F(PackFastTest, RoundTripsAndIsTheSameForEveryThreadCount)
{
    std::mt19937 random(17u);
    for (int i = 0; i < 60; ++i) {
        const std::string name = "src/UI/" + std::to_string(i % 5) + "/F" + std::to_string(i) + ".LAYOUT";
        WriteFile(name, i % 3 == 0 ? Noise(random, static_cast<std::size_t>(i) * 101)
                                   : ExactProse(random, static_cast<std::size_t>(i) * 397));
    }
    WriteFile("src/MAPS/WORLD.DAT", ExactProse(random, 2 << 20) + Noise(random, 1 << 20) + ExactProse(random, 700000));
    WriteFile("src/EMPTY.WAV", "");
    WriteFile("src/DEEP/A/B/EMPTY.DAT", "");
    MakeDir("src/DEEP/NOTHING");

    ASSERT_TRUE(RunPack(Path("src"), Path("one.pak"), nullptr, 1, PackCompression::Fast)) << Messages();
    const Bytes data = ReadFile("one.pak");
    const Bytes manifest = ReadFile("one.pak.MAN");
    readback::Archive archive;
    ASSERT_NO_THROW(archive = readback::Read(manifest, data, readback::Bodies::AnyZlib));
    EXPECT_EQ(archive.files.size(), 63u);
    EXPECT_TRUE(archive.dirs.count("DEEP/NOTHING"));
    for (const auto& [path, content] : archive.files) EXPECT_TRUE(content == ReadFile("src/" + path)) << path;

    // Not compress()'s bytes (the strict reader refuses them), and the same size as the default
    // pack's manifest, which holds no compressed sizes.
    ASSERT_TRUE(RunPack(Path("src"), Path("standard.pak"), nullptr, 1)) << Messages();
    EXPECT_THROW(readback::Read(manifest, data), std::runtime_error);
    EXPECT_NE(ReadFile("standard.pak"), data);
    EXPECT_EQ(ReadFile("standard.pak.MAN").size(), manifest.size());
    const Bytes world = ReadFile("src/MAPS/WORLD.DAT");
    const Bytes worldStream = LibdeflateCompress(world);
    EXPECT_NE(std::search(data.begin(), data.end(), worldStream.begin(), worldStream.end()), data.end())
        << "WORLD.DAT's record is not libdeflate's stream";

    Unpack("one.pak", "out");
    for (const auto& [path, content] : archive.files) EXPECT_TRUE(ReadFile("out/MEDIA/" + path) == content) << path;
    EXPECT_TRUE(std::filesystem::is_directory(Native("out/MEDIA/DEEP/NOTHING")));

    for (unsigned threads : {2u, 5u}) {
        const std::string target = "j" + std::to_string(threads) + ".pak";
        ASSERT_TRUE(RunPack(Path("src"), Path(target), nullptr, threads, PackCompression::Fast))
            << threads << Messages();
        EXPECT_TRUE(ReadFile(target) == data) << threads << " threads";
        EXPECT_TRUE(ReadFile(target + ".MAN") == manifest) << threads << " threads";
    }
}

// The pool on its own with a small whole-file limit: files just below, at and above it, empty
// ones and one of many slices, on one and on several threads, with chunks and a budget small
// enough that whole streams are handed over in many chunks and held back. Up to the limit a
// record is libdeflate's stream, above it compress()'s; sizes, offsets and entry fields right.
TEST_F(PackFastTest, WholeFileLimitDecidesTheStream)
{
    constexpr std::size_t kLimit = 6000;
    std::mt19937 random(23u);
    struct Case {
        std::size_t size;
        bool noise;
    };
    const Case cases[] = {
        {0, false},         {1, false},     {kLimit - 1, false}, {kLimit, false}, {kLimit + 1, false},
        {kLimit - 1, true}, {kLimit, true}, {kLimit + 1, true},  {0, true},       {5 * kLimit + 7, false},
        {200000, true},     {kLimit, false}};
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string text = cases[i].noise ? Noise(random, cases[i].size) : ExactProse(random, cases[i].size);
        contents.emplace_back(text.begin(), text.end());
        WriteFile("in/" + std::to_string(i), contents.back());
    }

    for (unsigned threads : {1u, 3u}) {
        corvid::PackPoolSettings settings;
        settings.threads = threads;
        settings.compression = PackCompression::Fast;
        settings.fastWholeLimit = kLimit;
        settings.sliceSize = 4096;
        settings.chunkSize = 1024;
        settings.budget = 8192;
        std::vector<std::uint8_t> fields(8 * contents.size());
        const std::string name = "records" + std::to_string(threads);
        CFile out;
        ASSERT_TRUE(out.Open(Path(name), CFile::modeCreate | CFile::modeWrite));
        {
            corvid::CompressPool pool(out, settings);
            for (std::size_t i = 0; i < contents.size(); ++i) {
                auto file = std::make_unique<CFile>();
                ASSERT_TRUE(file->Open(Path("in/" + std::to_string(i)), CFile::modeRead | CFile::shareDenyWrite));
                pool.Submit(std::move(file), Path("in/" + std::to_string(i)), {1, i},
                            static_cast<std::uint32_t>(contents[i].size()), fields.data() + 8 * i);
            }
            pool.Finish();
            EXPECT_LE(pool.PeakBuffered(), 8192u);
        }
        out.Close();

        const Bytes records = ReadFile(name);
        std::size_t at = 0;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const Bytes& content = contents[i];
            const bool whole = content.size() <= kLimit;
            const Bytes expected = whole ? LibdeflateCompress(content) : ZlibCompress(content);
            SCOPED_TRACE(testing::Message() << threads << " threads, record " << i << ": " << content.size()
                                            << " bytes, " << (whole ? "whole" : "in slices"));
            ASSERT_EQ(corvid::layout::GetU32(fields.data() + 8 * i), at);
            ASSERT_EQ(corvid::layout::GetU32(fields.data() + 8 * i + 4), content.size());
            ASSERT_LE(at + 8, records.size());
            const std::uint32_t csize = corvid::layout::GetU32(records.data() + at + 4);
            EXPECT_EQ(corvid::layout::GetU32(records.data() + at), content.size());
            ASSERT_LE(at + 8 + csize, records.size());
            const Bytes body(records.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             records.begin() + static_cast<std::ptrdiff_t>(at + 8 + csize));
            EXPECT_TRUE(body == expected);
            Bytes back(content.size() + 1);
            uLongf produced = back.size();
            ASSERT_EQ(uncompress(back.data(), &produced, body.data(), body.size()), Z_OK);
            back.resize(produced);
            EXPECT_TRUE(back == content);
            at += 8 + csize;
        }
        EXPECT_EQ(at, records.size());
        if (threads > 1) {
            EXPECT_TRUE(records == ReadFile("records1")) << "thread counts differ";
        }
    }
    // The limit matters here: a compressible file at it is not compress()'s when packed whole.
    EXPECT_NE(LibdeflateCompress(contents[3]), ZlibCompress(contents[3]));
}

} // namespace
