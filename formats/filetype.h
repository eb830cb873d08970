// The file-type table: each archived file's type code from its extension.
#pragma once

#include "platform/core/cstring.h"

// The extension as the archive defines it: everything after the name's FIRST "." ("A.B.DDS"
// gives "B.DDS"); the whole name when it has no "."; empty when the first "." ends the name.
CString ExtensionOf(const CString& name);

// Type code (0..21) of an extension: upper-cased (a-z only), compared whole against the 17
// keys of the table in order; 9 when none matches.
int FileTypeFromExtension(CString extension);
