// The system's wording for errno values and file exceptions.
#include "archive/system_reason.h"

#include "platform/core/text_format.h"
#include "platform/core/utf.h"

#include <cstring>
#include <string>

namespace corvid {

CString SystemReasonText(int osError)
{
    // CFileException holds the system's wording for an errno value.
    return ReasonOf(CFileException(CString(), std::string(), osError));
}

CString ReasonOf(const CFileException& error) { return CString(Utf8ToUtf16Lossy(error.Reason())); }

CString WithSystemReason(const char16_t* reason, int osError)
{
    return WithDetail(reason, osError != 0 ? std::string(std::strerror(osError)) : std::string());
}

} // namespace corvid
