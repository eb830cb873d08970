// The commit record of ReplaceSet: its bytes, written and read alike on every system.
//
// Record layout (all integers little-endian): the 8 bytes "CRVDRPL2", a u32 count, then per
// file a u16 length and the temporary's name, a u16 length and the final name (native bytes,
// one level each), and the finished temporary's u64 device, u64 file index, u64 size and i64 time of its last
// write (as the system counts it); last a
// u32 CRC-32 of everything before it.
#include "platform/core/detail.h"
#include "platform/core/replace_set.h"

#include <array>
#include <cstring>

#include <zlib.h>

namespace corvid::detail {
namespace {

constexpr std::array<char, 8> kRecordMagic = {'C', 'R', 'V', 'D', 'R', 'P', 'L', '2'};
constexpr std::uint32_t kMaxRecordFiles = 16;

void PutU16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PutU64(std::string& out, std::uint64_t v)
{
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint32_t Crc(const std::string& bytes, std::size_t count)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(count)));
}

} // namespace

std::string EncodeRecord(const std::vector<PendingFile>& files)
{
    std::string out(kRecordMagic.begin(), kRecordMagic.end());
    PutU32(out, static_cast<std::uint32_t>(files.size()));
    for (const PendingFile& file : files) {
        PutU16(out, static_cast<std::uint16_t>(file.temp.size()));
        out += file.temp;
        PutU16(out, static_cast<std::uint16_t>(file.final.size()));
        out += file.final;
        PutU64(out, file.written.device);
        PutU64(out, file.written.index);
        PutU64(out, file.written.size);
        PutU64(out, static_cast<std::uint64_t>(file.written.modifiedNanoseconds));
    }
    PutU32(out, Crc(out, out.size()));
    return out;
}

namespace {

// A name a record may hold: one level, nothing that climbs or is empty.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::optional<std::vector<PendingFile>> DecodeRecord(const std::string& bytes)
{
    std::size_t pos = 0;
    const auto has = [&](std::size_t n) { return n <= bytes.size() - pos; };
    const auto u16 = [&] {
        const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) |
                                                  (static_cast<unsigned char>(bytes[pos + 1]) << 8));
        pos += 2;
        return v;
    };
    const auto u32 = [&] {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 4;
        return v;
    };
    const auto u64 = [&](std::uint64_t& out) {
        if (!has(8)) return false;
        out = 0;
        for (int i = 0; i < 8; ++i)
            out |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 8;
        return true;
    };
    const auto name = [&](std::string& out) {
        if (!has(2)) return false;
        const std::uint16_t length = u16();
        if (!has(length)) return false;
        out = bytes.substr(pos, length);
        pos += length;
        return IsPlainName(out);
    };

    if (bytes.size() < kRecordMagic.size() + 8) return std::nullopt;
    if (std::memcmp(bytes.data(), kRecordMagic.data(), kRecordMagic.size()) != 0) return std::nullopt;
    pos = kRecordMagic.size();
    const std::uint32_t count = u32();
    if (count == 0 || count > kMaxRecordFiles) return std::nullopt;
    std::vector<PendingFile> files(count);
    for (PendingFile& file : files) {
        if (!name(file.temp) || !name(file.final)) return std::nullopt;
        std::uint64_t modified = 0;
        if (!u64(file.written.device) || !u64(file.written.index) || !u64(file.written.size) || !u64(modified)) {
            return std::nullopt;
        }
        file.written.modifiedNanoseconds = static_cast<std::int64_t>(modified);
    }
    if (bytes.size() - pos != 4) return std::nullopt;
    const std::size_t crcOffset = pos;
    if (u32() != Crc(bytes, crcOffset)) return std::nullopt;
    return files;
}

} // namespace corvid::detail

std::string ReplaceRecordName(const std::string& firstFinalName)
{
    // Clipped like a temporary's name, so that any name the file system takes for the pair has a
    // record too; the record itself says which pair it is for.
    static constexpr std::string_view kSuffix = ".corvid-commit";
    return corvid::detail::ClipUtf8(firstFinalName, corvid::detail::kMaxNameBytes - kSuffix.size()) +
           std::string(kSuffix);
}

bool IsCommitRecordName(std::u16string_view name)
{
    static constexpr std::u16string_view kSuffix = u".corvid-commit";
    if (name.size() <= kSuffix.size()) return false;
    const std::u16string_view tail = name.substr(name.size() - kSuffix.size());
    for (std::size_t i = 0; i < kSuffix.size(); ++i) {
        const char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? static_cast<char16_t>(tail[i] - u'A' + u'a') : tail[i];
        if (c != kSuffix[i]) return false;
    }
    return true;
}
