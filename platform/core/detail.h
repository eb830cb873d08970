// What the POSIX and Win32 halves of the platform layer share, and the little each half gives the
// portable part. Used only inside platform/core.
#pragma once

#include "cstring.h"
#include "folder_handle.h"
#include "native_handle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvid::detail {

// The system's words for an errno value ("file is in use" for EWOULDBLOCK). System-specific.
std::string SystemReason(int osError);

// Sets the thread's last error (fsops.h) to stand for the errno value `error` (0: none).
// System-specific.
void SetLastErrno(int error);

// Ends the process at once, as a power cut or `kill -9` would: no handler runs, nothing is
// flushed (the exit status a shell reports for SIGKILL, 137). System-specific.
[[noreturn]] void KillThisProcess();

// Copies up to `count` bytes of `source` from `offset` to `out`'s position without them passing
// through this process, as far as the system can; returns how many it copied (0 where it has no
// such call). Stops at the first error: CFile::AppendFrom copies the rest the plain way, which
// tells whose error it is. System-specific.
std::uint64_t CopyInSystem(NativeHandle out, NativeHandle source, std::uint64_t offset, std::uint64_t count);

// Moves the position of the open file `fd` by `offset` from CFile's `from` (begin, current or
// end) and returns the new one; raises CFileException (operation "seek", naming `path`).
// System-specific.
std::uint64_t SeekTo(NativeHandle fd, std::int64_t offset, unsigned from, const CString& path);

// --- InterruptToStop ---------------------------------------------------------------------------

// What the live InterruptToStop shares with the system's handler, which may reach nothing but
// globals and touches only these lock-free atomics: the flag to set (null while none lives) and
// the first signal that came (0: none yet).
extern std::atomic<std::atomic<bool>*> g_interruptTarget;
extern std::atomic<int> g_interruptSignal;
// From the handler: notes `signal` and sets the flag when it is the first to come; true then.
bool NoteInterrupt(int signal) noexcept;
// Puts the system's handler in place, keeping what it replaces in `previous` (three entries);
// and puts that back. System-specific.
using SignalHandler = void (*)(int);
void CatchInterrupts(SignalHandler* previous);
void ReleaseInterrupts(const SignalHandler* previous);

// --- Temporary files of ReplacingFile: ".<final name>.corvid-XXXXXX" ------------------------

inline constexpr char kTemporaryInfix[] = ".corvid-";
inline constexpr std::size_t kTemporaryInfixLength = sizeof kTemporaryInfix - 1;
inline constexpr std::size_t kTemporarySuffixLength = 6;
// The longest name a folder entry may have: NAME_MAX bytes on Linux; 255 UTF-16 units on
// Windows, which 255 bytes of UTF-8 never exceed.
inline constexpr std::size_t kMaxNameBytes = 255;
// A file that nothing has written to for this long may be one a killed run left: a writer of
// ours takes its hold just after it creates the file, so a young file may be one whose hold is
// still to come.
inline constexpr std::int64_t kAbandonedAfterSeconds = 10;

// The part of a UTF-8 name that fits in `maxBytes`, cut at a character boundary.
std::string ClipUtf8(const std::string& name, std::size_t maxBytes);
// The final name as temporary names hold it: clipped so that the whole temporary name fits.
std::string ClippedForTemporary(const std::string& finalName);
// A fresh temporary name for `finalName`: the prefix and six random letters or digits.
std::string NewTemporaryName(const std::string& finalName);
// Creates a temporary file for `finalName` in `folder` under a fresh name (given in `tempName`),
// open for writing and locked against RemoveAbandonedTemporaries. Raises CFileException
// (operation "create", naming `shownPath`). System-specific.
NativeHandle CreateTemporary(const FolderHandle& folder, const std::string& finalName, const CString& shownPath,
                             std::string& tempName);
// True when `name` (native) is a temporary name for `clippedFinalName`, or for any final name
// when that is empty.
bool IsTemporaryNameFor(const std::string& name, const std::string& clippedFinalName);

// Calls `take` with each name (native) in `folder`, from one listing; false when the folder
// cannot be listed. System-specific.
bool ForEachNameIn(const FolderHandle& folder, const std::function<void(const std::string&)>& take);
// Removes the temporary file `name` from `folder` when a killed run left it: no process holds
// it (a writer of ours keeps its temporary file locked until it is renamed or removed), nothing
// has written to it for kAbandonedAfterSeconds, and it is a regular file still at that name.
// True when it was removed; a file that cannot be examined or removed stays. System-specific.
bool RemoveIfAbandoned(const FolderHandle& folder, const std::string& name);

// --- The commit record of ReplaceSet ----------------------------------------------------------

// A regular file as the commit records it and recovery checks it: which file it is on its file
// system (an index a removed file's successor may be given), its size and last write (which a
// rename keeps), and who owns it (POSIX: the user id; Windows: 0, owners are not compared).
struct FileAt {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint32_t owner = 0;
    // The same file, as far as the record can tell (the owner is checked apart).
    bool SameFile(const FileAt& other) const
    {
        return device == other.device && index == other.index && size == other.size &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

struct PendingFile {
    std::string temp;
    std::string final;
    FileAt written; // the temporary as the commit found it, finished
};

inline constexpr std::size_t kMaxRecordBytes = 64 * 1024; // a handful of names; anything larger is damage

std::string EncodeRecord(const std::vector<PendingFile>& files);
// The record's files, or nothing when the bytes are not a whole, intact record.
std::optional<std::vector<PendingFile>> DecodeRecord(const std::string& bytes);

// What the commit and its recovery ask of the system, one name (native, one level) in a folder
// at a time, a link taken as itself. System-specific.

// True when a regular file stands at `name`.
bool IsRegularAt(const FolderHandle& folder, const std::string& name);
// The regular file at `name`; nothing when none stands there (a link, a folder, nothing).
std::optional<FileAt> RegularFileAt(const FolderHandle& folder, const std::string& name);
// The owner this process creates files as (POSIX: the effective user id; Windows: 0).
std::uint32_t ProcessOwner();
// True when anything stands at `name`.
bool ExistsAt(const FolderHandle& folder, const std::string& name);
// True when a folder stands at `name`. On Windows a name whose kind cannot be told raises
// CFileException (operation "stat", naming `shownPath`); on POSIX it counts as no folder, and
// the rename that follows says what is wrong with it.
bool IsFolderAt(const FolderHandle& folder, const std::string& name, const CString& shownPath);
// Removes the file `name`; true when it is gone (on Windows also when it was missing already).
bool RemoveRecordAt(const FolderHandle& folder, const std::string& name);
// Removes the file `name`; a name that is missing already is fine. Raises CFileException
// (operation "recover", naming `shownPath`) with the system's error on any other failure.
void RemoveRecordOrRaise(const FolderHandle& folder, const std::string& name, const CString& shownPath);
// The bytes of the file `name`, read up to a little past kMaxRecordBytes; nothing when no file
// is there. Raises CFileException (operation "recover", naming `shownPath`) when it cannot be
// read.
std::optional<std::string> ReadRecordAt(const FolderHandle& folder, const std::string& name, const CString& shownPath);

// Of the sweep's `candidates` (temporaries found in `folder`, whose listing held the commit
// records `records`), those it may take: a temporary that a record names belongs to a
// replacement a kill interrupted, which the next command completes, and stays. When a record
// cannot be read or decoded, what it names is unknown and none is taken.
std::vector<std::string> SweepableTemporaries(const FolderHandle& folder, std::vector<std::string> candidates,
                                              const std::vector<std::string>& records);

} // namespace corvid::detail
