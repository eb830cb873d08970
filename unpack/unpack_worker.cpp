// The unpack worker: reads the manifest whole, recreates the archive's folder tree under the
// output folder and writes every file entry, inflated, into it. Every failure is examined: an
// archive that cannot be used is found before anything is written; a failing entry is reported
// with its path and reason and the walk goes on; the end sequence always runs.
#include "unpack/unpack_worker.h"

#include "formats/data_record.h"
#include "platform/core/fsops.h"
#include "platform/core/utf.h"
#include "res/resource.h"
#include "res/strings.h"
#include "unpack/archive_reader.h"

#include <algorithm>
#include <cerrno>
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
CString g_strEntryName;        // the current entry's name
std::uint32_t g_nEntryCount = 0;
std::uint32_t g_nEntryIndex = 0;
std::int32_t g_nSlashPos = -1; // first "/" of the entry's name, -1 when none
std::uint32_t g_nUncompSize = 0; // declared by the data record; after inflating, what was produced
std::uint32_t g_nCompSize = 0;
ReplacingFile g_fileOut;       // the output file, written beside its path and renamed on success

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

// Creates `path` with every missing level when it does not exist. Returns an empty reason on
// success.
CString EnsureFolder(const CString& path)
{
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return {};
    const int result = SHCreateDirectoryExW(nullptr, path, nullptr);
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) {
        if (result == ERROR_SUCCESS) ++g_unpackSummary.foldersCreated;
        return {};
    }
    return WithSystemReason(text::kReasonCreateFolder, SystemReasonText(result));
}

// The manifest, read and checked whole. Throws ArchiveError when the archive cannot be
// used; nothing has been created then.
void ReadArchiveManifest()
{
    g_strManPath = ManifestPathOf(g_strPakPath);
    {
        std::vector<std::uint8_t> bytes = ReadManifestFile(g_manIn, g_strManPath);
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

// The root folder, under the output folder.
void CreateRootFolder(RunLog& log)
{
    // One level only. When the output folder's parent is missing this fails, and the folders
    // below are still made, with all their levels, as their entries come.
    const CString rootName = g_manifest.Text(g_manifest.RootName());
    g_strCurPath = ToDiskPath(g_strOutDir, rootName);
    if (GetFileAttributesW(g_strCurPath) == INVALID_FILE_ATTRIBUTES) {
        if (CreateDirectoryW(g_strCurPath, nullptr)) {
            ++g_unpackSummary.foldersCreated;
        } else if (GetLastError() != ENOENT) {
            ReportFailure(log, rootName,
                          WithSystemReason(text::kReasonCreateFolder,
                                           SystemReasonText(static_cast<int>(GetLastError()))));
        }
    }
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
    const CString reason = EnsureFolder(g_strCurPath);
    if (!reason.IsEmpty()) ReportFailure(log, archivePath, reason);
}

// Inflates the record into a file beside the entry's path and renames it over that path only
// when everything succeeded, so an older file there stays whole on every failure.
void UnpackFileEntry(const ManifestFolder& folder, const ManifestEntry& entry,
                     DataFileReader& data, RunLog& log)
{
    SetDlgItemTextW(g_hMainDlg, IDC_STATUS, CString(text::kUnpackStatusPrefix) + g_strEntryName);

    const CString archivePath = ArchivePathOf(g_manifest, folder, entry);
    const NameProblem problem = CheckArchiveName(g_strEntryName, true);
    if (problem != NameProblem::None) {
        ReportFailure(log, archivePath, NameProblemText(problem));
        return;
    }

    g_strCurPath = g_strFolderPath;
    if (const CString reason = EnsureFolder(g_strCurPath); !reason.IsEmpty()) {
        ReportFailure(log, archivePath, reason);
        return;
    }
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
    g_nUncompSize = record.uncompressedSize;
    g_nCompSize = record.compressedSize;

    try {
        g_fileOut.Create(g_strCurPath);
        CFile& out = g_fileOut.File();
        const std::uint64_t produced =
            data.Inflate(record, [&out](std::span<const std::uint8_t> chunk) { out.Write(chunk.data(), chunk.size()); });
        // A stream that ends correctly before the declared size gives the bytes it produced.
        g_nUncompSize = static_cast<std::uint32_t>(produced);
        g_fileOut.Commit();
        ++g_unpackSummary.filesWritten;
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
bool WalkFolders(DataFileReader& data, RunLog& log)
{
    for (const ManifestFolder& folder : g_manifest.Folders()) {
        if (g_bStopUnpack.load()) return false;
        const CString folderPath = g_manifest.Text(folder.path);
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
            if (const CString reason = EnsureFolder(g_strFolderPath); !reason.IsEmpty()) {
                ReportFailure(log, folderPath, reason);
            }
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
                    UnpackFileEntry(folder, entry, data, log);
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

CString NumberText(std::uint64_t n) { return CString(Utf8ToUtf16Lossy(std::to_string(n))); }

CString CompletionMessage(const RunLog& log, bool stopped)
{
    if (log.unusable) return *log.unusable;
    if (!stopped && log.failed == 0) return text::kUnpackFinished;

    CString message;
    if (stopped) message = text::kUnpackStopped;
    if (log.failed == 0) return message;
    if (stopped) message += u'\n';
    message += FormatText(text::kUnpackFinishedWithErrors, {NumberText(log.failed)});
    std::uint32_t listed = 0;
    for (const Failure& failure : log.shown) {
        message += failure.path + u": " + failure.reason + u'\n';
        listed += failure.entries;
    }
    if (listed < log.failed) {
        message += FormatText(text::kMoreFailures,
                              {NumberText(log.failed - listed)});
    }
    return message;
}

// The end sequence, run on every path out: free the manifest, close the data file, tell the user, clear
// the busy state, set the final status text.
void EndSequence(const RunLog& log, bool stopped)
{
    g_manifest = Manifest();
    g_fileOut.Discard();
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
    try {
        ReadArchiveManifest();
        DataFileReader data = OpenDataFile();
        CreateRootFolder(log);
        stopped = !WalkFolders(data, log);
    } catch (const ArchiveError& e) {
        log.unusable = e.Message();
    } catch (const std::bad_alloc&) {
        ReportFailure(log, g_strPakPath, text::kReasonOutOfMemory);
    } catch (const std::exception& e) {
        ReportFailure(log, g_strPakPath,
                      WithSystemReason(text::kReasonUnexpected, CString(Utf8ToUtf16Lossy(e.what()))));
    }
    EndSequence(log, stopped);
    return 0;
}
