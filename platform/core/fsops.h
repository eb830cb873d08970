// The Win32 file-system calls the procedures use, on UTF-16 paths.
#pragma once

#include "cstring.h"
#include "wintypes.h"

// File attributes, following links: FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL, or
// INVALID_FILE_ATTRIBUTES when the path does not exist (or cannot be examined).
DWORD GetFileAttributesW(const CString& path);

// Creates one directory level. Returns FALSE on failure (GetLastError() tells why).
BOOL CreateDirectoryW(const CString& path, void* securityAttributes);

// Creates a directory and every missing level above it. Returns ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when it existed, or an errno value.
int SHCreateDirectoryExW(void* ownerWindow, const CString& path, void* securityAttributes);

// The errno of the last failing call above on this thread.
DWORD GetLastError();
void SetLastError(DWORD error);
