// The rules of archive reading: which names may be used below a folder, data records checked
// against the data file's length at their exact edges, and the manifest's name.
#include "archive_builder.h"

#include "archive/archive_names.h"
#include "archive/data_file_reader.h"
#include "archive/pair_paths.h"
#include "archive/record_checker.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid::test {
namespace {

TEST(ArchiveNameTest, RefusesClimbingAndEmptyNames)
{
    struct Row {
        std::u16string name;
        bool mustNameSomething;
        NameProblem expected;
    };
    const Row rows[] = {
        {u"MEDIA/", true, NameProblem::None},
        {u"A.DDS", true, NameProblem::None},
        {u"/A", true, NameProblem::None},      // stays inside: MEDIA/ + /A
        {u"A//B\\C", true, NameProblem::None}, // empty components collapse
        {u"..A", true, NameProblem::None},     // only a whole component ".." climbs
        {u"A..", true, NameProblem::None},
        {u"..", true, NameProblem::ClimbsOut},
        {u"A/../B", true, NameProblem::ClimbsOut},
        {u"A\\..\\B", true, NameProblem::ClimbsOut},
        {u"A/..", false, NameProblem::ClimbsOut},
        {u".", true, NameProblem::ClimbsOut},
        {u"A/./B", true, NameProblem::ClimbsOut},
        {u"", true, NameProblem::NotAPath},
        {u"/\\/", true, NameProblem::NotAPath},
        {u"", false, NameProblem::None}, // a folder path may be the output folder itself
        {u"A\xD800", true, NameProblem::NotAPath},
        {u"\xDC00/", false, NameProblem::NotAPath},
        {u"\xD83D\xDE00", true, NameProblem::None}, // a proper pair
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CheckArchiveName(row.name, row.mustNameSomething), row.expected)
            << Utf16ToUtf8Lossy(row.name) << " mustNameSomething=" << row.mustNameSomething;
    }
}

TEST(ArchiveNameTest, ManifestIsDataFileNamePlusUpperCaseMan)
{
    EXPECT_EQ(ManifestPathOf(u"D:\\x.pak"), CString(u"D:\\x.pak.MAN"));
    EXPECT_EQ(ManifestPathOf(u"DATA"), CString(u"DATA.MAN"));
}

TEST(DataFileReaderTest, ChecksRecordsAgainstTheDataFileAtTheEdges)
{
    TempDir tmp;
    DataFileBuilder data;
    const std::uint32_t first = data.Add("hello");
    const std::uint32_t empty = data.AddRaw(0, 0, {}); // 8 bytes, ends the file exactly
    const auto path = tmp.Path() / "D.PAK";
    WriteBytes(path, data.Data());

    CFile file;
    ASSERT_TRUE(file.Open(CString(*Utf8ToUtf16(path.string())), CFile::modeRead | CFile::shareDenyWrite));
    DataFileReader reader(file);
    ASSERT_EQ(reader.Length(), data.Size());

    const auto inflated = [&reader](const DataRecord& record) {
        std::string out;
        reader.Inflate(record, [&out](std::span<const std::uint8_t> chunk) { out.append(chunk.begin(), chunk.end()); });
        return out;
    };
    DataRecord record;
    ASSERT_TRUE(reader.ReadSizes(first, record));
    EXPECT_EQ(record.uncompressedSize, 5u);
    EXPECT_EQ(record.compressedSize, Zlib("hello").size());
    ASSERT_TRUE(reader.ReadSizes(empty, record));
    EXPECT_EQ(record.compressedSize, 0u);
    EXPECT_EQ(inflated(record), "");
    // The body is read at the record's own offset, whatever was read last.
    ASSERT_TRUE(reader.ReadSizes(first, record));
    EXPECT_EQ(inflated(record), "hello");

    EXPECT_FALSE(reader.ReadSizes(empty + 1, record));   // sizes one byte past the end
    EXPECT_FALSE(reader.ReadSizes(data.Size(), record)); // at the end
    EXPECT_FALSE(reader.ReadSizes(0xFFFFFFFFu, record)); // offset + 8 beyond 32 bits

    // A body one byte longer than what is there: taken up to the end, and marked.
    DataFileBuilder cut;
    const std::uint32_t offset = cut.AddRaw(5, static_cast<std::uint32_t>(Zlib("hello").size()) + 1, Zlib("hello"));
    const auto cutPath = tmp.Path() / "CUT.PAK";
    WriteBytes(cutPath, cut.Data());
    CFile cutFile;
    ASSERT_TRUE(cutFile.Open(CString(*Utf8ToUtf16(cutPath.string())), CFile::modeRead | CFile::shareDenyWrite));
    DataFileReader cutReader(cutFile);
    ASSERT_TRUE(cutReader.ReadSizes(offset, record));
    EXPECT_TRUE(record.bodyPastEnd);
    EXPECT_EQ(record.compressedSize, Zlib("hello").size());
    std::string out;
    cutReader.Inflate(record, [&out](std::span<const std::uint8_t> c) { out.append(c.begin(), c.end()); });
    EXPECT_EQ(out, "hello");
}

TEST(RecordCheckerTest, InflatesEachRecordOnce)
{
    // Three entries on one record with a wrong checksum (written by unpack with a warning, which
    // verify names), two on one sound record, one on a record of its own, and one outside the
    // data file: three records to inflate.
    TempDir tmp;
    DataFileBuilder data;
    Bytes badAdler = Zlib("hello");
    badAdler.back() ^= 0x01;
    const std::uint32_t bad = data.AddRaw(5, static_cast<std::uint32_t>(badAdler.size()), badAdler);
    const std::uint32_t good = data.Add("good");
    const std::uint32_t own = data.Add("own");
    const auto path = tmp.Path() / "D.PAK";
    WriteBytes(path, data.Data());
    const Manifest manifest = ParseManifest(ManifestBuilder()
                                                .Folder(u"MEDIA/", 7)
                                                .File(u"B1", bad, 5)
                                                .File(u"G1", good, 4)
                                                .File(u"B2", bad, 5)
                                                .File(u"O", own, 3)
                                                .File(u"G2", good, 4)
                                                .File(u"B3", bad, 5)
                                                .File(u"OUT", 0xFFFFFFF0u, 1)
                                                .Data());

    CFile file;
    ASSERT_TRUE(file.Open(CString(*Utf8ToUtf16(path.string())), CFile::modeRead | CFile::shareDenyWrite));
    DataFileReader reader(file);
    RecordChecker checker(manifest, reader);
    const ManifestFolder& folder = manifest.Folders()[0];
    const auto entries = manifest.EntriesOf(folder);
    ASSERT_EQ(entries.size(), 7u);
    std::vector<RecordChecker::Outcome> outcomes;
    for (const ManifestEntry& entry : entries) outcomes.push_back(checker.Check(folder, entry));
    EXPECT_EQ(checker.Inflations(), 3u);

    struct Expected {
        std::size_t first; // index of the first entry on the same record
        const char16_t* problem;
        bool inflated;
    };
    const Expected expected[] = {
        {0, text::kWarnChecksumWrong, true},
        {1, u"", true},
        {0, text::kWarnChecksumWrong, true},
        {3, u"", true},
        {1, u"", true},
        {0, text::kWarnChecksumWrong, true},
        {6, text::kReasonRecordOutside, false},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(outcomes[i].firstEntry, &entries[expected[i].first]) << i;
        EXPECT_EQ(outcomes[i].firstFolder, &folder) << i;
        EXPECT_EQ(outcomes[i].problem, CString(expected[i].problem)) << i;
        EXPECT_EQ(outcomes[i].inflated, expected[i].inflated) << i;
    }
    EXPECT_EQ(outcomes[1].uncompressedSize, 4u);
    EXPECT_EQ(outcomes[3].uncompressedSize, 3u);
}

TEST(FormatTextTest, FillsNumberedPlaces)
{
    EXPECT_EQ(FormatText(u"%2 of %1, 100%", {CString(u"a"), CString(u"b")}), CString(u"b of a, 100%"));
    EXPECT_EQ(FormatText(u"%3", {CString(u"a")}), CString(u"%3"));
}

} // namespace
} // namespace corvid::test
