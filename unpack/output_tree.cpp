// OutputTree: a chain of open folders from the output folder down to the folder used last.
#include "unpack/output_tree.h"

#include "formats/archive_path.h"
#include "platform/core/file.h"

namespace corvid {

namespace {

// Open folders kept along the chain. Manifests list folders depth first, so the next folder
// is nearly always a child or a near relative of the last one; deeper chains keep only their
// lowest levels open, well inside any limit on open files.
constexpr std::size_t kOpenLevels = 32;

} // namespace

OutputTree::OutputTree(FolderHandle root) : m_root(std::move(root)) {}

CString OutputTree::ShownPath(std::size_t depth) const
{
    CString path;
    for (std::size_t i = 0; i <= depth && i < m_chain.size(); ++i) path += m_chain[i].name + u'/';
    return path;
}

FolderHandle OutputTree::OpenLevel(const FolderHandle& parent, std::size_t depth, bool create, bool firstVisit)
{
    ++m_opens;
    bool created = false;
    const CString name(m_chain[depth].name);
    try {
        // The whole path is put together only for a message: building it for every level of a
        // deep chain would cost the square of its depth.
        FolderHandle handle = parent.OpenChild(name, create, name, &created);
        if (created) ++m_created;
        if (firstVisit) NoteFolder(handle, created);
        return handle;
    } catch (const CFileException& e) {
        throw CFileException(ShownPath(depth), e.Operation(), e.OsError(),
                             e.OsError() == 0 ? e.Reason() : std::string());
    }
}

void OutputTree::NoteFolder(const FolderHandle& handle, bool created)
{
    // A folder whose identity cannot be read is not listed: nothing in it is taken for a
    // leftover.
    FileIdentity identity;
    if (IdentityOf(handle, identity) != 0 || !m_seen.insert(identity).second || created) return;
    ++m_listings;
    FolderLeftovers found = FolderLeftovers::Find(handle);
    if (!found.Empty()) m_leftovers.emplace(identity, std::move(found));
}

std::vector<std::string> OutputTree::RemoveLeftoversOf(const FolderHandle& folder, const std::string& name)
{
    if (m_leftovers.empty()) return {};
    FileIdentity identity;
    if (IdentityOf(folder, identity) != 0) return {};
    const auto found = m_leftovers.find(identity);
    if (found == m_leftovers.end()) return {};
    std::vector<std::string> removed = found->second.RemoveFor(folder, name);
    if (found->second.Empty()) m_leftovers.erase(found);
    return removed;
}

const FolderHandle& OutputTree::HandleOf(std::size_t depth)
{
    if (m_chain[depth].handle.IsOpen()) return m_chain[depth].handle;
    // Evicted: walk down again from the nearest open ancestor, keeping only the level asked for
    // open, so that the count of open folders stays bounded.
    std::size_t from = depth;
    while (from > 0 && !m_chain[from - 1].handle.IsOpen()) --from;
    FolderHandle current;
    for (std::size_t level = from; level <= depth; ++level) {
        const FolderHandle& parent = level == 0 ? m_root : level == from ? m_chain[level - 1].handle : current;
        current = OpenLevel(parent, level, false, false);
    }
    m_chain[depth].handle = std::move(current);
    return m_chain[depth].handle;
}

const FolderHandle& OutputTree::Folder(std::u16string_view archivePath, std::size_t createdLevels)
{
    const std::vector<std::u16string_view> components = SplitArchivePath(archivePath);
    std::size_t common = 0;
    while (common < components.size() && common < m_chain.size() && m_chain[common].name == components[common]) {
        ++common;
    }
    m_chain.resize(common);

    for (std::size_t depth = common; depth < components.size(); ++depth) {
        m_chain.push_back({std::u16string(components[depth]), FolderHandle()});
        try {
            FolderHandle handle = OpenLevel(ParentOf(depth), depth, depth < createdLevels, true);
            m_chain[depth].handle = std::move(handle);
        } catch (...) {
            m_chain.pop_back(); // only levels that were reached stay in the chain
            throw;
        }
        if (depth >= kOpenLevels) m_chain[depth - kOpenLevels].handle.Close();
    }
    if (components.empty() && !m_rootNoted) {
        m_rootNoted = true;
        NoteFolder(m_root, false);
    }
    return components.empty() ? m_root : HandleOf(components.size() - 1);
}

} // namespace corvid
