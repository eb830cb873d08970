// The file-type table: each archived file's type code from its extension.
#pragma once

#include "platform/core/cstring.h"

#include <string_view>

// The extension as the archive defines it: everything after the name's FIRST "." ("A.B.DDS"
// gives "B.DDS"); the whole name when it has no "."; empty when the first "." ends the name.
CString ExtensionOf(const CString& name);

// Type code (0..21) of an extension: upper-cased (a-z only), compared whole against the 17
// keys of the table in order; 9 when none matches.
int FileTypeFromExtension(CString extension);

// The name of a type code: the first key of the table that gives it ("RAW" for 9, "DAT" for 0,
// also for names that were given 9 as no key matched); empty for a code no key gives (7, 10,
// 14, 15, 18, above 21).
std::u16string_view FileTypeName(int typeCode);
