// FolderLock over LockFileEx on a small lock file in the folder; ReplaceSet's commit and its
// recovery (the record's bytes are in replace_record.cpp).
#include "platform/core/win32/win32.h"

#include "platform/core/detail.h"
#include "platform/core/fault_point.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <iterator>
#include <thread>

using namespace corvid::win32;
using corvid::detail::DecodeRecord;
using corvid::detail::EncodeRecord;
using corvid::detail::kMaxRecordBytes;
using corvid::detail::PendingFile;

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
    std::swprintf(name, std::size(name), L"\\%08lx-%08lx%08lx.lock", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    return path + name;
}

DWORD AttributesAt(const FolderHandle& folder, const std::string& name)
{
    return ::GetFileAttributesW(ChildPath(folder.SystemPath(), name).c_str());
}

bool IsRegularAt(const FolderHandle& folder, const std::string& name)
{
    const DWORD attributes = AttributesAt(folder, name);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool ExistsAt(const FolderHandle& folder, const std::string& name)
{
    return AttributesAt(folder, name) != INVALID_FILE_ATTRIBUTES;
}

// Removes `name` in `folder`; true when it is gone.
bool RemoveAt(const FolderHandle& folder, const std::string& name)
{
    if (::DeleteFileW(ChildPath(folder.SystemPath(), name).c_str())) return true;
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND;
}

} // namespace

// --- FolderLock --------------------------------------------------------------------------------

FolderLock FolderLock::Take(const FolderHandle& folder, bool exclusive, std::chrono::milliseconds patience,
                            const CString& shownPath)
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
    lock.m_exclusive = exclusive;

    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(h, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return lock;
        }
        const DWORD code = ::GetLastError();
        // No locking on this file system: nothing of ours can hold a lock there either.
        if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return lock;
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) throw Win32Error(shownPath, "lock", code);
        wait();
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
        if (folder.StandingAt(file->FinalName(), file->FinalPath()) == FolderHandle::Standing::Folder) {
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
        if (!RemoveAt(folder, recordName)) forgetAll();
        throw;
    }

    // 2. The renames, in the record's order.
    for (ReplacingFile* file : files) {
        try {
            folder.Rename(file->TempName(), file->FinalName(), file->FinalPath());
        } catch (const CFileException& e) {
            forgetAll();
            throw ReplaceInterrupted(e.Path(), e.Operation(), e.OsError(), e.Reason());
        }
        file->Forget();
    }

    // 3. Done: the renames made durable, then the record goes.
    FaultPoint("sync folder after renames");
    try {
        folder.Sync();
    } catch (const CFileException& e) {
        throw ReplaceInterrupted(e.Path(), e.Operation(), e.OsError(), e.Reason());
    }
    FaultPoint("remove record");
    RemoveAt(folder, recordName); // a record left behind is finished later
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
    const auto failWin32 = [&](DWORD code) -> RecoverResult { throw Win32Error(shownRecordPath, "recover", code); };

    std::string bytes;
    {
        UniqueHandle h(::CreateFileW(ChildPath(folder.SystemPath(), recordName).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) return RecoverResult::NothingPending;
            return failWin32(code);
        }
        char buffer[4096];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(h.Get(), buffer, sizeof buffer, &n, nullptr)) return failWin32(::GetLastError());
            if (n == 0) break;
            bytes.append(buffer, n);
            if (bytes.size() > kMaxRecordBytes) break;
        }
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
            return fail(e.OsError(), e.Reason().c_str());
        }
    }
    folder.Sync();
    if (!::DeleteFileW(ChildPath(folder.SystemPath(), recordName).c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) return failWin32(code);
    }
    return RecoverResult::Completed;
}
