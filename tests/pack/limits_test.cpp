// The format's limits met at the walker's level, where the file system cannot reach them: names
// of more than 65,535 units, the end of the 8 MiB manifest buffer, a data file reaching 4 GiB.
#include "pack_fixture.h"

#include "archive/system_reason.h"
#include "formats/layout.h"
#include "res/strings.h"

#include <cstdlib>
#include <cstring>

namespace {

namespace text = corvid::text;

// A run's manifest buffer as the pack sets it up; the run releases it whatever the test does.
class WalkerLimitsTest : public PackTest {
protected:
    void SetUp() override
    {
        PackTest::SetUp();
        m_run.StartManifest();
        ASSERT_EQ(m_run.ManifestPosition(), 46);
    }

    std::atomic<bool> m_stopRun{false};
    corvid::PackRun m_run{m_stopRun};

    template <typename F>
    CString ReasonOf(F&& call)
    {
        try {
            call();
        } catch (const corvid::PackError& e) {
            return e.Reason();
        }
        return u"(no error)";
    }
};

TEST_F(WalkerLimitsTest, NamesAndFolderPathsStopAt65535Units)
{
    const CString longest(std::u16string(65535, u'n'));
    const CString tooLong(std::u16string(65536, u'n'));

    m_run.AppendEntryBlock(9, longest, 4, 0, u"x");
    EXPECT_EQ(m_run.ManifestPosition(), 46 + 23 + 2 * 65535);
    EXPECT_EQ(corvid::layout::GetU16(m_run.ManifestBuffer() + 46 + 1), 65535);
    m_run.AppendFolderBlock(longest, u"x");
    EXPECT_EQ(m_run.ManifestPosition(), 46 + 23 + 2 * 65535 + 11 + 2 * 65535);

    const std::int32_t before = m_run.ManifestPosition();
    EXPECT_EQ(ReasonOf([&] { m_run.AppendEntryBlock(9, tooLong, 4, 0, u"x"); }), CString(text::kReasonNameTooLong));
    EXPECT_EQ(ReasonOf([&] { m_run.AppendFolderBlock(tooLong, u"x"); }), CString(text::kReasonNameTooLong));
    EXPECT_EQ(m_run.ManifestPosition(), before);
}

TEST_F(WalkerLimitsTest, BlocksMayFillTheBufferToItsLastByteButNotPastIt)
{
    // An entry block with a one-unit name is 25 bytes.
    m_run.SetManifestPosition(static_cast<std::int32_t>(corvid::kManifestBufferSize - 25));
    m_run.AppendEntryBlock(9, u"a", 4, 0, u"x");
    EXPECT_EQ(static_cast<std::size_t>(m_run.ManifestPosition()), corvid::kManifestBufferSize);

    m_run.SetManifestPosition(static_cast<std::int32_t>(corvid::kManifestBufferSize - 24));
    EXPECT_EQ(ReasonOf([&] { m_run.AppendEntryBlock(9, u"a", 4, 0, u"x"); }), CString(text::kReasonManifestFull));
    // A folder block with a one-unit path is 13 bytes.
    m_run.SetManifestPosition(static_cast<std::int32_t>(corvid::kManifestBufferSize - 12));
    EXPECT_EQ(ReasonOf([&] { m_run.AppendFolderBlock(u"a", u"x"); }), CString(text::kReasonManifestFull));
}

TEST_F(WalkerLimitsTest, DataFileMayReachButNotPass4GiBMinusOne)
{
    // One empty file: a record of 8 bytes of sizes and the 8-byte stream of no content. The
    // data file is made sparse by seeking, so nothing of that size is written.
    WriteFile("src/E.RAW", "");
    constexpr std::uint64_t kLastFit = 0xFFFFFFFFull - 16;

    m_run.DataFile().Create(Path("out.pak"));
    m_run.DataFile().File().Seek(static_cast<std::int64_t>(kLastFit), CFile::begin);
    PackFolder(m_run, Path("src") + u'\\', u"MEDIA\\");
    // Entry record from offset 42: leading 4, type 1, name length 2, "E.RAW" 10, then the offset.
    EXPECT_EQ(corvid::layout::GetU32(m_run.ManifestBuffer() + 42 + 7 + 10), kLastFit);
    EXPECT_EQ(m_run.DataFile().File().GetPosition(), 0xFFFFFFFFull);

    m_run.SetManifestPosition(46);
    m_run.DataFile().File().Seek(static_cast<std::int64_t>(kLastFit + 1), CFile::begin);
    EXPECT_EQ(ReasonOf([&] { PackFolder(m_run, Path("src") + u'\\', u"MEDIA\\"); }),
              CString(text::kReasonDataFileFull));
}

} // namespace
