// The Win32 file-system calls of fsops.h forwarded to the system's own, and the identity of
// files and folders by volume serial number and file index.
#include "platform/core/win32/win32.h"

#include "platform/core/filefind.h"
#include "platform/core/folder_handle.h"
#include "platform/core/fsops.h"
#include "platform/core/utf.h"

#include <shlobj.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

using namespace corvid::win32;

namespace {

// The system form of `path`, or nothing (last error ERROR_INVALID_NAME) when it cannot be
// converted.
std::optional<std::wstring> ConvertOrFail(const CString& path)
{
    try {
        return corvid::win32::SystemPath(path);
    } catch (const CFileException&) {
        ::SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
}

// The attributes of what `path` names once links are followed, or nothing.
bool FollowedAttributes(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    UniqueHandle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h && ::GetFileInformationByHandle(h.Get(), &info);
}

bool IsDirectoryPath(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

DWORD GetFileAttributesW(const CString& path)
{
    const std::optional<std::wstring> wide = ConvertOrFail(path);
    if (!wide) return INVALID_FILE_ATTRIBUTES;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attributes;
    // A link: what it leads to, as on POSIX.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FollowedAttributes(*wide, info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

BOOL CreateDirectoryW(const CString& path, void* securityAttributes)
{
    const std::optional<std::wstring> wide = ConvertOrFail(path);
    if (!wide) return FALSE;
    return ::CreateDirectoryW(wide->c_str(), static_cast<SECURITY_ATTRIBUTES*>(securityAttributes));
}

int SHCreateDirectoryExW(void* ownerWindow, const CString& path, void* securityAttributes)
{
    const std::optional<std::wstring> converted = ConvertOrFail(path);
    if (!converted) return ERROR_INVALID_NAME;
    std::wstring wide = *converted;
    while (wide.size() > 1 && wide.back() == L'\\') wide.pop_back();
    if (wide.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return ERROR_PATH_NOT_FOUND;
    }
    const std::wstring full = FullLongForm(wide);
    // The shell's function wants a full path within MAX_PATH; a longer one is made level by
    // level in the "\\?\" form, with the same results.
    if (full.size() - 4 < MAX_PATH - 12) {
        const std::wstring shortFull = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? L"\\\\" + full.substr(8) : full.substr(4);
        int result = ::SHCreateDirectoryExW(static_cast<HWND>(ownerWindow), shortFull.c_str(),
                                            static_cast<const SECURITY_ATTRIBUTES*>(securityAttributes));
        // A file at the path is no folder that "already exists" (some versions of the shell say
        // so), and the last error is the result, also after a success.
        if (result == ERROR_ALREADY_EXISTS && !IsDirectoryPath(full)) result = ERROR_FILE_EXISTS;
        ::SetLastError(static_cast<DWORD>(result));
        return result;
    }
    if (IsDirectoryPath(full)) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return ERROR_ALREADY_EXISTS;
    }
    // Each prefix that ends a component below the root, from the top down.
    const std::size_t rootEnd = full.find(L'\\', full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? 8 : 4);
    for (std::size_t pos = full.find(L'\\', rootEnd + 1); pos != std::wstring::npos; pos = full.find(L'\\', pos + 1)) {
        const std::wstring level = full.substr(0, pos);
        if (::CreateDirectoryW(level.c_str(), static_cast<SECURITY_ATTRIBUTES*>(securityAttributes))) continue;
        const DWORD code = ::GetLastError();
        if (IsDirectoryPath(level)) continue;
        ::SetLastError(code);
        return static_cast<int>(code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code);
    }
    if (::CreateDirectoryW(full.c_str(), static_cast<SECURITY_ATTRIBUTES*>(securityAttributes))) {
        ::SetLastError(ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    const DWORD code = ::GetLastError();
    return static_cast<int>(code == ERROR_ALREADY_EXISTS && !IsDirectoryPath(full) ? ERROR_FILE_EXISTS : code);
}

namespace {

corvid::FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

int corvid::IdentityOf(const CString& path, FileIdentity& identity)
{
    const std::optional<std::wstring> wide = ConvertOrFail(path);
    if (!wide) return EINVAL;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FollowedAttributes(*wide, info)) return ErrnoFromWin32(::GetLastError());
    identity = IdentityFrom(info);
    return 0;
}

int corvid::IdentityOf(const CFile& file, FileIdentity& identity)
{
    if (!file.IsOpen()) return EBADF;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Descriptor(), &info)) return ErrnoFromWin32(::GetLastError());
    identity = IdentityFrom(info);
    return 0;
}

int corvid::IdentityOf(const FolderHandle& folder, FileIdentity& identity)
{
    if (!folder.IsOpen()) return EBADF;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.Descriptor(), &info)) return ErrnoFromWin32(::GetLastError());
    identity = IdentityFrom(info);
    return 0;
}

namespace {

// The final path of what `path` names, links resolved; for a path that does not exist yet, its
// nearest existing folder's final path with the rest appended.
std::optional<std::wstring> FinalPathOf(const std::wstring& path)
{
    std::wstring existing = FullLongForm(path);
    std::wstring rest;
    for (;;) {
        UniqueHandle h(::CreateFileW(existing.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (h) {
            wchar_t buffer[32768];
            const DWORD n = ::GetFinalPathNameByHandleW(h.Get(), buffer, 32768, FILE_NAME_NORMALIZED);
            if (n == 0 || n >= 32768) return std::nullopt;
            std::wstring final(buffer, n);
            while (!final.empty() && final.back() == L'\\') final.pop_back();
            return final + rest;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return std::nullopt;
        const std::size_t slash = existing.rfind(L'\\');
        if (slash == std::wstring::npos || slash < 7) return std::nullopt;
        rest = existing.substr(slash) + rest;
        existing = existing.substr(0, slash);
    }
}

} // namespace

std::optional<CString> corvid::ResolvedPath(const CString& path)
{
    const std::optional<std::wstring> wide = ConvertOrFail(path);
    if (!wide) return std::nullopt;
    const std::optional<std::wstring> final = FinalPathOf(*wide);
    if (!final) return std::nullopt;
    return CString(std::u16string(final->begin(), final->end()));
}

bool corvid::IsPathInside(const CString& path, const CString& folder)
{
    const std::optional<std::wstring> folderWide = ConvertOrFail(folder);
    const std::optional<std::wstring> pathWide = ConvertOrFail(path);
    if (!folderWide || !pathWide) return false;
    const std::optional<std::wstring> root = FinalPathOf(*folderWide);
    const std::optional<std::wstring> target = FinalPathOf(*pathWide);
    if (!root || !target) return false;
    // Names compare as the file system compares them: without regard to case.
    const std::u16string r = NtfsUpcase(std::u16string(root->begin(), root->end()));
    const std::u16string t = NtfsUpcase(std::u16string(target->begin(), target->end()));
    if (t.size() < r.size() || t.compare(0, r.size(), r) != 0) return false;
    return t.size() == r.size() || t[r.size()] == u'\\';
}

bool corvid::NameFitsFileSystem(std::u16string_view name) { return name.size() <= 255; }
