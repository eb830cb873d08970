// The system's wording for errno values and file exceptions.
#include "archive/system_reason.h"

#include "platform/core/utf.h"

#include <string>

namespace corvid {

CString SystemReasonText(int osError)
{
    // CFileException holds the system's wording for an errno value.
    return ReasonOf(CFileException(CString(), std::string(), osError));
}

CString ReasonOf(const CFileException& error) { return CString(Utf8ToUtf16Lossy(error.Reason())); }

} // namespace corvid
