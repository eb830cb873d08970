// CountFolder: the pack's totals from one listing of the tree.
#include "pack/folder_count.h"

#include "pack/pack_archive.h"
#include "platform/core/filefind.h"
#include "platform/core/fsops.h"

#include <algorithm>
#include <vector>

namespace corvid {

namespace {

// Counts a tree depth first: CountFolder puts the root's identity on onPath, and CountBelow adds
// each level's files to the one shared count, pushing a subfolder's identity before it descends
// and popping it afterwards.
void CountBelow(const CString& folderPath, std::vector<FileIdentity>& onPath, const std::atomic<bool>& stop,
                FolderCount& count)
{
    CFileFind find;
    BOOL more = find.FindFile(folderPath + u"*.*");
    while (more && !stop) {
        // The result tells whether another entry follows, so the last entry is still counted after
        // more turns false.
        more = find.FindNextFile();
        if (find.GetKind() == CFileFind::Kind::File) {
            ++count.files;
            count.bytes += find.GetLength();
        } else if (find.GetKind() == CFileFind::Kind::Directory) {
            const FileIdentity id{find.GetDeviceId(), find.GetInodeId()};
            // Only the current path is searched: a folder reached through two sibling links counts
            // twice.
            if (std::find(onPath.begin(), onPath.end(), id) != onPath.end()) continue;
            onPath.push_back(id);
            CountBelow(find.GetFilePath() + u'\\', onPath, stop, count);
            onPath.pop_back();
        }
    }
}

} // namespace

FolderCount CountFolder(const CString& folderText, const std::atomic<bool>& stop)
{
    FolderCount count;
    if (folderText.IsEmpty()) return count;
    std::vector<FileIdentity> onPath;
    FileIdentity root;
    const CString folderPath = TrimTrailingBackslashes(folderText) + u'\\';
    // Without the root's identity counting still goes on; a link back to the root is then followed
    // once before it is caught.
    if (IdentityOf(folderPath, root) == 0) onPath.push_back(root);
    CountBelow(folderPath, onPath, stop, count);
    return count;
}

} // namespace corvid
