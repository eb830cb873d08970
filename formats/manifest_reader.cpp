// The manifest reader: walks a manifest held in memory, checking every read against the
// manifest's length before it happens.
#include "formats/manifest_reader.h"

#include "formats/layout.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace corvid {

namespace {

using namespace corvid::layout;

// What a parsed manifest costs beyond its bytes: an entry record is at least 23 bytes, a folder
// record at least 6.
static_assert(sizeof(ManifestEntry) <= 20);
static_assert(sizeof(ManifestFolder) <= 16);

// Reads fields of a manifest of `size` bytes. Every accessor first checks that the field lies
// inside the manifest and throws ManifestError(offset, what) otherwise.
class ManifestBytes {
public:
    explicit ManifestBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t Size() const { return m_bytes.size(); }

    // True when `count` bytes starting at `offset` lie inside the manifest. Written so that
    // neither side can overflow.
    bool Has(std::size_t offset, std::uint64_t count) const
    {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }

    void Require(std::size_t offset, std::uint64_t count, const char* what) const
    {
        if (!Has(offset, count)) throw ManifestError(offset, what);
    }

    std::uint16_t U16(std::size_t offset, const char* what) const
    {
        Require(offset, 2, what);
        return GetU16(m_bytes.data() + offset);
    }

    std::uint32_t U32(std::size_t offset, const char* what) const
    {
        Require(offset, 4, what);
        return GetU32(m_bytes.data() + offset);
    }

    std::uint8_t U8(std::size_t offset, const char* what) const
    {
        Require(offset, 1, what);
        return m_bytes[offset];
    }

    // `units` UTF-16LE code units at `offset`, cut at the first 0 unit: the game treats the
    // stored text as a C string, so nothing behind a 0 is part of the name.
    ManifestName Name(std::size_t offset, std::uint16_t units, const char* what) const
    {
        Require(offset, 2 * static_cast<std::uint64_t>(units), what);
        const std::uint8_t* p = m_bytes.data() + offset;
        std::uint16_t length = 0;
        while (length < units && GetU16(p + 2 * length) != 0) ++length;
        // ParseManifest refuses manifests whose offsets do not fit in 32 bits.
        return {static_cast<std::uint32_t>(offset), length};
    }

    // Position of the first `unit` in `name`, or npos.
    std::size_t Find(ManifestName name, char16_t unit) const
    {
        const std::uint8_t* p = m_bytes.data() + name.offset;
        for (std::size_t i = 0; i < name.units; ++i) {
            if (GetU16(p + 2 * i) == unit) return i;
        }
        return std::u16string_view::npos;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

// Reads the entry record at `offset` into `entry`; returns where the next record begins. The
// manifest's very last record may lack its final byte (the writer drops the last byte of the
// whole manifest, which is the last byte of a trailing field); the result is then clamped to
// the manifest's end, where nothing else can be read.
std::size_t ReadEntry(const ManifestBytes& bytes, std::size_t offset, ManifestEntry& entry)
{
    bytes.Require(offset, kEntryNameOffset, "entry record runs past the end");
    entry.typeCode = bytes.U8(offset + kEntryTypeOffset, "entry type code past the end");
    const std::uint16_t nameUnits = bytes.U16(offset + kEntryNameLengthOffset, "entry name length past the end");
    const std::size_t nameOffset = offset + kEntryNameOffset;
    entry.name = bytes.Name(nameOffset, nameUnits, "entry name runs past the end");
    // As IsSubfolderEntryName, on the stored units.
    const std::size_t slash = bytes.Find(entry.name, u'/');
    entry.isSubfolder = slash != std::u16string_view::npos && slash >= 1;

    const std::size_t sizesOffset = nameOffset + 2 * static_cast<std::size_t>(nameUnits);
    entry.dataOffset = bytes.U32(sizesOffset, "entry data offset past the end");
    entry.fileSize = bytes.U32(sizesOffset + 4, "entry file size past the end");

    // The trailing field is never read; it only has to be there (all but its last byte when
    // this record ends the manifest).
    const std::size_t trailingOffset = sizesOffset + 8;
    if (bytes.Has(trailingOffset, kEntryTrailingSize)) return trailingOffset + kEntryTrailingSize;
    if (bytes.Has(trailingOffset, kEntryTrailingSize - kStoredShortfall) &&
        trailingOffset + kEntryTrailingSize - kStoredShortfall == bytes.Size()) {
        return bytes.Size();
    }
    throw ManifestError(trailingOffset, "entry trailing field runs past the end");
}

// Reads the folder record at `offset` into `folder` and walks its entry records, appending them
// to `entries` when it is given; returns where the next folder record would begin.
std::size_t ReadFolder(const ManifestBytes& bytes, std::size_t offset, ManifestFolder& folder,
                       std::vector<ManifestEntry>* entries)
{
    const std::uint16_t pathUnits = bytes.U16(offset, "folder path length past the end");
    const std::size_t pathOffset = offset + kFolderPathOffset;
    folder.path = bytes.Name(pathOffset, pathUnits, "folder path runs past the end");

    const std::size_t countOffset = pathOffset + 2 * static_cast<std::size_t>(pathUnits);
    std::uint32_t count = 0;
    std::size_t position = 0;
    if (bytes.Has(countOffset, kFolderCountSize)) {
        count = bytes.U32(countOffset, "folder entry count past the end");
        position = countOffset + kFolderCountSize;
    } else if (bytes.Has(countOffset, kFolderCountSize - kStoredShortfall) &&
               countOffset + kFolderCountSize - kStoredShortfall == bytes.Size()) {
        // The writer dropped the count's high byte, which ends the manifest (an empty last
        // folder). The three bytes there are the low part of the count.
        count = static_cast<std::uint32_t>(bytes.U16(countOffset, "entry count past the end")) |
                (static_cast<std::uint32_t>(bytes.U8(countOffset + 2, "entry count past the end")) << 16);
        position = bytes.Size();
    } else {
        throw ManifestError(countOffset, "folder entry count past the end");
    }

    // An empty folder is followed directly by the next folder record, as our writer lays it
    // out. Otherwise the records follow back to back; before walking them, make sure the
    // declared count could fit at all (the last record may be one byte short).
    folder.entryCount = count;
    if (count == 0) return position;
    const std::uint64_t minimumBytes = static_cast<std::uint64_t>(count) * kEntryFixedSize - kStoredShortfall;
    if (!bytes.Has(position, minimumBytes)) {
        throw ManifestError(countOffset, "entry count larger than the manifest can hold");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ManifestEntry entry;
        position = ReadEntry(bytes, position, entry);
        if (entries) entries->push_back(entry);
    }
    return position;
}

} // namespace

bool IsSubfolderEntryName(std::u16string_view name)
{
    const std::size_t slash = name.find(u'/');
    return slash != std::u16string_view::npos && slash >= 1;
}

std::u16string Manifest::Text(ManifestName name) const
{
    std::u16string text(name.units, u'\0');
    const std::uint8_t* p = m_bytes.data() + name.offset;
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(GetU16(p + 2 * i));
    }
    return text;
}

Manifest ParseManifest(std::vector<std::uint8_t>&& input)
{
    // Names and records are placed by 32-bit offsets.
    if (input.size() > kMaxU32) throw ManifestError(kMaxU32, "manifest of 4 GiB or more");
    Manifest manifest;
    manifest.m_bytes = std::move(input);
    const ManifestBytes bytes(manifest.m_bytes);

    const std::uint16_t rootUnits = bytes.U16(kHeaderRootLengthOffset, "root name length past the end");
    manifest.m_rootName = bytes.Name(kHeaderRootNameOffset, rootUnits, "root name runs past the end");

    // The two header numbers are never used, but a manifest that ends inside them was cut off.
    // Only the final byte may be missing: that is how the writer stores a manifest.
    const std::size_t firstFolder = kHeaderFixedSize + 2 * static_cast<std::size_t>(rootUnits);
    if (bytes.Size() + kStoredShortfall < firstFolder) {
        throw ManifestError(bytes.Size(), "manifest ends inside its header");
    }

    // Two walks: the first checks every record and counts them, so that the second fills arrays
    // of exactly the right size. Growing them by doubling would cost up to twice as much again,
    // and a manifest of empty folder records has one folder for every 6 bytes.
    // A folder record needs at least 4 bytes; 1 to 3 bytes behind the last record are ignored.
    std::size_t folderCount = 0;
    std::size_t entryCount = 0;
    for (std::size_t position = firstFolder; bytes.Has(position, 4);) {
        ManifestFolder folder;
        position = ReadFolder(bytes, position, folder, nullptr);
        ++folderCount;
        entryCount += folder.entryCount;
    }
    manifest.m_folders.reserve(folderCount);
    manifest.m_entries.reserve(entryCount);
    for (std::size_t position = firstFolder; bytes.Has(position, 4);) {
        ManifestFolder& folder = manifest.m_folders.emplace_back();
        folder.firstEntry = static_cast<std::uint32_t>(manifest.m_entries.size());
        position = ReadFolder(bytes, position, folder, &manifest.m_entries);
    }
    return manifest;
}

} // namespace corvid
