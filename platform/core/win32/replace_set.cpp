// FolderLock over LockFileEx on a small lock file of ours, and the calls on one name in a folder
// that ReplaceSet's commit and its recovery make (the portable part is ../replace_set.cpp).
#include "platform/core/win32/win32.h"

#include "platform/core/detail.h"
#include "platform/core/replace_set.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

using namespace corvid::win32;

namespace {

// The file the lock lives on. A folder cannot be locked on Windows, and the files of a pair are
// renamed over by the very writers the lock keeps apart; so the lock is a byte of a file of our
// own, named after the folder's identity (volume serial number and file index) in a folder under
// the user's temporary folder: every path to one folder meets the same lock, and nothing is
// added to the user's folders. Never renamed, never removed (a few bytes per folder read).
std::wstring LockPathFor(const FolderHandle& folder, const CString& shownPath)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.Descriptor(), &info)) {
        throw Win32Error(shownPath, "lock", ::GetLastError());
    }
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw Win32Error(shownPath, "lock", ::GetLastError());
    std::wstring path(temp, length);
    if (path.back() != L'\\') path.push_back(L'\\');
    path += L"corvid-locks";
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        throw Win32Error(shownPath, "lock", ::GetLastError());
    }
    wchar_t name[40] = {};
    std::swprintf(name, std::size(name), L"\\%08lx-%08lx%08lx.lock",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    return path + name;
}

DWORD AttributesAt(const FolderHandle& folder, const std::string& name)
{
    return ::GetFileAttributesW(ChildPath(folder.SystemPath(), name).c_str());
}

} // namespace

namespace corvid::detail {

bool IsRegularAt(const FolderHandle& folder, const std::string& name)
{
    const DWORD attributes = AttributesAt(folder, name);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::optional<FileAt> RegularFileAt(const FolderHandle& folder, const std::string& name)
{
    // The link itself when one stands there (FILE_FLAG_OPEN_REPARSE_POINT), then refused.
    UniqueHandle h(::CreateFileW(ChildPath(folder.SystemPath(), name).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::nullopt;
    }
    return FileAt{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                  (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                  static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime),
                  0};
}

std::uint32_t ProcessOwner() { return 0; }

bool ExistsAt(const FolderHandle& folder, const std::string& name)
{
    return AttributesAt(folder, name) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolderAt(const FolderHandle& folder, const std::string& name, const CString& shownPath)
{
    return folder.StandingAt(name, shownPath) == FolderHandle::Standing::Folder;
}

bool RemoveRecordAt(const FolderHandle& folder, const std::string& name)
{
    if (::DeleteFileW(ChildPath(folder.SystemPath(), name).c_str())) return true;
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

void RemoveRecordOrRaise(const FolderHandle& folder, const std::string& name, const CString& shownPath)
{
    if (!::DeleteFileW(ChildPath(folder.SystemPath(), name).c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) throw Win32Error(shownPath, "recover", code);
    }
}

std::optional<std::string> ReadRecordAt(const FolderHandle& folder, const std::string& name, const CString& shownPath)
{
    UniqueHandle h(::CreateFileW(ChildPath(folder.SystemPath(), name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return std::nullopt;
        throw Win32Error(shownPath, "recover", code);
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.Get(), buffer, sizeof buffer, &n, nullptr)) {
            throw Win32Error(shownPath, "recover", ::GetLastError());
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > kMaxRecordBytes) break;
    }
    return bytes;
}

} // namespace corvid::detail

// --- FolderLock --------------------------------------------------------------------------------

void FolderLock::Release() noexcept { m_handle.Close(); } // the lock goes with the handle

FolderLock FolderLock::Take(const FolderHandle& folder, std::chrono::milliseconds patience, const CString& shownPath)
{
    const std::wstring lockPath = LockPathFor(folder, shownPath);
    // Everyone's opens share everything: the file is only a place for the byte-range lock.
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(2);
    const auto wait = [&] {
        if (std::chrono::steady_clock::now() >= deadline) throw CFileException(shownPath, "lock", EWOULDBLOCK);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    };

    const HANDLE h = ::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw Win32Error(shownPath, "lock", ::GetLastError());
    FolderLock lock;
    lock.m_handle = FolderHandle::Adopt(h, shownPath); // the lock goes when the handle closes

    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return lock;
        }
        const DWORD code = ::GetLastError();
        // No locking on this file system: nothing of ours can hold a lock there either.
        if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return lock;
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) throw Win32Error(shownPath, "lock", code);
        wait();
    }
}
