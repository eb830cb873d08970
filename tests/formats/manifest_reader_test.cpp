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
    // Any shorter, and the manifest was cut off inside its header.
    EXPECT_EQ(ErrorOffset(Cut(header, 22)), 22u);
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
        std::size_t folders; // 0: expect ManifestError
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
            EXPECT_THROW(Parse(bytes), ManifestError) << c.extra.size() << " bytes";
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
    // A count cut to 3 bytes can only end the manifest when it is 0; 1 promises a record.
    ManifestWriter w;
    w.Header().Folder(u"MEDIA/", 1);
    EXPECT_EQ(ErrorOffset(w.Stored()), 38u);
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

TEST(ManifestReader, EveryTruncationIsAPrefixOrAnError)
{
    const Bytes full = WithFinalByte(kTwoFolderManifest);
    const Manifest whole = Parse(full);
    for (std::size_t length = 0; length <= full.size(); ++length) {
        std::size_t expectedFolders = SIZE_MAX;               // SIZE_MAX: expect ManifestError
        if (length >= 23 && length < 28) expectedFolders = 0; // header, maybe 1-3 extra
        // The root folder complete; at 103 its last record lacks only its final byte, which is
        // how a manifest ending there would be stored.
        if (length >= 103 && length < 108) expectedFolders = 1;
        if (length >= 160) expectedFolders = 2;
        const Bytes cut = Cut(full, length);
        if (expectedFolders == SIZE_MAX) {
            EXPECT_THROW(Parse(cut), ManifestError) << "length " << length;
            continue;
        }
        Manifest m;
        ASSERT_NO_THROW(m = Parse(cut)) << "length " << length;
        EXPECT_EQ(m.Text(m.RootName()), whole.Text(whole.RootName()));
        ASSERT_EQ(m.Folders().size(), expectedFolders) << "length " << length;
        for (std::size_t f = 0; f < m.Folders().size(); ++f) {
            const auto got = m.EntriesOf(m.Folders()[f]);
            const auto want = whole.EntriesOf(whole.Folders()[f]);
            EXPECT_EQ(m.Text(m.Folders()[f].path), whole.Text(whole.Folders()[f].path));
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t e = 0; e < got.size(); ++e) {
                EXPECT_EQ(m.Text(got[e].name), whole.Text(want[e].name));
                EXPECT_EQ(got[e].dataOffset, want[e].dataOffset);
                EXPECT_EQ(got[e].RecordOffset(), want[e].RecordOffset());
            }
        }
    }
}

TEST(ManifestReader, LengthsAndCountsPastTheEnd)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t offset;
    };
    const Bytes header = Cut(kOneFileManifest, 24);
    auto after = [&](const Bytes& tail) {
        Bytes b = header;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes rootLength = kOneFileManifest;
    rootLength[2] = 0xFF; // root name of 255 units in a 74-byte manifest
    Bytes nameLength = kOneFileManifest;
    nameLength[47] = 0x20; // A.DDS claims 32 units
    Bytes pathLength = kOneFileManifest;
    pathLength[24] = 0x30; // folder path claims 48 units
    Bytes countTwo = WithFinalByte(kOneFileManifest);
    countTwo[38] = 2; // two entries promised, one there
    const Case cases[] = {
        {"root name", rootLength, 4},
        {"folder path", pathLength, 26},
        {"entry name", nameLength, 49},
        {"entry count", countTwo, 38},
        {"entry cut inside its file size", Cut(kOneFileManifest, 65), 63},
        {"entry cut two bytes short", Cut(kOneFileManifest, 73), 67},
        // clang-format off
        {"huge count, few bytes", after({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5}), 26},
        {"huge path length", after({0xFF, 0xFF, 0x41, 0x00}), 26},
        // clang-format on
    };
    for (const Case& c : cases) {
        // A ManifestError, never bad_alloc or length_error from a size taken on trust.
        EXPECT_EQ(ErrorOffset(c.bytes), c.offset) << c.what;
    }
}

TEST(ManifestReader, HugeCountNeedsTheBytesBeforeAnythingIsReserved)
{
    // 0xFFFFFFFF entries promised and one real entry behind the count: rejected at the count.
    ManifestWriter w;
    w.Header().Folder(u"MEDIA/", 0xFFFFFFFFu).Entry(u"A.DDS");
    EXPECT_EQ(ErrorOffset(w.Stored()), 38u);
    // 3 promised, 2 present (the check allows for the missing final byte, not for more).
    ManifestWriter w2;
    w2.Header().Folder(u"MEDIA/", 3).Entry(u"A").Entry(u"B");
    EXPECT_EQ(ErrorOffset(w2.Complete()), 38u);
}

} // namespace
