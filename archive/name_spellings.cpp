// Looking up names level by level, ignoring case.
#include "archive/name_spellings.h"

#include "formats/archive_path.h"
#include "platform/core/filefind.h"

#include <utility>

namespace corvid {

std::optional<std::uint32_t> NameSpellings::Walk(std::u16string_view path, bool note, CString* spelled)
{
    std::uint32_t folder = 0;
    for (const std::u16string_view name : ArchivePathLevels(path)) {
        Key key{folder, NtfsUpcase(name)};
        auto known = m_folders.find(key);
        if (known == m_folders.end()) {
            if (!note) return std::nullopt;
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

CString NameSpellings::Folder(std::u16string_view path)
{
    CString spelled;
    Walk(path, true, &spelled);
    if (EndsWithArchiveSeparator(path) && !spelled.IsEmpty()) spelled += u'/';
    return spelled;
}

bool NameSpellings::Knows(std::u16string_view path) { return Walk(path, false, nullptr).has_value(); }

bool NameSpellings::File(std::u16string_view folder, CString& name)
{
    const std::uint32_t number = *Walk(folder, true, nullptr);
    const auto [known, first] = m_files.try_emplace(Key{number, NtfsUpcase(name)}, name);
    if (!first) name = known->second;
    return first;
}

} // namespace corvid
