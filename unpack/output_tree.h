// The folders of an unpack, reached from the output folder one name at a time: no link below
// the output folder is ever followed, and a folder n levels down costs n steps once, not once
// per level.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/folder_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

    const FolderHandle& Root() const { return m_root; }
    std::uint32_t FoldersCreated() const { return m_created; }
    // Folder opens made so far, for the tests that hold depth to linear cost.
    std::uint64_t FolderOpens() const { return m_opens; }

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

    FolderHandle m_root;
    std::vector<Level> m_chain; // the path opened last, from the top down
    std::uint32_t m_created = 0;
    std::uint64_t m_opens = 0;
};

} // namespace corvid
