// Taking an archive's pair lock, completing an interrupted replacement on the way.
#include "archive/pair_lock.h"

#include "archive/archive_error.h"
#include "archive/system_reason.h"
#include "platform/core/file.h"
#include "platform/core/utf.h"

#include <cerrno>
#include <string>

namespace corvid {

ArchivePairLock::ArchivePairLock(const CString& pakPath)
{
    using Kind = ArchiveError::Kind;
    std::string pakName;
    FolderHandle folder;
    try {
        folder = FolderHandle::OpenParent(pakPath, &pakName);
    } catch (const CFileException& e) {
        throw ArchiveError(Kind::DataFileUnreadable, pakPath, ReasonOf(e));
    }
    try {
        m_lock = FolderLock::Take(folder, false, kPairLockPatience, pakPath);
        if (!ReplacePending(folder, pakName)) return;
        m_lock = FolderLock(); // flock converts in place; let go first so two converting readers cannot deadlock
        m_lock = FolderLock::Take(folder, true, kPairLockPatience, pakPath);
    } catch (const CFileException& e) {
        throw ArchiveError(e.OsError() == EWOULDBLOCK ? Kind::Busy : Kind::DataFileUnreadable, pakPath, ReasonOf(e));
    }
    const CString recordPath = pakPath + CString(Utf8ToUtf16Lossy(ReplaceRecordName("")));
    try {
        RecoverReplace(folder, pakName, recordPath);
    } catch (const CFileException& e) {
        throw ArchiveError(Kind::ReplaceUnfinished, recordPath, ReasonOf(e));
    }
}

} // namespace corvid
