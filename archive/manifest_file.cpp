// Loading a manifest file whole, and the reasons for one that cannot be used.
#include "archive/manifest_file.h"

#include "archive/archive_error.h"
#include "archive/system_reason.h"
#include "platform/core/text_format.h"
#include "res/strings.h"

#include <cerrno>
#include <new>
#include <utility>

namespace corvid {

std::vector<std::uint8_t> ReadManifestFile(CFile& file, const CString& manPath, bool shared)
{
    using Kind = ArchiveError::Kind;
    CFileException openError;
    const UINT flags = CFile::modeRead | (shared ? CFile::shareDenyNone : CFile::shareDenyWrite);
    if (!file.Open(manPath, flags, &openError)) {
        throw ArchiveError(Kind::ManifestUnreadable, manPath,
                           openError.OsError() == ENOENT ? CString(text::kReasonNoManifest) : ReasonOf(openError));
    }
    try {
        const std::uint64_t length = file.GetLength();
        if (length > kMaxManifestSize) {
            throw ArchiveError(Kind::ManifestUnreadable, manPath, text::kReasonManifestOverCap);
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        file.ReadExactly(bytes.data(), bytes.size());
        file.Close();
        return bytes;
    } catch (const CFileException& e) {
        file.Abort();
        throw ArchiveError(Kind::ManifestUnreadable, manPath, ReasonOf(e));
    } catch (const std::bad_alloc&) {
        file.Abort();
        throw ArchiveError(Kind::ManifestUnreadable, manPath, text::kReasonOutOfMemory);
    } catch (...) {
        file.Abort();
        throw;
    }
}

Manifest ParseManifestBytes(std::vector<std::uint8_t>&& bytes, const CString& manPath)
{
    try {
        return ParseManifest(std::move(bytes));
    } catch (const ManifestError& e) {
        // Only a root name that is not there at all throws: whatever this file is, it is no
        // manifest, and the parser's own words would mean nothing to the user.
        throw ArchiveError(ArchiveError::Kind::ManifestDamaged, manPath,
                           FormatText(text::kReasonNotAManifest, {DecimalText(e.Offset())}));
    } catch (const std::bad_alloc&) {
        // Counts are checked against the bytes before anything is reserved, so this is a
        // manifest too large for the memory there is.
        throw ArchiveError(ArchiveError::Kind::ManifestUnreadable, manPath, text::kReasonOutOfMemory);
    }
}

CString ManifestDamageReason(const ManifestDamage& damage)
{
    const char16_t* what = text::kBreakEntryRecord;
    switch (damage.what) {
    case ManifestBreak::FolderPath: what = text::kBreakFolderPath; break;
    case ManifestBreak::EntryCount: what = text::kBreakEntryCount; break;
    case ManifestBreak::EntryRecord: what = text::kBreakEntryRecord; break;
    case ManifestBreak::EntryName: what = text::kBreakEntryName; break;
    case ManifestBreak::DataOffset: what = text::kBreakDataOffset; break;
    }
    return FormatText(text::kReasonManifestBreaks, {DecimalText(damage.offset), CString(what)});
}

Manifest LoadManifest(const CString& manPath)
{
    CFile file;
    return ParseManifestBytes(ReadManifestFile(file, manPath), manPath);
}

std::uint32_t CountFileEntries(const Manifest& manifest)
{
    std::uint32_t count = 0;
    for (const ManifestEntry& entry : manifest.Entries()) {
        if (!entry.isSubfolder) ++count;
    }
    return count;
}

CString ArchivePathOf(const Manifest& manifest, const ManifestFolder& folder, const ManifestEntry& entry)
{
    CString path = manifest.Text(folder.path);
    path += manifest.Text(entry.name);
    return path;
}

} // namespace corvid
