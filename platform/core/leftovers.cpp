// FolderLeftovers and RemoveAbandonedTemporaries, written once over the listing and the removal
// each system gives (detail.h).
#include "platform/core/leftovers.h"

#include "platform/core/detail.h"
#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

using corvid::detail::kTemporaryInfixLength;
using corvid::detail::kTemporarySuffixLength;

using corvid::FolderLeftovers;

// Finds temporary files left in a folder and deletes those that are abandoned. Find lists the
// folder once and groups the names by the final name inside each. RemoveFor and RemoveAll work
// from that map without listing again, and test whether a file is abandoned only at removal.
// Entries are dropped once handled, removed or not, so a later call for them returns nothing.
FolderLeftovers FolderLeftovers::Find(const FolderHandle& folder, const std::string& finalName)
{
    FolderLeftovers found;
    const std::string clipped = finalName.empty() ? std::string() : corvid::detail::ClippedForTemporary(finalName);
    std::vector<std::string> candidates;
    std::vector<std::string> records;
    const bool listed = corvid::detail::ForEachNameIn(folder, [&](const std::string& name) {
        if (corvid::detail::IsTemporaryNameFor(name, clipped)) candidates.push_back(name);
        if (IsCommitRecordName(corvid::Utf8ToUtf16Lossy(name))) records.push_back(name);
    });
    // Records only hold candidates back, so without a candidate they need not be looked at.
    if (!listed || candidates.empty()) return found;
    for (std::string& name : corvid::detail::SweepableTemporaries(folder, std::move(candidates), records)) {
        // ".<final name>.corvid-XXXXXX": the final name lies between the dot and the infix.
        std::string final = name.substr(1, name.size() - 1 - kTemporaryInfixLength - kTemporarySuffixLength);
        // The key for ".a.txt.corvid-XXXXXX" (20 characters) is what the dot, the infix (8) and
        // the suffix (6) leave: the 5 of "a.txt".
        found.m_byFinalName[std::move(final)].push_back(std::move(name));
    }
    return found;
}

std::vector<std::string> FolderLeftovers::RemoveFor(const FolderHandle& folder, const std::string& finalName)
{
    std::vector<std::string> removed;
    // The keys were cut out of temporary names, which hold the clipped form, so a long final name
    // matches only when clipped the same way.
    const auto found = m_byFinalName.find(corvid::detail::ClippedForTemporary(finalName));
    if (found == m_byFinalName.end()) return removed;
    for (const std::string& name : found->second) {
        if (corvid::detail::RemoveIfAbandoned(folder, name)) removed.push_back(name);
    }
    m_byFinalName.erase(found);
    return removed;
}

std::vector<std::string> FolderLeftovers::RemoveAll(const FolderHandle& folder)
{
    std::vector<std::string> removed;
    for (const auto& [finalName, names] : m_byFinalName) {
        for (const std::string& name : names) {
            if (corvid::detail::RemoveIfAbandoned(folder, name)) removed.push_back(name);
        }
    }
    m_byFinalName.clear();
    return removed;
}

std::vector<std::string> RemoveAbandonedTemporaries(const FolderHandle& folder, const std::string& finalName)
{
    return FolderLeftovers::Find(folder, finalName).RemoveAll(folder);
}
