// The Win32 file-system calls the procedures use, on UTF-16 paths.
#pragma once

#include "cstring.h"
#include "wintypes.h"

#include <cstdint>
#include <optional>
#include <string_view>

class CFile;
class FolderHandle;

// On Windows these take a CString and forward to the system's functions of the same names
// (overloads of them; a file that includes <windows.h> sees both), and the last error is the
// system's own: a Win32 error code there, an errno value here.

// File attributes, following links: FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL (on
// Windows: the system's attribute bits, a link resolved), or INVALID_FILE_ATTRIBUTES when the
// path does not exist (or cannot be examined).
DWORD GetFileAttributesW(const CString& path);

// Creates one directory level. Returns FALSE on failure (GetLastError() tells why).
BOOL CreateDirectoryW(const CString& path, void* securityAttributes);

// Creates a directory and every missing level above it. Returns ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when it existed, or an errno value (on Windows: a Win32 error code).
int SHCreateDirectoryExW(void* ownerWindow, const CString& path, void* securityAttributes);

#ifndef _WIN32
// The errno of the last failing call above on this thread. (On Windows: the system's.)
DWORD GetLastError();
void SetLastError(DWORD error);
#endif

namespace corvid {

// A file or folder as the file system identifies it, links followed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names, links followed. Returns 0 or the errno of the failure
// (EINVAL for a path that cannot be converted).
int IdentityOf(const CString& path, FileIdentity& identity);

// The identity of an open file. Returns 0 or the errno of the failure.
int IdentityOf(const CFile& file, FileIdentity& identity);
// The identity of an open folder. Returns 0 or the errno of the failure.
int IdentityOf(const FolderHandle& folder, FileIdentity& identity);

// `path` with every link along it resolved, the final one included: where the file it names
// really is. Nothing when it cannot be resolved (it does not exist, say).
std::optional<CString> ResolvedPath(const CString& path);

// True when `path` is `folder` itself or lies anywhere below it, links resolved; `path` need not
// exist yet. False when either cannot be resolved.
bool IsPathInside(const CString& path, const CString& folder);

// True when `name` (one component, no separator) is short enough to be a name on this system's
// file systems: NAME_MAX bytes of UTF-8 on POSIX, 255 UTF-16 units on Windows.
bool NameFitsFileSystem(std::u16string_view name);

} // namespace corvid
