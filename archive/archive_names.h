// The rules that keep names taken from an archive inside the output folder.
#pragma once

#include "platform/core/cstring.h"

#include <string_view>

namespace corvid {

// What stops a name taken from an archive from being used below a folder on disk.
enum class NameProblem {
    None,
    ClimbsOut, // a ".." or "." component ("\" and "/" both separate)
    NotAPath,  // a lone surrogate, or no component at all where one is needed
    OurOwn,    // a component named like a temporary file or commit record of ours, which the
               // sweep of leftovers or the completion of a commit would act on
};

// Checks a root name, folder path or entry name that is about to be appended to a folder's path.
// `mustNameSomething`: the result must lie below that folder, not be the folder itself (root
// names and file entries); a name without any component ("", "/") then is NotAPath. Empty
// components ("A//B", a leading "/") are harmless: they collapse on disk.
NameProblem CheckArchiveName(std::u16string_view name, bool mustNameSomething);

// True when every component of `name` fits in a name on this system's file systems
// (NameFitsFileSystem); a longer one cannot be created.
bool ComponentsFitFileSystem(std::u16string_view name);

// True when a root name has no component but "." (or none at all: "", "/", "./"): it names the
// output folder itself, and the archive's entries go straight into that.
bool NamesOutputFolder(std::u16string_view rootName);

// The tool's text for a name problem (empty for None).
CString NameProblemText(NameProblem problem);

} // namespace corvid
