// An archive's manifest as a tree of folders and files, checked to be one a pack can store again.
#include "pack/base_tree.h"

#include "archive/archive_names.h"
#include "archive/manifest_file.h"
#include "platform/core/filefind.h"
#include "platform/core/text_format.h"
#include "res/strings.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corvid {

namespace {

// Builds the tree record by record. Folders are found by their path below the root, upper-cased
// ("" for the root, "UI/" for MEDIA/UI/): a folder record finds the folder its parent's entry
// made. The pointers kept stay valid because a folder's children are added only at its own
// record, which comes once and before any record below it.
class TreeBuilder {
public:
    TreeBuilder(const Manifest& manifest, const CString& manifestPath) : m_manifest(manifest), m_manPath(manifestPath)
    {
    }

    BaseEntry Build()
    {
        const std::u16string root = m_manifest.Text(m_manifest.RootName());
        if (const std::optional<ManifestDamage>& damage = m_manifest.Damage()) {
            throw PackError(m_manPath, ManifestDamageReason(*damage));
        }
        // A root an unpack refuses (one that climbs out, say) is refused too; one that names the
        // output folder itself ("", "/", "./") is stored as MEDIA/, as any pack stores its root.
        if (!NamesOutputFolder(root) && CheckArchiveName(root, true) != NameProblem::None) {
            Refuse(root, text::kReasonBadName);
        }
        BaseEntry tree;
        tree.isFolder = true;
        m_folders.emplace(std::u16string(), &tree);
        for (const ManifestFolder& folder : m_manifest.Folders()) {
            const std::u16string path = m_manifest.Text(folder.path);
            // Every folder record lies below the root: its path starts with the root name.
            if (path.size() < root.size() || !NtfsNameEqualIgnoringCase(path.substr(0, root.size()), root)) {
                Refuse(path, text::kReasonFolderNotInArchive);
            }
            BaseEntry& into = FolderAt(path.substr(root.size()), path);
            // A folder's entries come in its one record: after that its children are fixed, and
            // the folders below it may be pointed at.
            if (!m_recorded.insert(&into).second) Refuse(path, text::kReasonUpdateFolderTwice);
            const std::span<const ManifestEntry> entries = m_manifest.EntriesOf(folder);
            into.children.reserve(entries.size());
            std::unordered_map<std::u16string, std::size_t> names;
            for (const ManifestEntry& entry : entries) {
                std::u16string name = m_manifest.Text(entry.name);
                const std::u16string shown = path + name;
                if (entry.isSubfolder) name.pop_back(); // "X/" → "X"; a "/" inside is caught below
                if (name.empty() || name.find_first_of(u"/\\") != std::u16string::npos ||
                    CheckArchiveName(name, true) != NameProblem::None) {
                    Refuse(shown, text::kReasonBadName);
                }
                if (const auto [at, first] = names.emplace(NtfsUpcase(name), into.children.size()); !first) {
                    Refuse(shown, FormatText(text::kReasonNameCaseTwin, {into.children[at->second].name}));
                }
                BaseEntry child;
                child.name = name;
                child.isFolder = entry.isSubfolder;
                child.dataOffset = entry.dataOffset;
                into.children.push_back(std::move(child));
            }
        }
        return tree;
    }

private:
    // The folder `relative` ("UI/MAPS/") names: the entry its parent's folder lists for it.
    BaseEntry& FolderAt(const std::u16string& relative, const std::u16string& shown)
    {
        const std::u16string key = NtfsUpcase(relative);
        if (const auto found = m_folders.find(key); found != m_folders.end()) return *found->second;
        // Where the folder record has a trailing "/", its parent is the path before the last
        // level; the root's records have no level left.
        std::u16string level = relative;
        if (!level.empty() && level.back() == u'/') level.pop_back();
        const std::size_t cut = level.find_last_of(u'/');
        const std::u16string parentPath = cut == std::u16string::npos ? std::u16string() : level.substr(0, cut + 1);
        const std::u16string name = cut == std::u16string::npos ? level : level.substr(cut + 1);
        const auto parent = m_folders.find(NtfsUpcase(parentPath));
        if (name.empty() || parent == m_folders.end()) Refuse(shown, text::kReasonFolderNotInArchive);
        for (BaseEntry& child : parent->second->children) {
            if (child.isFolder && NtfsNameEqualIgnoringCase(child.name, name)) {
                if (child.name != name) Refuse(shown, FormatText(text::kReasonNameCaseTwin, {child.name}));
                m_folders.emplace(key, &child);
                return child;
            }
        }
        // A folder no entry of its parent lists: our writer never stores one.
        Refuse(shown, text::kReasonFolderNotInArchive);
    }

    [[noreturn]] void Refuse(const std::u16string& archivePath, const CString& reason) const
    {
        throw PackError(CString(archivePath), FormatText(text::kReasonUpdateArchiveUnsuitable, {reason}));
    }

    const Manifest& m_manifest;
    CString m_manPath;
    std::unordered_map<std::u16string, BaseEntry*> m_folders;
    std::unordered_set<const BaseEntry*> m_recorded;
};

} // namespace

BaseEntry BaseTreeOf(const Manifest& manifest, const CString& manifestPath)
{
    return TreeBuilder(manifest, manifestPath).Build();
}

} // namespace corvid
