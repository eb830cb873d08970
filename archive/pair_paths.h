// The two files of an archive: the manifest a reader opens for a data file, and the data file it
// takes for the path the user gave.
#pragma once

#include "platform/core/cstring.h"

namespace corvid {

// The manifest of a data file: the data file's complete name followed by ".MAN", in upper case
// whatever the case of the data file's name ("x.pak" → "x.pak.MAN").
CString ManifestPathOf(const CString& pakPath);

// The manifest a reader opens for the data file at `pakPath`: ManifestPathOf(pakPath) when that
// name exists, whatever it is (opening it says what is wrong with it). Otherwise the one entry of
// the data file's folder whose name equals it ignoring case, as a copy from a case-insensitive
// file system leaves it ("x.pak.man"). When no entry matches, when several do ("x.pak.man" and
// "x.pak.Man") or when the folder cannot be listed, the exact name again, so that the error names
// the file that is missing rather than a guess. Names on disk that are not UTF-8 are passed over.
CString FindManifestPath(const CString& pakPath);

// True when the file name at the end of `path` ends in ".MAN" in any case: a manifest's name.
bool NamesAManifest(const CString& path);

// The data file a reader takes for the path the user gave: the path itself, or, when it names a
// manifest ("X.PAK.MAN") that has no manifest of its own and a file stands at the name without
// ".MAN", that file ("X.PAK").
CString DataFilePathFor(const CString& given);

// True when `path` names a manifest that stands for no data file: no file at the name without
// ".MAN" and no manifest beside it of its own. Said as such rather than as a missing manifest.
bool IsManifestWithoutDataFile(const CString& path);

} // namespace corvid
