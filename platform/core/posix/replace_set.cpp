// FolderLock over flock on a folder descriptor, and the calls on one name in a folder that
// ReplaceSet's commit and its recovery make (the portable part is ../replace_set.cpp).
#include "platform/core/replace_set.h"

#include "platform/core/detail.h"

#include <cerrno>
#include <optional>
#include <thread>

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

FolderLock FolderLock::Take(const FolderHandle& folder, bool exclusive, std::chrono::milliseconds patience,
                            const CString& shownPath)
{
    // A description of our own: flock belongs to the open file description, so a lock taken on
    // a shared one would be shared with whoever else holds it.
    int fd;
    do {
        fd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw CFileException(shownPath, "lock", errno);
    FolderLock lock;
    lock.m_handle = FolderHandle::Adopt(fd, shownPath);
    lock.m_exclusive = exclusive;

    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return lock;
        const int error = errno;
        if (error == EINTR) continue;
        // No locking on this file system: nothing of ours can hold a lock there either.
        if (error == ENOLCK || error == EOPNOTSUPP || error == EBADF || error == EINVAL) return lock;
        if (error != EWOULDBLOCK) throw CFileException(shownPath, "lock", error);
        if (std::chrono::steady_clock::now() >= deadline) throw CFileException(shownPath, "lock", EWOULDBLOCK);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}
