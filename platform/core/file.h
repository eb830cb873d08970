// CFile and CFileException: files addressed by UTF-16 paths, raising a typed exception on
// every operating-system error except at open, which reports failure by its result.
#pragma once

#include "cstring.h"
#include "folder_handle.h"
#include "native_handle.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

// What went wrong, on which path, during which operation, and the system's reason.
class CFileException : public std::exception {
public:
    CFileException() = default;
    CFileException(CString path, std::string operation, int osError, std::string reason = {});

    const CString& Path() const { return m_path; }
    const std::string& Operation() const { return m_operation; }
    int OsError() const { return m_osError; } // errno, or 0 when the reason is our own
    const std::string& Reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    CString m_path;
    std::string m_operation;
    int m_osError = 0;
    std::string m_reason;
    std::string m_what;
};

// Converts an in-memory path to the file system's form: "\" and "/" both separate, UTF-8 on
// disk. Throws CFileException (operation "convert") when the path holds a lone surrogate or
// a 0 unit.
std::string NativePath(const CString& path);

// A path as messages show it on this system: every separator in the system's own form ("/"
// here), whichever of "\" and "/" the path was built with.
CString ShownPath(CString path);

// A file's size, last modification and last change as the file system reports them, the times
// to the nanosecond where the file system keeps them (whole seconds elsewhere). The change time
// moves with every write and every change of the modification time itself, and no program can
// set it: a writer that puts the modification time back (as `rsync --inplace -t` does) still
// moves it. Two stamps of one file that differ mean it was written or touched in between; equal
// ones cannot promise it was not, since a write within one tick of the file system's clock
// leaves the times as they were.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010, // the default here: an open without a share flag is exclusive
        shareDenyWrite = 0x0020, // with modeRead only: other readers come in, writers stay out
        shareDenyNone = 0x0040,  // with modeRead only: takes no hold, shuts nobody out
        modeCreate = 0x1000,     // create, or empty an existing file
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile(); // closes without raising
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens without sharing: while this object holds the file, every other CFile open of it,
    // in this process or another, fails (reason "file is in use"); a failed modeCreate open
    // never empties the held file. modeRead | shareDenyWrite shares the file with other
    // readers: any number of such opens (and shareDenyNone ones) hold it at once, while an open
    // for writing, and one without sharing, fails as above; it fails itself while a writer or
    // an open without sharing holds the file. modeRead | shareDenyNone opens without any hold,
    // and is not shut out by one (a pack reading an older archive that readers may be reading
    // too). A share flag given with modeWrite, modeReadWrite or modeCreate is ignored: a writer
    // always holds the file alone. Directories, FIFOs and sockets are refused. Returns FALSE on
    // failure and fills `error` if given (operation "open").
    BOOL Open(const CString& path, UINT flags, CFileException* error = nullptr);

    // Reads up to `count` bytes; returns how many were read (fewer only at the end of file).
    std::size_t Read(void* buffer, std::size_t count);
    // Reads exactly `count` bytes or raises (operation "read", reason "unexpected end of file").
    void ReadExactly(void* buffer, std::size_t count);
    // Reads exactly `count` bytes at `offset` without moving the file position, so several
    // threads may read one file at once; raises like ReadExactly.
    void ReadExactlyAt(std::uint64_t offset, void* buffer, std::size_t count) const;
    // Writes all `count` bytes or raises.
    void Write(const void* buffer, std::size_t count);
    // Writes `count` bytes of `source`, read from `offset` on as ReadExactlyAt reads, at this
    // file's position: all of them or it raises, a failure to read as `source`'s (operation
    // "read", "unexpected end of file" when it ends early), one to write as this file's. The
    // system copies them itself where it can (Linux: between the two page caches), so they never
    // pass through this process.
    void AppendFrom(const CFile& source, std::uint64_t offset, std::uint64_t count);
    std::uint64_t Seek(std::int64_t offset, UINT from);
    std::uint64_t GetLength() const;
    // The length the file had as Open() took it, without asking again (it may have changed
    // since; reads find out).
    std::uint64_t LengthAtOpen() const { return m_lengthAtOpen; }
    // The size and times the file had as Open() took it (of an emptied file: its stamp before it
    // was emptied).
    const FileStamp& StampAtOpen() const { return m_stampAtOpen; }
    // Asks the file system for the held file's size and times now; raises (operation "stat") on
    // failure.
    FileStamp GetStamp() const;
    std::uint64_t GetPosition() const;
    // Makes what was written durable (fsync); raises on failure.
    void Flush();
    // Makes the bytes written so far durable (fdatasync; nothing on Windows, where it would
    // stall the writes), without the fault point Flush() passes. Another thread may call it
    // while one writes, to have most of a large file on the disk before the Flush() that ends
    // its writing. Returns false on failure, which that Flush() meets again and reports.
    bool SyncWritten() const;
    // True when this object holds the file that `path` names now (links followed): a file
    // renamed over that path since it was opened is another file.
    bool IsFileAt(const CString& path) const;
    void Close(); // raises when the close reports an error
    void Abort(); // closes, ignoring errors
    bool IsOpen() const { return m_fd != kNoHandle; }
    const CString& GetFilePath() const { return m_path; }
    NativeHandle Descriptor() const { return m_fd; }

private:
    friend class ReplacingFile; // hands its freshly created temporary file to m_file

    [[noreturn]] void Raise(const char* operation, int osError) const;

    NativeHandle m_fd = kNoHandle;
    CString m_path;
    std::uint64_t m_lengthAtOpen = 0;
    FileStamp m_stampAtOpen;
};

// True when `name` (one level) has the form ReplacingFile gives its temporary files:
// ".<final name>.corvid-" and six letters or digits. Such a file beside a target is one that a
// run which was killed left behind.
bool IsTemporaryName(std::u16string_view name);

// Removes from `folder` the temporary files that runs which were killed left there: files whose
// names have ReplacingFile's form (for the final name `finalName` only, or for any when it is
// empty) that no process holds (a writer of ours keeps its temporary file locked until it is
// renamed or removed) and that nothing has written to for a few seconds (a writer takes its
// lock just after it creates the file). Returns how many were removed; a file that cannot be
// examined or removed is left where it is.
std::size_t RemoveAbandonedTemporaries(const FolderHandle& folder, const std::string& finalName = {});

// Keeps a temporary file locked after its writer closed it, until the file has been renamed or
// removed, so that RemoveAbandonedTemporaries never takes it for one a killed run left.
class TemporaryHold {
public:
    TemporaryHold() = default;
    explicit TemporaryHold(NativeHandle lockedDescriptor) : m_fd(lockedDescriptor) {}
    ~TemporaryHold() { Release(); }
    TemporaryHold(TemporaryHold&& other) noexcept : m_fd(std::exchange(other.m_fd, kNoHandle)) {}
    TemporaryHold& operator=(TemporaryHold&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_fd = std::exchange(other.m_fd, kNoHandle);
        }
        return *this;
    }
    TemporaryHold(const TemporaryHold&) = delete;
    TemporaryHold& operator=(const TemporaryHold&) = delete;
    void Release() noexcept;

private:
    NativeHandle m_fd = kNoHandle;
};

// An output file written beside its final path and renamed over it only by Commit(), so that
// a failure never leaves a half-written file where a finished one (or an older one) stood.
// Destroying it without Commit() removes the temporary file. The temporary file is named
// ".<final name>.corvid-XXXXXX", gets the permissions a new file would (0666 less the umask),
// and File() reports errors under the final path, the one the user knows. The folder is held
// open from Create() on, so the rename lands where the file was written even when a link is
// swapped in for the folder meanwhile; a link at the final name is replaced, not written
// through.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file beside `finalPath` (its folder reached following links);
    // raises CFileException on failure.
    void Create(const CString& finalPath);
    // Creates the temporary file in `folder` for the final name `name` (one level); errors name
    // `shownPath`.
    void Create(const FolderHandle& folder, const CString& name, const CString& shownPath);
    // The same, but the file gets no name in the folder until CommitIfNew() gives it the final
    // one: one folder entry made instead of two made and one removed, and a process killed
    // meanwhile leaves nothing behind. Where the file system cannot do that, it is Create().
    void CreateUnnamed(const FolderHandle& folder, const CString& name, const CString& shownPath);
    CFile& File() { return m_file; }
    // Puts the finished file at its final name when nothing stands there yet, and returns true.
    // When something does, it leaves the file where Commit() or Detach() can take it (a
    // temporary name of its own) and returns false. Raises on failure (the file removed then).
    // Whatever stands at the name, even one that appeared after the file was created, is never
    // replaced: the name is taken in one step that fails when it is taken already (a link, or a
    // rename that refuses to replace), except on a file system that offers neither.
    bool CommitIfNew();
    // True when a regular file stands at the final name now: Commit() would replace it.
    bool WouldReplace() const;
    // Closes the temporary file and renames it over the final path; raises on failure (and
    // then removes the temporary file).
    void Commit();
    // Closes and removes the temporary file; never raises.
    void Discard() noexcept;
    // Closes the temporary file and leaves it where it is: a commit record names it now, and
    // recovery will rename it.
    void Forget() noexcept;

    // A finished temporary file handed over to a caller that renames it later, with others.
    struct Detached {
        FolderHandle folder;
        std::string tempName;
        std::string finalName;
        CString finalPath;
        TemporaryHold hold; // let go once the file is renamed or removed
    };
    // Closes the temporary file and hands it over; this object then holds nothing. Raises
    // CFileException when the close reports an error (the temporary file is removed then).
    Detached Detach();

    // The folder's handle and the two names in it, for a caller that commits several files
    // as one (ReplaceSet).
    const FolderHandle& Folder() const { return m_folder; }
    const std::string& TempName() const { return m_tempName; }
    const std::string& FinalName() const { return m_finalName; }
    const CString& FinalPath() const { return m_finalPath; }

private:
    void CreateIn(FolderHandle folder, const std::string& finalName, const CString& shownPath);
    // Closes the finished temporary file; on failure removes it and raises.
    void CloseFinished();
    // CommitIfNew() for a file with no name yet (CreateUnnamed).
    bool CommitUnnamed();
    // Renames the closed temporary file to the final name unless that name is taken; returns
    // false when it is, raises on any other failure.
    bool RenameIfNew() const;
    // Links the unnamed file in at `name` in the folder; returns false with errno set.
    bool LinkUnnamed(const std::string& name) const;
    // Gives the unnamed file a temporary name; raises on failure.
    void NameUnnamed();
    // Keeps the lock of the temporary file open on `lockedDescriptor` past its close.
    void TakeHold(NativeHandle lockedDescriptor);

    CFile m_file;
    FolderHandle m_folder;
    CString m_finalPath;
    std::string m_finalName; // native, one level
    std::string m_tempName;  // native, one level; empty when there is no temporary file
    bool m_unnamed = false;  // an open file with no name in the folder yet (CreateUnnamed)
    TemporaryHold m_hold;    // the named temporary file's lock, past the close of m_file
};
