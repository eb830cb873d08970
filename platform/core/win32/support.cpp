// The Win32 half's shared pieces: path forms, error codes and their words, file times.
#include "platform/core/win32/win32.h"

#include "platform/core/detail.h"
#include "platform/core/utf.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvid::win32 {

std::wstring Wide(std::string_view utf8)
{
    const std::u16string text = Utf8ToUtf16Lossy(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Utf8(std::wstring_view text)
{
    return Utf16ToUtf8Lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

namespace {

// MAX_PATH less the room CreateDirectoryW keeps for an 8.3 name: below this, every call takes
// the path as it is.
constexpr std::size_t kShortPathLimit = 248;

bool IsLongForm(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

std::wstring FullPathOf(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return path;
    full.resize(written);
    return full;
}

} // namespace

std::wstring FullLongForm(const std::wstring& path)
{
    if (IsLongForm(path)) return path;
    std::wstring full = FullPathOf(path);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring LongForm(const std::wstring& path)
{
    if (path.size() < kShortPathLimit || IsLongForm(path)) return path;
    return FullLongForm(path);
}

std::wstring SystemPath(const CString& path)
{
    NativePath(path); // raises on a NUL unit or a lone surrogate
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return LongForm(wide);
}

std::wstring ChildPath(const std::wstring& folder, const std::string& name)
{
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
    return path + Wide(name);
}

namespace {

// Renames the file at `from` over `to` with POSIX semantics: a file open at `to` (shared for
// deletion) loses its name at once and lives on for those who hold it. Windows 10 1709 and
// later, on NTFS.
DWORD RenameWithPosixSemantics(const std::wstring& from, const std::wstring& to)
{
    UniqueHandle source(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!source) return ::GetLastError();
    // FILE_RENAME_INFO with its first member read as flags (the layout of the Ex class).
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    constexpr int kFileRenameInfoEx = 22;
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = kReplaceIfExists | kPosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, to.data(), nameBytes);
    if (!::SetFileInformationByHandle(source.Get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                      info, static_cast<DWORD>(buffer.size()))) {
        return ::GetLastError();
    }
    ::FlushFileBuffers(source.Get());
    return ERROR_SUCCESS;
}

} // namespace

DWORD ReplaceByRename(const std::wstring& from, const std::wstring& to)
{
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return ERROR_SUCCESS;
    }
    const DWORD code = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    // "Access denied" with a file at `to`: it is open. Anything else is the answer.
    if (code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return code;
    }
    if (RenameWithPosixSemantics(from, to) == ERROR_SUCCESS) return ERROR_SUCCESS;

    // An open file may still be renamed when its holders share deletion: aside with it, under a
    // temporary name of ours (which RemoveAbandonedTemporaries takes away once it is let go).
    const std::size_t slash = to.rfind(L'\\');
    const std::wstring folder = to.substr(0, slash + 1);
    const std::string finalName = Utf8(to.substr(slash + 1));
    std::wstring aside;
    DWORD asideCode = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && (asideCode == ERROR_ALREADY_EXISTS || asideCode == ERROR_FILE_EXISTS);
         ++attempt) {
        aside = folder + Wide(corvid::detail::NewTemporaryName(finalName));
        asideCode = ::MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS : ::GetLastError();
    }
    if (asideCode != ERROR_SUCCESS) return code;
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD moveCode = ::GetLastError();
        ::MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH); // the old file back
        return moveCode;
    }
    // Gone once its last holder lets go.
    ::DeleteFileW(aside.c_str());
    return ERROR_SUCCESS;
}

int ErrnoFromWin32(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return EWOULDBLOCK;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE: return ELOOP;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
    }
}

std::string ReasonFromWin32(DWORD code)
{
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return "file is in use";
    wchar_t* buffer = nullptr;
    // English where the system has it, so that a reason reads alike in logs on every machine;
    // the user's language otherwise.
    DWORD length = 0;
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (length != 0) break;
    }
    if (length == 0 || buffer == nullptr) return "system error " + std::to_string(code);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'.' || text.back() == L'\r' ||
                             text.back() == L'\n')) {
        text.pop_back();
    }
    return Utf8(text);
}

CFileException Win32Error(const CString& path, std::string operation, DWORD code)
{
    return CFileException(path, std::move(operation), ErrnoFromWin32(code), ReasonFromWin32(code));
}

void UnixTimeOf(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds)
{
    // 100-ns ticks since 1601-01-01; 11644473600 seconds lie between that and 1970-01-01.
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kEpochDifference = 11'644'473'600;
    seconds = ticks / kTicksPerSecond - kEpochDifference;
    nanoseconds = (ticks % kTicksPerSecond) * 100;
}

} // namespace corvid::win32

std::uint64_t corvid::detail::CopyInSystem(NativeHandle, NativeHandle, std::uint64_t, std::uint64_t)
{
    return 0; // Windows has no positioned copy between two open handles: the plain way it is
}

std::string corvid::detail::SystemReason(int osError)
{
    // The C library here knows no words for the codes it took from POSIX later (100 and up).
    switch (osError) {
    case EWOULDBLOCK: return "file is in use";
    case ELOOP: return "Too many levels of symbolic links";
    case EOPNOTSUPP: return "Operation not supported";
    case ENOTSUP: return "Operation not supported";
    default: return std::strerror(osError);
    }
}

void corvid::detail::SetLastErrno(int error)
{
    DWORD code = ERROR_SUCCESS;
    switch (error) {
    case 0: break;
    case ENOENT: code = ERROR_FILE_NOT_FOUND; break;
    case EEXIST: code = ERROR_ALREADY_EXISTS; break;
    case EACCES: code = ERROR_ACCESS_DENIED; break;
    case ENOTDIR: code = ERROR_DIRECTORY; break;
    default: code = ERROR_INVALID_PARAMETER; break;
    }
    ::SetLastError(code);
}
