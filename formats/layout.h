// Byte layouts of the manifest (".MAN") and the data file (".PAK"). All integers are unsigned
// little-endian; fields and records follow one another with no gaps or alignment. Strings are
// UTF-16LE preceded by a u16 length in code units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvid::layout {

// --- Data file -----------------------------------------------------------------------------
inline constexpr std::uint32_t kDataFileHeader = 0x00101073; // bytes 73 10 10 00; never read back
inline constexpr std::size_t kDataFileHeaderSize = 4;
// Data record: uncompressed size u32, compressed size u32, then the zlib stream.
inline constexpr std::size_t kRecordUncompressedSizeOffset = 0;
inline constexpr std::size_t kRecordCompressedSizeOffset = 4;
inline constexpr std::size_t kRecordHeaderSize = 8;

// --- Manifest header (12 + 2n bytes) ---------------------------------------------------------
inline constexpr std::size_t kHeaderWordOffset = 0;
inline constexpr std::size_t kHeaderRootLengthOffset = 2;
inline constexpr std::size_t kHeaderRootNameOffset = 4;
inline constexpr std::size_t kHeaderFixedSize = 12; // + 2 × root name length
inline constexpr std::uint32_t kHeaderNumber1 = 51111;
inline constexpr std::uint32_t kHeaderNumber2 = 2341;

// --- Folder record (6 + 2n bytes): path length u16, path, entry count u32 --------------------
inline constexpr std::size_t kFolderPathOffset = 2;
inline constexpr std::size_t kFolderFixedSize = 6;
inline constexpr std::size_t kFolderCountSize = 4;

// --- Entry record (23 + 2n bytes) ------------------------------------------------------------
// leading u32, type code u8, name length u16, name, data offset u32, file size u32, trailing 8.
inline constexpr std::size_t kEntryLeadingOffset = 0;
inline constexpr std::size_t kEntryTypeOffset = 4;
inline constexpr std::size_t kEntryNameLengthOffset = 5;
inline constexpr std::size_t kEntryNameOffset = 7;
inline constexpr std::size_t kEntryFixedSize = 23; // + 2 × name length
inline constexpr std::size_t kEntryTrailingSize = 8;
// The game's reader looks for the folder record after one without entries this many bytes
// behind the end of its count (our writer puts it right there).
inline constexpr std::size_t kReaderEmptyFolderGap = 5;
// Only the manifest's first entry record carries a non-zero leading field.
inline constexpr std::uint32_t kFirstLeadingField = 0xBCED5E33;

// The writer stores every byte of the record sequence but the last (always zero).
inline constexpr std::size_t kStoredShortfall = 1;

// Every manifest we write starts with these 46 bytes: the header with root name "MEDIA/",
// the root folder record "MEDIA/" with entry count 1 (patched later), and the first leading field.
inline constexpr std::array<std::uint8_t, 46> kFixedStart = {
    0x00, 0x00, 0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00, 0x2F, 0x00,
    0xA7, 0xC7, 0x00, 0x00, 0x25, 0x09, 0x00, 0x00, 0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00,
    0x49, 0x00, 0x41, 0x00, 0x2F, 0x00, 0x01, 0x00, 0x00, 0x00, 0x33, 0x5E, 0xED, 0xBC};
inline constexpr std::size_t kRootCountOffset = 38; // the root folder's entry count in kFixedStart

// Format limits: u16 name lengths, u32 sizes and offsets.
inline constexpr std::size_t kMaxNameUnits = 0xFFFF;
inline constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFull;

// --- Little-endian access ------------------------------------------------------------------
inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace corvid::layout
