// The tree an archive describes, as `corvidpak update` starts from it: what an unpack of the
// archive would put on disk, for a pack to store again with a folder copied over it.
#pragma once

#include "formats/manifest_reader.h"
#include "pack/folder_walker.h"
#include "platform/core/cstring.h"

namespace corvid {

// The archive's root folder with every folder and file below it. Only an archive that an
// unpack writes whole and as stored is taken: a manifest that breaks off, a name that is no
// path or holds "\", two names of one folder that differ only in case, a folder path outside
// the root, or a file and a folder of one name are refused with PackError naming the entry
// (its archive path) and the reason. Nothing is read from the data file here.
BaseEntry BaseTreeOf(const Manifest& manifest, const CString& manifestPath);

} // namespace corvid
