// The lock a reader holds on an archive's pair of files while it opens them.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/replace_set.h"

namespace corvid {

// Holds an archive's pair lock while a reader opens its data file and manifest, so that both
// come from one version of the archive: a pack replaces the two only under the lock
// (exclusively). Taken shared; when a kill interrupted an earlier replacement, the lock is
// taken exclusively for as long as it takes to complete that replacement first. Throws
// ArchiveError: Busy when another command keeps the pair past kPairLockPatience,
// ReplaceUnfinished when the interrupted replacement cannot be completed, DataFileUnreadable
// when the data file's folder cannot be opened.
class ArchivePairLock {
public:
    explicit ArchivePairLock(const CString& pakPath);

private:
    FolderLock m_lock;
};

} // namespace corvid
