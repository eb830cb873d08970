// The older archive's records, indexed for a pack that reuses them.
#include "pack/reusable_records.h"

#include "archive/archive_error.h"
#include "archive/manifest_file.h"
#include "archive/pair_paths.h"
#include "archive/system_reason.h"
#include "platform/core/filefind.h"
#include "res/strings.h"

#include <new>
#include <utility>
#include <vector>

namespace corvid {

ReusableRecords::ReusableRecords(const CString& pakPath, bool keepManifest) : m_pakPath(pakPath)
{
    Manifest manifest;
    std::vector<std::uint8_t> bytes;
    const CString manPath = FindManifestPath(pakPath);
    const std::optional<PairVersion> version = OpenOneVersion(pakPath, [&] {
        m_dataFile.Abort(); // what an earlier try opened
        CFile manFile;
        // Both shared: the pack reads the older archive while it runs (the pack of a target
        // reuses it by default, unasked), and must not make a reader of it fail meanwhile.
        bytes = ReadManifestFile(manFile, manPath, true);
        CFileException openError;
        if (!m_dataFile.Open(pakPath, CFile::modeRead | CFile::shareDenyNone, &openError)) {
            throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, pakPath, ReasonOf(openError));
        }
    });
    if (!version) throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, pakPath, text::kReasonCannotIdentify);
    m_version = *version;
    manifest = ParseManifestBytes(std::move(bytes), manPath);
    try {
        m_reader.emplace(m_dataFile);
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, pakPath, ReasonOf(e));
    }
    try {
        m_byPath.reserve(CountFileEntries(manifest));
        for (const ManifestFolder& folder : manifest.Folders()) {
            for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
                if (entry.isSubfolder) continue;
                m_byPath.insert_or_assign(NtfsUpcase(ArchivePathOf(manifest, folder, entry)),
                                          Listed{entry.dataOffset, entry.fileSize, entry.hasFileSize});
            }
        }
    } catch (const std::bad_alloc&) {
        throw ArchiveError(ArchiveError::Kind::ManifestUnreadable, FindManifestPath(pakPath), text::kReasonOutOfMemory);
    }
    if (keepManifest) m_manifest = std::move(manifest);
}

std::optional<ReuseCandidate> ReusableRecords::Find(std::u16string_view archivePath, std::uint32_t size) const
{
    const auto found = m_byPath.find(NtfsUpcase(archivePath));
    if (found == m_byPath.end()) return std::nullopt;
    // The size the manifest gives rules out most changed files before a byte is read.
    if (found->second.hasFileSize && found->second.fileSize != size) return std::nullopt;
    return ReuseCandidate{&m_dataFile, &*m_reader, found->second.dataOffset};
}

} // namespace corvid
