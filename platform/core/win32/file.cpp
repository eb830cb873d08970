// CFile over Win32 handles (held alone by share mode 0, beside other readers by sharing reading)
// and the write-beside-then-rename ReplacingFile.
#include "platform/core/win32/win32.h"

#include "platform/core/detail.h"
#include "platform/core/fault_point.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

using namespace corvid::win32;

namespace {

// The stamp of the file `h` holds, whose information `info` is; false with the error code
// pending when the change time cannot be had. The change time is the one of the file's basic
// information: no program can set it, unlike the last write time.
bool StampOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info, FileStamp& stamp)
{
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    UnixTimeOf(info.ftLastWriteTime, stamp.modifiedSeconds, stamp.modifiedNanoseconds);
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    FILETIME changed{};
    changed.dwLowDateTime = basic.ChangeTime.LowPart;
    changed.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
    UnixTimeOf(changed, stamp.changedSeconds, stamp.changedNanoseconds);
    return true;
}

// The largest piece one ReadFile or WriteFile call moves.
constexpr std::size_t kMaxTransfer = 1u << 30;

} // namespace

BOOL CFile::Open(const CString& path, UINT flags, CFileException* error)
{
    Abort();
    const auto fail = [&](CFileException e) {
        if (error) *error = std::move(e);
        return FALSE;
    };

    std::wstring wide;
    try {
        wide = SystemPath(path);
    } catch (const CFileException& e) {
        return fail(e);
    }

    DWORD access = GENERIC_READ;
    if (flags & modeReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
    } else if (flags & modeWrite) {
        access = GENERIC_WRITE;
    }
    // Without sharing means what it says: no other open of the file, for reading or writing,
    // while this one holds it; a writer always opens so. shareDenyWrite (read only) lets other
    // readers in and keeps writers out. shareDenyNone (read only) shuts nobody out, a rename or
    // removal included, and is not shut out by anything but an open that does not share reading.
    const bool writing = (flags & (modeWrite | modeReadWrite | modeCreate)) != 0;
    DWORD share = 0;
    if (!writing && (flags & shareDenyNone) != 0) {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    } else if (!writing && (flags & shareDenyWrite) != 0) {
        share = FILE_SHARE_READ;
    }
    // OPEN_ALWAYS, not CREATE_ALWAYS: the file is emptied only once it is ours, so a failing
    // open of a file someone else holds leaves its contents alone.
    const DWORD disposition = (flags & modeCreate) ? OPEN_ALWAYS : OPEN_EXISTING;

    HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A folder answers "access denied" to an open without backup semantics.
        if (code == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return fail(CFileException(path, "open", EISDIR));
            }
        }
        return fail(Win32Error(path, "open", code));
    }
    UniqueHandle handle(h);

    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
        return fail(CFileException(path, "open", 0, "not a regular file"));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FileStamp stamp;
    if (type == FILE_TYPE_DISK) {
        if (!::GetFileInformationByHandle(h, &info)) return fail(Win32Error(path, "open", ::GetLastError()));
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(CFileException(path, "open", EISDIR));
        if (!StampOf(h, info, stamp)) return fail(Win32Error(path, "open", ::GetLastError()));
        if ((flags & modeCreate) && stamp.size != 0) {
            LARGE_INTEGER zero{};
            if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
                return fail(Win32Error(path, "open", ::GetLastError()));
            }
        }
    }

    m_fd = handle.Release();
    m_path = path;
    m_lengthAtOpen = (flags & modeCreate) ? 0 : stamp.size;
    m_stampAtOpen = stamp;
    return TRUE;
}

std::size_t CFile::Read(void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!::ReadFile(m_fd, out + done, static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &n, nullptr)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;
            throw Win32Error(m_path, "read", code);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

void CFile::ReadExactlyAt(std::uint64_t offset, void* buffer, std::size_t count) const
{
    // A read with its own offset: several threads may read at once. (On a handle opened for
    // synchronous I/O it also moves the file position, which the callers of this do not use.)
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        if (!::ReadFile(m_fd, out + done, static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &n, &at)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_HANDLE_EOF) throw Win32Error(m_path, "read", code);
            n = 0;
        }
        if (n == 0) throw CFileException(m_path, "read", 0, "unexpected end of file");
        done += n;
    }
}

void CFile::Write(const void* buffer, std::size_t count)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!::WriteFile(m_fd, in + done, static_cast<DWORD>(std::min(count - done, kMaxTransfer)), &n, nullptr)) {
            throw Win32Error(m_path, "write", ::GetLastError());
        }
        // A write that moves nothing would loop for ever; the device is full in all but name.
        if (n == 0) Raise("write", ENOSPC);
        done += n;
    }
}

std::uint64_t corvid::detail::SeekTo(NativeHandle fd, std::int64_t offset, UINT from, const CString& path)
{
    static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(fd, distance, &position, kMethod[from])) throw Win32Error(path, "seek", ::GetLastError());
    return static_cast<std::uint64_t>(position.QuadPart);
}

std::uint64_t CFile::GetLength() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_fd, &size)) throw Win32Error(m_path, "stat", ::GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileStamp CFile::GetStamp() const
{
    BY_HANDLE_FILE_INFORMATION info{};
    FileStamp stamp;
    if (!::GetFileInformationByHandle(m_fd, &info) || !StampOf(m_fd, info, stamp)) {
        throw Win32Error(m_path, "stat", ::GetLastError());
    }
    return stamp;
}

void CFile::Flush()
{
    FaultPoint("sync file");
    if (::FlushFileBuffers(m_fd)) return;
    const DWORD code = ::GetLastError();
    // A console or NUL has nothing to flush.
    if (code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION) return;
    throw Win32Error(m_path, "sync", code);
}

namespace {

// The volume and file index of what `path` names, links followed.
bool IdentityAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    UniqueHandle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h && ::GetFileInformationByHandle(h.Get(), &info);
}

} // namespace

bool CFile::SyncWritten() const
{
    // Nothing: on a handle opened for synchronous I/O, as ours are, Windows runs one request at
    // a time, so a flush here would hold up the writes it was meant to run beside. The Flush()
    // at the end does it all.
    return true;
}

bool CFile::IsFileAt(const CString& path) const
{
    if (m_fd == kNoHandle) return false;
    std::wstring wide;
    try {
        wide = SystemPath(path);
    } catch (const CFileException&) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION held{};
    BY_HANDLE_FILE_INFORMATION named{};
    return ::GetFileInformationByHandle(m_fd, &held) && IdentityAt(wide, named) &&
           held.dwVolumeSerialNumber == named.dwVolumeSerialNumber && held.nFileIndexHigh == named.nFileIndexHigh &&
           held.nFileIndexLow == named.nFileIndexLow;
}

void CFile::Close()
{
    if (m_fd == kNoHandle) return;
    HANDLE h = m_fd;
    m_fd = kNoHandle;
    if (!::CloseHandle(h)) throw Win32Error(m_path, "close", ::GetLastError());
}

void CFile::Abort()
{
    if (m_fd == kNoHandle) return;
    ::CloseHandle(m_fd);
    m_fd = kNoHandle;
}

// ---------------------------------------------------------------------------------------------

using corvid::detail::ClippedForTemporary;
using corvid::detail::IsTemporaryNameFor;
using corvid::detail::kAbandonedAfterSeconds;

NativeHandle corvid::detail::CreateTemporary(const FolderHandle& folder, const std::string& finalName,
                                             const CString& shownPath, std::string& tempName)
{
    // Shared for deletion only: nobody else may open it meanwhile, while our own rename (and a
    // removal) of it still works with the hold open. The hold is what tells
    // RemoveAbandonedTemporaries that a writer is alive.
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
        tempName = corvid::detail::NewTemporaryName(finalName);
        h = ::CreateFileW(ChildPath(folder.SystemPath(), tempName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                          FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        code = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    }
    if (h == INVALID_HANDLE_VALUE) throw Win32Error(shownPath, "create", code);
    return h;
}

void ReplacingFile::CreateUnnamed(const FolderHandle& folder, const CString& name, const CString& shownPath)
{
    // No file without a name here: a named temporary file, as Create() makes.
    Create(folder, name, shownPath);
}

bool ReplacingFile::LinkUnnamed(const std::string& /*name*/) const { return false; }

void ReplacingFile::NameUnnamed() { m_unnamed = false; }

bool ReplacingFile::RenameIfNew() const
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken, in one step.
    const std::wstring from = ChildPath(m_folder.SystemPath(), m_tempName);
    const std::wstring to = ChildPath(m_folder.SystemPath(), m_finalName);
    FaultPoint("rename");
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    // A folder at the name answers "access denied"; it is taken all the same.
    if (code == ERROR_ACCESS_DENIED && ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    throw Win32Error(m_finalPath, "rename", code);
}

// Never reached: CreateUnnamed() makes a named file here.
bool ReplacingFile::CommitUnnamed()
{
    NameUnnamed();
    return CommitIfNew();
}

bool ReplacingFile::WouldReplace() const
{
    if (!m_folder.IsOpen()) return false;
    const DWORD attributes = ::GetFileAttributesW(ChildPath(m_folder.SystemPath(), m_finalName).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

void ReplacingFile::TakeHold(NativeHandle lockedDescriptor)
{
    // A second handle on the same open file keeps it open, with its share mode, after the
    // writer closes the first. Without one the file is still ours; only the window between its
    // close and its rename is unguarded then.
    HANDLE hold = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), lockedDescriptor, ::GetCurrentProcess(), &hold, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        hold = nullptr;
    }
    m_hold = TemporaryHold(hold);
}

void TemporaryHold::Release() noexcept
{
    if (m_fd != kNoHandle) ::CloseHandle(m_fd);
    m_fd = kNoHandle;
}

std::size_t RemoveAbandonedTemporaries(const FolderHandle& folder, const std::string& finalName)
{
    if (!folder.IsOpen()) return 0;
    const std::string clipped = finalName.empty() ? std::string() : ClippedForTemporary(finalName);

    std::vector<std::string> candidates;
    std::vector<std::string> records;
    {
        WIN32_FIND_DATAW data{};
        const std::wstring pattern = ChildPath(folder.SystemPath(), "*");
        HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) return 0;
        do {
            const std::string name = Utf8(data.cFileName);
            if (IsTemporaryNameFor(name, clipped)) candidates.push_back(name);
            if (IsCommitRecordName(corvid::Utf8ToUtf16Lossy(name))) records.push_back(name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    candidates = corvid::detail::SweepableTemporaries(folder, std::move(candidates), records);

    std::size_t removed = 0;
    FILETIME nowTime{};
    ::GetSystemTimeAsFileTime(&nowTime);
    std::int64_t now = 0;
    std::int64_t ignored = 0;
    UnixTimeOf(nowTime, now, ignored);
    for (const std::string& name : candidates) {
        // Opened without sharing: that fails while a writer of ours holds the file (its hold
        // shares nothing but deletion). A link is opened as itself and left alone.
        UniqueHandle h(::CreateFileW(ChildPath(folder.SystemPath(), name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h.Get(), &info)) continue;
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        std::int64_t modified = 0;
        std::int64_t nanoseconds = 0;
        UnixTimeOf(info.ftLastWriteTime, modified, nanoseconds);
        if (now - modified < kAbandonedAfterSeconds) continue;
        // Removed through the handle that found it abandoned: no other file can have taken
        // its name in between.
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (::SetFileInformationByHandle(h.Get(), FileDispositionInfo, &disposition, sizeof disposition)) ++removed;
    }
    return removed;
}
