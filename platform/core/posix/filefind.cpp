// CFileFind's listing on POSIX: readdir, each entry stat'ed (links followed).
#include "platform/core/filefind.h"

#include "platform/core/file.h"
#include "platform/core/fsops.h"
#include "platform/core/utf.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

// Appends one entry per name in the folder to both vectors, so those added by a call stay in step:
// a decoded item and its raw bytes. Returns 0, or an errno value that is also set as the last
// error. A read error midway leaves the entries gathered so far in place.
int CFileFind::ListFolder(const CString& folder, bool hadSeparator, std::vector<Item>& items,
                          std::vector<std::string>& rawNames)
{
    const auto fail = [](int error) {
        SetLastError(static_cast<DWORD>(error));
        return error;
    };
    std::string native;
    if (!hadSeparator) {
        native = ".";
    } else if (folder.empty()) {
        // A separator with nothing before it, as in "/x", means the root; with no separator, as in
        // "x", it is the current folder.
        native = "/";
    } else {
        try {
            native = NativePath(folder);
        } catch (const CFileException&) {
            return fail(EINVAL);
        }
    }

    DIR* dir = ::opendir(native.c_str());
    if (!dir) return fail(errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);

    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart, since the calls below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return fail(errno);
            break;
        }
        const std::string raw = entry->d_name;
        if (raw == "." || raw == "..") continue;

        Item item;
        if (std::optional<std::u16string> name = corvid::Utf8ToUtf16(raw)) {
            item.name = std::move(*name);
        } else {
            item.name = corvid::Utf8ToUtf16Lossy(raw);
            item.nameValid = false;
        }
        struct stat st {};
        // Looked up by raw name relative to the open folder, as a lossy name might not lead back
        // to the file. A dangling link fails here and is listed as Broken with its errno, without
        // ending the listing.
        if (::fstatat(::dirfd(dir), raw.c_str(), &st, 0) != 0) {
            item.kind = Kind::Broken;
            item.statError = errno;
        } else {
            if (S_ISDIR(st.st_mode)) {
                item.kind = Kind::Directory;
            } else if (S_ISREG(st.st_mode)) {
                item.kind = Kind::File;
                item.length = static_cast<std::uint64_t>(st.st_size);
            } else {
                item.kind = Kind::Other;
            }
            item.device = static_cast<std::uint64_t>(st.st_dev);
            item.inode = static_cast<std::uint64_t>(st.st_ino);
        }
        items.push_back(std::move(item));
        rawNames.push_back(raw);
    }
    return 0;
}
