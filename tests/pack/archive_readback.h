// A reader of packed archives written for the tests straight from the byte layout, sharing no
// code with the tool's own reader, and strict about everything our writer promises: the header
// values, leading and trailing fields, records back to back, nothing left over.
#pragma once

#include "platform/core/utf.h"

#include <zlib.h>

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace readback {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::u16string name;
    std::uint32_t leading = 0;
    std::uint8_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct Folder {
    std::u16string path;
    std::uint32_t count = 0;
    std::vector<Entry> entries;
};

struct Archive {
    std::vector<Folder> folders;
    std::map<std::string, Bytes> files; // path below the root ("UI/B.PNG") → content
    std::set<std::string> dirs;         // path below the root, without the trailing "/"
};

class Cursor {
public:
    Cursor(const Bytes& bytes, const char* what) : m_bytes(bytes), m_what(what) {}
    void Need(std::size_t n) const
    {
        if (n > m_bytes.size() - m_pos) {
            throw std::runtime_error(std::string(m_what) + ": runs past the end at " + std::to_string(m_pos));
        }
    }
    std::uint8_t U8()
    {
        Need(1);
        return m_bytes[m_pos++];
    }
    std::uint16_t U16()
    {
        const std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::uint32_t U32()
    {
        const std::uint32_t lo = U16();
        return lo | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::u16string Str()
    {
        const std::uint16_t n = U16();
        Need(2 * std::size_t{n});
        std::u16string s;
        for (std::uint16_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(U16()));
        return s;
    }
    Bytes Take(std::size_t n)
    {
        Need(n);
        Bytes b(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
        m_pos += n;
        return b;
    }
    void Seek(std::size_t pos)
    {
        if (pos > m_bytes.size()) throw std::runtime_error(std::string(m_what) + ": offset outside");
        m_pos = pos;
    }
    bool AtEnd() const { return m_pos == m_bytes.size(); }
    std::size_t Pos() const { return m_pos; }

private:
    const Bytes& m_bytes;
    const char* m_what;
    std::size_t m_pos = 0;
};

inline void Expect(bool ok, const std::string& what)
{
    if (!ok) throw std::runtime_error(what);
}

inline std::string Utf8(const std::u16string& s) { return corvid::Utf16ToUtf8Lossy(s); }

// What a record's body must be: exactly compress()'s stream of the file (every pack but --fast),
// or any zlib stream that uncompress() inflates to the file (pack --fast).
enum class Bodies { Compress, AnyZlib };

// Reads a manifest (as stored, one byte short) and its data file. Throws std::runtime_error
// describing the first thing that breaks the layout.
inline Archive Read(const Bytes& storedManifest, const Bytes& dataFile, Bodies bodies = Bodies::Compress)
{
    // The stored manifest lacks the final zero byte of its record sequence; put it back and
    // the whole sequence must then be consumed exactly.
    Bytes manifest = storedManifest;
    manifest.push_back(0);

    Archive archive;
    Cursor m(manifest, "manifest");
    Expect(m.U16() == 0, "header word");
    Expect(m.Str() == u"MEDIA/", "root name");
    Expect(m.U32() == 51111 && m.U32() == 2341, "header numbers");

    bool first = true;
    while (!m.AtEnd()) {
        Folder folder;
        folder.path = m.Str();
        folder.count = m.U32();
        Expect(folder.path.starts_with(u"MEDIA/") && folder.path.ends_with(u"/"), "folder path " + Utf8(folder.path));
        for (std::uint32_t i = 0; i < folder.count; ++i) {
            Entry e;
            e.leading = m.U32();
            Expect(e.leading == (first ? 0xBCED5E33u : 0u), "leading field");
            first = false;
            e.type = m.U8();
            e.name = m.Str();
            e.offset = m.U32();
            e.size = m.U32();
            for (int k = 0; k < 8; ++k) Expect(m.U8() == 0, "trailing field");
            folder.entries.push_back(e);
        }
        archive.folders.push_back(folder);
    }

    // Data file: the header, then records back to back in the order of the file entries.
    Cursor d(dataFile, "data file");
    Expect(d.U32() == 0x00101073, "data file header");
    const std::string rootPrefix = "MEDIA/";
    for (const Folder& folder : archive.folders) {
        const std::string folderPath = Utf8(folder.path).substr(rootPrefix.size());
        if (!folderPath.empty()) archive.dirs.insert(folderPath.substr(0, folderPath.size() - 1));
        for (const Entry& e : folder.entries) {
            const std::size_t slash = e.name.find(u'/');
            if (slash != std::u16string::npos && slash >= 1) {
                Expect(slash == e.name.size() - 1, "subfolder name " + Utf8(e.name));
                Expect(e.type == 0 && e.offset == 0 && e.size == 0, "subfolder fields " + Utf8(e.name));
                continue;
            }
            Expect(e.offset == d.Pos(), "data offset of " + Utf8(e.name) + " not where the last record ended");
            const std::uint32_t usize = d.U32();
            const std::uint32_t csize = d.U32();
            Expect(usize == e.size, "sizes of " + Utf8(e.name));
            const Bytes body = d.Take(csize);
            Expect(csize >= 2 && body[0] == 0x78 && body[1] == 0x9C, "zlib header of " + Utf8(e.name));
            Bytes content(usize);
            uLongf produced = usize;
            const int rc = uncompress(content.data(), &produced, body.data(), csize);
            Expect(rc == Z_OK && produced == usize, "stream of " + Utf8(e.name));
            // The body must be exactly what compress() at the default level makes of it.
            if (bodies == Bodies::AnyZlib) {
                archive.files[folderPath + Utf8(e.name)] = std::move(content);
                continue;
            }
            Bytes again(compressBound(usize));
            uLongf againSize = again.size();
            Expect(compress(again.data(), &againSize, content.data(), usize) == Z_OK, "recompress");
            again.resize(againSize);
            Expect(again == body, "body of " + Utf8(e.name) + " is not compress()'s");
            archive.files[folderPath + Utf8(e.name)] = std::move(content);
        }
    }
    Expect(d.AtEnd(), "bytes after the last data record");

    // Every subfolder entry has its folder record, in depth-first pre-order.
    std::set<std::string> fromEntries;
    for (const Folder& folder : archive.folders) {
        for (const Entry& e : folder.entries) {
            if (!e.name.empty() && e.name.back() == u'/') {
                fromEntries.insert(Utf8(folder.path).substr(rootPrefix.size()) +
                                   Utf8(e.name.substr(0, e.name.size() - 1)));
            }
        }
    }
    Expect(fromEntries == archive.dirs, "subfolder entries and folder records differ");
    return archive;
}

} // namespace readback
