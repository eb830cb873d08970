// The system's reason for a failure, in the words the user sees.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/file.h"

namespace corvid {

// The system's wording for an errno value.
CString SystemReasonText(int osError);

// The reason of a CFileException as the user sees it: the system's reason, lossily converted.
CString ReasonOf(const CFileException& error);

// `reason` with the C library's wording for `osError` (strerror) as its detail (WithDetail); no
// detail for 0, where the system gave no reason.
CString WithSystemReason(const char16_t* reason, int osError);

} // namespace corvid
