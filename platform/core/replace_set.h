// Files of one folder that are read and replaced together: a lock on the folder that every
// reader and writer of ours takes, and a commit record that makes several renames one step that
// a kill cannot cut in half.
#pragma once

#include "cstring.h"
#include "file.h"
#include "folder_handle.h"

#include <chrono>
#include <string>
#include <vector>

// The lock that keeps the writers of a folder's pairs apart while one of them replaces files
// (or completes a replacement a kill interrupted). Readers take none: they check instead that
// what they opened is one version (see archive/pair_version.h), so nobody can shut them out.
// On POSIX the lock is a flock on ".corvid-lock" in the folder, a file only its creator may open
// (0600) and removed when let go: a user who may merely read the folder cannot take it. On
// Windows it is a byte of a file of ours under the user's temporary folder, named after the
// folder's identity. Released when destroyed.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept = default;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock on `folder`, trying again for up to `patience` while another holder keeps
    // it. Raises CFileException naming `shownPath` (operation "lock", EWOULDBLOCK, reason
    // "file is in use") when it stays taken, and with the system's error when the lock cannot
    // be made (no write permission in the folder, say). A file system that cannot lock at all
    // (some network ones) gives a lock that holds nothing, as there is nothing else to honour.
    static FolderLock Take(const FolderHandle& folder, std::chrono::milliseconds patience, const CString& shownPath);

private:
    void Release() noexcept;

    FolderHandle m_handle; // the lock file's own descriptor: the lock lives and dies with it
    FolderHandle m_folder; // where the lock file is named (POSIX), to remove it when let go
};

// The name of the lock file in a folder whose pairs are being replaced (POSIX).
inline constexpr char kFolderLockName[] = ".corvid-lock";

// How long a command waits for another to finish with a pair before it says it is busy.
inline constexpr std::chrono::milliseconds kPairLockPatience{5000};

// Raised by ReplaceSet::Commit once its record is in place and a step after it failed: some
// files may be new already, and the record stays so that RecoverReplace finishes the rest.
class ReplaceInterrupted : public CFileException {
public:
    using CFileException::CFileException;
};

// Renames several finished ReplacingFiles of one folder over their final names as one step.
// The record, named after the first file's final name + ".corvid-commit", lists every
// (temporary, final) pair; it is put in place whole (written, synced, renamed) before the first
// rename and removed after the last, so a kill anywhere leaves either no record and the old
// files, or a record from which RecoverReplace completes the new ones. The caller holds the
// folder's lock exclusively.
class ReplaceSet {
public:
    // Every file must be written, flushed and closed, and all in one folder. Raises
    // CFileException on a failure before the first rename: nothing has changed then and the
    // temporaries are the caller's to discard; ReplaceInterrupted after it.
    static void Commit(std::vector<ReplacingFile*> files);
};

// The record's name for a set whose first file is `firstFinalName`.
std::string ReplaceRecordName(const std::string& firstFinalName);

// True when `name` (one level) is a commit record's: it ends with ".corvid-commit", in any case
// (a file system that ignores case would take it for one).
bool IsCommitRecordName(std::u16string_view name);

// What RecoverReplace found.
enum class RecoverResult {
    NothingPending, // no record
    Completed,      // a record was there; every rename it lists is done and it is gone
};

// Finishes a replacement that a kill interrupted: when the record named after
// `firstFinalName` is in `folder`, renames whatever temporaries it lists that are still there
// over their final names, syncs the folder and removes the record. Needs the folder's lock
// exclusively. Raises CFileException (operation "recover", path `shownRecordPath`) when the
// record is damaged or lists a state that our writer never leaves (a later temporary present
// after an earlier one is gone): nothing is touched then, for the pair may be mixed.
RecoverResult RecoverReplace(const FolderHandle& folder, const std::string& firstFinalName,
                             const CString& shownRecordPath);

// True when a record for `firstFinalName` is in `folder`.
bool ReplacePending(const FolderHandle& folder, const std::string& firstFinalName);
