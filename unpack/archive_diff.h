// Comparing two trees of archive paths, each an archive or a folder taken as pack takes it: what
// only the second holds (added), what only the first holds (removed), and what both hold with
// other bytes or as another kind (changed). Nothing is printed; the caller tells what is found.
#pragma once

#include "archive/data_file_reader.h"
#include "formats/manifest_reader.h"

#include <cstdint>
#include <vector>

namespace corvid {

// One side of a comparison: an archive, whose manifest and data file the caller has opened, or a
// folder on disk, whose contents stand below "MEDIA/" as a pack of it would hold them.
struct DiffSide {
    CString name;                       // the data file's or folder's path: where troubles are placed
    const Manifest* manifest = nullptr; // an archive: manifest and data both set
    const DataFileReader* data = nullptr;

    static DiffSide Archive(CString pakPath, const Manifest& manifest, const DataFileReader& data)
    {
        return DiffSide{std::move(pakPath), &manifest, &data};
    }
    static DiffSide Folder(CString folderPath) { return DiffSide{std::move(folderPath), nullptr, nullptr}; }
};

enum class DiffStatus { Added, Removed, Changed };

struct DiffLine {
    DiffStatus status = DiffStatus::Changed;
    // The archive path ("MEDIA/UI/A.DDS"; a folder's ends with "/"), as the first side spells it,
    // or as the second does for what only the second holds.
    CString path;
};

// Something that kept a part of a tree from being compared: where (a path on disk, or a data
// file's path followed by ": " and the entry's archive path) and why, in the tool's words.
struct DiffTrouble {
    CString place;
    CString reason;
};

struct DiffResult {
    std::vector<DiffLine> lines; // in archive-path order
    std::vector<DiffTrouble>
        troubles; // the walks' as met (first side, then second), then the records' in archive-path order
    // Records compared whole although they break a rule (a wrong or missing checksum, a body past
    // the data file's end), in archive-path order: what they hold was compared, so no trouble.
    std::vector<DiffTrouble> warnings;
};

// Compares the two sides. Names are one name when they differ only in case, as on the game's file
// system; a folder an archive lists implicitly (as the folder of an entry) is a folder of its tree,
// as unpack makes it. A folder side is walked as pack walks it: links followed, our temporary files
// left out; an entry pack would refuse (a name that is not UTF-8 or holds "\", two names in one
// folder that differ only in case, a link cycle, something that is neither file nor folder, a folder
// that cannot be listed) is a trouble, and so is a file that cannot be read or that holds more than
// the size it reports (each file of a folder side is opened, as pack opens it).
// Files on both sides are compared by size first; two data records of equal size and equal
// compressed bytes are equal, one of them inflated only to learn whether it breaks a rule;
// otherwise the bytes are compared as they stream, on `threads` workers (0: one per core), each
// comparison in memory of its own that does not grow with the files. A record is inflated as
// unpack inflates it: a wrong or missing checksum behind whole data, or a body past the data
// file's end, is a warning and its bytes are compared; one that cannot be read or inflated to its
// declared size is a trouble. An entry with a trouble is left out of the lines. The trees cost
// what their names cost, however deep they are. Raises std::bad_alloc when memory for the trees
// runs out.
DiffResult DiffTrees(const DiffSide& first, const DiffSide& second, unsigned threads = 0);

} // namespace corvid
