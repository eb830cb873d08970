// Files that change while the pack reads them: a file that grows, one rewritten in place (its
// modification time put back or not), and one whose content runs past the size it reports
// (size 0 in /proc) each stop the pack with one message naming the file, on every way of
// compressing; nothing is written and an older archive of that name is untouched. The same
// tree, left alone, packs.
#include "pack_fixture.h"

#include "generated_content.h"

#include "archive_readback.h"
#include "formats/data_record.h"
#include "res/strings.h"

#include <zlib.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace text = corvid::text;
using corvid::PackCompression;

// Where a case changes its file: right after the pack opened it (PackEvents::FileStarted
// hears of it then, before a worker reads a byte), or between two slices of its read (the first
// deflate step that does not end a stream: only a file of several slices has one).
enum class When { AfterOpen, MidRead };

// Appends to the file, as a log that is still being written.
void Grow(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << std::string(1000, 'g');
}

// Writes new bytes over the end of the file, keeping its size, and moves its modification time
// a second on from what it was: a clock that ticks coarser than the rewrite takes must not make
// the case pass or fail.
void RewriteInPlace(const std::string& path)
{
    const fs::file_time_type before = fs::last_write_time(path);
    const auto size = static_cast<std::streamoff>(fs::file_size(path));
    {
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(size - 1000);
        io << std::string(1000, 'r');
    }
    fs::last_write_time(path, before + std::chrono::seconds(1));
}

// Writes new bytes over the end of the file, keeping its size, and puts its modification time
// back as it was to the nanosecond, as `rsync --inplace -t` leaves a file it updated: only the
// change time, which no program can set, still shows the write. The rewrite waits until the
// clock the file system stamps with has moved past the file's change time, so that it cannot
// fall within the tick of the file's last change.
void RewriteInPlaceKeepingTheTime(const std::string& path)
{
#ifdef _WIN32
    const fs::file_time_type before = fs::last_write_time(path);
#else
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    timespec now{};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !later(now, before.st_ctim)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#endif
    const auto size = static_cast<std::streamoff>(fs::file_size(path));
    {
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(size - 1000);
        io << std::string(1000, 'k');
    }
#ifdef _WIN32
    fs::last_write_time(path, before);
#else
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

struct ChangeCase {
    const char* name;
    std::size_t victimSize;               // src/sub/VICTIM.DAT, 0: the case makes its own
    std::function<void(PackTest&)> setUp; // beyond the common tree
    When when;
    std::function<void(const std::string&)> change; // null: the file is as it is
    const char* named;                              // the file name the message must hold
    const char16_t* reason;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

// The strike of a case, reached from the two seams (the compressor seam takes a plain function).
struct Strike {
    When when = When::AfterOpen;
    std::function<void(const std::string&)> change;
    std::string victim; // native path
    bool done = false;

    void Now()
    {
        if (done) return;
        done = true;
        change(victim);
    }
};
Strike g_strike;

int DeflateStrikingMidRead(z_stream_s& stream, int flush)
{
    if (flush == Z_NO_FLUSH && g_strike.when == When::MidRead) g_strike.Now();
    return deflate(&stream, flush);
}

class StrikeAfterOpen : public corvid::PackEvents {
public:
    void FileStarted(const CString& path, std::uint64_t) override
    {
        if (g_strike.when == When::AfterOpen && corvid::Utf16ToUtf8Lossy(path).ends_with("VICTIM.DAT")) g_strike.Now();
    }
};

struct Mode {
    const char* name;
    unsigned threads;
    PackCompression compression;
};
// Standard deflates every file in slices, Fast compresses a file of this size whole.
constexpr Mode kModes[] = {{"standard, 1 thread", 1, PackCompression::Standard},
                           {"standard, 3 threads", 3, PackCompression::Standard},
                           {"fast, 2 threads", 2, PackCompression::Fast}};

class ChangingFileTest : public PackTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    void TearDown() override
    {
        m_deflate = nullptr;
        g_strike = Strike{};
        PackTest::TearDown();
    }

    // Files before and after the victim in walk order, the victim, and an older archive.
    void MakeTree(const ChangeCase& c)
    {
        fs::remove_all(Native("src"));
        std::mt19937 random(5u);
        WriteFile("src/A.DDS", corvid::test::Noise(random, 5000));
        WriteFile("src/sub/Z.TXT", corvid::test::Prose(random, 3000));
        if (c.victimSize != 0) WriteFile("src/sub/VICTIM.DAT", corvid::test::Prose(random, c.victimSize));
        if (c.setUp) c.setUp(*this);
        WriteFile("out/old.pak", "OLD DATA");
        WriteFile("out/old.pak.MAN", "OLD MANIFEST");
    }

    void ExpectOldArchiveUntouched()
    {
        EXPECT_EQ(ReadFile("out/old.pak"), Bytes({'O', 'L', 'D', ' ', 'D', 'A', 'T', 'A'}));
        EXPECT_EQ(ReadFile("out/old.pak.MAN").size(), 12u);
        EXPECT_EQ(Names("out"), (std::set<std::string>{"old.pak", "old.pak.MAN"})) << "temporary files left";
    }
};

TEST_P(ChangingFileTest, StopsThePackNamingTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the pack shuts writers out of each file it reads: on Windows nothing can change it meanwhile";
#endif
    const ChangeCase& c = GetParam();
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        if (mode.compression == PackCompression::Fast && !corvid::FastDeflateAvailable()) continue;
        // A file read whole in one go has no "between two slices".
        if (c.when == When::MidRead && mode.compression == PackCompression::Fast) continue;

        MakeTree(c);
        m_boxes.texts.clear();
        g_strike = Strike{c.when, c.change, Native("src/sub/VICTIM.DAT")};
        m_deflate = &DeflateStrikingMidRead;
        StrikeAfterOpen progress;
        const bool packed = RunPack(Path("src"), Path("out/old.pak"), &progress, mode.threads, mode.compression);
        m_deflate = nullptr;

        EXPECT_FALSE(packed);
        if (c.change) EXPECT_TRUE(g_strike.done) << "the file was never changed: the case shows nothing";
        ASSERT_EQ(m_boxes.texts.size(), 1u) << Messages();
        EXPECT_TRUE(m_boxes.texts[0].starts_with(text::kPackFailed.Get())) << Messages();
        EXPECT_NE(m_boxes.texts[0].find(c.reason), CString::npos) << Messages();
        EXPECT_NE(Messages().find(c.named), std::string::npos) << Messages();
        ExpectOldArchiveUntouched();
    }

    // Left alone, the same file packs whole (it is read to its end and checked all the same).
    if (!c.change) return;
    m_boxes.texts.clear();
    g_strike = Strike{};
    ASSERT_TRUE(Pack("src", "out/old.pak")) << Messages();
    const readback::Archive archive = readback::Read(ReadFile("out/old.pak.MAN"), ReadFile("out/old.pak"));
    EXPECT_TRUE(archive.files.at("sub/VICTIM.DAT") == ReadFile("src/sub/VICTIM.DAT"));
}

// Small files are one slice; 2.5 MiB is three, and the mid-read change lands after the first.
constexpr std::size_t kSmall = 20000;
constexpr std::size_t kSlices = (5 << 20) / 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingFileTest,
    ::testing::Values(
        ChangeCase{"GrowsAfterOpen", kSmall, nullptr, When::AfterOpen, Grow, "VICTIM.DAT", text::kReasonFileChanged},
        ChangeCase{"RewrittenInPlaceAfterOpen", kSmall, nullptr, When::AfterOpen, RewriteInPlace, "VICTIM.DAT",
                   text::kReasonFileChanged},
        ChangeCase{"GrowsMidRead", kSlices, nullptr, When::MidRead, Grow, "VICTIM.DAT", text::kReasonFileChanged},
        // The record would hold the old first slice and the new rest.
        ChangeCase{"RewrittenInPlaceMidRead", kSlices, nullptr, When::MidRead, RewriteInPlace, "VICTIM.DAT",
                   text::kReasonFileChanged},
        // Size and modification time as they were: the record would mix two versions all the same.
        ChangeCase{"RewrittenKeepingTheTimeMidRead", kSlices, nullptr, When::MidRead, RewriteInPlaceKeepingTheTime,
                   "VICTIM.DAT", text::kReasonFileChanged},
        ChangeCase{"CutShortMidRead", kSlices, nullptr, When::MidRead,
                   [](const std::string& path) { fs::resize_file(path, (1 << 20) + 10); }, "VICTIM.DAT",
                   text::kReasonFileChanged},
        // Size 0 by its status, some hundred bytes by its read; links are followed.
        ChangeCase{"ReportsSizeZeroButHasContent", 0,
                   [](PackTest& t) { fs::create_symlink("/proc/cpuinfo", t.Native("src/sub/cpuinfo")); },
                   When::AfterOpen, nullptr, "cpuinfo", text::kReasonFileLongerThanSize}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

} // namespace
