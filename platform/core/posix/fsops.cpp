// The Win32 file-system calls on POSIX: attributes, directory creation and the last error.
#include "platform/core/fsops.h"

#include "platform/core/detail.h"
#include "platform/core/file.h"
#include "platform/core/utf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>

#include <sys/stat.h>

namespace {

// Answers Win32-style questions about paths with POSIX calls, and adds file identity, path
// resolution and containment checks. Functions taking a path first turn it into native bytes
// through ConvertOrFail, then ask the system. Failures are errno values: the Win32-named calls
// leave them in this per-thread slot, while the IdentityOf overloads return them. A caller should
// read the slot right after the failing call, since success does not generally clear it.
thread_local DWORD t_lastError = 0;

// The native form of `path`, or nothing (last error EINVAL) when it cannot be converted.
std::optional<std::string> ConvertOrFail(const CString& path)
{
    try {
        return NativePath(path);
    } catch (const CFileException&) {
        SetLastError(EINVAL);
        return std::nullopt;
    }
}

// Follows symbolic links, so a link to a directory counts as one; any stat failure reads as "no".
bool IsDirectoryPath(const std::string& native)
{
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one level; an existing directory counts as success, an existing non-directory is
// ENOTDIR. Returns 0 or an errno value.
int MakeLevel(const std::string& native)
{
    if (::mkdir(native.c_str(), 0777) == 0) return 0;
    // Saved before IsDirectoryPath, whose stat may overwrite errno.
    const int err = errno;
    // An existing level may answer EACCES or EROFS rather than EEXIST; it is fine either way.
    if (IsDirectoryPath(native)) return 0;
    return err == EEXIST ? ENOTDIR : err;
}

} // namespace

// A dangling link fails with ENOENT because stat looks at the target. Anything that exists and is
// not a directory is reported as normal.
DWORD GetFileAttributesW(const CString& path)
{
    const std::optional<std::string> native = ConvertOrFail(path);
    if (!native) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(native->c_str(), &st) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Makes one level only; unlike SHCreateDirectoryExW, it fails with a bare EEXIST when the name is
// taken.
BOOL CreateDirectoryW(const CString& path, void* /*securityAttributes*/)
{
    const std::optional<std::string> native = ConvertOrFail(path);
    if (!native) return FALSE;
    if (::mkdir(native->c_str(), 0777) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return FALSE;
    }
    return TRUE;
}

// Returns the same code it stores as the last error. FolderHandle::Open accepts both ERROR_SUCCESS
// and ERROR_ALREADY_EXISTS. Levels already made stay in place when a later one fails.
int SHCreateDirectoryExW(void* /*ownerWindow*/, const CString& path, void* /*securityAttributes*/)
{
    const auto finish = [](int result) {
        SetLastError(static_cast<DWORD>(result));
        return result;
    };
    const std::optional<std::string> converted = ConvertOrFail(path);
    // ConvertOrFail has already stored EINVAL, so finish is not needed.
    if (!converted) return EINVAL;
    std::string native = *converted;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) return finish(ENOENT);
    if (IsDirectoryPath(native)) return finish(ERROR_ALREADY_EXISTS);

    // Each prefix that ends a component, from the top down; the final level last.
    for (std::size_t pos = native.find('/', 1); pos != std::string::npos; pos = native.find('/', pos + 1)) {
        // For "/a//b/c" the search starts after the root slash and makes "/a", skips the second
        // slash, then makes "/a//b"; the last mkdir makes the whole path.
        if (native[pos - 1] == '/') continue; // "a//b"
        if (const int err = MakeLevel(native.substr(0, pos))) return finish(err);
    }
    if (::mkdir(native.c_str(), 0777) == 0) return finish(ERROR_SUCCESS);
    const int err = errno;
    // The name was taken after the check above, or holds something that is not a directory.
    if (err == EEXIST) return finish(IsDirectoryPath(native) ? ERROR_ALREADY_EXISTS : ENOTDIR);
    return finish(err);
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }
void corvid::detail::SetLastErrno(int error) { t_lastError = static_cast<DWORD>(error); }

// Device and inode together name a file, so two paths that reach it through links compare equal.
// On failure identity is left unchanged.
int corvid::IdentityOf(const CString& path, FileIdentity& identity)
{
    const std::optional<std::string> native = ConvertOrFail(path);
    if (!native) return EINVAL;
    struct stat st {};
    if (::stat(native->c_str(), &st) != 0) return errno;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

int corvid::IdentityOf(const CFile& file, FileIdentity& identity)
{
    struct stat st {};
    if (!file.IsOpen()) return EBADF;
    if (::fstat(file.Descriptor(), &st) != 0) return errno;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

// Needs the whole path to exist, as realpath does.
std::optional<CString> corvid::ResolvedPath(const CString& path)
{
    const std::optional<std::string> native = ConvertOrFail(path);
    if (!native) return std::nullopt;
    char* resolved = ::realpath(native->c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::optional<std::u16string> wide = Utf8ToUtf16(resolved);
    // realpath allocated this buffer, so it is freed only after the conversion has read it.
    std::free(resolved);
    if (!wide) return std::nullopt;
    return CString(std::move(*wide));
}

int corvid::IdentityOf(const FolderHandle& folder, FileIdentity& identity)
{
    struct stat st {};
    if (!folder.IsOpen()) return EBADF;
    if (::fstat(folder.Descriptor(), &st) != 0) return errno;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

// True for the folder itself as well. False also covers a folder that does not exist or a path
// that cannot be resolved.
bool corvid::IsPathInside(const CString& path, const CString& folder)
{
    namespace fs = std::filesystem;
    const std::optional<std::string> folderNative = ConvertOrFail(folder);
    const std::optional<std::string> pathNative = ConvertOrFail(path);
    if (!folderNative || !pathNative) return false;
    std::error_code error;
    const fs::path root = fs::canonical(*folderNative, error);
    if (error) return false;
    const fs::path absolute = fs::absolute(*pathNative, error);
    if (error) return false;
    // The tail of the path may not exist yet; links in the existing part are still resolved.
    const fs::path target = fs::weakly_canonical(absolute, error);
    if (error) return false;
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (r->empty()) continue; // a trailing separator
        // Whole components are compared, so "/a/bc" is not inside "/a/b".
        if (t == target.end() || *r != *t) return false;
    }
    return true;
}

// The limit counts UTF-8 bytes, not UTF-16 units: 100 euro signs take 300 bytes. A name with no
// UTF-8 form returns true, so false means only "too long".
bool corvid::NameFitsFileSystem(std::u16string_view name)
{
    const std::optional<std::string> utf8 = Utf16ToUtf8(name);
    return !utf8 || utf8->size() <= NAME_MAX;
}
