// Which entries of an archive a command works on: the PATHs given to corvidpak unpack and list,
// each an archive path or a pattern. Plain C++: no file system, no Qt.
#pragma once

#include "platform/core/cstring.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// A set of PATHs and which of them selected something so far.
//
// A PATH names levels separated by "/" or "\" (the same here as in the archive); empty levels and
// "." are passed over, so "/UI//X/" is "UI/X/". In one level, "*" stands for any run of
// characters and "?" for one; a level that is just "**" stands for any number of levels, none
// included; every other character stands for itself ("[UI]" is a name). Names are compared as
// NTFS compares them (NtfsUpcase), so a PATH selects exactly the entries the unpack would put at
// the place it names, whatever their case. The archive's root name ("MEDIA/") may be left out.
// A PATH that names a folder selects everything below it; one that ends with a separator selects
// only folders (and what is below them). A PATH with no level at all ("/", or "" which corvidpak
// refuses) names the root: everything.
class PathSelection {
public:
    explicit PathSelection(std::vector<CString> paths);

    // The archive's root name as stored: the levels a PATH may leave out. Empty until set.
    void SetRootName(std::u16string_view rootName);

    // True when some PATH selects the archive path `path` (as stored: root name, folders, name;
    // "/" or "\" between levels); `isFolder` for a folder (a path ending with a separator is one
    // too). Notes each PATH that does.
    bool Selects(std::u16string_view path, bool isFolder);

    // The PATHs as given that have selected nothing so far, in the order given.
    std::vector<CString> Unmatched() const;

    const std::vector<CString>& Paths() const { return m_paths; }

private:
    struct Pattern {
        std::vector<std::u16string> levels; // upper-cased; "**" for any number of levels
        bool foldersOnly = false;           // given with a separator at its end
        bool matched = false;
    };

    std::vector<CString> m_paths;
    std::vector<Pattern> m_patterns;
    std::vector<std::u16string> m_rootLevels; // upper-cased
};

// True when one level `name` matches one level of a pattern: "*" any run of code units, "?" one
// character (a surrogate pair counts as one). Both as given; no case folding here.
bool LevelMatches(std::u16string_view pattern, std::u16string_view name);

} // namespace corvid
