// FolderHandle: a folder held open, so that what lies below it is reached relative to it, one
// name at a time, and never through a link that someone planted or swapped in.
#pragma once

#include "cstring.h"
#include "native_handle.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

// What the file system holding a folder has room for, for an unprivileged writer.
struct FileSystemSpace {
    std::uint64_t freeBytes = 0;
    // The unit files and folders take space in (a block, a cluster): every file and folder
    // made costs at least one.
    std::uint64_t blockSize = 1;
    // Files and folders that can still be made, where the file system counts them (inodes);
    // false where it sets no such limit (Windows, or a total of 0 reported).
    bool entriesLimited = false;
    std::uint64_t freeEntries = 0;
};

} // namespace corvid

class FolderHandle {
public:
    FolderHandle() = default; // holds nothing
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens the folder at `path`, following links: the user named it. With `create`, the
    // folder and every missing level above it are made first (one that appears meanwhile is
    // fine). Raises CFileException (operation "open folder"; ENOTDIR when something else is in
    // the way).
    static FolderHandle Open(const CString& path, bool create);

    // Opens the folder that holds the file `path` names, following links, and gives that file's
    // name in it (native, one level) in `*leafName`. Raises CFileException naming `path`
    // (operation "open folder"; EISDIR when `path` names no file: "", "x/", "..").
    static FolderHandle OpenParent(const CString& path, std::string* leafName);

    // Opens the folder `name` (one level, no separator) directly below this one, without
    // following a link at that name. With `create` it is made when missing, and `*created`
    // (when given) tells whether this call made it. Raises CFileException naming `shownPath`
    // (operation "open folder"): ELOOP when `name` is a link, ENOTDIR when it is something
    // else than a folder, ENOENT when it is missing and `create` is false.
    FolderHandle OpenChild(const CString& name, bool create, const CString& shownPath, bool* created = nullptr) const;

    // Makes this folder's entries (renames, new files) durable; raises CFileException.
    void Sync() const;

    // Makes everything written to this folder's file system so far durable, in one call: far
    // cheaper than syncing many files one by one. Raises CFileException.
    void SyncFileSystem() const;

    // Renames `from` to `to`, both names in this folder (native, one level); raises
    // CFileException naming `shownPath`.
    void Rename(const std::string& from, const std::string& to, const CString& shownPath) const;
    // Gives the file `existing` a second name `name`, both in this folder (native, one level): a
    // hard link, made in one step that fails when `name` is taken already, so nothing there is
    // ever replaced. Returns false when this file system or system cannot link files (the caller
    // copies instead); raises CFileException naming `shownPath` (operation "link") on any other
    // failure, EEXIST (ERROR_ALREADY_EXISTS) included.
    bool Link(const std::string& existing, const std::string& name, const CString& shownPath) const;
    // Removes the file `name` in this folder; errors are ignored.
    void Remove(const std::string& name) const noexcept;

    // What stands at `name` (native, one level) in this folder, a link taken as itself: nothing,
    // a folder, or anything else (a file, a link, a device). Raises CFileException (operation
    // "stat", naming `shownPath`) when it cannot be told.
    enum class Standing { Nothing, Folder, Other };
    Standing StandingAt(const std::string& name, const CString& shownPath) const;

    // Raises CFileException (operation "write folder") when this process may not make entries
    // in the folder: no write permission, or a file system mounted read-only. Asked before a
    // long job starts, so that it fails once, naming the folder, rather than once per file.
    void CheckWritable() const;

    // The free space of the file system holding this folder, in bytes, for an unprivileged
    // writer. Raises CFileException.
    std::uint64_t FreeSpace() const;
    // The same with the block size and the files and folders that can still be made. Raises
    // CFileException.
    corvid::FileSystemSpace Space() const;

    // Takes over an open folder descriptor (from dup, say); `path` is for messages.
    static FolderHandle Adopt(NativeHandle fd, CString path) { return FolderHandle(fd, std::move(path)); }

    // Another handle on the same open folder, for as long as either is held: no new
    // descriptor, and the folder stays open until the last handle on it goes.
    FolderHandle Share() const;

#ifdef _WIN32
    // The full path the folder was opened by, in the "\\?\" form, for the calls that take a
    // path: below a folder, names are reached by appending them to it. The handle held keeps
    // the folder from being renamed or removed meanwhile.
    const std::wstring& SystemPath() const;
#endif

    bool IsOpen() const { return m_fd != kNoHandle; }
    NativeHandle Descriptor() const { return m_fd; }
    const CString& Path() const { return m_path; } // as shown in messages
    // Lets go of the folder; its descriptor closes with the last handle sharing it.
    void Close() noexcept;

private:
    struct OpenFolder {
        explicit OpenFolder(NativeHandle descriptor) : fd(descriptor) {}
        ~OpenFolder();
        OpenFolder(const OpenFolder&) = delete;
        OpenFolder& operator=(const OpenFolder&) = delete;
        NativeHandle fd;
#ifdef _WIN32
        std::wstring systemPath;
#endif
    };

    FolderHandle(NativeHandle fd, CString path); // closes `fd` if it cannot take it over
#ifdef _WIN32
    FolderHandle(NativeHandle fd, CString path, std::wstring systemPath);
#endif

    std::shared_ptr<const OpenFolder> m_open;
    NativeHandle m_fd = kNoHandle; // m_open's descriptor
    CString m_path;
};
