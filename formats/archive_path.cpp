// Splitting archive paths into levels and joining the levels again.
#include "formats/archive_path.h"

#include "platform/core/filefind.h"

namespace corvid {

// Every function here walks ArchivePathLevels, so they agree on what counts as a level; the views
// returned by the split point into the caller's text and must not outlive it.
std::vector<std::u16string_view> SplitArchivePath(std::u16string_view path)
{
    const ArchivePathLevels levels(path);
    return {levels.begin(), levels.end()};
}

std::size_t ArchivePathDepth(std::u16string_view path)
{
    const ArchivePathLevels levels(path);
    // Counted by stepping: "A//B/" gives 2, an empty path 0.
    return static_cast<std::size_t>(std::distance(levels.begin(), levels.end()));
}

std::u16string NormalizedArchivePath(std::u16string_view path)
{
    std::u16string normalized;
    for (const std::u16string_view level : ArchivePathLevels(path)) {
        // Levels are never empty, so this holds back the separator only before the first one.
        if (!normalized.empty()) normalized.push_back(u'/');
        normalized.append(level);
    }
    return normalized;
}

std::u16string ArchivePathKey(std::u16string_view path)
{
    std::u16string key;
    for (const std::u16string_view level : ArchivePathLevels(path)) {
        if (!key.empty()) key.push_back(u'/');
        key += NtfsUpcase(level);
    }
    return key;
}

} // namespace corvid
