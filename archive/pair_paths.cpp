// Finding an archive's manifest beside its data file, and its data file beside a manifest.
#include "archive/pair_paths.h"

#include "platform/core/filefind.h"
#include "platform/core/fsops.h"

#include <cstddef>
#include <string_view>

namespace corvid {

CString ManifestPathOf(const CString& pakPath) { return pakPath + u".MAN"; }

CString FindManifestPath(const CString& pakPath)
{
    const CString exact = ManifestPathOf(pakPath);
    if (GetFileAttributesW(exact) != INVALID_FILE_ATTRIBUTES) return exact;

    // The folder part keeps its separator as given, so a match is written the way the caller
    // wrote the data file's path; without one the name lies in the working folder.
    std::size_t sep = exact.size();
    while (sep > 0 && exact[sep - 1] != u'\\' && exact[sep - 1] != u'/') --sep;
    const CString folder = exact.Left(static_cast<int>(sep));
    const CString name = exact.Mid(static_cast<int>(sep));

    CFileFind find;
    BOOL more = find.FindFile(folder + u"*");
    CString match;
    int matches = 0;
    while (more) {
        more = find.FindNextFile();
        if (!find.IsNameValid()) continue;
        const CString found = find.GetFileName();
        // Listed under its exact name yet not examinable (a dangling link, say): that one it is.
        if (found == name) return exact;
        if (NtfsNameEqualIgnoringCase(found, name)) {
            match = found;
            ++matches;
        }
    }
    return matches == 1 ? folder + match : exact;
}

namespace {

bool IsFileAt(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

bool NamesAManifest(const CString& path)
{
    static constexpr std::u16string_view kSuffix = u".MAN";
    if (path.size() <= kSuffix.size()) return false;
    CString suffix(path.substr(path.size() - kSuffix.size()));
    suffix.MakeUpper();
    return suffix == kSuffix;
}

bool IsManifestWithoutDataFile(const CString& path)
{
    return NamesAManifest(path) && !IsFileAt(FindManifestPath(path)) && !IsFileAt(path.substr(0, path.size() - 4));
}

CString DataFilePathFor(const CString& given)
{
    // A data file may be called anything, "X.MAN" too: one with a manifest of its own is one.
    if (!NamesAManifest(given) || IsFileAt(FindManifestPath(given))) return given;
    CString dataFile(given.substr(0, given.size() - 4));
    return IsFileAt(dataFile) ? dataFile : given;
}

} // namespace corvid
