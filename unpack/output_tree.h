// The folders of an unpack, reached from the output folder one name at a time: no link below
// the output folder is ever followed, and a folder n levels down costs n steps once, not once
// per level. What killed runs left in them is found once per folder and removed name by name.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/folder_handle.h"
#include "platform/core/fsops.h"
#include "platform/core/leftovers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvid {

class OutputTree {
public:
    // `root` is the output folder, opened by the caller (following links: the user chose it).
    explicit OutputTree(FolderHandle root);

    // The folder at `archivePath` below the output folder ("MEDIA/UI/"; "/" and "\" both
    // separate, empty components collapse, "" is the output folder itself). Levels up to
    // `createdLevels` components deep are made when missing; deeper ones must exist. Raises
    // CFileException naming the first folder that could not be reached, in archive form
    // ("MEDIA/sub/"): ELOOP when it is a link, ENOTDIR when a file stands in the way. The
    // reference is valid until the next call.
    const FolderHandle& Folder(std::u16string_view archivePath, std::size_t createdLevels = SIZE_MAX);

    // Removes the temporary files that killed runs left in `folder` (one this tree gave) for
    // the final name `name` (native, one level), those still abandoned; returns their names. A
    // folder that was there before is listed for them once, on its first visit in the run,
    // however often the walk comes back to it; a folder this run made holds none.
    std::vector<std::string> RemoveLeftoversOf(const FolderHandle& folder, const std::string& name);

    const FolderHandle& Root() const { return m_root; }
    std::uint32_t FoldersCreated() const { return m_created; }
    // Folder opens made so far, for the tests that hold depth to linear cost.
    std::uint64_t FolderOpens() const { return m_opens; }
    // Folders listed for leftovers so far, for the tests that hold revisits to one listing each.
    std::uint64_t FolderListings() const { return m_listings; }

private:
    struct Level {
        std::u16string name;
        FolderHandle handle; // closed when evicted; reopened from the nearest open ancestor
    };

    const FolderHandle& HandleOf(std::size_t depth);
    // `firstVisit`: the level is entered anew (not re-entered after its handle was let go).
    FolderHandle OpenLevel(const FolderHandle& parent, std::size_t depth, bool create, bool firstVisit);
    const FolderHandle& ParentOf(std::size_t depth) { return depth == 0 ? m_root : HandleOf(depth - 1); }
    CString ShownPath(std::size_t depth) const;
    // A folder entered for the first time in a run's walk (or again, after the walk left it).
    void NoteFolder(const FolderHandle& handle, bool created);

    struct IdentityHash {
        std::size_t operator()(const FileIdentity& id) const noexcept
        {
            return std::hash<std::uint64_t>{}(id.inode ^ (id.device * 0x9E3779B97F4A7C15ull));
        }
    };

    FolderHandle m_root;
    std::vector<Level> m_chain; // the path opened last, from the top down
    std::uint32_t m_created = 0;
    std::uint64_t m_opens = 0;
    std::uint64_t m_listings = 0;
    bool m_rootNoted = false;
    // Folders seen in this run, by identity, whatever path reached them; and the leftovers
    // found in those that hold any, until they are taken.
    std::unordered_set<FileIdentity, IdentityHash> m_seen;
    std::unordered_map<FileIdentity, FolderLeftovers, IdentityHash> m_leftovers;
};

} // namespace corvid
