// Packing on several threads: the archive is the same bytes for every thread count, each record
// is compress()'s, the pool keeps its held-back output within its budget, and the first failure
// in walk order is the one reported.
#include "pack_fixture.h"

#include "generated_content.h"

#include "archive_readback.h"
#include "formats/layout.h"
#include "pack/compress_pool.h"
#include "res/strings.h"

#include <zlib.h>

#include <algorithm>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace text = corvid::text;
using corvid::test::Noise;
using corvid::test::Prose;

using PackThreadsTest = PackTest;

// Many small files, a file of many slices, empty files and folders, nesting, and one file
// reached twice through links (the second open must wait for the first to be read).
TEST_F(PackThreadsTest, EveryThreadCountWritesTheSameArchive)
{
    std::mt19937 random(7u);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "src/small/" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".lua";
        WriteFile(name, i % 3 == 0 ? Noise(random, static_cast<std::size_t>(i) * 13)
                                   : Prose(random, static_cast<std::size_t>(i) * 29));
    }
    // 6.5 slices of text and noise, so that records behind it finish long before it does.
    WriteFile("src/maps/WORLD.DAT", Prose(random, 3 << 20) + Noise(random, 2 << 20) + Prose(random, 1'500'000));
    WriteFile("src/empty.wav", "");
    WriteFile("src/deep/a/b/c/empty.dat", "");
    WriteFile("src/deep/a/b/c/d.mesh", Prose(random, 70000));
    MakeDir("src/deep/nothing");
    WriteFile("elsewhere/shared.dds", Noise(random, 300000));
#ifndef _WIN32 // links: POSIX only
    std::filesystem::create_directory_symlink(Native("elsewhere"), Native("src/link1"));
    std::filesystem::create_directory_symlink(Native("elsewhere"), Native("src/link2"));
    constexpr std::size_t kLinkedFiles = 2;
#else
    constexpr std::size_t kLinkedFiles = 0;
#endif

    ASSERT_TRUE(RunPack(Path("src"), Path("one.pak"), nullptr, 1)) << Messages();
    const Bytes data = ReadFile("one.pak");
    const Bytes manifest = ReadFile("one.pak.MAN");
    readback::Archive archive;
    ASSERT_NO_THROW(archive = readback::Read(manifest, data)); // every body is compress()'s
    EXPECT_EQ(archive.files.size(), 304u + kLinkedFiles);
    EXPECT_TRUE(archive.files.at("maps/WORLD.DAT") == ReadFile("src/maps/WORLD.DAT"));
    if (kLinkedFiles != 0) EXPECT_TRUE(archive.files.at("link2/shared.dds") == ReadFile("elsewhere/shared.dds"));
    EXPECT_TRUE(archive.dirs.count("deep/nothing"));

    for (unsigned threads : {2u, 3u, 8u}) {
        const std::string target = "j" + std::to_string(threads) + ".pak";
        ASSERT_TRUE(RunPack(Path("src"), Path(target), nullptr, threads)) << threads << Messages();
        EXPECT_TRUE(ReadFile(target) == data) << threads << " threads";
        EXPECT_TRUE(ReadFile(target + ".MAN") == manifest) << threads << " threads";
    }
}

// Progress moves within a large file: its bytes are told slice by slice as the threads read
// them, one event at a time, and add up to each file's size.
TEST_F(PackThreadsTest, BytesReadAreToldSliceBySlice)
{
    std::mt19937 random(11u);
    WriteFile("src/maps/WORLD.DAT", Prose(random, 3 << 20) + Noise(random, 2 << 20) + Prose(random, 1'500'000));
    for (int i = 0; i < 40; ++i) WriteFile("src/small/f" + std::to_string(i), Prose(random, 5000u + i * 100u));
    WriteFile("src/empty.wav", "");
    m_events.reads.clear();
    ASSERT_TRUE(RunPack(Path("src"), Path("out.pak"), nullptr, 4)) << Messages();

    const std::vector<std::string> started = m_events.Of("packing");
    EXPECT_EQ(started.size(), 42u);
    std::size_t worldSlices = 0;
    for (const auto& [path, slices] : m_events.reads) {
        std::string slashed = path; // the walk joins with "\\"
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::uint64_t sum = 0;
        for (const std::uint64_t slice : slices) sum += slice;
        EXPECT_EQ(sum, std::filesystem::file_size(std::filesystem::u8path(slashed))) << path;
        if (slashed.ends_with("maps/WORLD.DAT")) worldSlices = slices.size();
    }
    EXPECT_GE(worldSlices, 6u) << "a file of 6.5 slices told at once";
    EXPECT_EQ(m_events.reads.size(), 41u); // an empty file has no bytes to tell
}

#ifndef _WIN32 // a FIFO, and a file cut short while the pack holds it open: POSIX only
// A record that fails comes before the walk's own failure further on: the record's failure is
// reported, as one thread working in walk order would report it.
TEST_F(PackThreadsTest, TheFirstFailureInWalkOrderIsReported)
{
    class Shrinker : public corvid::PackEvents {
    public:
        explicit Shrinker(std::string victim) : m_victim(std::move(victim)) {}
        void FileStarted(const CString& path, std::uint64_t) override
        {
            const std::string native = corvid::Utf16ToUtf8Lossy(path);
            if (native.ends_with("A.DAT")) std::filesystem::resize_file(m_victim, 10);
        }

    private:
        std::string m_victim;
    };
    std::mt19937 random(9u);
    WriteFile("src/A.DAT", Noise(random, 3 << 20));
    WriteFile("src/B.TXT", Prose(random, 1000));
    ASSERT_EQ(::mkfifo(Native("src/C.PIPE").c_str(), 0600), 0);

    for (unsigned threads : {1u, 4u}) {
        m_boxes.texts.clear();
        Shrinker shrinker(Native("src/A.DAT"));
        EXPECT_FALSE(RunPack(Path("src"), Path("out.pak"), &shrinker, threads));
        ASSERT_EQ(m_boxes.texts.size(), 1u) << Messages();
        EXPECT_NE(Messages().find("A.DAT"), std::string::npos) << threads << ": " << Messages();
        EXPECT_NE(m_boxes.texts[0].find(text::kReasonFileChanged), CString::npos) << Messages();
        EXPECT_EQ(Names(), (std::set<std::string>{"src"})) << "temporary files left";
        WriteFile("src/A.DAT", Noise(random, 3 << 20));
    }
}
#endif

// The pool on its own, with a budget far below what the records behind a slow first one
// produce: the workers must wait rather than hold more, and the records still come out whole,
// in order, each compress()'s. The data file is synced in the background after every few KiB
// meanwhile, beside the writes.
TEST_F(PackThreadsTest, PoolHoldsBackNoMoreThanItsBudget)
{
    std::mt19937 random(11u);
    std::vector<std::string> contents = {Noise(random, 1 << 20)};
    for (int i = 0; i < 40; ++i) contents.push_back(i % 2 ? Noise(random, 20000 + 997 * i) : Prose(random, 50000));
    contents.push_back("");
    for (std::size_t i = 0; i < contents.size(); ++i) WriteFile("in/" + std::to_string(i), contents[i]);

    corvid::PackPoolSettings settings;
    settings.threads = 4;
    settings.sliceSize = 16384;
    settings.chunkSize = 4096;
    settings.budget = 32768;
    settings.syncStep = 4096;
    std::vector<std::uint8_t> fields(8 * contents.size());
    CFile out;
    ASSERT_TRUE(out.Open(Path("records"), CFile::modeCreate | CFile::modeWrite));
    std::size_t peak = 0;
    {
        corvid::CompressPool pool(out, settings);
        for (std::size_t i = 0; i < contents.size(); ++i) {
            auto file = std::make_unique<CFile>();
            ASSERT_TRUE(file->Open(Path("in/" + std::to_string(i)), CFile::modeRead | CFile::shareDenyWrite));
            pool.Submit(std::move(file), Path("in/" + std::to_string(i)), {1, i},
                        static_cast<std::uint32_t>(contents[i].size()), fields.data() + 8 * i);
        }
        pool.Finish();
        peak = pool.PeakBuffered();
        EXPECT_EQ(pool.Budget(), 32768u);
    }
    out.Close();
    EXPECT_GT(peak, 0u) << "nothing was ever held back: the test shows nothing";
    EXPECT_LE(peak, 32768u);

    const Bytes records = ReadFile("records");
    std::size_t at = 0;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const Bytes content(contents[i].begin(), contents[i].end());
        Bytes expected(compressBound(content.size()));
        uLongf size = expected.size();
        ASSERT_EQ(compress(expected.data(), &size, content.data(), content.size()), Z_OK);
        expected.resize(size);
        ASSERT_EQ(corvid::layout::GetU32(fields.data() + 8 * i), at) << i;
        ASSERT_EQ(corvid::layout::GetU32(fields.data() + 8 * i + 4), content.size()) << i;
        ASSERT_LE(at + 8 + size, records.size()) << i;
        EXPECT_EQ(corvid::layout::GetU32(records.data() + at), content.size()) << i;
        EXPECT_EQ(corvid::layout::GetU32(records.data() + at + 4), size) << i;
        EXPECT_TRUE(Bytes(records.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          records.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)) == expected)
            << "record " << i;
        at += 8 + size;
    }
    EXPECT_EQ(at, records.size());
}

} // namespace
