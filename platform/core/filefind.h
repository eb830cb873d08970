// CFileFind: directory enumeration. The whole listing is taken when the search starts and
// handed out in the order NTFS lists a directory (names compared by UTF-16 units after
// upper-casing, ties broken by the raw units), so a tree packs to the same bytes everywhere.
#pragma once

#include "cstring.h"
#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CFileFind {
public:
    // What an entry is once links are followed.
    enum class Kind { Directory, File, Other /* FIFO, socket, device */, Broken /* cannot stat */ };

    // Starts on a pattern "folder\*.*" (or "folder/*", or the folder itself followed by a
    // separator; "*.*" alone lists the working folder); only match-all patterns are supported
    // (others fail with EINVAL). Takes the whole listing ("." and ".." left out), then:
    //   TRUE                           the folder has entries; call FindNextFile() for the first
    //   FALSE, GetLastError() == 0     the folder is empty (unlike MFC, which would find ".")
    //   FALSE, GetLastError() != 0     the folder cannot be listed (an errno value)
    // GetLastError() is both this object's and the thread's (fsops.h).
    BOOL FindFile(const CString& pattern);
    // Makes the next entry current; returns FALSE when that entry is the last one (or when
    // there was none left, in which case the current entry stays as it was). So
    //   BOOL more = ff.FindFile(p); while (more) { more = ff.FindNextFile(); ...use... }
    // visits every entry once. The getters below throw std::logic_error before the first call.
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const; // folder + "\" + name
    BOOL IsDirectory() const;
    BOOL IsDots() const; // "." or ".." (never listed here, kept for callers)

    // Additions of this platform layer:
    Kind GetKind() const;
    int GetStatError() const;        // errno of the failed stat when Kind::Broken
    bool IsNameValid() const;        // false when the name on disk is not valid UTF-8
    std::uint64_t GetLength() const; // size of a file, after following links
    std::uint64_t GetDeviceId() const;
    std::uint64_t GetInodeId() const;
    int GetLastError() const { return m_lastError; }

private:
    struct Item {
        CString name;
        bool nameValid = true;
        Kind kind = Kind::Other;
        int statError = 0;
        std::uint64_t length = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    const Item& Current() const;
    // The system's part: lists `folder` ("" with `hadSeparator`: the root; without: the working
    // folder), "." and ".." left out, into `items` with each name's raw form on disk in
    // `rawNames` (the tie-breaker for names that decode alike). Returns 0 or an errno value,
    // the thread's last error set as the system sets it.
    static int ListFolder(const CString& folder, bool hadSeparator, std::vector<Item>& items,
                          std::vector<std::string>& rawNames);

    CString m_folder; // the pattern's folder + one "\" (empty for a bare "*.*")
    std::vector<Item> m_items;
    std::size_t m_next = 0; // index of the item FindNextFile makes current
    int m_lastError = 0;
};

namespace corvid {
// The NTFS order of two names: by UTF-16 units after upper-casing, ties by the raw units.
bool NtfsNameLess(const std::u16string& a, const std::u16string& b);
// True when two names are one name to NTFS: equal unit by unit after the same upper-casing.
bool NtfsNameEqualIgnoringCase(const std::u16string& a, const std::u16string& b);
// `name` upper-cased as NTFS compares names: two names are one name to it when these are equal.
std::u16string NtfsUpcase(std::u16string_view name);
} // namespace corvid
