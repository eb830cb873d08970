// FolderHandle over POSIX directory descriptors: openat/mkdirat with O_NOFOLLOW below a folder
// the user chose.
#include "platform/core/folder_handle.h"

#include "platform/core/fault_point.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

int OpenAtRetrying(int dirFd, const char* name, int flags)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FolderHandle::OpenFolder::~OpenFolder() { ::close(fd); }

FolderHandle::FolderHandle(int fd, CString path) : m_path(std::move(path))
{
    try {
        m_open = std::make_shared<const OpenFolder>(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    m_fd = fd;
}

FolderHandle FolderHandle::Open(const CString& path, bool create)
{
    const std::string native = NativePath(path);
    if (create) {
        const int result = SHCreateDirectoryExW(nullptr, path, nullptr);
        if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
            throw CFileException(path, "open folder", result);
        }
    }
    const int fd = OpenAtRetrying(AT_FDCWD, native.empty() ? "." : native.c_str(), kFolderFlags);
    if (fd < 0) throw CFileException(path, "open folder", errno);
    return FolderHandle(fd, path);
}

FolderHandle FolderHandle::OpenParent(const CString& path, std::string* leafName)
{
    const std::string native = NativePath(path);
    const std::size_t slash = native.rfind('/');
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") throw CFileException(path, "open folder", EISDIR);
    const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
    const int fd = OpenAtRetrying(AT_FDCWD, folder.c_str(), kFolderFlags);
    if (fd < 0) throw CFileException(path, "open folder", errno);
    if (leafName) *leafName = std::move(name);
    return FolderHandle(fd, path);
}

FolderHandle FolderHandle::OpenChild(const CString& name, bool create, const CString& shownPath, bool* created) const
{
    if (created) *created = false;
    const std::string native = NativePath(name);
    if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos) {
        throw CFileException(shownPath, "open folder", EINVAL);
    }

    int mkdirError = 0;
    if (create) {
        if (::mkdirat(m_fd, native.c_str(), 0777) == 0) {
            if (created) *created = true;
        } else {
            // EEXIST is the usual answer for an existing name; whether it is a folder we may
            // enter is for the open below to say. A folder made by someone else between two
            // calls is as good as our own.
            mkdirError = errno;
        }
    }

    const int fd = OpenAtRetrying(m_fd, native.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0) return FolderHandle(fd, shownPath);
    int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
        // Which of the two depends on the kernel's order of checks; the entry itself tells.
        struct stat st {};
        if (::fstatat(m_fd, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            error = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? error : ENOTDIR;
        }
    } else if (error == ENOENT && mkdirError != 0 && mkdirError != EEXIST) {
        error = mkdirError; // the folder could not be made: say why
    }
    throw CFileException(shownPath, "open folder", error);
}

void FolderHandle::Sync() const
{
    int rc;
    do {
        rc = ::fsync(m_fd);
    } while (rc != 0 && errno == EINTR);
    // EINVAL: this file system cannot sync a folder at all; there is nothing more to do.
    if (rc != 0 && errno != EINVAL) throw CFileException(m_path, "sync folder", errno);
}

void FolderHandle::SyncFileSystem() const
{
    FaultPoint("sync file system");
    if (::syncfs(m_fd) != 0) throw CFileException(m_path, "sync", errno);
}

void FolderHandle::Rename(const std::string& from, const std::string& to, const CString& shownPath) const
{
    FaultPoint("rename");
    if (::renameat(m_fd, from.c_str(), m_fd, to.c_str()) != 0) throw CFileException(shownPath, "rename", errno);
}

bool FolderHandle::Link(const std::string& existing, const std::string& name, const CString& shownPath) const
{
    FaultPoint("link");
    if (::linkat(m_fd, existing.c_str(), m_fd, name.c_str(), 0) == 0) return true;
    // What FAT, exFAT and some network file systems answer; a file at its link limit the same.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS || errno == EMLINK) return false;
    throw CFileException(shownPath, "link", errno);
}

void FolderHandle::Remove(const std::string& name) const noexcept { ::unlinkat(m_fd, name.c_str(), 0); }

FolderHandle::Standing FolderHandle::StandingAt(const std::string& name, const CString& shownPath) const
{
    struct stat st {};
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Standing::Nothing;
        throw CFileException(shownPath, "stat", errno);
    }
    return S_ISDIR(st.st_mode) ? Standing::Folder : Standing::Other;
}

void FolderHandle::CheckWritable() const
{
    // The effective ids decide, as they do for the writes that follow; a read-only mount is
    // EROFS even for root.
    if (::faccessat(m_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) throw CFileException(m_path, "write folder", errno);
}

std::uint64_t FolderHandle::FreeSpace() const
{
    struct statvfs st {};
    if (::fstatvfs(m_fd, &st) != 0) throw CFileException(m_path, "free space", errno);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

corvid::FileSystemSpace FolderHandle::Space() const
{
    struct statvfs st {};
    if (::fstatvfs(m_fd, &st) != 0) throw CFileException(m_path, "free space", errno);
    corvid::FileSystemSpace space;
    space.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    space.blockSize = st.f_frsize > 0 ? st.f_frsize : 1;
    // A file system that keeps no count of its inodes (some network and FUSE ones) says 0 in all.
    space.entriesLimited = st.f_files > 0;
    space.freeEntries = st.f_favail;
    return space;
}
