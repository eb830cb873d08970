// Test helpers: an independent writer of archives, byte by byte from the record layout (nothing of
// the tool's own packing or layout code is used), a scratch folder, and a snapshot of a tree.
#pragma once

#include "temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::test {

using Bytes = std::vector<std::uint8_t>;

void AppendU8(Bytes& out, std::uint8_t v);
void AppendU16(Bytes& out, std::uint16_t v);
void AppendU32(Bytes& out, std::uint32_t v);
// u16 length in code units, then the units as UTF-16LE.
void AppendText(Bytes& out, std::u16string_view text);

// A manifest written record by record, in the order the calls are made.
//   header:        u16 0, u16 n, n units root name, u32 51111, u32 2341
//   folder record: u16 n, n units path, u32 entry count
//   entry record:  u32 leading (0xBCED5E33 for the manifest's first entry, else 0), u8 type,
//                  u16 n, n units name, u32 data offset, u32 file size, 8 zero bytes
// Data() leaves off the final byte, as the tool's writer stores a manifest.
class ManifestBuilder {
public:
    explicit ManifestBuilder(std::u16string_view rootName = u"MEDIA/");
    ManifestBuilder& Folder(std::u16string_view path, std::uint32_t entryCount);
    ManifestBuilder& File(std::u16string_view name, std::uint32_t dataOffset, std::uint32_t fileSize,
                          std::uint8_t typeCode = 9);
    ManifestBuilder& Subfolder(std::u16string_view nameWithSlash);
    ManifestBuilder& Raw(const Bytes& bytes);

    Bytes Data(bool dropFinalByte = true) const;

private:
    std::vector<std::uint8_t> m_bytes;
    bool m_firstEntry = true;
};

// zlib's compress() at the default level, as the tool's writer does it.
Bytes Zlib(std::string_view content);

// A data file: header 73 10 10 00, then records (u32 uncompressed size, u32 compressed size,
// body) back to back.
class DataFileBuilder {
public:
    DataFileBuilder();
    // Appends a record of `content`; returns its offset.
    std::uint32_t Add(std::string_view content);
    // Appends a record with the given sizes and body, whatever they say; returns its offset.
    std::uint32_t AddRaw(std::uint32_t uncompressedSize, std::uint32_t compressedSize, const Bytes& body);
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    const Bytes& Data() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteText(const std::filesystem::path& path, std::string_view text);
std::string ReadText(const std::filesystem::path& path);

// Every path below `root` (relative, "/" separated): folders end with "/" and map to "",
// files map to their contents.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

} // namespace corvid::test
