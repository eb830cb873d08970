// ReplaceBatch: one file-system sync, then the renames.
#include "unpack/replace_batch.h"

namespace corvid {

namespace {

// A batch holds one folder handle per file, so its count stays well below any limit on open
// files; its bytes bound how much one sync has to write out.
constexpr std::size_t kBatchFiles = 256;
constexpr std::uint64_t kBatchBytes = 256ull << 20;

} // namespace

ReplaceBatch::~ReplaceBatch()
{
    for (Pending& pending : m_pending) pending.file.folder.Remove(pending.file.tempName);
}

std::uint32_t ReplaceBatch::Add(ReplacingFile& file, const CString& archivePath, std::uint64_t bytes)
{
    m_pending.push_back({file.Detach(), archivePath, bytes});
    m_bytes += bytes;
    if (m_pending.size() < kBatchFiles && m_bytes < kBatchBytes) return 0;
    return Flush();
}

std::uint32_t ReplaceBatch::Flush()
{
    if (m_pending.empty()) return 0;
    std::vector<Pending> pending;
    pending.swap(m_pending);
    m_bytes = 0;

    // Every file of the batch lies on the output folder's file system: one sync covers them all.
    try {
        pending.front().file.folder.SyncFileSystem();
    } catch (const CFileException& error) {
        for (Pending& p : pending) {
            p.file.folder.Remove(p.file.tempName);
            m_onFailure(p.archivePath, error);
        }
        return 0;
    }

    std::uint32_t placed = 0;
    for (Pending& p : pending) {
        try {
            p.file.folder.Rename(p.file.tempName, p.file.finalName, p.file.finalPath);
            ++placed;
            m_renamed = true;
            if (m_onPlaced) m_onPlaced(p.archivePath, p.bytes);
        } catch (const CFileException& error) {
            p.file.folder.Remove(p.file.tempName);
            m_onFailure(p.archivePath, error);
        }
    }
    // Keep one folder of the file system for the last sync.
    m_lastFolder = std::move(pending.back().file);
    return placed;
}

std::uint32_t ReplaceBatch::Finish()
{
    const std::uint32_t placed = Flush();
    if (m_renamed && m_lastFolder.folder.IsOpen()) {
        try {
            m_lastFolder.folder.SyncFileSystem();
        } catch (const CFileException&) {
            // The files are in place and whole; only their names may not survive a power cut,
            // and then the older files are there instead. Nothing to report per file.
        }
    }
    m_renamed = false;
    m_lastFolder = {};
    return placed;
}

} // namespace corvid
