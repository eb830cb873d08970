// CFileFind: a directory listing taken whole, stat'ed entry by entry, in NTFS order.
#include "platform/core/filefind.h"

#include "platform/core/file.h"
#include "platform/core/fsops.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

namespace corvid {
namespace {

// One upper-case unit per UTF-16 unit: the simple uppercase mapping of C.UTF-8, which does
// not depend on the user's locale. Mappings that leave the BMP or land on a surrogate are
// dropped (NTFS maps unit to unit). Without C.UTF-8 only a-z are mapped.
std::array<char16_t, 0x10000> BuildUpcaseTable()
{
    std::array<char16_t, 0x10000> table{};
    const locale_t cUtf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    for (std::size_t unit = 0; unit < table.size(); ++unit) {
        char16_t upper = static_cast<char16_t>(unit);
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        if (cUtf8 != static_cast<locale_t>(nullptr) && !surrogate) {
            const wint_t mapped = ::towupper_l(static_cast<wint_t>(unit), cUtf8);
            if (mapped <= 0xFFFF && !(mapped >= 0xD800 && mapped <= 0xDFFF)) {
                upper = static_cast<char16_t>(mapped);
            }
        } else if (unit >= u'a' && unit <= u'z') {
            upper = static_cast<char16_t>(unit - u'a' + u'A');
        }
        table[unit] = upper;
    }
    if (cUtf8 != static_cast<locale_t>(nullptr)) ::freelocale(cUtf8);
    return table;
}

const std::array<char16_t, 0x10000>& UpcaseTable()
{
    static const std::unique_ptr<const std::array<char16_t, 0x10000>> table =
        std::make_unique<const std::array<char16_t, 0x10000>>(BuildUpcaseTable());
    return *table;
}

} // namespace

bool NtfsNameLess(const std::u16string& a, const std::u16string& b)
{
    const auto& upcase = UpcaseTable();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t ua = upcase[a[i]];
        const char16_t ub = upcase[b[i]];
        if (ua != ub) return ua < ub;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::u16string NtfsUpcase(std::u16string_view name)
{
    const auto& upcase = UpcaseTable();
    std::u16string upper(name.size(), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) upper[i] = upcase[name[i]];
    return upper;
}

bool NtfsNameEqualIgnoringCase(const std::u16string& a, const std::u16string& b)
{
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
    Close();
    const auto fail = [&](int error) {
        m_lastError = error;
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    };

    // Split "folder\*.*" into the folder and the match-all part.
    std::size_t sep = pattern.size();
    while (sep > 0 && !IsSeparator(pattern[sep - 1])) --sep;
    const CString wildcard = pattern.Mid(static_cast<int>(sep));
    if (!wildcard.empty() && wildcard != u"*" && wildcard != u"*.*") return fail(EINVAL);
    const bool hadSeparator = sep > 0;
    while (sep > 0 && IsSeparator(pattern[sep - 1])) --sep;
    const CString folder = pattern.Left(static_cast<int>(sep));

    std::string native;
    if (!hadSeparator) {
        native = ".";
    } else if (folder.empty()) {
        native = "/";
    } else {
        try {
            native = NativePath(folder);
        } catch (const CFileException&) {
            return fail(EINVAL);
        }
    }

    DIR* dir = ::opendir(native.c_str());
    if (!dir) return fail(errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);

    std::vector<Item> items;
    std::vector<std::string> rawNames;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return fail(errno);
            break;
        }
        const std::string raw = entry->d_name;
        if (raw == "." || raw == "..") continue;

        Item item;
        if (std::optional<std::u16string> name = corvid::Utf8ToUtf16(raw)) {
            item.name = std::move(*name);
        } else {
            item.name = corvid::Utf8ToUtf16Lossy(raw);
            item.nameValid = false;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), raw.c_str(), &st, 0) != 0) {
            item.kind = Kind::Broken;
            item.statError = errno;
        } else {
            if (S_ISDIR(st.st_mode)) {
                item.kind = Kind::Directory;
            } else if (S_ISREG(st.st_mode)) {
                item.kind = Kind::File;
                item.length = static_cast<std::uint64_t>(st.st_size);
            } else {
                item.kind = Kind::Other;
            }
            item.device = static_cast<std::uint64_t>(st.st_dev);
            item.inode = static_cast<std::uint64_t>(st.st_ino);
        }
        items.push_back(std::move(item));
        rawNames.push_back(raw);
    }

    // Names that are not UTF-8 may decode to the same lossy text; their raw bytes keep the
    // order fixed.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (items[a].name != items[b].name) return corvid::NtfsNameLess(items[a].name, items[b].name);
        return rawNames[a] < rawNames[b];
    });
    m_items.reserve(items.size());
    for (std::size_t index : order) m_items.push_back(std::move(items[index]));

    m_folder = hadSeparator ? folder + u'\\' : CString();
    m_lastError = 0;
    SetLastError(0);
    return m_items.empty() ? FALSE : TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (m_next >= m_items.size()) return FALSE;
    ++m_next;
    return m_next < m_items.size() ? TRUE : FALSE;
}

void CFileFind::Close()
{
    m_items.clear();
    m_folder.clear();
    m_next = 0;
}

const CFileFind::Item& CFileFind::Current() const
{
    if (m_next == 0 || m_next > m_items.size()) {
        throw std::logic_error("CFileFind: no current entry (call FindNextFile first)");
    }
    return m_items[m_next - 1];
}

CString CFileFind::GetFileName() const { return Current().name; }
CString CFileFind::GetFilePath() const { return m_folder + Current().name; }
BOOL CFileFind::IsDirectory() const { return Current().kind == Kind::Directory ? TRUE : FALSE; }
BOOL CFileFind::IsDots() const
{
    const CString& name = Current().name;
    return name == u"." || name == u".." ? TRUE : FALSE;
}
CFileFind::Kind CFileFind::GetKind() const { return Current().kind; }
int CFileFind::GetStatError() const { return Current().statError; }
bool CFileFind::IsNameValid() const { return Current().nameValid; }
std::uint64_t CFileFind::GetLength() const { return Current().length; }
std::uint64_t CFileFind::GetDeviceId() const { return Current().device; }
std::uint64_t CFileFind::GetInodeId() const { return Current().inode; }
