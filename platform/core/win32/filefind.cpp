// CFileFind's listing on Windows: FindFirstFileExW, each entry then opened for its identity
// (links followed, as on POSIX).
#include "platform/core/win32/win32.h"

#include "platform/core/filefind.h"
#include "platform/core/utf.h"

#include <cerrno>
#include <string>

using namespace corvid::win32;

// Lists one folder by matching `*` in it and appends one Item per entry to `items` and, in step,
// its UTF-8 name to `rawNames`. The find handle supplies only the names; kind, length and identity
// come from a second handle opened on each entry. An entry that cannot be opened or queried is
// still listed, as Broken with its error. The result is 0 or an errno value, and entries appended
// before a failure stay in both vectors.
int CFileFind::ListFolder(const CString& folder, bool hadSeparator, std::vector<Item>& items,
                          std::vector<std::string>& rawNames)
{
    std::wstring wide;
    if (!hadSeparator) {
        wide = L".";
    } else if (folder.empty()) {
        wide = L"\\";
    } else {
        try {
            wide = corvid::win32::SystemPath(folder);
        } catch (const CFileException&) {
            ::SetLastError(ERROR_INVALID_NAME);
            return EINVAL;
        }
    }
    // A separator is added only where none ends the path, so `C:\a` becomes `C:\a\` while `\`
    // stays as it is.
    const std::wstring base = LongForm(wide.back() == L'\\' ? wide : wide + L'\\');

    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW((base + L'*').c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return 0; // nothing at all, not even "."
        ::SetLastError(code);
        return ErrnoFromWin32(code);
    }
    struct Closer {
        HANDLE h;
        ~Closer() { ::FindClose(h); }
    } closer{find};

    // The find call has already filled `data` with the first entry, so the body runs before the
    // first advance.
    do {
        const std::wstring raw = data.cFileName;
        if (raw == L"." || raw == L"..") continue;

        Item item;
        item.name = CString(std::u16string(raw.begin(), raw.end()));
        // A name on NTFS may hold a lone surrogate, which no archive name can.
        item.nameValid = corvid::Utf16ToUtf8(item.name).has_value();

        BY_HANDLE_FILE_INFORMATION info{};
        // Backup semantics are needed to open a directory at all; without
        // FILE_FLAG_OPEN_REPARSE_POINT the open goes through a link to its target.
        UniqueHandle h(::CreateFileW((base + raw).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h || !::GetFileInformationByHandle(h.Get(), &info)) {
            item.kind = Kind::Broken;
            item.statError = ErrnoFromWin32(::GetLastError());
        } else {
            if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                item.kind = Kind::Directory;
            } else if (::GetFileType(h.Get()) == FILE_TYPE_DISK) {
                item.kind = Kind::File;
                // A high half of 1 and a low half of 5 give 4294967301; the cast keeps the shift
                // from overflowing 32 bits.
                item.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
            } else {
                item.kind = Kind::Other;
            }
            item.device = info.dwVolumeSerialNumber;
            item.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        items.push_back(std::move(item));
        rawNames.push_back(Utf8(raw));
    } while (::FindNextFileW(find, &data));
    // FindNextFileW returns false both at the end and on failure; only the last error tells them
    // apart.
    const DWORD code = ::GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
        ::SetLastError(code);
        return ErrnoFromWin32(code);
    }
    ::SetLastError(ERROR_SUCCESS);
    return 0;
}
