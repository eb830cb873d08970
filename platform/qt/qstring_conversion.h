// Our UTF-16 strings and the toolkit's: both hold UTF-16 code units, so the conversion copies
// the units as they are, lone surrogates included.
#pragma once

#include "platform/core/cstring.h"

#include <QString>

#include <string_view>

namespace corvid {

inline QString ToQString(std::u16string_view s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

inline CString ToCString(const QString& s)
{
    return CString(
        std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
}

} // namespace corvid
