// FolderLock over flock on a folder descriptor, and the calls on one name in a folder that
// ReplaceSet's commit and its recovery make (the portable part is ../replace_set.cpp).
#include "platform/core/replace_set.h"

#include "platform/core/detail.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid::detail {

bool IsRegularAt(const FolderHandle& folder, const std::string& name)
{
    struct stat st {};
    return ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileAt> RegularFileAt(const FolderHandle& folder, const std::string& name)
{
    struct stat st {};
    if (::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileAt{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                  static_cast<std::uint32_t>(st.st_uid)};
}

std::uint32_t ProcessOwner() { return static_cast<std::uint32_t>(::geteuid()); }

bool ExistsAt(const FolderHandle& folder, const std::string& name)
{
    struct stat st {};
    return ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsFolderAt(const FolderHandle& folder, const std::string& name, const CString& /*shownPath*/)
{
    struct stat st {};
    return ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveRecordAt(const FolderHandle& folder, const std::string& name)
{
    return ::unlinkat(folder.Descriptor(), name.c_str(), 0) == 0;
}

void RemoveRecordOrRaise(const FolderHandle& folder, const std::string& name, const CString& shownPath)
{
    if (::unlinkat(folder.Descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
        throw CFileException(shownPath, "recover", errno);
    }
}

std::optional<std::string> ReadRecordAt(const FolderHandle& folder, const std::string& name, const CString& shownPath)
{
    int fd;
    do {
        fd = ::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw CFileException(shownPath, "recover", errno);
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw CFileException(shownPath, "recover", error);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxRecordBytes) break;
    }
    ::close(fd);
    return bytes;
}

} // namespace corvid::detail

// --- FolderLock --------------------------------------------------------------------------------

namespace {

// What stands at the lock file's name, a link taken as itself.
bool SameFileAt(int folderFd, const struct stat& held)
{
    struct stat now {};
    return ::fstatat(folderFd, kFolderLockName, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino;
}

} // namespace

void FolderLock::Release() noexcept
{
    if (!m_handle.IsOpen()) return;
    // Removed while still held, so that whoever waits on this file finds it gone from the
    // folder once it gets the lock, and makes a new one.
    struct stat held {};
    if (m_folder.IsOpen() && ::fstat(m_handle.Descriptor(), &held) == 0 && SameFileAt(m_folder.Descriptor(), held)) {
        ::unlinkat(m_folder.Descriptor(), kFolderLockName, 0);
    }
    m_handle.Close();
    m_folder.Close();
}

FolderLock FolderLock::Take(const FolderHandle& folder, std::chrono::milliseconds patience, const CString& shownPath)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(2);
    const auto wait = [&] {
        if (std::chrono::steady_clock::now() >= deadline) throw CFileException(shownPath, "lock", EWOULDBLOCK);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    };
    const int dirFd = folder.Descriptor();

    for (;;) {
        int fd;
        do {
            fd = ::openat(dirFd, kFolderLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // Another user's lock, which only its maker may open: held, or left by a kill (it
            // goes when that user's next command lets go of it).
            if (errno == EACCES && corvid::detail::ExistsAt(folder, kFolderLockName)) {
                wait();
                continue;
            }
            throw CFileException(shownPath, "lock", errno);
        }
        FolderLock lock;
        lock.m_handle = FolderHandle::Adopt(fd, shownPath);

        struct stat st {};
        if (::fstat(fd, &st) != 0) throw CFileException(shownPath, "lock", errno);
        if (!S_ISREG(st.st_mode))
            throw CFileException(shownPath, "lock", EINVAL, "the folder's lock file is not a file");
        // Not of our making, for others may open it and hold it against us: it goes, and
        // ours is made.
        const auto replaceIt = [&] {
            if (SameFileAt(dirFd, st) && ::unlinkat(dirFd, kFolderLockName, 0) != 0) {
                throw CFileException(shownPath, "lock", errno);
            }
        };
        if ((st.st_mode & 077) != 0) {
            replaceIt();
            continue;
        }

        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            // No locking on this file system: nothing of ours can hold a lock there either.
            if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) {
                lock.m_handle.Close(); // nothing to let go, and the file stays for the next one
                return lock;
            }
            if (error != EWOULDBLOCK) throw CFileException(shownPath, "lock", error);
            lock.m_handle.Close();
            wait();
            continue;
        }
        // Held now. A file that was removed (its holder let go) or replaced meanwhile locks
        // nothing: start again on what the name holds now.
        if (!SameFileAt(dirFd, st)) continue;
        // Another user's, free now: left by a kill.
        if (st.st_uid != ::geteuid()) {
            replaceIt();
            continue;
        }
        lock.m_folder = folder.Share();
        return lock;
    }
}
