// Reads a manifest held in memory. Every length, count and offset is checked against the bytes
// that are there before it is used; a manifest that breaks off keeps what came before the break,
// and says where it broke.
//
// The parsed manifest keeps the bytes it was read from and refers into them: a name is where
// its units start and how many there are, and all entries share one array, each folder naming
// its first entry and its count. So memory stays a small multiple of the manifest's size, even
// for one made only of 6-byte empty folder records.
#pragma once

#include "formats/layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {

// A name stored in the manifest: `units` UTF-16LE code units at byte `offset`, already cut at
// its first 0 unit.
struct ManifestName {
    std::uint32_t offset = 0;
    std::uint16_t units = 0;
};

struct ManifestEntry {
    ManifestName name;
    std::uint32_t dataOffset = 0; // meaningful for file entries
    std::uint32_t fileSize = 0;   // as stored; the unpacker takes sizes from the data record
    std::uint8_t typeCode = 0;
    bool isSubfolder = false; // first "/" at position 1 or later
    bool hasFileSize = false; // the manifest holds the file size (it may end before it)

    // Where the record starts in the manifest: its name is at a fixed place in it.
    std::uint32_t RecordOffset() const { return name.offset - static_cast<std::uint32_t>(layout::kEntryNameOffset); }
};

struct ManifestFolder {
    ManifestName path;
    std::uint32_t firstEntry = 0; // index of its first entry in Manifest::Entries()
    std::uint32_t entryCount = 0;

    // Where the record starts in the manifest: its path follows the path's length.
    std::uint32_t RecordOffset() const { return path.offset - static_cast<std::uint32_t>(layout::kFolderPathOffset); }
};

// Where a folder record without entries is followed by the next one: right behind its count (our
// writer), or kReaderEmptyFolderGap bytes further on (where the game's reader looks for it).
enum class EmptyFolderLayout { Writer, Reader };

// What runs past the end of a manifest that breaks off.
enum class ManifestBreak { FolderPath, EntryCount, EntryRecord, EntryName, DataOffset };

// Where a manifest breaks off, and what broke there. Everything before that point was read.
struct ManifestDamage {
    std::size_t offset = 0;
    ManifestBreak what = ManifestBreak::EntryRecord;
};

// A parsed manifest. It owns the manifest's bytes; names are read from them on demand.
class Manifest {
public:
    Manifest() = default;

    ManifestName RootName() const { return m_rootName; }
    std::span<const ManifestFolder> Folders() const { return m_folders; }
    // Every entry of every folder, in stored order.
    std::span<const ManifestEntry> Entries() const { return m_entries; }
    std::span<const ManifestEntry> EntriesOf(const ManifestFolder& folder) const
    {
        return Entries().subspan(folder.firstEntry, folder.entryCount);
    }

    // Set when the manifest breaks off; the folders and entries are those before the break.
    const std::optional<ManifestDamage>& Damage() const { return m_damage; }
    EmptyFolderLayout Layout() const { return m_layout; }

    // The name's code units.
    std::u16string Text(ManifestName name) const;
    // The name's 2 × units bytes as stored (UTF-16LE): for comparing and hashing names without
    // decoding them.
    std::span<const std::uint8_t> Bytes(ManifestName name) const
    {
        return std::span(m_bytes).subspan(name.offset, 2 * std::size_t{name.units});
    }

private:
    friend Manifest ParseManifest(std::vector<std::uint8_t>&& bytes);

    std::vector<std::uint8_t> m_bytes;
    ManifestName m_rootName;
    std::vector<ManifestFolder> m_folders;
    std::vector<ManifestEntry> m_entries;
    std::optional<ManifestDamage> m_damage;
    EmptyFolderLayout m_layout = EmptyFolderLayout::Writer;
};

class ManifestError : public std::runtime_error {
public:
    ManifestError(std::size_t offset, const std::string& what)
        : std::runtime_error(what + " (offset " + std::to_string(offset) + ")"), m_offset(offset)
    {
    }
    std::size_t Offset() const { return m_offset; }

private:
    std::size_t m_offset;
};

// The first "/" decides: at position 1 or later, a subfolder entry; none, or at position 0,
// a file entry.
bool IsSubfolderEntryName(std::u16string_view name);

// Parses a whole manifest, taking its bytes over, reading what a reader of the format uses: the
// root name, folder paths and entry counts, entry names and data offsets; fields it skips may be
// cut off. Accepts it with or without its final byte; a count whose last byte is missing at the
// very end reads from its 3 bytes. Folders without entries are read in the layout under which
// the whole manifest reads (EmptyFolderLayout). Where a name, data offset or count runs past the
// end, what came before is kept and Damage() says where. Throws ManifestError only when the root
// name is not there, or when the manifest is 4 GiB or larger (its offsets are kept in 32 bits);
// std::bad_alloc when memory runs out.
Manifest ParseManifest(std::vector<std::uint8_t>&& bytes);

} // namespace corvid
