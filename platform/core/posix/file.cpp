// CFile over POSIX descriptors (held alone or beside other readers by flock) and the
// write-beside-then-rename ReplacingFile.
#include "platform/core/file.h"

#include "platform/core/detail.h"
#include "platform/core/fault_point.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio> // renameat2
#include <cstring>
#include <ctime>
#include <vector>
#include <optional>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// strerror_r comes in a GNU and an XSI flavour; overloads pick whichever this libc has.
[[maybe_unused]] const char* StrErrorResult(int result, const char* buffer)
{
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* StrErrorResult(const char* result, const char*) { return result; }

} // namespace

std::uint64_t corvid::detail::CopyInSystem(NativeHandle out, NativeHandle source, std::uint64_t offset,
                                           std::uint64_t count)
{
    std::uint64_t copied = 0;
    while (copied < count) {
        loff_t from = static_cast<loff_t>(offset + copied);
        const ssize_t n =
            ::copy_file_range(source, &from, out, nullptr,
                              static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, 1u << 30)), 0);
        if (n < 0 && errno == EINTR) continue;
        // An error, a pair of file systems that cannot, or the source's end: the caller's plain
        // copy of the rest meets it again and names it.
        if (n <= 0) break;
        copied += static_cast<std::uint64_t>(n);
    }
    return copied;
}

std::string corvid::detail::SystemReason(int osError)
{
    if (osError == EWOULDBLOCK) return "file is in use";
    char buffer[256] = {};
    return StrErrorResult(strerror_r(osError, buffer, sizeof buffer), buffer);
}

namespace {

FileStamp StampOf(const struct stat& st)
{
    return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                     static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

} // namespace

BOOL CFile::Open(const CString& path, UINT flags, CFileException* error)
{
    Abort();
    const auto fail = [&](int osError, std::string reason = {}) {
        if (error) *error = CFileException(path, "open", osError, std::move(reason));
        return FALSE;
    };

    std::string native;
    try {
        native = NativePath(path);
    } catch (const CFileException& e) {
        if (error) *error = e;
        return FALSE;
    }

    int oflags = O_CLOEXEC | O_NOCTTY;
    // O_NONBLOCK only so that opening a FIFO cannot hang; it is refused below and the flag is
    // cleared before any I/O.
    oflags |= O_NONBLOCK;
    if (flags & modeReadWrite) {
        oflags |= O_RDWR;
    } else if (flags & modeWrite) {
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }
    // No O_TRUNC: the file is emptied only once our lock is held, so a failing open of a file
    // someone else holds leaves its contents alone.
    if (flags & modeCreate) oflags |= O_CREAT;

    int fd;
    do {
        fd = ::open(native.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);

    const auto closeAndFail = [&](int osError, std::string reason = {}) {
        ::close(fd);
        return fail(osError, std::move(reason));
    };

    struct stat st {};
    if (::fstat(fd, &st) != 0) return closeAndFail(errno);
    if (S_ISDIR(st.st_mode)) return closeAndFail(EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
        return closeAndFail(0, "not a regular file");
    }

    // A writer, and an open without sharing, hold the file alone (an exclusive flock);
    // shareDenyWrite (read only) holds it beside other readers (a shared one, which any other
    // program's shared lock lets in too); shareDenyNone (read only) holds nothing, so the file
    // stays open to every other open, ours included.
    const bool writing = (flags & (modeWrite | modeReadWrite | modeCreate)) != 0;
    int lock = LOCK_EX;
    if (!writing && (flags & shareDenyNone) != 0) {
        lock = 0;
    } else if (!writing && (flags & shareDenyWrite) != 0) {
        lock = LOCK_SH;
    }
    int rc = 0;
    if (lock != 0) {
        do {
            rc = ::flock(fd, lock | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return closeAndFail(errno);
    }

    // Regular files ignore O_NONBLOCK; only a device keeps it from mattering by losing it.
    if (!S_ISREG(st.st_mode)) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) return closeAndFail(errno);
    }

    if ((flags & modeCreate) && S_ISREG(st.st_mode) && st.st_size != 0) {
        do {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return closeAndFail(errno);
    }

    m_fd = fd;
    m_path = path;
    m_lengthAtOpen = (flags & modeCreate) ? 0 : static_cast<std::uint64_t>(st.st_size);
    m_stampAtOpen = StampOf(st);
    return TRUE;
}

std::size_t CFile::Read(void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, std::min<std::size_t>(count - done, SSIZE_MAX));
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("read", errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CFile::ReadExactlyAt(std::uint64_t offset, void* buffer, std::size_t count) const
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out + done, std::min<std::size_t>(count - done, SSIZE_MAX),
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("read", errno);
        }
        if (n == 0) throw CFileException(m_path, "read", 0, "unexpected end of file");
        done += static_cast<std::size_t>(n);
    }
}

void CFile::Write(const void* buffer, std::size_t count)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, std::min<std::size_t>(count - done, SSIZE_MAX));
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("write", errno);
        }
        // A write that moves nothing would loop for ever; the device is full in all but name.
        if (n == 0) Raise("write", ENOSPC);
        done += static_cast<std::size_t>(n);
    }
}

std::uint64_t corvid::detail::SeekTo(NativeHandle fd, std::int64_t offset, UINT from, const CString& path)
{
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t pos = ::lseek(fd, static_cast<off_t>(offset), kWhence[from]);
    if (pos < 0) throw CFileException(path, "seek", errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetLength() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) Raise("stat", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

FileStamp CFile::GetStamp() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) Raise("stat", errno);
    return StampOf(st);
}

void CFile::Flush()
{
    FaultPoint("sync file");
    int rc;
    do {
        rc = ::fsync(m_fd);
    } while (rc != 0 && errno == EINTR);
    // EINVAL: a device or pipe that has nothing to sync.
    if (rc != 0 && errno != EINVAL) Raise("sync", errno);
}

bool CFile::SyncWritten() const
{
    int rc;
    do {
        rc = ::fdatasync(m_fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool CFile::IsFileAt(const CString& path) const
{
    if (m_fd < 0) return false;
    std::string native;
    try {
        native = NativePath(path);
    } catch (const CFileException&) {
        return false;
    }
    struct stat held {};
    struct stat named {};
    return ::fstat(m_fd, &held) == 0 && ::stat(native.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void CFile::Close()
{
    if (m_fd < 0) return;
    const int fd = m_fd;
    m_fd = -1;
    // Never retried: on Linux the descriptor is gone even when close() reports EINTR, and a
    // delayed write error (NFS, quota) shows up only here.
    if (::close(fd) != 0) Raise("close", errno);
}

void CFile::Abort()
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

// ---------------------------------------------------------------------------------------------

using corvid::detail::ClippedForTemporary;
using corvid::detail::IsTemporaryNameFor;
using corvid::detail::kAbandonedAfterSeconds;

namespace {

// Tries temporary names ".<name>.corvid-XXXXXX" until `make` takes one (returns true) or fails
// otherwise than on a name that is taken; returns the name taken, or "" with errno set.
template <typename Make>
std::string TakeTemporaryName(const std::string& name, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tempName = corvid::detail::NewTemporaryName(name);
        if (make(tempName)) return tempName;
        if (errno != EEXIST && errno != EINTR) break;
    }
    return {};
}

// Whether an unnamed file can be linked in through /proc/self/fd (it needs no privilege there,
// unlike AT_EMPTY_PATH). Asked once.
bool CanLinkUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

} // namespace

NativeHandle corvid::detail::CreateTemporary(const FolderHandle& folder, const std::string& finalName,
                                             const CString& shownPath, std::string& tempName)
{
    // Our own O_EXCL loop rather than mkstemp: created with 0666, the kernel applies the umask
    // (and any default ACL) exactly as for any new file, with no process-wide umask() call.
    int fd = -1;
    tempName = TakeTemporaryName(finalName, [&](const std::string& candidate) {
        fd = ::openat(folder.Descriptor(), candidate.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        return fd >= 0;
    });
    if (fd < 0) throw CFileException(shownPath, "create", errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlinkat(folder.Descriptor(), tempName.c_str(), 0);
        throw CFileException(shownPath, "create", err);
    }
    return fd;
}

void ReplacingFile::CreateUnnamed(const FolderHandle& folder, const CString& name, const CString& shownPath)
{
    Discard();
    const std::string native = NativePath(name);
    if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos) {
        throw CFileException(shownPath, "create", EINVAL);
    }
    int fd = -1;
    if (CanLinkUnnamedFiles()) {
        do {
            fd = ::openat(folder.Descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        // Not on this file system (EOPNOTSUPP, EISDIR on old kernels): a named temporary file.
        // A failure to create anything at all shows there just the same.
        CreateIn(folder.Share(), native, shownPath);
        return;
    }
    // Nobody else can open a file without a name: it needs no lock to be ours alone.
    m_file.m_fd = fd;
    m_file.m_path = shownPath;
    m_folder = folder.Share();
    m_finalPath = shownPath;
    m_finalName = native;
    m_unnamed = true;
}

bool ReplacingFile::LinkUnnamed(const std::string& name) const
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_file.m_fd);
    return ::linkat(AT_FDCWD, self.c_str(), m_folder.Descriptor(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void ReplacingFile::NameUnnamed()
{
    // Locked before it has a name, so that no instant of its temporary name finds it unheld.
    if (::flock(m_file.m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        Discard();
        throw CFileException(m_finalPath, "create", err);
    }
    const std::string tempName =
        TakeTemporaryName(m_finalName, [&](const std::string& candidate) { return LinkUnnamed(candidate); });
    if (tempName.empty()) {
        const int err = errno;
        Discard();
        throw CFileException(m_finalPath, "create", err);
    }
    m_tempName = tempName;
    m_unnamed = false;
    TakeHold(m_file.m_fd);
}

bool ReplacingFile::RenameIfNew() const
{
    const int folder = m_folder.Descriptor();
    if (::renameat2(folder, m_tempName.c_str(), folder, m_finalName.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        throw CFileException(m_finalPath, "rename", errno);
    }
    // A file system without RENAME_NOREPLACE: a second link fails just as surely on a name that
    // is taken; the temporary name then goes.
    if (::linkat(folder, m_tempName.c_str(), folder, m_finalName.c_str(), 0) == 0) {
        ::unlinkat(folder, m_tempName.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) throw CFileException(m_finalPath, "rename", errno);
    // Neither (some FUSE file systems): a look, then the rename. Only here can a name that
    // appears in between be replaced.
    struct stat st {};
    if (::fstatat(folder, m_finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    if (::renameat(folder, m_tempName.c_str(), folder, m_finalName.c_str()) != 0) {
        throw CFileException(m_finalPath, "rename", errno);
    }
    return true;
}

bool ReplacingFile::CommitUnnamed()
{
    if (!LinkUnnamed(m_finalName)) {
        if (errno != EEXIST) {
            const int err = errno;
            Discard();
            throw CFileException(m_finalPath, "rename", err);
        }
        // Something stands there: the file takes the way of every replacement.
        NameUnnamed();
        return false;
    }
    m_unnamed = false;
    // Late write errors show at close; the file just linked in is taken away again then.
    try {
        m_file.Close();
    } catch (...) {
        m_folder.Remove(m_finalName);
        throw;
    }
    return true;
}

bool ReplacingFile::WouldReplace() const
{
    struct stat st {};
    return m_folder.IsOpen() && ::fstatat(m_folder.Descriptor(), m_finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

void ReplacingFile::TakeHold(int lockedDescriptor)
{
    // A second descriptor on the same open file keeps its lock when the writer closes the first.
    // Without one the file is still ours; only the window between its close and its rename is
    // unguarded then.
    m_hold = TemporaryHold(::fcntl(lockedDescriptor, F_DUPFD_CLOEXEC, 0));
}

void TemporaryHold::Release() noexcept
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::size_t RemoveAbandonedTemporaries(const FolderHandle& folder, const std::string& finalName)
{
    if (!folder.IsOpen()) return 0;
    const std::string clipped = finalName.empty() ? std::string() : ClippedForTemporary(finalName);
    const int listFd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return 0;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    std::vector<std::string> records;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryNameFor(entry->d_name, clipped)) candidates.emplace_back(entry->d_name);
        if (IsCommitRecordName(corvid::Utf8ToUtf16Lossy(entry->d_name))) records.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    candidates = corvid::detail::SweepableTemporaries(folder, std::move(candidates), records);

    std::size_t removed = 0;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const std::string& name : candidates) {
        const int fd =
            ::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        struct stat atName {};
        // Held by a running writer (the lock), written to lately, or no longer the file at that
        // name: left alone.
        const bool abandoned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                               now - static_cast<std::int64_t>(st.st_mtim.tv_sec) >= kAbandonedAfterSeconds &&
                               ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                               ::fstatat(folder.Descriptor(), name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
                               atName.st_ino == st.st_ino && atName.st_dev == st.st_dev;
        if (abandoned && ::unlinkat(folder.Descriptor(), name.c_str(), 0) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}
