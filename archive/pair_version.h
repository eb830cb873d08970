// One version of an archive's pair of files, and reading the pair as one version without
// locking anybody out.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"

#include <functional>
#include <optional>

namespace corvid {

// One version of an archive's pair on disk: which files its two names held, and their sizes and
// modification and change times. A replacement of either file (a rename over it) changes its
// identity; a write in place changes its stamp.
struct PairVersion {
    FileIdentity dataFile;
    FileStamp dataStamp;
    FileIdentity manifest;
    FileStamp manifestStamp;
    bool operator==(const PairVersion&) const = default;
};

// The version of the pair whose data file is `pakPath` as it stands now; nothing when either file
// cannot be opened or identified.
std::optional<PairVersion> CurrentPairVersion(const CString& pakPath);

// Runs `open`, which opens afresh what the caller reads of the archive whose data file is
// `pakPath` (the data file, the manifest or both), until what it opened is one version of the
// pair: no replacement under way, and neither name replaced while `open` ran. A replacement that
// a kill left unfinished is completed first, under the folder's lock. Readers take no lock, so
// no other reader and no other user can keep one out. Returns the version opened (nothing when
// the files cannot be identified). Throws ArchiveError: Busy when the pair keeps changing past
// kPairLockPatience, ReplaceUnfinished when an unfinished replacement cannot be completed,
// DataFileUnreadable when the data file's folder cannot be opened; and what `open` throws when
// the pair did not change meanwhile.
std::optional<PairVersion> OpenOneVersion(const CString& pakPath, const std::function<void()>& open);

} // namespace corvid
