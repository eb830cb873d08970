// Judging names taken from an archive, level by level.
#include "archive/archive_names.h"

#include "formats/archive_path.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"
#include "res/strings.h"

namespace corvid {

// Judges archive names one level at a time, so "A..B" passes while "A/../B" is refused, and the
// first bad level decides the answer. CheckArchiveName refuses "." even in a root such as "./",
// which NamesOutputFolder accepts, so the two can disagree on one name.
NameProblem CheckArchiveName(std::u16string_view name, bool mustNameSomething)
{
    // Runs before the levels are looked at, so a lone surrogate gives NotAPath even when the name
    // also holds "..".
    if (!Utf16ToUtf8(name)) return NameProblem::NotAPath;
    bool anyComponent = false;
    for (const std::u16string_view component : ArchivePathLevels(name)) {
        if (component == u".." || component == u".") return NameProblem::ClimbsOut;
        if (IsTemporaryName(component) || IsCommitRecordName(component)) return NameProblem::OurOwn;
        anyComponent = true;
    }
    if (mustNameSomething && !anyComponent) return NameProblem::NotAPath;
    return NameProblem::None;
}

bool ComponentsFitFileSystem(std::u16string_view name)
{
    for (const std::u16string_view component : ArchivePathLevels(name)) {
        if (!NameFitsFileSystem(component)) return false;
    }
    return true;
}

bool NamesOutputFolder(std::u16string_view rootName)
{
    for (const std::u16string_view component : ArchivePathLevels(rootName)) {
        // "./." passes at both levels and "./A" fails at "A"; without levels the loop never runs.
        if (component != u".") return false;
    }
    return true;
}

CString NameProblemText(NameProblem problem)
{
    switch (problem) {
    case NameProblem::ClimbsOut: return text::kReasonClimbsOut;
    case NameProblem::NotAPath: return text::kReasonBadName;
    case NameProblem::OurOwn: return text::kReasonOurOwnName;
    case NameProblem::None: break;
    }
    return {};
}

} // namespace corvid
