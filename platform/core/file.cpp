// The portable part of CFile's world: CFileException, path conversion and the names of
// ReplacingFile's temporary files, the reads that must come out whole, and the plain way of
// copying between files.
#include "platform/core/file.h"

#include "platform/core/detail.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

// Failures raised here become a CFileException whose message is built once, in the constructor, so
// what() only hands out a pointer. Seeks and the fast copy go through corvid::detail to the
// system's half, while the plain copy loop works on top of ReadExactlyAt and Write.
// NewTemporaryName makes the temporary names, and IsTemporaryName (UTF-16) and IsTemporaryNameFor
// (native bytes) recognise them. These three must agree on the leading dot, the infix and the
// suffix, or leftovers would no longer be recognised.
CFileException::CFileException(CString path, std::string operation, int osError, std::string reason)
    : m_path(std::move(path)), m_operation(std::move(operation)), m_osError(osError), m_reason(std::move(reason))
{
    if (m_reason.empty() && m_osError != 0) m_reason = corvid::detail::SystemReason(m_osError);
    // The lossy conversion lets a path that NativePath refused for a lone surrogate still be shown
    // in its own error.
    m_what = m_operation + " \"" + corvid::Utf16ToUtf8Lossy(m_path) + "\": " + m_reason;
}

std::string NativePath(const CString& path)
{
    CString unified(path);
    unified.Replace(u'\\', u'/');
    // A system call that takes a C string would stop at the NUL and reach a different, shorter
    // path.
    if (unified.find(u'\0') != CString::npos) {
        throw CFileException(path, "convert", 0, "path contains a NUL character");
    }
    std::optional<std::string> native = corvid::Utf16ToUtf8(unified);
    if (!native) throw CFileException(path, "convert", 0, "path contains a lone surrogate");
    return std::move(*native);
}

CString ShownPath(CString path)
{
#ifdef _WIN32
    path.Replace(u'/', u'\\');
#else
    path.Replace(u'\\', u'/');
#endif
    return path;
}

CFile::~CFile() { Abort(); }

void CFile::Raise(const char* operation, int osError) const { throw CFileException(m_path, operation, osError); }

void CFile::ReadExactly(void* buffer, std::size_t count)
{
    // Read comes up short only at the end of the file, so there is no system error to give. The
    // position has moved and the buffer may be partly filled by then.
    if (Read(buffer, count) != count) {
        throw CFileException(m_path, "read", 0, "unexpected end of file");
    }
}

std::uint64_t CFile::Seek(std::int64_t offset, UINT from)
{
    if (from != begin && from != current && from != end) Raise("seek", EINVAL);
    return corvid::detail::SeekTo(m_fd, offset, from, m_path);
}

// A move by 0 from the current position reports it without changing it.
std::uint64_t CFile::GetPosition() const { return corvid::detail::SeekTo(m_fd, 0, current, m_path); }

void CFile::AppendFrom(const CFile& source, std::uint64_t offset, std::uint64_t count)
{
    const std::uint64_t copied = corvid::detail::CopyInSystem(m_fd, source.m_fd, offset, count);
    // Only what the system left over goes through the loop; when it copied nothing, that is the
    // whole range.
    offset += copied;
    count -= copied;
    // At most 1 MiB at a time: 2.5 MiB left over takes rounds of 1, 1 and 0.5 MiB. With nothing
    // left the buffer is empty and the loop never runs.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{1} << 20)));
    while (count > 0) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        source.ReadExactlyAt(offset, buffer.data(), size);
        Write(buffer.data(), size);
        offset += size;
        count -= size;
    }
}

bool IsTemporaryName(std::u16string_view name)
{
    using corvid::detail::kTemporarySuffixLength;
    static constexpr std::u16string_view kInfix = u".corvid-";
    // "." + at least one unit of the final name + the infix + the suffix.
    if (name.size() < 1 + 1 + kInfix.size() + kTemporarySuffixLength || name.front() != u'.') return false;
    const std::u16string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
    const auto isAlphanumeric = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    };
    // The infix is looked for at a fixed distance from the end, so a final name may itself contain
    // it. The length check above (16 units at least) keeps these subtractions from wrapping.
    return name.substr(name.size() - kTemporarySuffixLength - kInfix.size(), kInfix.size()) == kInfix &&
           std::all_of(suffix.begin(), suffix.end(), isAlphanumeric);
}

namespace corvid::detail {

std::string ClipUtf8(const std::string& name, std::size_t maxBytes)
{
    if (name.size() <= maxBytes) return name;
    // Steps back while the first byte left out is a continuation byte: "aé" (61 C3 A9) clipped to
    // 2 bytes would split the é, so the cut moves to 1 and gives "a".
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

std::string ClippedForTemporary(const std::string& finalName)
{
    // 255 - 1 - 8 - 6 leaves 240 bytes for the final name.
    return ClipUtf8(finalName, kMaxNameBytes - 1 - kTemporaryInfixLength - kTemporarySuffixLength);
}

std::string NewTemporaryName(const std::string& finalName)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded per thread from the system's randomness and the clock, so that two processes or
    // threads started together do not walk the same names.
    thread_local std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) << 17)};
    // The array's size counts its terminating NUL, so the last index to pick is 61, the "9".
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);

    std::string name(1, '.');
    name += ClippedForTemporary(finalName);
    name += kTemporaryInfix;
    for (std::size_t k = 0; k < kTemporarySuffixLength; ++k) name.push_back(kAlphabet[pick(random)]);
    return name;
}

bool IsTemporaryNameFor(const std::string& name, const std::string& clippedFinalName)
{
    if (name.size() < 1 + kTemporaryInfixLength + kTemporarySuffixLength || name.front() != '.') return false;
    const std::size_t suffixAt = name.size() - kTemporarySuffixLength;
    const std::size_t infixAt = suffixAt - kTemporaryInfixLength;
    if (name.compare(infixAt, kTemporaryInfixLength, kTemporaryInfix) != 0) return false;
    for (std::size_t i = suffixAt; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    // At the shortest length let through, 15 bytes, infixAt is 1 and the final name is empty,
    // which no temporary has.
    if (clippedFinalName.empty()) return infixAt > 1;
    // The whole middle part must match, so a final name over 240 bytes is found only when passed
    // as ClippedForTemporary gives it.
    return name.compare(1, infixAt - 1, clippedFinalName) == 0 && infixAt - 1 == clippedFinalName.size();
}

} // namespace corvid::detail
