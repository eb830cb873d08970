// What the Win32 half of the platform layer shares: <windows.h> itself, UTF-16 paths in the
// system's long form, and the system's error codes turned into errno values and words.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/file.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// Names of ours that <windows.h> turns into macros.
#undef FindNextFile

namespace corvid::win32 {

// The UTF-16 form of UTF-8 `text` (ill-formed bytes shown as U+FFFD).
std::wstring Wide(std::string_view utf8);
inline std::wstring Wide(const CString& text) { return std::wstring(text.begin(), text.end()); }
// UTF-8 of `text` (a lone surrogate shown as U+FFFD).
std::string Utf8(std::wstring_view text);

// `path` in the form the system's calls take: "\" separators, and past the 260-unit limit the
// full path in the "\\?\" form (which the system then takes as it stands). Raises
// CFileException (operation "convert") like NativePath.
std::wstring SystemPath(const CString& path);
// A UTF-16 path ("\" separated) made full and put in the "\\?\" form when it is long.
std::wstring LongForm(const std::wstring& path);
// The full "\\?\" form of a path, long or not: for folder handles, whose path below them is
// built by appending names.
std::wstring FullLongForm(const std::wstring& path);
// `folder` (a system path) + "\" + `name` (native UTF-8, one level).
std::wstring ChildPath(const std::wstring& folder, const std::string& name);

// Renames `from` over `to` (both full system paths in one folder), replacing what stands there,
// durably (MOVEFILE_WRITE_THROUGH). A file at `to` that someone holds open, sharing deletion
// (a reader of the archive being replaced), is replaced too: by a rename with POSIX semantics
// where the system offers one, else by moving it aside to a temporary name of ours first (the
// name `to` is then missing for an instant; a kill there leaves both files, under temporary
// names). Returns ERROR_SUCCESS or the Win32 error.
DWORD ReplaceByRename(const std::wstring& from, const std::wstring& to);

// The errno value closest to a Win32 error code (EIO when none is).
int ErrnoFromWin32(DWORD code);
// The system's words for a Win32 error code, in UTF-8 ("file is in use" for a sharing or lock
// conflict, as on POSIX).
std::string ReasonFromWin32(DWORD code);
// A CFileException for a Win32 error code: its errno value and the system's words.
CFileException Win32Error(const CString& path, std::string operation, DWORD code);

// A file's time as seconds and nanoseconds since 1970.
void UnixTimeOf(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds);

// Closes a handle when it goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE Get() const { return m_h; }
    HANDLE Release()
    {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void Reset()
    {
        if (m_h) ::CloseHandle(m_h);
        m_h = nullptr;
    }
    explicit operator bool() const { return m_h != nullptr; }

private:
    HANDLE m_h = nullptr;
};

} // namespace corvid::win32
