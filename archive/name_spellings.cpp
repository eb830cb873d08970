// Looking up names level by level, ignoring case.
#include "archive/name_spellings.h"

#include "formats/archive_path.h"
#include "platform/core/filefind.h"

#include <utility>

namespace corvid {

// Resolves a path to a folder number by stepping from 0 through keys of parent number and
// upper-cased name. Folder() and File() note new levels through Walk, while Knows() only looks.
// Each map is checked before the other gains a key, which keeps a name either a file or a folder.
std::optional<std::uint32_t> NameSpellings::Walk(std::u16string_view path, bool note, CString* spelled)
{
    std::uint32_t folder = 0;
    for (const std::u16string_view name : ArchivePathLevels(path)) {
        Key key{folder, NtfsUpcase(name)};
        auto known = m_folders.find(key);
        if (known == m_folders.end()) {
            if (!note || m_files.contains(key)) return std::nullopt;
            // On a fresh object "A/B" notes A under folder 0 as number 1, then B under 1 as 2.
            known = m_folders.emplace(std::move(key), Spelled{m_nextFolder++, std::u16string(name)}).first;
        }
        if (spelled != nullptr) {
            if (!spelled->IsEmpty()) *spelled += u'/';
            *spelled += known->second.name;
        }
        folder = known->second.number;
    }
    return folder;
}

std::optional<CString> NameSpellings::Folder(std::u16string_view path)
{
    CString spelled;
    if (!Walk(path, true, &spelled)) return std::nullopt;
    // A path of separators alone stays empty instead of becoming "/".
    if (EndsWithArchiveSeparator(path) && !spelled.IsEmpty()) spelled += u'/';
    return spelled;
}

bool NameSpellings::Knows(std::u16string_view path) { return Walk(path, false, nullptr).has_value(); }

NameSpellings::FileName NameSpellings::File(std::u16string_view folder, CString& name)
{
    const std::optional<std::uint32_t> number = Walk(folder, true, nullptr);
    if (!number) return FileName::Folder; // not reached: `folder` came from Folder()
    Key key{*number, NtfsUpcase(name)};
    if (m_folders.contains(key)) return FileName::Folder;
    // An existing entry is left alone: after "B.PNG", "b.png" meets the same key and is handed
    // back as "B.PNG".
    const auto [known, first] = m_files.try_emplace(std::move(key), name);
    if (first) return FileName::New;
    name = known->second;
    return FileName::Again;
}

} // namespace corvid
