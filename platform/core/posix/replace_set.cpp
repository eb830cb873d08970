// FolderLock over flock on a folder descriptor; ReplaceSet's commit and its recovery (the
// record's bytes are in replace_record.cpp).
#include "platform/core/replace_set.h"

#include "platform/core/detail.h"
#include "platform/core/fault_point.h"
#include "platform/core/utf.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using corvid::detail::DecodeRecord;
using corvid::detail::EncodeRecord;
using corvid::detail::kMaxRecordBytes;
using corvid::detail::PendingFile;

namespace {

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

} // namespace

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

// --- ReplaceSet --------------------------------------------------------------------------------

void ReplaceSet::Commit(std::vector<ReplacingFile*> files)
{
    if (files.empty()) return;
    const FolderHandle& folder = files.front()->Folder();
    const std::string recordName = ReplaceRecordName(files.front()->FinalName());
    const CString recordPath = files.front()->FinalPath() + u".corvid-commit";

    std::vector<PendingFile> pending;
    for (ReplacingFile* file : files) {
        // A folder at a final name would stop its rename half-way through the set; find it
        // while nothing has changed.
        struct stat st {};
        if (::fstatat(folder.Descriptor(), file->FinalName().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
            throw CFileException(file->FinalPath(), "rename", EISDIR);
        }
        pending.push_back({file->TempName(), file->FinalName()});
    }

    // 1. The record, whole and durable, under its own name: before this nothing has changed.
    {
        const std::string bytes = EncodeRecord(pending);
        ReplacingFile record;
        record.Create(folder, CString(corvid::Utf8ToUtf16Lossy(recordName)), recordPath);
        record.File().Write(bytes.data(), bytes.size());
        record.File().Flush();
        record.Commit();
    }
    const auto forgetAll = [&] {
        for (ReplacingFile* file : files) file->Forget();
    };
    try {
        FaultPoint("sync folder before renames");
        folder.Sync();
    } catch (...) {
        // Not yet durable, and no rename done: take the record back and the old files stand.
        // If even that fails, the record must be able to finish the job: keep the temporaries.
        if (::unlinkat(folder.Descriptor(), recordName.c_str(), 0) != 0) forgetAll();
        throw;
    }

    // 2. The renames, in the record's order.
    for (ReplacingFile* file : files) {
        try {
            folder.Rename(file->TempName(), file->FinalName(), file->FinalPath());
        } catch (const CFileException& e) {
            forgetAll();
            throw ReplaceInterrupted(e.Path(), e.Operation(), e.OsError());
        }
        file->Forget();
    }

    // 3. Done: the renames made durable, then the record goes.
    FaultPoint("sync folder after renames");
    try {
        folder.Sync();
    } catch (const CFileException& e) {
        throw ReplaceInterrupted(e.Path(), e.Operation(), e.OsError());
    }
    FaultPoint("remove record");
    ::unlinkat(folder.Descriptor(), recordName.c_str(), 0); // a record left behind is finished later
}

bool ReplacePending(const FolderHandle& folder, const std::string& firstFinalName)
{
    return ExistsAt(folder, ReplaceRecordName(firstFinalName));
}

RecoverResult RecoverReplace(const FolderHandle& folder, const std::string& firstFinalName,
                             const CString& shownRecordPath)
{
    const std::string recordName = ReplaceRecordName(firstFinalName);
    const auto fail = [&](int error, const char* reason) -> RecoverResult {
        throw CFileException(shownRecordPath, "recover", error, reason ? std::string(reason) : std::string());
    };

    int fd;
    do {
        fd = ::openat(folder.Descriptor(), recordName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return RecoverResult::NothingPending;
        return fail(errno, nullptr);
    }
    std::string bytes;
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                return fail(error, nullptr);
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > kMaxRecordBytes) break;
        }
        ::close(fd);
    }

    const std::optional<std::vector<PendingFile>> files = DecodeRecord(bytes);
    if (!files || files->front().final != firstFinalName) {
        return fail(0, "the record of an interrupted replacement is damaged");
    }

    // Our writer renames in order, so the temporaries still there are a tail of the list.
    bool seenPresent = false;
    for (const PendingFile& file : *files) {
        const bool present = IsRegularAt(folder, file.temp);
        if (seenPresent && !present) {
            return fail(0, "the record of an interrupted replacement lists files that are gone");
        }
        seenPresent = seenPresent || present;
    }
    for (const PendingFile& file : *files) {
        if (!IsRegularAt(folder, file.temp)) continue;
        try {
            folder.Rename(file.temp, file.final, shownRecordPath);
        } catch (const CFileException& e) {
            return fail(e.OsError(), nullptr);
        }
    }
    folder.Sync();
    if (::unlinkat(folder.Descriptor(), recordName.c_str(), 0) != 0 && errno != ENOENT) return fail(errno, nullptr);
    return RecoverResult::Completed;
}
