// The test helpers' independent archive writer and tree snapshots.
#include "archive_builder.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvid::test {

namespace fs = std::filesystem;

void AppendU8(Bytes& out, std::uint8_t v) { out.push_back(v); }
void AppendU16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void AppendU32(Bytes& out, std::uint32_t v)
{
    // Lowest byte first: 51111 is 0xC7A7 and comes out as A7 C7 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void AppendText(Bytes& out, std::u16string_view text)
{
    // The count is in UTF-16 units, not bytes: "MEDIA/" gives 06 00 and then 12 bytes. It matches
    // the text up to 65535 units.
    AppendU16(out, static_cast<std::uint16_t>(text.size()));
    for (char16_t unit : text) AppendU16(out, static_cast<std::uint16_t>(unit));
}

ManifestBuilder::ManifestBuilder(std::u16string_view rootName)
{
    AppendU16(m_bytes, 0);
    AppendText(m_bytes, rootName);
    AppendU32(m_bytes, 51111);
    AppendU32(m_bytes, 2341);
}

ManifestBuilder& ManifestBuilder::Folder(std::u16string_view path, std::uint32_t entryCount)
{
    // The count is written as given and not checked against the File calls that follow, so the
    // caller decides whether they agree.
    AppendText(m_bytes, path);
    AppendU32(m_bytes, entryCount);
    return *this;
}

ManifestBuilder& ManifestBuilder::File(std::u16string_view name, std::uint32_t dataOffset, std::uint32_t fileSize,
                                       std::uint8_t typeCode)
{
    // The flag covers the whole manifest, not each folder: the first File or Subfolder call takes
    // the marker, and entries of later folders start with 0. Folder and Raw leave it alone.
    AppendU32(m_bytes, m_firstEntry ? 0xBCED5E33u : 0u);
    m_firstEntry = false;
    AppendU8(m_bytes, typeCode);
    AppendText(m_bytes, name);
    AppendU32(m_bytes, dataOffset);
    AppendU32(m_bytes, fileSize);
    for (int i = 0; i < 8; ++i) AppendU8(m_bytes, 0);
    return *this;
}

ManifestBuilder& ManifestBuilder::Subfolder(std::u16string_view nameWithSlash) { return File(nameWithSlash, 0, 0, 0); }

ManifestBuilder& ManifestBuilder::Raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes ManifestBuilder::Data(bool dropFinalByte) const
{
    // Works on a copy, so one builder can give both forms. After an entry record the dropped byte
    // is the last of its 8 zeros.
    Bytes out = m_bytes;
    if (dropFinalByte && !out.empty()) out.pop_back();
    return out;
}

Bytes Zlib(std::string_view content)
{
    // compressBound gives the worst-case size; compress then sets `size` to the bytes used, and
    // the resize below cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(content.data()),
                 static_cast<uLong>(content.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    out.resize(size);
    return out;
}

DataFileBuilder::DataFileBuilder() { m_bytes = {0x73, 0x10, 0x10, 0x00}; }

std::uint32_t DataFileBuilder::Add(std::string_view content)
{
    const Bytes body = Zlib(content);
    return AddRaw(static_cast<std::uint32_t>(content.size()), static_cast<std::uint32_t>(body.size()), body);
}

std::uint32_t DataFileBuilder::AddRaw(std::uint32_t uncompressedSize, std::uint32_t compressedSize, const Bytes& body)
{
    // Taken before anything is appended, so it points at the size fields, not the body. The first
    // record is at 4, after the header; with an 8-byte body the next is at 4 + 8 + 8 = 20.
    const std::uint32_t offset = Size();
    AppendU32(m_bytes, uncompressedSize);
    AppendU32(m_bytes, compressedSize);
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    return offset;
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, since writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path& path, std::string_view text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    // The iterator would throw on a missing folder; this way an absent root gives the same empty
    // map as an empty one.
    if (!fs::exists(root)) return tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) {
            tree[relative + "/"] = "";
        } else {
            tree[relative] = ReadText(entry.path());
        }
    }
    return tree;
}

} // namespace corvid::test
