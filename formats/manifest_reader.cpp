// The manifest reader: walks a manifest held in memory, checking every read against the
// manifest's length before it happens.
#include "formats/manifest_reader.h"

#include "formats/layout.h"

#include <cstdint>

namespace corvid {

namespace {

using namespace corvid::layout;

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
    std::u16string Text(std::size_t offset, std::size_t units, const char* what) const
    {
        Require(offset, 2 * static_cast<std::uint64_t>(units), what);
        std::u16string text;
        text.reserve(units);
        const std::uint8_t* p = m_bytes.data() + offset;
        for (std::size_t i = 0; i < units; ++i) {
            const char16_t unit = static_cast<char16_t>(GetU16(p + 2 * i));
            if (unit == 0) break;
            text.push_back(unit);
        }
        return text;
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
    entry.recordOffset = offset;
    bytes.Require(offset, kEntryNameOffset, "entry record runs past the end");
    entry.typeCode = bytes.U8(offset + kEntryTypeOffset, "entry type code past the end");
    const std::uint16_t nameUnits =
        bytes.U16(offset + kEntryNameLengthOffset, "entry name length past the end");
    const std::size_t nameOffset = offset + kEntryNameOffset;
    entry.name = bytes.Text(nameOffset, nameUnits, "entry name runs past the end");
    entry.isSubfolder = IsSubfolderEntryName(entry.name);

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

// Reads the folder record at `offset` and its entry records into `folder`; returns where the
// next folder record would begin.
std::size_t ReadFolder(const ManifestBytes& bytes, std::size_t offset, ManifestFolder& folder)
{
    folder.recordOffset = offset;
    const std::uint16_t pathUnits = bytes.U16(offset, "folder path length past the end");
    const std::size_t pathOffset = offset + 2;
    folder.path = bytes.Text(pathOffset, pathUnits, "folder path runs past the end");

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
                (static_cast<std::uint32_t>(bytes.U8(countOffset + 2, "entry count past the end"))
                 << 16);
        position = bytes.Size();
    } else {
        throw ManifestError(countOffset, "folder entry count past the end");
    }

    // An empty folder is followed directly by the next folder record, as our writer lays it
    // out. Otherwise the records follow back to back; before reserving anything, make sure the
    // declared count could fit at all (the last record may be one byte short).
    if (count == 0) return position;
    const std::uint64_t minimumBytes =
        static_cast<std::uint64_t>(count) * kEntryFixedSize - kStoredShortfall;
    if (!bytes.Has(position, minimumBytes)) {
        throw ManifestError(countOffset, "entry count larger than the manifest can hold");
    }
    folder.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ManifestEntry& entry = folder.entries.emplace_back();
        position = ReadEntry(bytes, position, entry);
    }
    return position;
}

} // namespace

bool IsSubfolderEntryName(std::u16string_view name)
{
    const std::size_t slash = name.find(u'/');
    return slash != std::u16string_view::npos && slash >= 1;
}

Manifest ParseManifest(std::span<const std::uint8_t> span)
{
    const ManifestBytes bytes(span);
    Manifest manifest;

    const std::uint16_t rootUnits =
        bytes.U16(kHeaderRootLengthOffset, "root name length past the end");
    manifest.rootName =
        bytes.Text(kHeaderRootNameOffset, rootUnits, "root name runs past the end");

    // The two header numbers are never used, but a manifest that ends inside them was cut off.
    // Only the final byte may be missing: that is how the writer stores a manifest.
    const std::size_t firstFolder = kHeaderFixedSize + 2 * static_cast<std::size_t>(rootUnits);
    if (bytes.Size() + kStoredShortfall < firstFolder) {
        throw ManifestError(bytes.Size(), "manifest ends inside its header");
    }

    // A folder record needs at least 4 bytes; 1 to 3 bytes behind the last record are ignored.
    std::size_t position = firstFolder;
    while (bytes.Has(position, 4)) {
        ManifestFolder& folder = manifest.folders.emplace_back();
        position = ReadFolder(bytes, position, folder);
    }
    return manifest;
}

} // namespace corvid
