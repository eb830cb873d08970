// ArchiveError: an archive that cannot be used at all, with the text the user is shown.
#pragma once

#include "platform/core/cstring.h"

#include <stdexcept>

namespace corvid {

// An archive that cannot be used at all. Message() is the one text the user sees.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        ManifestUnreadable, // missing, unreadable, or too large to be one
        ManifestDamaged,    // a length, count or offset reaches past its end
        RootNameInvalid,    // the root name would climb out or is no folder name
        DataFileUnreadable, // the data file cannot be measured or read
        Busy,               // another command of ours keeps the pair locked
        ReplaceUnfinished,  // an interrupted replacement of the pair cannot be completed
        OutputUnusable,     // the output folder cannot be made or opened
        OutputTooSmall,     // what the archive declares does not fit in the output's free space
    };
    ArchiveError(Kind kind, CString path, CString reason);

    Kind GetKind() const { return m_kind; }
    const CString& Path() const { return m_path; }
    const CString& Reason() const { return m_reason; }
    // The matching text of the tool's strings ("无法使用输出文件夹：", say), put before the path.
    const char16_t* Lead() const;
    // The lead, then the path, then the reason on a line of its own.
    CString Message() const;

private:
    Kind m_kind;
    CString m_path;
    CString m_reason;
};

} // namespace corvid
