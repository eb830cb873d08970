// FolderHandle over Win32 directory handles: each folder held open without sharing deletion,
// so that neither it nor a folder above it can be renamed away, and reached below by its full
// path; a junction or symbolic link at a name below is refused, not followed.
#include "platform/core/win32/win32.h"

#include "platform/core/fault_point.h"
#include "platform/core/folder_handle.h"
#include "platform/core/fsops.h"

#include <cerrno>
#include <cwchar>
#include <utility>

using namespace corvid::win32;

namespace {

// The reparse points that lead elsewhere; others (deduplicated or cloud files) are files.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// Opens the folder at `path` (a system path). With `noFollow`, a link there is opened as
// itself and refused (ELOOP). Returns the handle, or nullptr with `code` (a Win32 error) or
// `error` (an errno value for what is no folder) set.
HANDLE OpenFolderHandle(const std::wstring& path, bool noFollow, DWORD& code, int& error)
{
    code = ERROR_SUCCESS;
    error = 0;
    // No FILE_SHARE_DELETE: while this is held the folder cannot be renamed or removed.
    HANDLE h = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = ::GetLastError();
        if (code == ERROR_DIRECTORY) {
            code = ERROR_SUCCESS;
            error = ENOTDIR;
        }
        return nullptr;
    }
    UniqueHandle handle(h);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info)) {
            code = ::GetLastError();
            return nullptr;
        }
        tag.FileAttributes = info.dwFileAttributes;
        tag.ReparseTag = 0;
    }
    if (noFollow && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(tag.ReparseTag)) {
        error = ELOOP;
        return nullptr;
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ENOTDIR;
        return nullptr;
    }
    return handle.Release();
}

[[noreturn]] void RaiseOpen(const CString& shownPath, DWORD code, int error)
{
    if (error != 0) throw CFileException(shownPath, "open folder", error);
    throw Win32Error(shownPath, "open folder", code);
}

} // namespace

FolderHandle::OpenFolder::~OpenFolder()
{
    if (fd != kNoHandle) ::CloseHandle(fd);
}

FolderHandle::FolderHandle(NativeHandle fd, CString path) : FolderHandle(fd, std::move(path), std::wstring()) {}

FolderHandle::FolderHandle(NativeHandle fd, CString path, std::wstring systemPath) : m_path(std::move(path))
{
    try {
        auto open = std::make_shared<OpenFolder>(fd);
        open->systemPath = std::move(systemPath);
        m_open = std::move(open);
    } catch (...) {
        ::CloseHandle(fd);
        throw;
    }
    m_fd = fd;
}

const std::wstring& FolderHandle::SystemPath() const
{
    static const std::wstring none;
    return m_open ? m_open->systemPath : none;
}

FolderHandle FolderHandle::Open(const CString& path, bool create)
{
    const std::wstring wide = corvid::win32::SystemPath(path);
    if (create) {
        const int result = SHCreateDirectoryExW(nullptr, path, nullptr);
        if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) {
            throw Win32Error(path, "open folder", static_cast<DWORD>(result));
        }
    }
    const std::wstring full = FullLongForm(wide.empty() ? std::wstring(L".") : wide);
    DWORD code = 0;
    int error = 0;
    HANDLE h = OpenFolderHandle(full, false, code, error);
    if (!h) RaiseOpen(path, code, error);
    return FolderHandle(h, path, full);
}

FolderHandle FolderHandle::OpenParent(const CString& path, std::string* leafName)
{
    const std::string native = NativePath(path);
    const std::size_t slash = native.rfind('/');
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // "C:name" names a file in the drive's working folder.
    const std::size_t drive = slash == std::string::npos && native.size() > 2 && native[1] == ':' ? 2 : 0;
    if (drive != 0) name = native.substr(drive);
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos) {
        throw CFileException(path, "open folder", EISDIR);
    }
    std::string folder = slash == std::string::npos ? (drive != 0 ? native.substr(0, drive) : std::string("."))
                                                    : native.substr(0, slash + 1);
    std::wstring wide = Wide(folder);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    const std::wstring full = FullLongForm(wide);
    DWORD code = 0;
    int error = 0;
    HANDLE h = OpenFolderHandle(full, false, code, error);
    if (!h) RaiseOpen(path, code, error);
    if (leafName) *leafName = std::move(name);
    return FolderHandle(h, path, full);
}

FolderHandle FolderHandle::OpenChild(const CString& name, bool create, const CString& shownPath, bool* created) const
{
    if (created) *created = false;
    const std::string native = NativePath(name);
    if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos ||
        native.find(':') != std::string::npos) {
        throw CFileException(shownPath, "open folder", EINVAL);
    }
    const std::wstring child = ChildPath(SystemPath(), native);

    DWORD mkdirError = ERROR_SUCCESS;
    if (create) {
        if (::CreateDirectoryW(child.c_str(), nullptr)) {
            if (created) *created = true;
        } else {
            // "Already exists" is the usual answer for an existing name; whether it is a folder
            // we may enter is for the open below to say.
            mkdirError = ::GetLastError();
        }
    }

    DWORD code = 0;
    int error = 0;
    HANDLE h = OpenFolderHandle(child, true, code, error);
    if (h) return FolderHandle(h, shownPath, child);
    if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && mkdirError != ERROR_SUCCESS &&
        mkdirError != ERROR_ALREADY_EXISTS) {
        code = mkdirError; // the folder could not be made: say why
    }
    RaiseOpen(shownPath, code, error);
}

void FolderHandle::Sync() const
{
    // A folder's entries are flushed through a handle that may write to it; where the system
    // or the file system does not offer that, there is nothing more to do.
    UniqueHandle h(::CreateFileW(SystemPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return;
    if (::FlushFileBuffers(h.Get())) return;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
        code == ERROR_INVALID_PARAMETER) {
        return;
    }
    throw Win32Error(m_path, "sync folder", code);
}

void FolderHandle::SyncFileSystem() const
{
    FaultPoint("sync file system");
    // Flushing a whole volume takes an administrator; anyone else gets the folder's own flush.
    wchar_t volume[MAX_PATH + 1] = {};
    if (::GetVolumePathNameW(SystemPath().c_str(), volume, MAX_PATH)) {
        std::wstring device(volume);
        if (device.rfind(L"\\\\?\\", 0) == 0) device = device.substr(4);
        while (!device.empty() && device.back() == L'\\') device.pop_back();
        if (device.size() == 2 && device[1] == L':') {
            UniqueHandle h(::CreateFileW((L"\\\\.\\" + device).c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
            if (h && ::FlushFileBuffers(h.Get())) return;
        }
    }
    Sync();
}

void FolderHandle::Rename(const std::string& from, const std::string& to, const CString& shownPath) const
{
    FaultPoint("rename");
    const DWORD code = ReplaceByRename(ChildPath(SystemPath(), from), ChildPath(SystemPath(), to));
    if (code != ERROR_SUCCESS) throw Win32Error(shownPath, "rename", code);
}

bool FolderHandle::Link(const std::string& existing, const std::string& name, const CString& shownPath) const
{
    FaultPoint("link");
    if (::CreateHardLinkW(ChildPath(SystemPath(), name).c_str(), ChildPath(SystemPath(), existing).c_str(), nullptr)) {
        return true;
    }
    const DWORD code = ::GetLastError();
    // FAT and exFAT, network shares and systems without links answer so; a file at its link
    // limit (1023 names) the same.
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED ||
        code == ERROR_TOO_MANY_LINKS) {
        return false;
    }
    throw Win32Error(shownPath, "link", code);
}

void FolderHandle::Remove(const std::string& name) const noexcept
{
    try {
        ::DeleteFileW(ChildPath(SystemPath(), name).c_str());
    } catch (...) {
    }
}

FolderHandle::Standing FolderHandle::StandingAt(const std::string& name, const CString& shownPath) const
{
    // The entry's own attributes: a link is not followed.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(ChildPath(SystemPath(), name).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Standing::Nothing;
        throw Win32Error(shownPath, "stat", code);
    }
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return folder ? Standing::Folder : Standing::Other;
}

void FolderHandle::CheckWritable() const
{
    // The right to add a file to the folder, asked of the system with the caller's token; a
    // write-protected medium refuses it too.
    UniqueHandle h(::CreateFileW(SystemPath().c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) {
        const DWORD code = ::GetLastError();
        // Another program holds the folder open without sharing writes (a second unpack creating
        // it holds it so for an instant): that shuts out this probe's handle, not the files to
        // be made inside. The writes themselves tell whether they can be made.
        if (code == ERROR_SHARING_VIOLATION) return;
        throw Win32Error(m_path, "write folder", code);
    }
    DWORD flags = 0;
    if (::GetVolumeInformationByHandleW(h.Get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME) != 0) {
        throw Win32Error(m_path, "write folder", ERROR_WRITE_PROTECT);
    }
}

std::uint64_t FolderHandle::FreeSpace() const
{
    ULARGE_INTEGER available{};
    std::wstring path = SystemPath();
    if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        throw Win32Error(m_path, "free space", ::GetLastError());
    }
    return available.QuadPart;
}

corvid::FileSystemSpace FolderHandle::Space() const
{
    corvid::FileSystemSpace space;
    space.freeBytes = FreeSpace();
    std::wstring path = SystemPath();
    if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
    // GetDiskFreeSpaceW takes the volume's root, not any folder on it.
    std::wstring root(path.size() + 1, L'\0');
    if (::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        root.resize(std::wcslen(root.c_str()));
        path = root;
    }
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    // The cluster is what a file or folder takes at least; NTFS sets no limit on their number
    // beyond the space itself.
    if (::GetDiskFreeSpaceW(path.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) &&
        sectorsPerCluster > 0 && bytesPerSector > 0) {
        space.blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    }
    return space;
}
