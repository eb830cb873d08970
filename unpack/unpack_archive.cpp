// The unpack core: reads the manifest whole, recreates the archive's folder tree under the output
// folder and writes every file entry, inflated, into it. Every failure is examined: an archive
// that cannot be used is found before anything is written; a failing entry is reported with its
// path and reason and the walk goes on.
#include "unpack/unpack_archive.h"

#include "formats/data_record.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/archive_reader.h"
#include "unpack/output_tree.h"
#include "unpack/replace_batch.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace corvid {

namespace {

// The completion message lists this many failures; the rest are counted.
constexpr std::size_t kShownFailures = 10;

// The reason for a folder below the output folder that could not be reached or made.
CString FolderReason(const CFileException& error)
{
    if (error.Operation() == "convert") return text::kReasonBadName;
    if (error.OsError() == ELOOP) return FormatText(text::kReasonFolderIsLink, {error.Path()});
    if (error.OsError() == ENOTDIR) return FormatText(text::kReasonNotAFolder, {error.Path()});
    return WithDetail(text::kReasonCreateFolder, error.Path() + u" " + ReasonOf(error));
}

CString WithSeparator(CString folder)
{
    if (folder.IsEmpty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
    return folder;
}

// How many folder levels `path` names: its non-empty components.
std::size_t LevelsOf(std::u16string_view path)
{
    std::size_t levels = 0;
    bool inName = false;
    for (const char16_t unit : path) {
        const bool separator = unit == u'/' || unit == u'\\';
        if (!separator && !inName) ++levels;
        inName = !separator;
    }
    return levels;
}

// One run's state, from the manifest's read to the data file's close.
class UnpackRun {
public:
    UnpackRun(const UnpackRequest& request, UnpackEvents& events, const std::atomic<bool>& stop)
        : m_request(request), m_events(events), m_stop(stop),
          m_dataFile(request.dataFile ? *request.dataFile : m_ownDataFile),
          m_outDir(WithSeparator(request.outDir)),
          m_replacements([this](const CString& archivePath, const CFileException& error) {
              ReportFailure(archivePath, WithDetail(text::kReasonWriteFile, ReasonOf(error)));
          })
    {
    }

    UnpackResult Run();

private:
    struct Failure {
        CString path;
        CString reason;
        std::uint32_t entries; // how many entries this one report stands for
    };

    void ReportFailure(const CString& path, const CString& reason, std::uint32_t entries = 1);
    const FolderHandle* ReachFolder(std::u16string_view archivePath, const CString& entryPath,
                                    std::uint32_t entries = 1, std::size_t createdLevels = SIZE_MAX);
    void ReadArchive();
    void OpenOutputFolder();
    void CheckSpace();
    void UnpackSubfolderEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name);
    void UnpackFileEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name);
    bool WalkFolders();
    CString CompletionMessage() const;

    const UnpackRequest& m_request;
    UnpackEvents& m_events;
    const std::atomic<bool>& m_stop;
    CFile m_ownDataFile;
    CFile& m_dataFile;
    CString m_outDir; // request.outDir ending with "\"
    Manifest m_manifest;
    std::optional<DataFileReader> m_data;
    std::unique_ptr<OutputTree> m_tree;
    ReplacingFile m_fileOut; // written beside its path and renamed on success
    ReplaceBatch m_replacements;
    CString m_folderPath;    // the current folder record's path as stored ("MEDIA/UI/")
    std::uint32_t m_filesStarted = 0;
    UnpackResult m_result;
    std::vector<Failure> m_shown;
    std::optional<CString> m_unusable;
};

// Reports one failure at once (the command line prints it, the dialog may list it) and keeps it
// for the completion message.
void UnpackRun::ReportFailure(const CString& path, const CString& reason, std::uint32_t entries)
{
    m_result.entriesFailed += entries;
    if (m_shown.size() < kShownFailures) m_shown.push_back({path, reason, entries});
    m_events.EntryFailed(path, reason, entries);
}

// The folder `archivePath` below the output folder, made where missing; levels deeper than
// `createdLevels` must exist. Reports a failure for `entryPath` and returns null when it cannot
// be reached.
const FolderHandle* UnpackRun::ReachFolder(std::u16string_view archivePath, const CString& entryPath,
                                           std::uint32_t entries, std::size_t createdLevels)
{
    try {
        return &m_tree->Folder(archivePath, createdLevels);
    } catch (const CFileException& e) {
        ReportFailure(entryPath, FolderReason(e), entries);
        return nullptr;
    }
}

// The manifest, read and checked whole, and the data file, both from one version of the archive:
// under the pair's lock, the data file the caller opened is checked against what the path names
// now, and opened again when a pack has replaced the pair since. Throws ArchiveError when the
// archive cannot be used; nothing has been created then.
void UnpackRun::ReadArchive()
{
    const CString manPath = ManifestPathOf(m_request.pakPath);
    {
        const ArchivePairLock pairLock(m_request.pakPath);
        CFile manFile;
        std::vector<std::uint8_t> bytes = ReadManifestFile(manFile, manPath);
        if (m_request.dataFile == nullptr || (m_dataFile.IsOpen() && !m_dataFile.IsFileAt(m_request.pakPath))) {
            CFileException openError;
            if (!m_dataFile.Open(m_request.pakPath, CFile::modeRead, &openError)) {
                throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, m_request.pakPath, ReasonOf(openError));
            }
        }
        m_manifest = ParseManifestBytes(std::move(bytes), manPath);
    } // the manifest keeps the bytes; its names refer into them
    m_result.fileEntries = CountFileEntries(m_manifest);

    const CString rootName = m_manifest.Text(m_manifest.RootName());
    if (const NameProblem problem = CheckArchiveName(rootName, true); problem != NameProblem::None) {
        throw ArchiveError(ArchiveError::Kind::RootNameInvalid, CString(Utf8ToUtf16Lossy(Utf16ToUtf8Lossy(rootName))),
                           NameProblemText(problem));
    }

    // The data file's length is taken here, before anything is created.
    if (!m_dataFile.IsOpen()) {
        throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, m_request.pakPath, SystemReasonText(EBADF));
    }
    try {
        m_data.emplace(m_dataFile);
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, m_request.pakPath, ReasonOf(e));
    }
}

// The output folder, made with every missing level, held open for the whole run. Throws
// ArchiveError (OutputUnusable) when it cannot be.
void UnpackRun::OpenOutputFolder()
{
    try {
        m_tree = std::make_unique<OutputTree>(FolderHandle::Open(m_request.outDir, true));
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::OutputUnusable, m_request.outDir, ReasonOf(e));
    }
}

// What the archive's records declare they will write, against the output folder's free space,
// before anything is written. Records that lie outside the data file are left out: they fail
// on their own. Throws ArchiveError (OutputTooSmall).
void UnpackRun::CheckSpace()
{
    std::uint64_t declared = 0;
    for (const ManifestEntry& entry : m_manifest.Entries()) {
        if (entry.isSubfolder) continue;
        DataRecord record;
        try {
            if (m_data->ReadSizes(entry.dataOffset, record)) declared += record.uncompressedSize;
        } catch (const CFileException&) {
            // Unreadable here is unreadable when its turn comes; it is reported then.
        }
    }
    std::uint64_t free = 0;
    try {
        free = m_tree->Root().FreeSpace();
    } catch (const CFileException&) {
        return; // no figure to compare with; each entry still meets the disk's own limit
    }
    if (declared > free) {
        throw ArchiveError(ArchiveError::Kind::OutputTooSmall, m_request.outDir,
                           FormatText(text::kReasonSpaceFigures, {DecimalText(declared), DecimalText(free)}));
    }
}

void UnpackRun::UnpackSubfolderEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name)
{
    const CString archivePath = ArchivePathOf(m_manifest, folder, entry);
    if (const NameProblem problem = CheckArchiveName(name, false); problem != NameProblem::None) {
        ReportFailure(archivePath, NameProblemText(problem));
        return;
    }
    ReachFolder(m_folderPath + name, archivePath);
}

// Inflates the record into a file beside the entry's path and renames it over that path only
// when everything succeeded, so an older file there stays whole on every failure.
void UnpackRun::UnpackFileEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name)
{
    m_events.EntryStarted(name, m_filesStarted++, m_result.fileEntries, entry.fileSize);

    const CString archivePath = ArchivePathOf(m_manifest, folder, entry);
    if (const NameProblem problem = CheckArchiveName(name, true); problem != NameProblem::None) {
        ReportFailure(archivePath, NameProblemText(problem));
        return;
    }

    // The folder record's levels are made as needed; a separator inside the file's own name
    // ("X\\A.DDS") names a folder that must already be there, as on the game's file system.
    const std::u16string_view nameView(name);
    const std::size_t lastSeparator = nameView.find_last_of(u"/\\");
    const std::u16string_view fileName =
        lastSeparator == std::u16string_view::npos ? nameView : nameView.substr(lastSeparator + 1);
    CString folderOnDisk = m_folderPath;
    if (lastSeparator != std::u16string_view::npos) folderOnDisk.append(nameView.substr(0, lastSeparator + 1));
    const FolderHandle* target = ReachFolder(folderOnDisk, archivePath, 1, LevelsOf(m_folderPath));
    if (target == nullptr) return;

    DataRecord record;
    try {
        if (!m_data->ReadSizes(entry.dataOffset, record)) {
            ReportFailure(archivePath, text::kReasonRecordOutside);
            return;
        }
    } catch (const CFileException& e) {
        ReportFailure(archivePath, WithDetail(text::kReasonReadData, ReasonOf(e)));
        return;
    }
    // Each entry meets the space left before it starts, so that a bomb stops at its first
    // record rather than when the disk is full.
    try {
        if (const std::uint64_t free = target->FreeSpace(); record.uncompressedSize > free) {
            ReportFailure(archivePath, FormatText(text::kReasonNoSpaceForEntry,
                                                  {DecimalText(record.uncompressedSize), DecimalText(free)}));
            return;
        }
    } catch (const CFileException&) {
        // No figure: the writes themselves will say when the disk is full.
    }

    try {
        // Errors name the file as it lies on disk below the output folder.
        CString shownPath = m_outDir + m_folderPath + name;
        shownPath.Replace(u'/', u'\\');
        m_fileOut.Create(*target, CString(fileName), shownPath);
        CFile& out = m_fileOut.File();
        // A stream that ends correctly before the declared size gives the bytes it produced.
        const std::uint64_t produced =
            m_data->Inflate(record, [&out](std::span<const std::uint8_t> chunk) { out.Write(chunk.data(), chunk.size()); });
        // A file that replaces an older one reaches the disk before the rename, so that a
        // power cut never leaves an empty file where a good one was; those go in batches, one
        // sync each. New files are renamed at once: nothing is lost if they are cut short.
        if (m_fileOut.WouldReplace()) {
            m_result.filesWritten += m_replacements.Add(m_fileOut, archivePath, produced);
        } else {
            m_fileOut.Commit();
            ++m_result.filesWritten;
        }
    } catch (const StreamTooLongError&) {
        m_fileOut.Discard();
        ReportFailure(archivePath, text::kReasonStreamTooLong);
    } catch (const InflateError&) {
        m_fileOut.Discard();
        ReportFailure(archivePath, text::kReasonBadStream);
    } catch (const CFileException& e) {
        m_fileOut.Discard();
        ReportFailure(archivePath, e.Operation() == "convert" ? CString(text::kReasonBadName)
                                                              : WithDetail(text::kReasonWriteFile, ReasonOf(e)));
    }
}

// The folder records in stored order. Returns false when a stop was asked for.
bool UnpackRun::WalkFolders()
{
    for (const ManifestFolder& folder : m_manifest.Folders()) {
        if (m_stop.load()) return false;
        m_folderPath = m_manifest.Text(folder.path);

        // A folder path that would climb out is reported once; none of its entries is written.
        if (const NameProblem problem = CheckArchiveName(m_folderPath, false); problem != NameProblem::None) {
            ReportFailure(m_folderPath, NameProblemText(problem), std::max<std::uint32_t>(folder.entryCount, 1));
            continue;
        }
        // A folder without entries gets its directory here, so empty folders survive.
        if (folder.entryCount == 0) {
            ReachFolder(m_folderPath, m_folderPath);
            continue;
        }

        for (const ManifestEntry& entry : m_manifest.EntriesOf(folder)) {
            if (m_stop.load()) return false;
            const CString name = m_manifest.Text(entry.name);
            try {
                if (entry.isSubfolder) {
                    UnpackSubfolderEntry(folder, entry, name);
                } else {
                    UnpackFileEntry(folder, entry, name);
                }
            } catch (const std::bad_alloc&) {
                m_fileOut.Discard();
                ReportFailure(ArchivePathOf(m_manifest, folder, entry), text::kReasonOutOfMemory);
            } catch (const CFileException& e) {
                m_fileOut.Discard();
                ReportFailure(ArchivePathOf(m_manifest, folder, entry),
                              WithDetail(text::kReasonUnexpected, ReasonOf(e)));
            }
        }
    }
    return true;
}

CString UnpackRun::CompletionMessage() const
{
    if (m_unusable) return *m_unusable;
    const std::uint32_t failed = m_result.entriesFailed;
    if (!m_result.stopped && failed == 0) return text::kUnpackFinished;

    CString message;
    if (m_result.stopped) message = text::kUnpackStopped;
    if (failed == 0) return message;
    if (m_result.stopped) message += u'\n';
    message += FormatText(text::kUnpackFinishedWithErrors, {DecimalText(failed)});
    std::uint32_t listed = 0;
    for (const Failure& failure : m_shown) {
        message += failure.path + u": " + failure.reason + u'\n';
        listed += failure.entries;
    }
    if (listed < failed) message += FormatText(text::kMoreFailures, {DecimalText(failed - listed)});
    return message;
}

UnpackResult UnpackRun::Run()
{
    try {
        ReadArchive();
        OpenOutputFolder();
        CheckSpace();
        const CString rootName = m_manifest.Text(m_manifest.RootName());
        ReachFolder(rootName, rootName);
        m_result.stopped = !WalkFolders();
    } catch (const ArchiveError& e) {
        m_unusable = e.Message();
    } catch (const std::bad_alloc&) {
        ReportFailure(m_request.pakPath, text::kReasonOutOfMemory);
    } catch (const std::exception& e) {
        ReportFailure(m_request.pakPath,
                      WithDetail(text::kReasonUnexpected, CString(Utf8ToUtf16Lossy(e.what()))));
    }
    // A stop or a failure still puts the finished replacements in place.
    m_result.filesWritten += m_replacements.Finish();
    m_fileOut.Discard();
    if (m_tree) m_result.foldersCreated = m_tree->FoldersCreated();
    m_tree.reset();
    m_data.reset();
    try {
        m_dataFile.Close();
    } catch (const CFileException&) {
        m_dataFile.Abort(); // nothing was written to it; a failing close loses nothing
    }
    m_result.archiveUnusable = m_unusable.has_value();
    m_result.message = CompletionMessage();
    return m_result;
}

} // namespace

UnpackResult UnpackArchive(const UnpackRequest& request, UnpackEvents& events, const std::atomic<bool>& stop)
{
    UnpackRun run(request, events, stop);
    return run.Run();
}

} // namespace corvid
