// The archive error's texts.
#include "archive/archive_error.h"

#include "platform/core/utf.h"
#include "res/strings.h"

#include <utility>

namespace corvid {

// Pairs a UTF-8 what() of path and reason with a UTF-16 user text that Message() opens with a lead
// chosen by kind. The base class is initialised before the members, so path and reason are
// converted there before they are moved from.
ArchiveError::ArchiveError(Kind kind, CString path, CString reason)
    : std::runtime_error(Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason)), m_kind(kind),
      m_path(std::move(path)), m_reason(std::move(reason))
{
}

const char16_t* ArchiveError::Lead() const
{
    switch (m_kind) {
    case Kind::ManifestUnreadable: return text::kManifestUnreadable;
    case Kind::ManifestDamaged: return text::kManifestDamaged;
    case Kind::RootNameInvalid: return text::kRootNameInvalid;
    case Kind::DataFileUnreadable: return text::kDataFileUnreadable;
    case Kind::Busy: return text::kArchiveBusy;
    case Kind::ReplaceUnfinished: return text::kReplaceUnfinished;
    case Kind::OutputUnusable: return text::kOutputFolderUnusable;
    case Kind::OutputTooSmall: return text::kOutputTooSmall;
    }
    // Only a value outside the enumerators gets here; Message() still has a lead then.
    return text::kManifestUnreadable;
}

CString ArchiveError::Message() const { return CString(Lead()) + m_path + u'\n' + m_reason; }

} // namespace corvid
