// What a pack of a folder will read, counted before it starts: files and their bytes, from one
// listing of the tree (no file is read), for the totals of a progress display.
#pragma once

#include "platform/core/cstring.h"

#include <atomic>
#include <cstdint>

namespace corvid {

struct FolderCount {
    std::uint32_t files = 0;
    std::uint64_t bytes = 0; // their sizes, links followed
};

// The files below the folder named by `folderText` (as the pack takes it: trailing "\" ignored),
// links followed as the walker follows them; a link back to a folder on the current path is not
// followed again. A folder that cannot be listed counts nothing: the walk itself reports it.
// Ends early, with what it has, once `stop` is set. The walk may find more or fewer files when
// the tree changes meanwhile.
FolderCount CountFolder(const CString& folderText, const std::atomic<bool>& stop);

} // namespace corvid
