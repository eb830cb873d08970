// Reads a manifest held in memory. Every length, count and offset is checked against the bytes
// that are there before it is used; a manifest that breaks the layout is rejected whole, with
// the offset where it broke, before anything is done with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {

struct ManifestEntry {
    std::u16string name;          // cut at its first 0 unit
    std::uint8_t typeCode = 0;
    std::uint32_t dataOffset = 0; // meaningful for file entries
    std::uint32_t fileSize = 0;   // as stored; the unpacker takes sizes from the data record
    bool isSubfolder = false;     // first "/" at position 1 or later
    std::size_t recordOffset = 0; // where the record starts in the manifest
};

struct ManifestFolder {
    std::u16string path;          // cut at its first 0 unit
    std::vector<ManifestEntry> entries;
    std::size_t recordOffset = 0;
};

struct Manifest {
    std::u16string rootName;      // cut at its first 0 unit
    std::vector<ManifestFolder> folders;
};

class ManifestError : public std::runtime_error {
public:
    ManifestError(std::size_t offset, const std::string& what)
        : std::runtime_error(what + " (offset " + std::to_string(offset) + ")"), m_offset(offset) {}
    std::size_t Offset() const { return m_offset; }

private:
    std::size_t m_offset;
};

// The first "/" decides: at position 1 or later, a subfolder entry; none, or at position 0,
// a file entry.
bool IsSubfolderEntryName(std::u16string_view name);

// Parses a whole manifest. Accepts it with or without its final byte. A folder whose entry
// count is 0 is followed directly by the next folder record (the layout our writer produces);
// a count whose last byte is missing at the very end reads from its 3 bytes. Throws
// ManifestError when a length or count reaches past the end.
Manifest ParseManifest(std::span<const std::uint8_t> bytes);

} // namespace corvid
