// The unpack worker: reads the manifest whole, recreates the archive's folder tree under the
// output folder and writes every file entry, inflated, into it. Every failure is examined: an
// archive that cannot be used is found before anything is written; a failing entry is reported
// with its path and reason and the walk goes on; the end sequence always runs.
#include "unpack/unpack_worker.h"

#include "formats/data_record.h"
#include "platform/core/utf.h"
#include "res/resource.h"
#include "res/strings.h"
#include "unpack/archive_reader.h"
#include "unpack/output_tree.h"
#include "unpack/replace_batch.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

HWND g_hMainDlg = nullptr;
std::atomic<int> g_bUnpacking{0};
CString g_strPakPath;
CString g_strOutDir;
CFile g_pakIn;
std::atomic<bool> g_bStopUnpack{false};
UnpackSummary g_unpackSummary;

namespace {

using namespace corvid;

// The worker's own state. One run at a time: the Unpack button stays disabled while it runs.
CString g_strManPath;          // g_strPakPath + ".MAN"
CFile g_manIn;                 // the manifest, open only while it is read
std::uint32_t g_nManLen = 0;   // the manifest's length in bytes
Manifest g_manifest;           // the manifest, parsed whole before anything is written
CString g_strCurPath;          // the root folder, then each entry's path on disk
CString g_strFolderPath;       // the current folder record's path on disk
CString g_strFolderRecordPath; // the current folder record's path as stored ("MEDIA/UI/")
CString g_strEntryName;        // the current entry's name
std::uint32_t g_nEntryCount = 0;
std::uint32_t g_nEntryIndex = 0;
std::int32_t g_nSlashPos = -1; // first "/" of the entry's name, -1 when none
std::uint32_t g_nUncompSize = 0; // declared by the data record; after inflating, what was produced
std::uint32_t g_nCompSize = 0;
ReplacingFile g_fileOut;       // the output file, written beside its path and renamed on success
std::unique_ptr<OutputTree> g_outputTree; // the output folder and the folders below it, held open

// The completion message lists this many failures; the rest are counted.
constexpr std::size_t kShownFailures = 10;

struct Failure {
    CString path;
    CString reason;
    std::uint32_t entries; // how many entries this one report stands for
};

struct RunLog {
    std::vector<Failure> shown;
    std::uint32_t failed = 0;
    std::optional<CString> unusable; // the one message for an archive that cannot be used
};

// Reports one failure at once (the command line prints it, the dialog may list it) and keeps it
// for the completion message.
void ReportFailure(RunLog& log, const CString& path, const CString& reason,
                   std::uint32_t entries = 1)
{
    log.failed += entries;
    g_unpackSummary.entriesFailed = log.failed;
    if (log.shown.size() < kShownFailures) log.shown.push_back({path, reason, entries});
    if (g_hMainDlg) g_hMainDlg->EntryFailed(path, reason);
}

CString WithSystemReason(const char16_t* reason, const CString& systemReason)
{
    if (systemReason.IsEmpty()) return reason;
    return CString(reason) + u"：" + systemReason;
}

CString ToDiskPath(const CString& outDir, const std::u16string& archivePath)
{
    CString path = outDir + CString(archivePath);
    path.Replace(u'/', u'\\');
    return path;
}

// The reason for a folder below the output folder that could not be reached or made.
CString FolderReason(const CFileException& error)
{
    if (error.OsError() == ELOOP) return FormatText(text::kReasonFolderIsLink, {error.Path()});
    if (error.OsError() == ENOTDIR) return FormatText(text::kReasonNotAFolder, {error.Path()});
    return WithSystemReason(text::kReasonCreateFolder, error.Path() + u" " + ReasonOf(error));
}

// The folder `archivePath` below the output folder, made where missing; levels deeper than
// `createdLevels` must exist. Reports a failure for `entryPath` and returns null when it cannot
// be reached.
const FolderHandle* ReachFolder(std::u16string_view archivePath, const CString& entryPath, RunLog& log,
                                std::uint32_t entries = 1, std::size_t createdLevels = SIZE_MAX)
{
    try {
        return &g_outputTree->Folder(archivePath, createdLevels);
    } catch (const CFileException& e) {
        ReportFailure(log, entryPath, e.Operation() == "convert" ? CString(text::kReasonBadName) : FolderReason(e),
                      entries);
        return nullptr;
    }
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

// The manifest, read and checked whole. Throws ArchiveError when the archive cannot be
// used; nothing has been created then.
void ReadArchiveManifest()
{
    g_strManPath = ManifestPathOf(g_strPakPath);
    {
        // Both files from one version of the archive: the data file the command opened is
        // checked against what the path names now, under the pair's lock, and opened again
        // when a pack has replaced the pair since.
        const ArchivePairLock pairLock(g_strPakPath);
        std::vector<std::uint8_t> bytes = ReadManifestFile(g_manIn, g_strManPath);
        if (g_pakIn.IsOpen() && !g_pakIn.IsFileAt(g_strPakPath)) {
            CFileException openError;
            if (!g_pakIn.Open(g_strPakPath, CFile::modeRead, &openError)) {
                throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, g_strPakPath, ReasonOf(openError));
            }
        }
        g_nManLen = static_cast<std::uint32_t>(bytes.size());
        g_manifest = ParseManifestBytes(std::move(bytes), g_strManPath);
    } // the manifest keeps the bytes; its names refer into them
    g_unpackSummary.fileEntries = CountFileEntries(g_manifest);

    const CString rootName = g_manifest.Text(g_manifest.RootName());
    const NameProblem rootProblem = CheckArchiveName(rootName, true);
    if (rootProblem != NameProblem::None) {
        throw ArchiveError(ArchiveError::Kind::RootNameInvalid,
                           CString(Utf8ToUtf16Lossy(Utf16ToUtf8Lossy(rootName))),
                           NameProblemText(rootProblem));
    }
}

// The data file's reader; its length is taken here, before anything is created.
DataFileReader OpenDataFile()
{
    if (!g_pakIn.IsOpen()) {
        throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, g_strPakPath,
                           SystemReasonText(EBADF));
    }
    try {
        return DataFileReader(g_pakIn);
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, g_strPakPath, ReasonOf(e));
    }
}

// The output folder, made with every missing level, held open for the whole run. Throws
// ArchiveError (OutputUnusable) when it cannot be.
void OpenOutputFolder()
{
    try {
        g_outputTree = std::make_unique<OutputTree>(FolderHandle::Open(g_strOutDir, true));
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::OutputUnusable, g_strOutDir, ReasonOf(e));
    }
}

// What the archive's records declare they will write, against the output folder's free space,
// before anything is written. Records that lie outside the data file are left out: they fail
// on their own. Throws ArchiveError (OutputTooSmall).
void CheckSpace(DataFileReader& data)
{
    std::uint64_t declared = 0;
    for (const ManifestEntry& entry : g_manifest.Entries()) {
        if (entry.isSubfolder) continue;
        DataRecord record;
        try {
            if (data.ReadSizes(entry.dataOffset, record)) declared += record.uncompressedSize;
        } catch (const CFileException&) {
            // Unreadable here is unreadable when its turn comes; it is reported then.
        }
    }
    std::uint64_t free = 0;
    try {
        free = g_outputTree->Root().FreeSpace();
    } catch (const CFileException&) {
        return; // no figure to compare with; each entry still meets the disk's own limit
    }
    if (declared > free) {
        throw ArchiveError(ArchiveError::Kind::OutputTooSmall, g_strOutDir,
                           FormatText(text::kReasonSpaceFigures, {DecimalText(declared), DecimalText(free)}));
    }
}

// The root folder, under the output folder.
void CreateRootFolder(RunLog& log)
{
    const CString rootName = g_manifest.Text(g_manifest.RootName());
    g_strCurPath = ToDiskPath(g_strOutDir, rootName);
    ReachFolder(rootName, rootName, log);
}

void UnpackSubfolderEntry(const ManifestFolder& folder, const ManifestEntry& entry, RunLog& log)
{
    const CString archivePath = ArchivePathOf(g_manifest, folder, entry);
    const NameProblem problem = CheckArchiveName(g_strEntryName, false);
    if (problem != NameProblem::None) {
        ReportFailure(log, archivePath, NameProblemText(problem));
        return;
    }
    g_strCurPath = g_strFolderPath + g_strEntryName;
    ReachFolder(g_strFolderRecordPath + g_strEntryName, archivePath, log);
}

// Inflates the record into a file beside the entry's path and renames it over that path only
// when everything succeeded, so an older file there stays whole on every failure.
void UnpackFileEntry(const ManifestFolder& folder, const ManifestEntry& entry,
                     DataFileReader& data, ReplaceBatch& replacements, RunLog& log)
{
    SetDlgItemTextW(g_hMainDlg, IDC_STATUS, CString(text::kUnpackStatusPrefix) + g_strEntryName);

    const CString archivePath = ArchivePathOf(g_manifest, folder, entry);
    const NameProblem problem = CheckArchiveName(g_strEntryName, true);
    if (problem != NameProblem::None) {
        ReportFailure(log, archivePath, NameProblemText(problem));
        return;
    }

    // The folder record's levels are made as needed; a separator inside the file's own name
    // ("X\\A.DDS") names a folder that must already be there, as on the game's file system.
    const std::u16string_view name(g_strEntryName);
    const std::size_t lastSeparator = name.find_last_of(u"/\\");
    const std::u16string_view fileName =
        lastSeparator == std::u16string_view::npos ? name : name.substr(lastSeparator + 1);
    CString folderOnDisk = g_strFolderRecordPath;
    if (lastSeparator != std::u16string_view::npos) folderOnDisk.append(name.substr(0, lastSeparator + 1));
    g_strCurPath = g_strFolderPath;
    const FolderHandle* target = ReachFolder(folderOnDisk, archivePath, log, 1, LevelsOf(g_strFolderRecordPath));
    if (target == nullptr) return;
    g_strCurPath += g_strEntryName;

    DataRecord record;
    try {
        if (!data.ReadSizes(entry.dataOffset, record)) {
            ReportFailure(log, archivePath, text::kReasonRecordOutside);
            return;
        }
    } catch (const CFileException& e) {
        ReportFailure(log, archivePath, WithSystemReason(text::kReasonReadData, ReasonOf(e)));
        return;
    }
    // Each entry meets the space left before it starts, so that a bomb stops at its first
    // record rather than when the disk is full.
    try {
        if (const std::uint64_t free = target->FreeSpace(); record.uncompressedSize > free) {
            ReportFailure(log, archivePath,
                          FormatText(text::kReasonNoSpaceForEntry,
                                     {DecimalText(record.uncompressedSize), DecimalText(free)}));
            return;
        }
    } catch (const CFileException&) {
        // No figure: the writes themselves will say when the disk is full.
    }
    g_nUncompSize = record.uncompressedSize;
    g_nCompSize = record.compressedSize;

    try {
        g_fileOut.Create(*target, CString(fileName), g_strCurPath);
        CFile& out = g_fileOut.File();
        const std::uint64_t produced =
            data.Inflate(record, [&out](std::span<const std::uint8_t> chunk) { out.Write(chunk.data(), chunk.size()); });
        // A stream that ends correctly before the declared size gives the bytes it produced.
        g_nUncompSize = static_cast<std::uint32_t>(produced);
        // A file that replaces an older one reaches the disk before the rename, so that a
        // power cut never leaves an empty file where a good one was; those go in batches, one
        // sync each. New files are renamed at once: nothing is lost if they are cut short.
        if (g_fileOut.WouldReplace()) {
            g_unpackSummary.filesWritten += replacements.Add(g_fileOut, archivePath, produced);
        } else {
            g_fileOut.Commit();
            ++g_unpackSummary.filesWritten;
        }
    } catch (const StreamTooLongError&) {
        g_fileOut.Discard();
        ReportFailure(log, archivePath, text::kReasonStreamTooLong);
    } catch (const InflateError&) {
        g_fileOut.Discard();
        ReportFailure(log, archivePath, text::kReasonBadStream);
    } catch (const CFileException& e) {
        g_fileOut.Discard();
        ReportFailure(log, archivePath,
                      e.Operation() == "convert"
                          ? CString(text::kReasonBadName)
                          : WithSystemReason(text::kReasonWriteFile, ReasonOf(e)));
    }
}

// The folder records in stored order. Returns false when a stop was asked for.
bool WalkFolders(DataFileReader& data, ReplaceBatch& replacements, RunLog& log)
{
    for (const ManifestFolder& folder : g_manifest.Folders()) {
        if (g_bStopUnpack.load()) return false;
        const CString folderPath = g_manifest.Text(folder.path);
        g_strFolderRecordPath = folderPath;
        g_strFolderPath = ToDiskPath(g_strOutDir, folderPath);
        g_nEntryCount = folder.entryCount;
        g_nEntryIndex = 0;

        // A folder path that would climb out is reported once; none of its entries is written.
        if (const NameProblem problem = CheckArchiveName(folderPath, false);
            problem != NameProblem::None) {
            ReportFailure(log, folderPath, NameProblemText(problem),
                          std::max<std::uint32_t>(g_nEntryCount, 1));
            continue;
        }
        // A folder without entries gets its directory here, so empty folders survive.
        if (g_nEntryCount == 0) {
            ReachFolder(folderPath, folderPath, log);
            continue;
        }

        for (const ManifestEntry& entry : g_manifest.EntriesOf(folder)) {
            if (g_bStopUnpack.load()) return false;
            g_strEntryName = g_manifest.Text(entry.name);
            g_nSlashPos = g_strEntryName.Find(u'/');
            try {
                if (g_nSlashPos >= 1) {
                    UnpackSubfolderEntry(folder, entry, log);
                } else {
                    UnpackFileEntry(folder, entry, data, replacements, log);
                }
            } catch (const std::bad_alloc&) {
                g_fileOut.Discard();
                ReportFailure(log, ArchivePathOf(g_manifest, folder, entry), text::kReasonOutOfMemory);
            } catch (const CFileException& e) {
                g_fileOut.Discard();
                ReportFailure(log, ArchivePathOf(g_manifest, folder, entry),
                              WithSystemReason(text::kReasonUnexpected, ReasonOf(e)));
            }
            ++g_nEntryIndex;
        }
    }
    return true;
}

CString CompletionMessage(const RunLog& log, bool stopped)
{
    if (log.unusable) return *log.unusable;
    if (!stopped && log.failed == 0) return text::kUnpackFinished;

    CString message;
    if (stopped) message = text::kUnpackStopped;
    if (log.failed == 0) return message;
    if (stopped) message += u'\n';
    message += FormatText(text::kUnpackFinishedWithErrors, {DecimalText(log.failed)});
    std::uint32_t listed = 0;
    for (const Failure& failure : log.shown) {
        message += failure.path + u": " + failure.reason + u'\n';
        listed += failure.entries;
    }
    if (listed < log.failed) {
        message += FormatText(text::kMoreFailures,
                              {DecimalText(log.failed - listed)});
    }
    return message;
}

// The end sequence, run on every path out: free the manifest, close the data file, tell the user, clear
// the busy state, set the final status text.
void EndSequence(const RunLog& log, bool stopped)
{
    g_manifest = Manifest();
    g_fileOut.Discard();
    if (g_outputTree) g_unpackSummary.foldersCreated = g_outputTree->FoldersCreated();
    g_outputTree.reset();
    try {
        g_pakIn.Close();
    } catch (const CFileException&) {
        g_pakIn.Abort(); // nothing was written to it; a failing close loses nothing
    }

    g_unpackSummary.stopped = stopped;
    g_unpackSummary.archiveUnusable = log.unusable.has_value();
    g_unpackSummary.entriesFailed = log.failed;

    try {
        AfxMessageBox(CompletionMessage(log, stopped), MB_OK);
    } catch (...) {
        // The busy state must be cleared whatever the message box did.
    }
    // Cleared here, not at the start, so that a stop asked for before the worker got going is
    // not lost; the next run starts without one.
    g_bStopUnpack = false;
    g_bUnpacking = 0;
    SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);
    SetDlgItemTextW(g_hMainDlg, IDC_STATUS, CString(text::kUnpackDoneStatus));
}

} // namespace

UINT UnpackThreadProc(void* /*param*/)
{
    g_unpackSummary = UnpackSummary();
    g_bUnpacking = 1;
    SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);

    RunLog log;
    bool stopped = false;
    ReplaceBatch replacements([&log](const CString& archivePath, const CFileException& error) {
        ReportFailure(log, archivePath, WithSystemReason(text::kReasonWriteFile, ReasonOf(error)));
    });
    try {
        ReadArchiveManifest();
        DataFileReader data = OpenDataFile();
        OpenOutputFolder();
        CheckSpace(data);
        CreateRootFolder(log);
        stopped = !WalkFolders(data, replacements, log);
    } catch (const ArchiveError& e) {
        log.unusable = e.Message();
    } catch (const std::bad_alloc&) {
        ReportFailure(log, g_strPakPath, text::kReasonOutOfMemory);
    } catch (const std::exception& e) {
        ReportFailure(log, g_strPakPath,
                      WithSystemReason(text::kReasonUnexpected, CString(Utf8ToUtf16Lossy(e.what()))));
    }
    // A stop or a failure still puts the finished replacements in place.
    g_unpackSummary.filesWritten += replacements.Finish();
    EndSequence(log, stopped);
    return 0;
}
