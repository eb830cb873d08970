// The manifest reader: the documented example manifests, the writer's quirks (missing final
// byte, empty folders, 3-byte last count), name rules and damaged input.
#include "formats/manifest_reader.h"

#include "formats/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using corvid::IsSubfolderEntryName;
using corvid::Manifest;
using corvid::ManifestError;
using corvid::ParseManifest;
using Bytes = std::vector<std::uint8_t>;

// Builds manifests for the generated fixtures, field by field in the archive's byte order.
class ManifestWriter {
public:
    ManifestWriter& U8(std::uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    ManifestWriter& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    ManifestWriter& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    ManifestWriter& Raw(const Bytes& raw)
    {
        m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    ManifestWriter& Text(std::u16string_view text)
    {
        U16(static_cast<std::uint16_t>(text.size()));
        for (char16_t unit : text) U16(unit);
        return *this;
    }
    ManifestWriter& Header(std::u16string_view root = u"MEDIA/") { return U16(0).Text(root).U32(51111).U32(2341); }
    ManifestWriter& Folder(std::u16string_view path, std::uint32_t count) { return Text(path).U32(count); }
    ManifestWriter& Entry(std::u16string_view name, std::uint8_t type = 9, std::uint32_t offset = 4,
                          std::uint32_t size = 1, std::uint32_t leading = 0)
    {
        U32(leading).U8(type).Text(name).U32(offset).U32(size);
        return U32(0).U32(0);
    }
    // As the writer stores it: every byte but the last.
    Bytes Stored() const { return Bytes(m_bytes.begin(), m_bytes.end() - 1); }
    Bytes Complete() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// A root folder holding only A.DDS (100 bytes, data record at offset 4), as stored: 74 bytes.
const Bytes kOneFileManifest = {
    // clang-format off
    0x00, 0x00,                                                             // header word
    0x06, 0x00,                                                             // root name length 6
    0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00, // "MEDIA/"
    0xA7, 0xC7, 0x00, 0x00,                                                 // 51111
    0x25, 0x09, 0x00, 0x00,                                                 // 2341
    0x06, 0x00,                                                             // path length 6
    0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00, // "MEDIA/"
    0x01, 0x00, 0x00, 0x00,                                                 // entry count 1
    0x33, 0x5E, 0xED, 0xBC,                                                 // leading field
    // clang-format on
    0x04, // type code 4 (DDS)
    // clang-format off
    0x05, 0x00,                                                             // name length 5
    0x41, 0x00, 0x2E, 0x00, 0x44, 0x00, 0x44, 0x00, 0x53, 0x00,             // "A.DDS"
    0x04, 0x00, 0x00, 0x00,                                                 // data offset 4
    0x64, 0x00, 0x00, 0x00,                                                 // file size 100
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                               // trailing, 7 of 8
    // clang-format on
};

// Root "MEDIA/" lists A.DDS (100 bytes), then the subfolder UI, which holds B.PNG (200 bytes).
// A.DDS's compressed body is taken to be 20 bytes, so B.PNG's record is at 4 + 8 + 20 = 32.
// Offsets: header 0, folder MEDIA/ 24, A.DDS 42, UI/ 75, folder MEDIA/UI/ 104, B.PNG 128;
// 161 bytes complete, stored as 160.
const Bytes kTwoFolderManifest = {
    // clang-format off
    // header (0)
    0x00, 0x00, 0x06, 0x00,
    0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00, // "MEDIA/"
    0xA7, 0xC7, 0x00, 0x00, 0x25, 0x09, 0x00, 0x00,
    // folder record "MEDIA/", 2 entries (24)
    0x06, 0x00,
    0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00,
    0x02, 0x00, 0x00, 0x00,
    // file entry A.DDS (42): leading 0xBCED5E33, type 4, offset 4, size 100
    0x33, 0x5E, 0xED, 0xBC, 0x04, 0x05, 0x00,
    0x41, 0x00, 0x2E, 0x00, 0x44, 0x00, 0x44, 0x00, 0x53, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // subfolder entry UI/ (75): leading 0, type 0, offset 0, size 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x55, 0x00, 0x49, 0x00, 0x2F, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // folder record "MEDIA/UI/", 1 entry (104)
    0x09, 0x00,
    0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00,
    0x55, 0x00, 0x49, 0x00, 0x2F, 0x00,
    0x01, 0x00, 0x00, 0x00,
    // file entry B.PNG (128): leading 0, type 5, offset 32, size 200; trailing 7 of 8
    0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0x00,
    0x42, 0x00, 0x2E, 0x00, 0x50, 0x00, 0x4E, 0x00, 0x47, 0x00,
    0x20, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // clang-format on
};

Bytes WithFinalByte(Bytes bytes)
{
    bytes.push_back(0);
    return bytes;
}

Bytes Cut(const Bytes& bytes, std::size_t length)
{
    // An exact-sized copy, so that a read past the end is a heap overflow a sanitizer sees.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// The reader takes its bytes over: it gets an exact-sized copy of them, as Cut makes.
Manifest Parse(const Bytes& bytes) { return ParseManifest(Bytes(bytes)); }

std::size_t ErrorOffset(const Bytes& bytes)
{
    try {
        Parse(bytes);
    } catch (const ManifestError& e) {
        return e.Offset();
    }
    ADD_FAILURE() << "no ManifestError";
    return SIZE_MAX;
}

// Where the manifest breaks off, SIZE_MAX when it reads whole. A ManifestError (no root name)
// is a failure here.
std::size_t DamageAt(const Bytes& bytes)
{
    try {
        const Manifest m = Parse(bytes);
        return m.Damage() ? m.Damage()->offset : SIZE_MAX;
    } catch (const ManifestError& e) {
        ADD_FAILURE() << "ManifestError: " << e.what();
    }
    return SIZE_MAX;
}

TEST(ManifestReader, OneFileExampleWithAndWithoutFinalByte)
{
    ASSERT_EQ(kOneFileManifest.size(), 74u);
    for (const Bytes& bytes : {kOneFileManifest, WithFinalByte(kOneFileManifest)}) {
        const Manifest m = Parse(bytes);
        EXPECT_EQ(m.Text(m.RootName()), u"MEDIA/");
        ASSERT_EQ(m.Folders().size(), 1u);
        EXPECT_EQ(m.Text(m.Folders()[0].path), u"MEDIA/");
        EXPECT_EQ(m.Folders()[0].RecordOffset(), 24u);
        ASSERT_EQ(m.EntriesOf(m.Folders()[0]).size(), 1u);
        const auto& e = m.EntriesOf(m.Folders()[0])[0];
        EXPECT_EQ(m.Text(e.name), u"A.DDS");
        EXPECT_EQ(e.typeCode, 4);
        EXPECT_EQ(e.dataOffset, 4u);
        EXPECT_EQ(e.fileSize, 100u);
        EXPECT_FALSE(e.isSubfolder);
        EXPECT_EQ(e.RecordOffset(), 42u);
    }
}

TEST(ManifestReader, TwoFolderExampleWithAndWithoutFinalByte)
{
    ASSERT_EQ(kTwoFolderManifest.size(), 160u);
    for (const Bytes& bytes : {kTwoFolderManifest, WithFinalByte(kTwoFolderManifest)}) {
        const Manifest m = Parse(bytes);
        EXPECT_EQ(m.Text(m.RootName()), u"MEDIA/");
        ASSERT_EQ(m.Folders().size(), 2u);
        ASSERT_EQ(m.Entries().size(), 3u);

        const auto& root = m.Folders()[0];
        EXPECT_EQ(m.Text(root.path), u"MEDIA/");
        const auto rootEntries = m.EntriesOf(root);
        ASSERT_EQ(rootEntries.size(), 2u);
        EXPECT_EQ(m.Text(rootEntries[0].name), u"A.DDS");
        EXPECT_FALSE(rootEntries[0].isSubfolder);
        EXPECT_EQ(rootEntries[0].dataOffset, 4u);
        EXPECT_EQ(m.Text(rootEntries[1].name), u"UI/");
        EXPECT_TRUE(rootEntries[1].isSubfolder);
        EXPECT_EQ(rootEntries[1].typeCode, 0);
        EXPECT_EQ(rootEntries[1].RecordOffset(), 75u);

        const auto& ui = m.Folders()[1];
        EXPECT_EQ(m.Text(ui.path), u"MEDIA/UI/");
        EXPECT_EQ(ui.RecordOffset(), 104u);
        const auto uiEntries = m.EntriesOf(ui);
        ASSERT_EQ(uiEntries.size(), 1u);
        EXPECT_EQ(m.Text(uiEntries[0].name), u"B.PNG");
        EXPECT_EQ(uiEntries[0].typeCode, 5);
        EXPECT_EQ(uiEntries[0].dataOffset, 32u);
        EXPECT_EQ(uiEntries[0].fileSize, 200u);
        EXPECT_EQ(uiEntries[0].RecordOffset(), 128u);
    }
}

TEST(ManifestReader, HeaderAlone)
{
    const Bytes header = Cut(kOneFileManifest, 24);
    for (const Bytes& bytes : {header, Cut(header, 23)}) { // with and without the final byte
        const Manifest m = Parse(bytes);
        EXPECT_EQ(m.Text(m.RootName()), u"MEDIA/");
        EXPECT_TRUE(m.Folders().empty());
    }
    // The header numbers are never used: cut inside them, or missing altogether (16 bytes), the
    // manifest is still the header alone.
    for (const std::size_t length : {22u, 16u}) {
        const Manifest m = Parse(Cut(header, length));
        EXPECT_EQ(m.Text(m.RootName()), u"MEDIA/") << length;
        EXPECT_TRUE(m.Folders().empty()) << length;
        EXPECT_FALSE(m.Damage()) << length;
    }
    // Without its whole root name it names nothing to unpack to.
    EXPECT_EQ(ErrorOffset(Cut(header, 15)), 4u);
    EXPECT_EQ(ErrorOffset(Cut(header, 10)), 4u); // root name incomplete
    EXPECT_EQ(ErrorOffset(Cut(header, 3)), 2u);  // root name length incomplete
    EXPECT_EQ(ErrorOffset(Bytes{}), 2u);
}

TEST(ManifestReader, BytesBehindTheLastRecord)
{
    // Appended to the complete one-file manifest (75 bytes): up to 3 bytes are ignored, 4 or
    // more start another folder record.
    struct Case {
        Bytes extra;
        std::size_t folders; // 0: the record started there breaks off, at 77
    };
    const Case cases[] = {
        {{0xAA}, 1},
        // clang-format off
        {{0xAA, 0xBB}, 1},
        {{0xAA, 0xBB, 0xCC}, 1},
        {{0x00, 0x00, 0x00, 0x00}, 0},                   // path length 0, count cut to 2 bytes
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 2},             // empty path, 3-byte count 0
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 2},       // empty path, count 0
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA}, 2}, // ... and one ignored byte
        {{0x05, 0x00, 0x41, 0x00}, 0},                   // path length 5, 1 unit present
        // clang-format on
    };
    for (const Case& c : cases) {
        Bytes bytes = WithFinalByte(kOneFileManifest);
        bytes.insert(bytes.end(), c.extra.begin(), c.extra.end());
        if (c.folders == 0) {
            const Manifest m = Parse(bytes);
            ASSERT_TRUE(m.Damage()) << c.extra.size() << " bytes";
            EXPECT_EQ(m.Damage()->offset, 77u);
            ASSERT_EQ(m.Folders().size(), 1u); // the broken record is not kept, A.DDS is
            EXPECT_EQ(m.EntriesOf(m.Folders()[0]).size(), 1u);
            continue;
        }
        const Manifest m = Parse(bytes);
        ASSERT_EQ(m.Folders().size(), c.folders) << c.extra.size() << " bytes";
        EXPECT_EQ(m.EntriesOf(m.Folders()[0]).size(), 1u);
        if (c.folders == 2) {
            EXPECT_EQ(m.Folders()[1].RecordOffset(), 75u);
            EXPECT_TRUE(m.Text(m.Folders()[1].path).empty());
            EXPECT_TRUE(m.EntriesOf(m.Folders()[1]).empty());
        }
    }
}

TEST(ManifestReader, EmptyFoldersAsOurWriterLaysThemOut)
{
    // MEDIA/ lists A/ and B/; MEDIA/A/ is empty and followed directly by MEDIA/B/, which is
    // empty too and ends the manifest: the writer drops its count's high byte.
    ManifestWriter w;
    w.Header()
        .Folder(u"MEDIA/", 2)
        .Entry(u"A/", 0, 0, 0, corvid::layout::kFirstLeadingField)
        .Entry(u"B/", 0, 0, 0)
        .Folder(u"MEDIA/A/", 0)
        .Folder(u"MEDIA/B/", 0);
    const Bytes stored = w.Stored();
    ASSERT_EQ(stored.size(), 24u + 18 + 27 + 27 + 22 + 21);
    for (const Bytes& bytes : {stored, w.Complete()}) {
        const Manifest m = Parse(bytes);
        EXPECT_EQ(m.Layout(), corvid::EmptyFolderLayout::Writer);
        EXPECT_FALSE(m.Damage());
        ASSERT_EQ(m.Folders().size(), 3u);
        EXPECT_EQ(m.EntriesOf(m.Folders()[0]).size(), 2u);
        EXPECT_EQ(m.Text(m.Folders()[1].path), u"MEDIA/A/");
        EXPECT_TRUE(m.EntriesOf(m.Folders()[1]).empty());
        EXPECT_EQ(m.Text(m.Folders()[2].path), u"MEDIA/B/");
        EXPECT_EQ(m.Folders()[2].RecordOffset(), 24u + 18 + 27 + 27 + 22);
        EXPECT_TRUE(m.EntriesOf(m.Folders()[2]).empty());
    }
}

TEST(ManifestReader, EmptyRootIs41Bytes)
{
    ManifestWriter w;
    w.Header().Folder(u"MEDIA/", 0);
    const Bytes stored = w.Stored();
    ASSERT_EQ(stored.size(), 41u);
    const Manifest m = Parse(stored);
    ASSERT_EQ(m.Folders().size(), 1u);
    EXPECT_EQ(m.Text(m.Folders()[0].path), u"MEDIA/");
    EXPECT_TRUE(m.EntriesOf(m.Folders()[0]).empty());
}

TEST(ManifestReader, ThreeByteCountThatIsNotZeroIsDamage)
{
    // A count cut to 3 bytes can only end the manifest when it is 0; 1 promises a record, which
    // would start at 42.
    ManifestWriter w;
    w.Header().Folder(u"MEDIA/", 1);
    EXPECT_EQ(DamageAt(w.Stored()), 42u);
}

// A folder without entries where the game's reader expects the next folder record: 5 bytes
// behind its count. Such a manifest is read in that layout, since ours breaks on it; one that
// reads in both is read in ours.
TEST(ManifestReader, EmptyFoldersAsTheGamesReaderExpectsThem)
{
    // MEDIA/ lists A.DDS and UI/; MEDIA/UI/ is empty, then 5 bytes of anything, then MEDIA/Z/
    // with B.PNG.
    ManifestWriter w;
    w.Header()
        .Folder(u"MEDIA/", 2)
        .Entry(u"A.DDS", 4, 4, 100, corvid::layout::kFirstLeadingField)
        .Entry(u"UI/", 0, 0, 0)
        .Folder(u"MEDIA/UI/", 0)
        .Raw({0xAA, 0xAA, 0xAA, 0xAA, 0xAA})
        .Folder(u"MEDIA/Z/", 1)
        .Entry(u"B.PNG");
    for (const Bytes& bytes : {w.Stored(), w.Complete()}) {
        const Manifest m = Parse(bytes);
        EXPECT_EQ(m.Layout(), corvid::EmptyFolderLayout::Reader);
        EXPECT_FALSE(m.Damage());
        ASSERT_EQ(m.Folders().size(), 3u);
        EXPECT_EQ(m.Text(m.Folders()[1].path), u"MEDIA/UI/");
        EXPECT_TRUE(m.EntriesOf(m.Folders()[1]).empty());
        EXPECT_EQ(m.Text(m.Folders()[2].path), u"MEDIA/Z/");
        ASSERT_EQ(m.EntriesOf(m.Folders()[2]).size(), 1u);
        EXPECT_EQ(m.Text(m.EntriesOf(m.Folders()[2])[0].name), u"B.PNG");
    }

    // The complete one-file manifest and 10 zero bytes: an empty folder record and 4 bytes
    // behind it. Our layout would start a folder record in those 4 and break; the game's
    // reader's steps over them.
    Bytes padded = WithFinalByte(kOneFileManifest);
    padded.insert(padded.end(), 10, 0x00);
    const Manifest m = Parse(padded);
    EXPECT_EQ(m.Layout(), corvid::EmptyFolderLayout::Reader);
    EXPECT_FALSE(m.Damage());
    ASSERT_EQ(m.Folders().size(), 2u);
    EXPECT_EQ(m.EntriesOf(m.Folders()[0]).size(), 1u);
    EXPECT_TRUE(m.Text(m.Folders()[1].path).empty());
}

TEST(ManifestReader, SubfolderRuleOnNames)
{
    struct Case {
        std::u16string_view name;
        bool subfolder;
    };
    const Case cases[] = {
        {u"/A", false}, {u"/A/B", false}, {u"A", false},  {u"", false},   {u"/", false},
        {u"A/", true},  {u"A/B", true},   {u"AB/", true}, {u"A//", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSubfolderEntryName(c.name), c.subfolder) << std::string(c.name.begin(), c.name.end());
    }

    // The reader applies the same rule, whatever the type code says.
    ManifestWriter w;
    w.Header().Folder(u"MEDIA/", 4).Entry(u"/A", 0).Entry(u"/A/B", 0).Entry(u"A/", 4).Entry(u"A/B", 4);
    const Manifest m = Parse(w.Stored());
    ASSERT_EQ(m.Folders().size(), 1u);
    const auto entries = m.EntriesOf(m.Folders()[0]);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[0].isSubfolder);
    EXPECT_FALSE(entries[1].isSubfolder);
    EXPECT_TRUE(entries[2].isSubfolder);
    EXPECT_TRUE(entries[3].isSubfolder);
}

TEST(ManifestReader, TextIsCutAtFirstZeroUnit)
{
    ManifestWriter w;
    w.Header(std::u16string_view(u"ME\0X/", 5))
        .Folder(std::u16string_view(u"A/\0B/", 5), 2)
        .Entry(std::u16string_view(u"A\0/B", 4)) // cut to "A": a file entry
        .Entry(std::u16string_view(u"\0ZZ", 3))
        .Folder(u"NEXT/", 0);
    const Manifest m = Parse(w.Stored());
    EXPECT_EQ(m.Text(m.RootName()), u"ME");
    ASSERT_EQ(m.Folders().size(), 2u); // the lengths, not the zeros, place the next records
    EXPECT_EQ(m.Text(m.Folders()[0].path), u"A/");
    const auto entries = m.EntriesOf(m.Folders()[0]);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(m.Text(entries[0].name), u"A");
    EXPECT_EQ(entries[0].name.units, 1u);
    EXPECT_FALSE(entries[0].isSubfolder);
    EXPECT_EQ(m.Text(entries[1].name), u"");
    EXPECT_EQ(m.Text(m.Folders()[1].path), u"NEXT/");
}

TEST(ManifestReader, LongNamesAndLargeFolders)
{
    const std::u16string longName(300, u'N');
    const std::u16string longestName(0xFFFF, u'L');
    ManifestWriter w;
    // clang-format off
    // 300 entries: the count is written as the bytes 2C 01 00 00.
    w.Header().U16(6).Raw({0x4D, 0, 0x45, 0, 0x44, 0, 0x49, 0, 0x41, 0, 0x2F, 0});
    w.Raw({0x2C, 0x01, 0x00, 0x00});
    // clang-format on
    for (int i = 0; i < 298; ++i) w.Entry(u"F" + std::u16string(1, char16_t(u'0' + i % 10)));
    w.Entry(longName).Entry(longestName);
    const Manifest m = Parse(w.Stored());
    ASSERT_EQ(m.Folders().size(), 1u);
    const auto entries = m.EntriesOf(m.Folders()[0]);
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(m.Text(entries[298].name), longName);
    EXPECT_EQ(m.Text(entries[299].name), longestName);
}

// Cut at every length, the manifest gives every entry whose name and (for a file) data offset
// are complete, and nothing else; it says it broke off exactly when a record it had started to
// read is incomplete. Offsets in the 161-byte two-folder manifest: folder MEDIA/ at 24 (count
// at 38), A.DDS at 42 (its data offset ends at 63), UI/ at 75 (its name ends at 88), folder
// MEDIA/UI/ at 104 (count at 124), B.PNG at 128 (its data offset ends at 149). The last 3
// bytes of a count that end the manifest are read as the count.
TEST(ManifestReader, EveryTruncationKeepsWhatIsComplete)
{
    const Bytes full = WithFinalByte(kTwoFolderManifest);
    const Manifest whole = Parse(full);
    struct Range {
        std::size_t from, to; // lengths from..to-1
        std::size_t folders, entries;
        bool damaged;
    };
    const Range ranges[] = {
        {16, 28, 0, 0, false},   // header, maybe cut in its numbers, maybe 1-3 bytes more
        {28, 41, 0, 0, true},    // the root folder record started, its count incomplete
        {41, 63, 1, 0, true},    // (3 bytes of count at the end read as the count) A.DDS started
        {63, 88, 1, 1, true},    // A.DDS whole (its size and trailing field unused), UI/ started
        {88, 108, 1, 2, false},  // the root folder whole; fewer than 4 bytes of the next record
        {108, 127, 1, 2, true},  // MEDIA/UI/ started
        {127, 149, 2, 2, true},  // (3 bytes of count) B.PNG started
        {149, 162, 2, 3, false}, // B.PNG whole
    };
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const Bytes cut = Cut(full, length);
        if (length < 16) {
            EXPECT_THROW(Parse(cut), ManifestError) << "length " << length; // no whole root name
            continue;
        }
        const Range* range = nullptr;
        for (const Range& r : ranges) {
            if (length >= r.from && length < r.to) range = &r;
        }
        ASSERT_NE(range, nullptr) << "length " << length;
        Manifest m;
        ASSERT_NO_THROW(m = Parse(cut)) << "length " << length;
        EXPECT_EQ(m.Text(m.RootName()), whole.Text(whole.RootName()));
        EXPECT_EQ(m.Damage().has_value(), range->damaged) << "length " << length;
        ASSERT_EQ(m.Folders().size(), range->folders) << "length " << length;
        ASSERT_EQ(m.Entries().size(), range->entries) << "length " << length;
        for (std::size_t f = 0; f < m.Folders().size(); ++f) {
            EXPECT_EQ(m.Text(m.Folders()[f].path), whole.Text(whole.Folders()[f].path));
        }
        for (std::size_t e = 0; e < m.Entries().size(); ++e) {
            EXPECT_EQ(m.Text(m.Entries()[e].name), whole.Text(whole.Entries()[e].name));
            EXPECT_EQ(m.Entries()[e].dataOffset, whole.Entries()[e].dataOffset);
            EXPECT_EQ(m.Entries()[e].isSubfolder, whole.Entries()[e].isSubfolder);
            EXPECT_EQ(m.Entries()[e].RecordOffset(), whole.Entries()[e].RecordOffset());
        }
    }
}

TEST(ManifestReader, LengthsAndCountsPastTheEnd)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t offset;  // where it breaks off
        std::size_t entries; // read before that
    };
    const Bytes header = Cut(kOneFileManifest, 24);
    auto after = [&](const Bytes& tail) {
        Bytes b = header;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes nameLength = kOneFileManifest;
    nameLength[47] = 0x20; // A.DDS claims 32 units
    Bytes pathLength = kOneFileManifest;
    pathLength[24] = 0x30; // folder path claims 48 units
    Bytes countTwo = WithFinalByte(kOneFileManifest);
    countTwo[38] = 2; // two entries promised, one there
    const Case cases[] = {
        {"folder path", pathLength, 26, 0},
        {"entry name", nameLength, 49, 0},
        {"entry count", countTwo, 75, 1},
        {"entry cut inside its data offset", Cut(kOneFileManifest, 62), 59, 0},
        // clang-format off
        {"huge count, few bytes", after({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5}), 30, 0},
        {"huge path length", after({0xFF, 0xFF, 0x41, 0x00}), 26, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Damage noted, never bad_alloc or length_error from a size taken on trust.
        const Manifest m = Parse(c.bytes);
        ASSERT_TRUE(m.Damage()) << c.what;
        EXPECT_EQ(m.Damage()->offset, c.offset) << c.what;
        EXPECT_EQ(m.Entries().size(), c.entries) << c.what;
    }

    // Cut inside the fields nothing reads, the manifest is whole.
    for (const std::size_t length : {63u, 65u, 67u, 70u, 73u}) {
        const Manifest m = Parse(Cut(kOneFileManifest, length));
        EXPECT_FALSE(m.Damage()) << length;
        ASSERT_EQ(m.Entries().size(), 1u) << length;
        EXPECT_EQ(m.Text(m.Entries()[0].name), u"A.DDS");
        EXPECT_EQ(m.Entries()[0].dataOffset, 4u);
    }

    // Without its root name there is nothing to read at all.
    Bytes rootLength = kOneFileManifest;
    rootLength[2] = 0xFF; // root name of 255 units in a 74-byte manifest
    EXPECT_EQ(ErrorOffset(rootLength), 4u);
}

TEST(ManifestReader, HugeCountKeepsTheEntriesThatAreThere)
{
    // 0xFFFFFFFF entries promised and one real entry behind the count: it is read, the next
    // would start at 75.
    ManifestWriter w;
    w.Header().Folder(u"MEDIA/", 0xFFFFFFFFu).Entry(u"A.DDS");
    const Manifest m = Parse(w.Stored());
    ASSERT_TRUE(m.Damage());
    EXPECT_EQ(m.Damage()->offset, 75u);
    EXPECT_EQ(m.Entries().size(), 1u);
    // 3 promised, 2 present.
    ManifestWriter w2;
    w2.Header().Folder(u"MEDIA/", 3).Entry(u"A").Entry(u"B");
    const Manifest m2 = Parse(w2.Complete());
    ASSERT_TRUE(m2.Damage());
    EXPECT_EQ(m2.Damage()->offset, 42u + 2 * 25);
    EXPECT_EQ(m2.Entries().size(), 2u);
}

} // namespace
