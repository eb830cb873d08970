// The manifest reader: walks a manifest held in memory, checking every read against the
// manifest's length before it happens.
#include "formats/manifest_reader.h"

#include "formats/layout.h"

#include <cstdint>
#include <optional>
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

// One walk over the folder records under one layout for folders without entries. It reads
// what a reader of the format uses and nothing more: the root name, each folder record's path
// and entry count, each entry's name and, for a file entry, its data offset. The type code,
// file size, leading and trailing fields are skipped over by their sizes without being looked
// at, so a manifest cut inside them still gives every entry whose name and data offset are
// there. Where a name, a data offset or a count really runs past the end, the walk keeps what
// it read before that point and stops, noting where.
class ManifestWalk {
public:
    ManifestWalk(const ManifestBytes& bytes, EmptyFolderLayout layout) : m_bytes(bytes), m_layout(layout) {}

    // Walks from the first folder record at `position`, appending each folder record (its entry
    // count being the entries read) to `folders` and its entries to `entries` when they are
    // given, and counting them either way.
    void Run(std::size_t position, std::vector<ManifestFolder>* folders, std::vector<ManifestEntry>* entries)
    {
        // A folder record needs at least 4 bytes; 1 to 3 bytes behind the last record are
        // ignored (the last of them may be what is left of the final, unstored byte).
        while (!m_break && m_bytes.Has(position, 4)) {
            ManifestFolder folder;
            folder.firstEntry = static_cast<std::uint32_t>(m_entries);
            const std::optional<std::size_t> next = ReadFolder(position, folder, entries);
            if (!next) return; // the record itself is incomplete: nothing of it is kept
            position = *next;
            ++m_folders;
            if (folders) folders->push_back(folder);
        }
    }

    std::size_t Folders() const { return m_folders; }
    std::size_t Entries() const { return m_entries; }
    const std::optional<ManifestDamage>& Broken() const { return m_break; }

private:
    // Reads the folder record at `offset` and its entry records, as far as they are there;
    // returns where the next folder record begins, or nothing when the folder record itself
    // breaks off.
    std::optional<std::size_t> ReadFolder(std::size_t offset, ManifestFolder& folder,
                                          std::vector<ManifestEntry>* entries)
    {
        // Run() made sure of 4 bytes: the path length is there.
        const std::uint16_t pathUnits = m_bytes.U16(offset, "folder path length past the end");
        const std::size_t pathOffset = offset + kFolderPathOffset;
        if (!m_bytes.Has(pathOffset, 2 * std::uint64_t{pathUnits})) {
            return Stop(pathOffset, ManifestBreak::FolderPath);
        }
        folder.path = m_bytes.Name(pathOffset, pathUnits, "folder path runs past the end");

        const std::size_t countOffset = pathOffset + 2 * static_cast<std::size_t>(pathUnits);
        std::uint32_t count = 0;
        if (m_bytes.Has(countOffset, kFolderCountSize)) {
            count = m_bytes.U32(countOffset, "folder entry count past the end");
        } else if (m_bytes.Has(countOffset, kFolderCountSize - kStoredShortfall) &&
                   countOffset + kFolderCountSize - kStoredShortfall == m_bytes.Size()) {
            // The writer dropped the count's high byte, which ends the manifest (an empty last
            // folder). The three bytes there are the low part of the count.
            count = static_cast<std::uint32_t>(m_bytes.U16(countOffset, "entry count past the end")) |
                    (static_cast<std::uint32_t>(m_bytes.U8(countOffset + 2, "entry count past the end")) << 16);
        } else {
            return Stop(countOffset, ManifestBreak::EntryCount);
        }

        // A folder without entries: our writer puts the next folder record right behind its
        // count; the game's reader steps over the count and the 4 bytes that would have been the
        // first entry's leading field, then 1 more, and looks for it there.
        if (count == 0) {
            return countOffset + kFolderCountSize + (m_layout == EmptyFolderLayout::Reader ? kReaderEmptyFolderGap : 0);
        }
        // The records follow back to back, each placed by the name length of the one before.
        std::size_t position = countOffset + kFolderCountSize;
        for (std::uint32_t i = 0; i < count; ++i) {
            ManifestEntry entry;
            const std::optional<std::size_t> next = ReadEntry(position, entry);
            if (!next) break;
            position = *next;
            ++folder.entryCount;
            ++m_entries;
            if (entries) entries->push_back(entry);
        }
        return position;
    }

    // Reads the entry record at `offset`; returns where the next one begins, or nothing (and
    // the walk stopped) when what is used of it is not all there.
    std::optional<std::size_t> ReadEntry(std::size_t offset, ManifestEntry& entry)
    {
        const std::size_t lengthOffset = offset + kEntryNameLengthOffset;
        if (!m_bytes.Has(lengthOffset, 2)) return Stop(offset, ManifestBreak::EntryRecord);
        const std::uint16_t nameUnits = m_bytes.U16(lengthOffset, "entry name length past the end");
        const std::size_t nameOffset = offset + kEntryNameOffset;
        if (!m_bytes.Has(nameOffset, 2 * std::uint64_t{nameUnits})) {
            return Stop(nameOffset, ManifestBreak::EntryName);
        }
        entry.name = m_bytes.Name(nameOffset, nameUnits, "entry name runs past the end");
        entry.typeCode = m_bytes.U8(offset + kEntryTypeOffset, "entry type code past the end");
        // As IsSubfolderEntryName, on the stored units.
        const std::size_t slash = m_bytes.Find(entry.name, u'/');
        entry.isSubfolder = slash != std::u16string_view::npos && slash >= 1;

        const std::size_t sizesOffset = nameOffset + 2 * static_cast<std::size_t>(nameUnits);
        if (!entry.isSubfolder) {
            if (!m_bytes.Has(sizesOffset, 4)) return Stop(sizesOffset, ManifestBreak::DataOffset);
            entry.dataOffset = m_bytes.U32(sizesOffset, "entry data offset past the end");
        }
        // Not used: read only when it is there.
        entry.hasFileSize = m_bytes.Has(sizesOffset + 4, 4);
        if (entry.hasFileSize) entry.fileSize = m_bytes.U32(sizesOffset + 4, "entry file size past the end");
        return offset + kEntryFixedSize + 2 * std::size_t{nameUnits};
    }

    std::nullopt_t Stop(std::size_t offset, ManifestBreak what)
    {
        m_break = ManifestDamage{offset, what};
        return std::nullopt;
    }

    const ManifestBytes& m_bytes;
    const EmptyFolderLayout m_layout;
    std::size_t m_folders = 0;
    std::size_t m_entries = 0;
    std::optional<ManifestDamage> m_break;
};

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

    // Without its root name a manifest names no place to unpack to: that alone is fatal.
    const std::uint16_t rootUnits = bytes.U16(kHeaderRootLengthOffset, "root name length past the end");
    manifest.m_rootName = bytes.Name(kHeaderRootNameOffset, rootUnits, "root name runs past the end");

    // The two header numbers are never used: a manifest that ends inside them is the header
    // alone (there is no room for a folder record behind it).
    const std::size_t firstFolder = kHeaderFixedSize + 2 * static_cast<std::size_t>(rootUnits);

    // Folders without entries have two layouts (see ReadFolder). The one under which the whole
    // manifest reads is taken, our writer's when both do; when neither does, the one that gets
    // further. Counting walks first, so that the arrays are allocated once at their final size:
    // growing them by doubling would cost up to twice as much again, and a manifest of empty
    // folder records has one folder for every 6 bytes.
    ManifestWalk writers(bytes, EmptyFolderLayout::Writer);
    writers.Run(firstFolder, nullptr, nullptr);
    ManifestWalk readers(bytes, EmptyFolderLayout::Reader);
    if (writers.Broken()) readers.Run(firstFolder, nullptr, nullptr);
    const bool useReaders = writers.Broken() && (!readers.Broken() || readers.Entries() > writers.Entries());
    const ManifestWalk& counted = useReaders ? readers : writers;
    const EmptyFolderLayout layout = useReaders ? EmptyFolderLayout::Reader : EmptyFolderLayout::Writer;
    manifest.m_folders.reserve(counted.Folders());
    manifest.m_entries.reserve(counted.Entries());

    ManifestWalk walk(bytes, layout);
    walk.Run(firstFolder, &manifest.m_folders, &manifest.m_entries);
    manifest.m_layout = layout;
    manifest.m_damage = walk.Broken();
    return manifest;
}

} // namespace corvid
