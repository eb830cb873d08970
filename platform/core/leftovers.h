// What killed runs left in a folder: temporary files of ReplacingFile's form, found by one
// listing and kept by the final name each stands for, so that a run removes only those of the
// names it writes, as it comes to write them.
#pragma once

#include "folder_handle.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace corvid {

class FolderLeftovers {
public:
    FolderLeftovers() = default;

    // Lists `folder` once for temporary files of ReplacingFile's form, for the final name
    // `finalName` (native, one level) only, or for any when it is empty. Left out are those a
    // commit record in the folder names (the rest of a replacement a kill interrupted, which the
    // next command completes), and all of them while a record there cannot be read, since what
    // it names is unknown then. A folder that cannot be listed has none.
    static FolderLeftovers Find(const FolderHandle& folder, const std::string& finalName = {});

    bool Empty() const { return m_byFinalName.empty(); }

    // Removes, of those found for the final name `finalName`, each one that is abandoned now:
    // no process holds it and nothing has written to it for a few seconds. Forgets them all
    // (one that stays is a running writer's, or not ours to judge again); returns the names
    // removed, native.
    std::vector<std::string> RemoveFor(const FolderHandle& folder, const std::string& finalName);
    // The same for every final name.
    std::vector<std::string> RemoveAll(const FolderHandle& folder);

private:
    // By the final name as temporary names hold it (clipped to fit).
    std::unordered_map<std::string, std::vector<std::string>> m_byFinalName;
};

} // namespace corvid
