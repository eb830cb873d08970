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

// g_manBuf as the pack command sets it up, released whatever the test does.
class WalkerLimitsTest : public PackTest {
protected:
    void SetUp() override
    {
        PackTest::SetUp();
        g_manBuf = static_cast<std::uint8_t*>(std::malloc(corvid::kManifestBufferSize));
        ASSERT_NE(g_manBuf, nullptr);
        std::memcpy(g_manBuf, corvid::layout::kFixedStart.data(), corvid::layout::kFixedStart.size());
        g_manPos = 46;
    }
    void TearDown() override
    {
        g_pakOut.Discard();
        std::free(g_manBuf);
        g_manBuf = nullptr;
        g_manPos = 0;
        PackTest::TearDown();
    }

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

    corvid::AppendEntryBlock(9, longest, 4, 0, u"x");
    EXPECT_EQ(g_manPos, 46 + 23 + 2 * 65535);
    EXPECT_EQ(corvid::layout::GetU16(g_manBuf + 46 + 1), 65535);
    corvid::AppendFolderBlock(longest, u"x");
    EXPECT_EQ(g_manPos, 46 + 23 + 2 * 65535 + 11 + 2 * 65535);

    const std::int32_t before = g_manPos;
    EXPECT_EQ(ReasonOf([&] { corvid::AppendEntryBlock(9, tooLong, 4, 0, u"x"); }), CString(text::kReasonNameTooLong));
    EXPECT_EQ(ReasonOf([&] { corvid::AppendFolderBlock(tooLong, u"x"); }), CString(text::kReasonNameTooLong));
    EXPECT_EQ(g_manPos, before);
}

TEST_F(WalkerLimitsTest, BlocksMayFillTheBufferToItsLastByteButNotPastIt)
{
    // An entry block with a one-unit name is 25 bytes.
    g_manPos = static_cast<std::int32_t>(corvid::kManifestBufferSize - 25);
    corvid::AppendEntryBlock(9, u"a", 4, 0, u"x");
    EXPECT_EQ(static_cast<std::size_t>(g_manPos), corvid::kManifestBufferSize);

    g_manPos = static_cast<std::int32_t>(corvid::kManifestBufferSize - 24);
    EXPECT_EQ(ReasonOf([&] { corvid::AppendEntryBlock(9, u"a", 4, 0, u"x"); }), CString(text::kReasonManifestFull));
    // A folder block with a one-unit path is 13 bytes.
    g_manPos = static_cast<std::int32_t>(corvid::kManifestBufferSize - 12);
    EXPECT_EQ(ReasonOf([&] { corvid::AppendFolderBlock(u"a", u"x"); }), CString(text::kReasonManifestFull));
}

TEST_F(WalkerLimitsTest, DataFileMayReachButNotPass4GiBMinusOne)
{
    // One empty file: a record of 8 bytes of sizes and the 8-byte stream of no content. The
    // data file is made sparse by seeking, so nothing of that size is written.
    WriteFile("src/E.RAW", "");
    constexpr std::uint64_t kLastFit = 0xFFFFFFFFull - 16;

    g_pakOut.Create(Path("out.pak"));
    g_pakOut.File().Seek(static_cast<std::int64_t>(kLastFit), CFile::begin);
    PackFolder(Path("src") + u'\\', u"MEDIA\\");
    // Entry record from offset 42: leading 4, type 1, name length 2, "E.RAW" 10, then the offset.
    EXPECT_EQ(corvid::layout::GetU32(g_manBuf + 42 + 7 + 10), kLastFit);
    EXPECT_EQ(g_pakOut.File().GetPosition(), 0xFFFFFFFFull);

    g_manPos = 46;
    g_pakOut.File().Seek(static_cast<std::int64_t>(kLastFit + 1), CFile::begin);
    EXPECT_EQ(ReasonOf([&] { PackFolder(Path("src") + u'\\', u"MEDIA\\"); }), CString(text::kReasonDataFileFull));
}

} // namespace
