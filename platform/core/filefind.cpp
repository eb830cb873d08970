// CFileFind: a directory listing taken whole and handed out in NTFS order; the listing itself is
// the system's part (posix/ or win32/ filefind.cpp).
#include "platform/core/filefind.h"

#include "platform/core/file.h"
#include "platform/core/detail.h"
#include "platform/core/fsops.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

namespace corvid {
namespace {

// The simple uppercase mapping of the BMP, as glibc 2.36's C.UTF-8 gives it, kept here as runs
// so that the order is the same on every system and under every C library: a run maps
// `count` units from `first` on, `stride` apart, each to itself + `delta`. Mappings that leave
// the BMP or land on a surrogate are not in it (NTFS maps unit to unit).
struct UpcaseRun {
    std::uint16_t first;
    std::uint16_t count;
    // With a stride of 2 a run covers alternating pairs: {0x0101, 24, 2, -1} takes 0x0101 to
    // 0x0100, 0x0103 to 0x0102 and so on up to 0x012F, and leaves the even units between them
    // alone.
    std::uint8_t stride;
    // Signed and wider than 16 bits because the table holds deltas such as 42319 and -38864.
    std::int32_t delta;
};

// Changing a row changes the listing order of names that use its units. Gaps count too: the runs
// at 0x00E0 and 0x00F8 leave out 0x00F7, which therefore maps to itself.
constexpr UpcaseRun kUpcaseRuns[] = {
    {0x0061, 26, 1, -32},
    {0x00B5, 1, 1, 743},
    {0x00E0, 23, 1, -32},
    {0x00F8, 7, 1, -32},
    {0x00FF, 1, 1, 121},
    {0x0101, 24, 2, -1},
    {0x0131, 1, 1, -232},
    {0x0133, 3, 2, -1},
    {0x013A, 8, 2, -1},
    {0x014B, 23, 2, -1},
    {0x017A, 3, 2, -1},
    {0x017F, 1, 1, -300},
    {0x0180, 1, 1, 195},
    {0x0183, 2, 2, -1},
    {0x0188, 1, 1, -1},
    {0x018C, 1, 1, -1},
    {0x0192, 1, 1, -1},
    {0x0195, 1, 1, 97},
    {0x0199, 1, 1, -1},
    {0x019A, 1, 1, 163},
    {0x019E, 1, 1, 130},
    {0x01A1, 3, 2, -1},
    {0x01A8, 1, 1, -1},
    {0x01AD, 1, 1, -1},
    {0x01B0, 1, 1, -1},
    {0x01B4, 2, 2, -1},
    {0x01B9, 1, 1, -1},
    {0x01BD, 1, 1, -1},
    {0x01BF, 1, 1, 56},
    {0x01C5, 1, 1, -1},
    {0x01C6, 1, 1, -2},
    {0x01C8, 1, 1, -1},
    {0x01C9, 1, 1, -2},
    {0x01CB, 1, 1, -1},
    {0x01CC, 1, 1, -2},
    {0x01CE, 8, 2, -1},
    {0x01DD, 1, 1, -79},
    {0x01DF, 9, 2, -1},
    {0x01F2, 1, 1, -1},
    {0x01F3, 1, 1, -2},
    {0x01F5, 1, 1, -1},
    {0x01F9, 20, 2, -1},
    {0x0223, 9, 2, -1},
    {0x023C, 1, 1, -1},
    {0x023F, 2, 1, 10815},
    {0x0242, 1, 1, -1},
    {0x0247, 5, 2, -1},
    {0x0250, 1, 1, 10783},
    {0x0251, 1, 1, 10780},
    {0x0252, 1, 1, 10782},
    {0x0253, 1, 1, -210},
    {0x0254, 1, 1, -206},
    {0x0256, 2, 1, -205},
    {0x0259, 1, 1, -202},
    {0x025B, 1, 1, -203},
    {0x025C, 1, 1, 42319},
    {0x0260, 1, 1, -205},
    {0x0261, 1, 1, 42315},
    {0x0263, 1, 1, -207},
    {0x0265, 1, 1, 42280},
    {0x0266, 1, 1, 42308},
    {0x0268, 1, 1, -209},
    {0x0269, 1, 1, -211},
    {0x026A, 1, 1, 42308},
    {0x026B, 1, 1, 10743},
    {0x026C, 1, 1, 42305},
    {0x026F, 1, 1, -211},
    {0x0271, 1, 1, 10749},
    {0x0272, 1, 1, -213},
    {0x0275, 1, 1, -214},
    {0x027D, 1, 1, 10727},
    {0x0280, 1, 1, -218},
    {0x0282, 1, 1, 42307},
    {0x0283, 1, 1, -218},
    {0x0287, 1, 1, 42282},
    {0x0288, 1, 1, -218},
    {0x0289, 1, 1, -69},
    {0x028A, 2, 1, -217},
    {0x028C, 1, 1, -71},
    {0x0292, 1, 1, -219},
    {0x029D, 1, 1, 42261},
    {0x029E, 1, 1, 42258},
    {0x0345, 1, 1, 84},
    {0x0371, 2, 2, -1},
    {0x0377, 1, 1, -1},
    {0x037B, 3, 1, 130},
    {0x03AC, 1, 1, -38},
    {0x03AD, 3, 1, -37},
    {0x03B1, 17, 1, -32},
    {0x03C2, 1, 1, -31},
    {0x03C3, 9, 1, -32},
    {0x03CC, 1, 1, -64},
    {0x03CD, 2, 1, -63},
    {0x03D0, 1, 1, -62},
    {0x03D1, 1, 1, -57},
    {0x03D5, 1, 1, -47},
    {0x03D6, 1, 1, -54},
    {0x03D7, 1, 1, -8},
    {0x03D9, 12, 2, -1},
    {0x03F0, 1, 1, -86},
    {0x03F1, 1, 1, -80},
    {0x03F2, 1, 1, 7},
    {0x03F3, 1, 1, -116},
    {0x03F5, 1, 1, -96},
    {0x03F8, 1, 1, -1},
    {0x03FB, 1, 1, -1},
    {0x0430, 32, 1, -32},
    {0x0450, 16, 1, -80},
    {0x0461, 17, 2, -1},
    {0x048B, 27, 2, -1},
    {0x04C2, 7, 2, -1},
    {0x04CF, 1, 1, -15},
    {0x04D1, 48, 2, -1},
    {0x0561, 38, 1, -48},
    {0x10D0, 43, 1, 3008},
    {0x10FD, 3, 1, 3008},
    {0x13F8, 6, 1, -8},
    {0x1C80, 1, 1, -6254},
    {0x1C81, 1, 1, -6253},
    {0x1C82, 1, 1, -6244},
    {0x1C83, 2, 1, -6242},
    {0x1C85, 1, 1, -6243},
    {0x1C86, 1, 1, -6236},
    {0x1C87, 1, 1, -6181},
    {0x1C88, 1, 1, 35266},
    {0x1D79, 1, 1, 35332},
    {0x1D7D, 1, 1, 3814},
    {0x1D8E, 1, 1, 35384},
    {0x1E01, 75, 2, -1},
    {0x1E9B, 1, 1, -59},
    {0x1EA1, 48, 2, -1},
    {0x1F00, 8, 1, 8},
    {0x1F10, 6, 1, 8},
    {0x1F20, 8, 1, 8},
    {0x1F30, 8, 1, 8},
    {0x1F40, 6, 1, 8},
    {0x1F51, 4, 2, 8},
    {0x1F60, 8, 1, 8},
    {0x1F70, 2, 1, 74},
    {0x1F72, 4, 1, 86},
    {0x1F76, 2, 1, 100},
    {0x1F78, 2, 1, 128},
    {0x1F7A, 2, 1, 112},
    {0x1F7C, 2, 1, 126},
    {0x1F80, 8, 1, 8},
    {0x1F90, 8, 1, 8},
    {0x1FA0, 8, 1, 8},
    {0x1FB0, 2, 1, 8},
    {0x1FB3, 1, 1, 9},
    {0x1FBE, 1, 1, -7205},
    {0x1FC3, 1, 1, 9},
    {0x1FD0, 2, 1, 8},
    {0x1FE0, 2, 1, 8},
    {0x1FE5, 1, 1, 7},
    {0x1FF3, 1, 1, 9},
    {0x214E, 1, 1, -28},
    {0x2170, 16, 1, -16},
    {0x2184, 1, 1, -1},
    {0x24D0, 26, 1, -26},
    {0x2C30, 48, 1, -48},
    {0x2C61, 1, 1, -1},
    {0x2C65, 1, 1, -10795},
    {0x2C66, 1, 1, -10792},
    {0x2C68, 3, 2, -1},
    {0x2C73, 1, 1, -1},
    {0x2C76, 1, 1, -1},
    {0x2C81, 50, 2, -1},
    {0x2CEC, 2, 2, -1},
    {0x2CF3, 1, 1, -1},
    {0x2D00, 38, 1, -7264},
    {0x2D27, 1, 1, -7264},
    {0x2D2D, 1, 1, -7264},
    {0xA641, 23, 2, -1},
    {0xA681, 14, 2, -1},
    {0xA723, 7, 2, -1},
    {0xA733, 31, 2, -1},
    {0xA77A, 2, 2, -1},
    {0xA77F, 5, 2, -1},
    {0xA78C, 1, 1, -1},
    {0xA791, 2, 2, -1},
    {0xA794, 1, 1, 48},
    {0xA797, 10, 2, -1},
    {0xA7B5, 8, 2, -1},
    {0xA7C8, 2, 2, -1},
    {0xA7D1, 1, 1, -1},
    {0xA7D7, 2, 2, -1},
    {0xA7F6, 1, 1, -1},
    {0xAB53, 1, 1, -928},
    {0xAB70, 80, 1, -38864},
    {0xFF41, 26, 1, -32},
};

std::array<char16_t, 0x10000> BuildUpcaseTable()
{
    std::array<char16_t, 0x10000> table{};
    // Start from the identity, so that a unit in no run stands for itself; left at zero, all such
    // units would compare equal.
    for (std::size_t unit = 0; unit < table.size(); ++unit) table[unit] = static_cast<char16_t>(unit);
    for (const UpcaseRun& run : kUpcaseRuns) {
        for (std::size_t i = 0; i < run.count; ++i) {
            const std::size_t unit = run.first + i * run.stride;
            // The sum is done in signed 32 bits because the delta may be negative: 0xAB70 - 38864
            // gives 0x13A0. It starts from the unit, not from the table's entry, so one mapping
            // never feeds into another.
            table[unit] = static_cast<char16_t>(static_cast<std::int32_t>(unit) + run.delta);
        }
    }
    return table;
}

const std::array<char16_t, 0x10000>& UpcaseTable()
{
    // Built on the first call, once even when threads race for it, and only read afterwards, so
    // callers need no lock. The 128 KB table lives on the heap, but building it passes a copy
    // through the stack of that first caller.
    static const std::unique_ptr<const std::array<char16_t, 0x10000>> table =
        std::make_unique<const std::array<char16_t, 0x10000>>(BuildUpcaseTable());
    return *table;
}

} // namespace

// A total order, as std::sort needs: neither name is less than the other only when they are
// identical unit by unit. Surrogates are compared as plain units, so a character outside the BMP
// sorts before 0xE000 and above.
bool NtfsNameLess(const std::u16string& a, const std::u16string& b)
{
    const auto& upcase = UpcaseTable();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t ua = upcase[a[i]];
        const char16_t ub = upcase[b[i]];
        // Upper-casing decides more than case: "z" counts as 0x5A and so comes before "_" (0x5F),
        // though its raw unit 0x7A is higher.
        if (ua != ub) return ua < ub;
    }
    // One name is a prefix of the other after upper-casing; the shorter goes first, "ab" before
    // "ABC".
    if (a.size() != b.size()) return a.size() < b.size();
    // The names differ in case at most, so the raw units settle it: "A" (0x41) before "a" (0x61).
    return a < b;
}

std::u16string NtfsUpcase(std::u16string_view name)
{
    const auto& upcase = UpcaseTable();
    // The length never changes, as each unit maps to exactly one unit; 0x00DF, for one, is in no
    // run and stays as it is.
    std::u16string upper(name.size(), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) upper[i] = upcase[name[i]];
    return upper;
}

bool NtfsNameEqualIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    // Names of different length cannot match, because upper-casing keeps the length. "File" and
    // "FILE" are equal here, while NtfsNameLess still puts one before the other.
    if (a.size() != b.size()) return false;
    const auto& upcase = UpcaseTable();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upcase[a[i]] != upcase[b[i]]) return false;
    }
    return true;
}

} // namespace corvid

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

} // namespace

BOOL CFileFind::FindFile(const CString& pattern)
{
    // Drop the previous listing first, so that a search that fails below leaves no old entries to
    // hand out.
    Close();
    const auto fail = [&](int error) {
        m_lastError = error;
        corvid::detail::SetLastErrno(error);
        return FALSE;
    };

    // Split "folder\*.*" into the folder and the match-all part.
    std::size_t sep = pattern.size();
    while (sep > 0 && !IsSeparator(pattern[sep - 1])) --sep;
    // For "a\b\*.*" sep stops at 4, which leaves "*.*" here and, once the separators are skipped,
    // "a\b" as the folder. A bare "docs" has no separator, so it is taken as a wildcard and
    // refused.
    const CString wildcard = pattern.Mid(static_cast<int>(sep));
    if (!wildcard.empty() && wildcard != u"*" && wildcard != u"*.*") return fail(EINVAL);
    // Noted before the separators are stripped: "\*" and "*" both end with an empty folder, and
    // only this flag tells the root from the working folder.
    const bool hadSeparator = sep > 0;
    while (sep > 0 && IsSeparator(pattern[sep - 1])) --sep;
    const CString folder = pattern.Left(static_cast<int>(sep));

    std::vector<Item> items;
    std::vector<std::string> rawNames;
    if (const int error = ListFolder(folder, hadSeparator, items, rawNames)) {
        m_lastError = error; // the thread's last error is the system's, set by the listing
        return FALSE;
    }

    // Names that are not UTF-8 may decode to the same lossy text; their raw bytes keep the
    // order fixed.
    std::vector<std::size_t> order(items.size());
    // Indices are sorted instead of the items, so that items and rawNames stay in step while the
    // comparison reads both.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (items[a].name != items[b].name) return corvid::NtfsNameLess(items[a].name, items[b].name);
        return rawNames[a] < rawNames[b];
    });
    m_items.reserve(items.size());
    // Each index occurs once in the order, so no item is moved from twice.
    for (std::size_t index : order) m_items.push_back(std::move(items[index]));

    m_folder = hadSeparator ? folder + u'\\' : CString();
    m_lastError = 0;
    // Cleared on success, because a caller tells an empty folder from a failed listing by the
    // zero.
    corvid::detail::SetLastErrno(0);
    return m_items.empty() ? FALSE : TRUE;
}

BOOL CFileFind::FindNextFile()
{
    // With two entries the calls return TRUE, then FALSE with the second entry current; a third
    // call stops here and leaves that entry current.
    if (m_next >= m_items.size()) return FALSE;
    ++m_next;
    return m_next < m_items.size() ? TRUE : FALSE;
}

// Leaves m_lastError as it was. References obtained from Current() do not survive this call.
void CFileFind::Close()
{
    m_items.clear();
    m_folder.clear();
    m_next = 0;
}

const CFileFind::Item& CFileFind::Current() const
{
    // m_next is one past the current entry, so 0 means that none has been made current since
    // FindFile or Close.
    if (m_next == 0 || m_next > m_items.size()) {
        throw std::logic_error("CFileFind: no current entry (call FindNextFile first)");
    }
    return m_items[m_next - 1];
}

CString CFileFind::GetFileName() const { return Current().name; }
// m_folder already ends in its separator, or is empty for a bare "*.*", which makes the path just
// the name.
CString CFileFind::GetFilePath() const { return m_folder + Current().name; }
BOOL CFileFind::IsDirectory() const { return Current().kind == Kind::Directory ? TRUE : FALSE; }
BOOL CFileFind::IsDots() const
{
    const CString& name = Current().name;
    return name == u"." || name == u".." ? TRUE : FALSE;
}
// This and the getters below return what the listing stored, so later changes on disk do not show
// until the next FindFile.
CFileFind::Kind CFileFind::GetKind() const { return Current().kind; }
int CFileFind::GetStatError() const { return Current().statError; }
bool CFileFind::IsNameValid() const { return Current().nameValid; }
std::uint64_t CFileFind::GetLength() const { return Current().length; }
std::uint64_t CFileFind::GetDeviceId() const { return Current().device; }
std::uint64_t CFileFind::GetInodeId() const { return Current().inode; }
