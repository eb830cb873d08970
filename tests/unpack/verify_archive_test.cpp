// VerifyArchive: the same problems in the same order, and each record inflated once, whether the
// records are inflated on the calling thread or on several workers.
#include "archive_builder.h"

#include "archive/data_file_reader.h"
#include "formats/manifest_reader.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/verify_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvid::test {
namespace {

using Told = std::vector<std::pair<CString, CString>>;

struct Report {
    Told told;
    VerifyCounts counts;
};

Report Verify(const Manifest& manifest, const DataFileReader& data, unsigned threads)
{
    Report report;
    report.counts = VerifyArchive(manifest, data, threads, [&report](const CString& path, const CString& reason) {
        report.told.emplace_back(path, reason);
    });
    return report;
}

TEST(VerifyArchiveTest, SameReportOnOneThreadAndOnSeveral)
{
    // 200 entries: mostly sound records of up to 70 KB and one of 3 MiB (streamed, above the
    // whole-inflate limit), with damaged ones among them, records named by several entries, a name
    // that climbs out, a record outside the data file and entry sizes that differ from their
    // records.
    TempDir tmp;
    DataFileBuilder data;
    Bytes badHeader = Zlib("damaged");
    badHeader[1] ^= 0x01; // the header's check bits fail
    const std::uint32_t bad = data.AddRaw(7, static_cast<std::uint32_t>(badHeader.size()), badHeader);
    const Bytes shortBody = Zlib("short");
    const std::uint32_t shorter = data.AddRaw(9, static_cast<std::uint32_t>(shortBody.size()), shortBody);
    const Bytes longBody = Zlib("longer than declared");
    const std::uint32_t longer = data.AddRaw(4, static_cast<std::uint32_t>(longBody.size()), longBody);
    const std::uint32_t shared = data.Add("shared by three");
    const std::string big(3u << 20, 'x');
    const std::uint32_t bigRecord = data.Add(big);

    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 200);
    std::vector<std::uint32_t> good;
    for (int i = 0; i < 200; ++i) {
        const std::u16string name = u"F" + std::u16string(Utf8ToUtf16Lossy(std::to_string(i)));
        if (i % 37 == 5) {
            manifest.File(name, bad, 7);
        } else if (i % 41 == 7) {
            manifest.File(name, shorter, 9);
        } else if (i % 43 == 9) {
            manifest.File(name, longer, 4);
        } else if (i % 50 == 11) {
            manifest.File(name, shared, 15);
        } else if (i == 100) {
            manifest.File(u"..\\OUT", 0xFFFFFFF0u, 1); // climbs out ("\\" separates too)
        } else if (i == 150) {
            manifest.File(name, bigRecord, static_cast<std::uint32_t>(big.size()));
        } else {
            const std::string content(static_cast<std::size_t>(i) * 997 % 70000 + 1, static_cast<char>('a' + i % 26));
            const std::uint32_t offset = data.Add(content);
            // Every tenth entry claims a size its record does not have.
            manifest.File(name, offset, static_cast<std::uint32_t>(content.size()) + (i % 10 == 3 ? 1 : 0));
        }
    }
    const auto path = tmp.Path() / "D.PAK";
    WriteBytes(path, data.Data());
    const Manifest parsed = ParseManifest(manifest.Data());
    CFile file;
    ASSERT_TRUE(file.Open(CString(*Utf8ToUtf16(path.string())), CFile::modeRead | CFile::shareDenyWrite));
    const DataFileReader reader(file);

    const Report one = Verify(parsed, reader, 1);
    // Problems of every kind were found, and every record was inflated once.
    EXPECT_EQ(one.counts.files, 200u);
    EXPECT_EQ(one.counts.problems, one.told.size());
    EXPECT_GT(one.told.size(), 40u);
    const auto has = [&one](const char16_t* text) {
        std::u16string_view lead(text);
        lead = lead.substr(0, lead.find(u'%')); // the text before its first number
        for (const auto& [path, reason] : one.told) {
            if (std::u16string_view(reason).starts_with(lead)) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(text::kReasonBadStream));
    EXPECT_TRUE(has(text::kReasonStreamTooLong));
    EXPECT_TRUE(has(text::kReasonRecordOutside));
    EXPECT_TRUE(has(text::kReasonClimbsOut));
    EXPECT_TRUE(has(text::kVerifySharedRecord));
    EXPECT_TRUE(has(text::kVerifySizeMismatch));
    EXPECT_TRUE(has(text::kVerifyEntrySizeMismatch));
    const std::uint64_t records = one.counts.inflations;
    EXPECT_LT(records, 200u); // shared records once each, the one outside not at all

    for (const unsigned threads : {2u, 3u, 8u}) {
        for (int round = 0; round < 3; ++round) {
            const Report several = Verify(parsed, reader, threads);
            EXPECT_TRUE(several.told == one.told) << threads << " threads";
            EXPECT_EQ(several.counts.problems, one.counts.problems);
            EXPECT_EQ(several.counts.files, one.counts.files);
            EXPECT_EQ(several.counts.inflations, records);
        }
    }
}

TEST(VerifyArchiveTest, AProblemSinkThatThrowsStopsTheWalk)
{
    TempDir tmp;
    DataFileBuilder data;
    Bytes badHeader = Zlib("damaged");
    badHeader[1] ^= 0x01; // the header's check bits fail
    const std::uint32_t bad = data.AddRaw(7, static_cast<std::uint32_t>(badHeader.size()), badHeader);
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 50);
    for (int i = 0; i < 50; ++i) manifest.File(u"F" + std::u16string(Utf8ToUtf16Lossy(std::to_string(i))), bad, 7);
    const auto path = tmp.Path() / "D.PAK";
    WriteBytes(path, data.Data());
    const Manifest parsed = ParseManifest(manifest.Data());
    CFile file;
    ASSERT_TRUE(file.Open(CString(*Utf8ToUtf16(path.string())), CFile::modeRead | CFile::shareDenyWrite));
    const DataFileReader reader(file);
    struct Stop {};
    for (const unsigned threads : {1u, 4u}) {
        int told = 0;
        EXPECT_THROW(VerifyArchive(parsed, reader, threads,
                                   [&told](const CString&, const CString&) {
                                       if (++told == 3) throw Stop{};
                                   }),
                     Stop);
        EXPECT_EQ(told, 3);
    }
}

} // namespace
} // namespace corvid::test
