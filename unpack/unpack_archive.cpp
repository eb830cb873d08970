// The unpack core: reads the manifest whole, recreates the archive's folder tree under the output
// folder and writes every file entry, inflated, into it. Every failure is examined: an archive
// that cannot be used is found before anything is written; a failing entry is reported with its
// path and reason and the walk goes on.
#include "unpack/unpack_archive.h"

#include "archive/archive_error.h"
#include "archive/archive_names.h"
#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "archive/name_spellings.h"
#include "archive/pair_version.h"
#include "archive/pair_paths.h"
#include "archive/system_reason.h"
#include "formats/archive_path.h"
#include "formats/data_record.h"
#include "formats/manifest_reader.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "platform/core/worker_pool.h"
#include "res/strings.h"
#include "unpack/output_tree.h"
#include "unpack/replace_batch.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <future>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace corvid {

namespace {

// The completion message lists this many failures; the rest are counted.
constexpr std::size_t kShownFailures = 10;
// Files being inflated at once, per thread: enough to keep every thread busy while the walk
// makes folders and opens the next files, few enough that memory stays a few MiB.
constexpr std::size_t kFilesInFlightPerThread = 8;
// Jobs go to the workers in batches of this many, and a full window is retired down to half
// before the walk goes on: small files then cost the threads a wake-up per batch, not per file.
constexpr std::size_t kJobsPerBatch = 4;

// The reason for a folder below the output folder that could not be reached or made.
CString FolderReason(const CFileException& error)
{
    if (error.Operation() == "convert") return text::kReasonBadName;
    if (error.OsError() == ELOOP) return FormatText(text::kReasonFolderIsLink, {error.Path()});
    if (error.OsError() == ENOTDIR) return FormatText(text::kReasonNotAFolder, {error.Path()});
    return WithDetail(text::kReasonCreateFolder, error.Path() + u" " + ReasonOf(error));
}

// Where a file entry lies below the output folder: its folder record's path with the levels
// a separator inside the entry's own name adds ("X\\A.DDS" lies in X, which must be there, as on
// the game's file system), and the file's own name.
struct FilePlace {
    CString folder;
    CString name;
};

FilePlace PlaceOf(const CString& folderPath, std::u16string_view entryName)
{
    const std::size_t lastSeparator = entryName.find_last_of(u"/\\");
    if (lastSeparator == std::u16string_view::npos) return {folderPath, CString(entryName)};
    CString folder = folderPath;
    folder.append(entryName.substr(0, lastSeparator + 1));
    return {std::move(folder), CString(entryName.substr(lastSeparator + 1))};
}

CString WithSeparator(CString folder)
{
    if (folder.IsEmpty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
    return folder;
}

// One run's state, from the manifest's read to the data file's close.
class UnpackRun {
public:
    UnpackRun(const UnpackRequest& request, UnpackEvents& events, const std::atomic<bool>& stop)
        : m_request(request), m_events(events), m_stop(stop),
          m_dataFile(request.dataFile ? *request.dataFile : m_ownDataFile), m_outDir(WithSeparator(request.outDir)),
          m_replacements(
              [this](const CString& archivePath, const CFileException& error) {
                  ReportFailure(archivePath, WithDetail(text::kReasonWriteFile, ReasonOf(error)));
              },
              [this](const CString& archivePath, std::uint64_t bytes) { Placed(archivePath, bytes); })
    {
        m_threads = ThreadCountFor(request.threads);
    }

    UnpackResult Run();

private:
    struct Failure {
        CString path;
        CString reason;
        std::uint32_t entries; // how many entries this one report stands for
        bool warning = false;  // written all the same: a warning, not a failure
        bool kept = false;     // not written, as asked: something stood there (keepOldFiles)
    };

    // One file's record inflated into its temporary file, on a worker thread.
    struct Job {
        std::unique_ptr<ReplacingFile> file;
        DataRecord record;
        std::uint64_t produced = 0;
        CString failure;     // the reason it failed; empty when the file was written whole
        CString warning;     // written, but the record breaks a rule (RecordWarning)
        CString nameWarning; // written, but its name was in the folder already
        std::promise<void> done;
    };

    // What one entry tells, in entry order: a file that starts, a failure, the file's job. The
    // walk runs ahead of the jobs; the slots are retired strictly in order, so every event and
    // every rename comes in the order of the entries, whatever the threads did first.
    struct Slot {
        bool fileStarted = false; // its start is to be told when it is retired
        bool told = false;        // its entry was told already (one thread): it always finishes
        CString name;
        std::uint32_t index = 0;
        std::uint64_t bytes = 0;
        std::optional<Failure> failure;
        CString archivePath;
        std::u16string pendingKey; // the file's place below the output folder, NormalizedArchivePath
        std::unique_ptr<Job> job;
        std::future<void> jobDone;
    };

    void Emit(const Failure& failure);
    void RetireReady(bool waitForFront);
    void RetireAll();
    bool DropAfterStop();
    void WaitForFileAt(std::u16string_view folderPath);
    void Retire(Slot& slot);
    void SubmitBatch();
    static void RunJob(Job& job, const DataFileReader& data);

    void ReportFailure(const CString& path, const CString& reason, std::uint32_t entries = 1);
    void ReportKept(const CString& path);
    void Placed(const CString& archivePath, std::uint64_t bytes);
    bool KeepsWhatStands(const FolderHandle& folder, const std::string& name, const CString& archivePath,
                         const CString& shownPath);
    const FolderHandle* ReachFolder(std::u16string_view archivePath, const CString& entryPath,
                                    std::uint32_t entries = 1, std::size_t createdLevels = SIZE_MAX);
    void ReadArchive();
    void SelectEntries();
    bool IsSelected(const ManifestEntry& entry) const;
    void NoteSpellingOf(const ManifestEntry& entry, const CString& name);
    void OpenOutputFolder();
    void CheckRootWritable(const FolderHandle* root) const;
    void CheckSpace();
    std::uint64_t BytesStandingAlready();
    // The folder record's path below the output folder: folder paths begin with the root name,
    // and one that names the output folder ("./") is taken off, as the file system would
    // resolve it.
    CString FolderPathOf(const ManifestFolder& folder) const
    {
        CString path = m_manifest.Text(folder.path);
        if (m_rootIsOutput) {
            const CString rootName = m_manifest.Text(m_manifest.RootName());
            if (path.starts_with(rootName)) path.erase(0, rootName.size());
        }
        return path;
    }
    void UnpackSubfolderEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name);
    void UnpackFileEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name);
    bool WalkFolders();
    CString CompletionMessage() const;

    const UnpackRequest& m_request;
    UnpackEvents& m_events;
    const std::atomic<bool>& m_stop;
    CFile m_ownDataFile;
    CFile& m_dataFile;
    CString m_outDir;  // request.outDir ending with "\"
    CString m_manPath; // the manifest as found beside the data file
    Manifest m_manifest;
    std::optional<DataFileReader> m_data;
    std::unique_ptr<OutputTree> m_tree;
    bool m_rootIsOutput = false; // the root name names the output folder itself
    // Each file entry's record sizes as the space check read them (by index in Entries()).
    struct KnownSizes {
        enum State : std::uint8_t { Unread, Inside, Outside } state = Unread;
        DataRecord record;
    };
    std::vector<KnownSizes> m_sizes;
    const KnownSizes& SizesOf(const ManifestEntry& entry) const
    {
        return m_sizes[static_cast<std::size_t>(&entry - m_manifest.Entries().data())];
    }
    // With a selection: the entries it selects (by index in Entries()), and the folder records it
    // selects or that hold an entry it selects. Empty without one.
    std::vector<bool> m_entrySelected;
    std::vector<bool> m_folderTouched;
    const FolderHandle* m_spaceFolder = nullptr; // the folder m_spaceLeft was asked of
    std::uint64_t m_spaceLeft = 0;
    ReplaceBatch m_replacements;
    CString m_folderPath; // the current folder record's path as stored ("MEDIA/UI/")
    std::uint32_t m_filesStarted = 0;
    UnpackResult m_result;
    std::vector<Failure> m_shown;
    std::vector<Failure> m_shownWarnings;
    std::optional<ArchiveError> m_unusable;
    unsigned m_threads;
    std::unique_ptr<WorkerPool> m_pool; // made with the first file; none for one thread
    std::vector<Job*> m_batch;          // jobs not yet handed to the pool
    std::deque<Slot> m_window;
    std::size_t m_jobsInFlight = 0;
    bool m_retiring = false;
    // Files written but not yet renamed into place, by path ("MEDIA/UI/B.PNG"), with how many
    // entries name each: a folder the walk is about to make there must wait for them.
    std::unordered_map<std::u16string, std::uint32_t> m_pendingFiles;
    NameSpellings m_spellings; // folders and files as first spelled, ignoring case
};

// Reports one failure at once (the command line prints it, the dialog may list it) and keeps it
// for the completion message.
void UnpackRun::ReportFailure(const CString& path, const CString& reason, std::uint32_t entries)
{
    // Behind entries still in the works, a failure found by the walk waits for its turn.
    if (!m_retiring && !m_window.empty()) {
        Slot& slot = m_window.emplace_back();
        slot.failure = Failure{path, reason, entries};
        return;
    }
    Emit({path, reason, entries});
}

// An entry kept out, told in its turn like a failure.
void UnpackRun::ReportKept(const CString& path)
{
    Failure kept{path, {}, 1};
    kept.kept = true;
    if (!m_retiring && !m_window.empty()) {
        m_window.emplace_back().failure = kept;
        return;
    }
    Emit(kept);
}

// A file is in place under its name.
void UnpackRun::Placed(const CString& archivePath, std::uint64_t bytes)
{
    m_result.bytesWritten += bytes;
    m_events.EntryWritten(archivePath, bytes);
}

// With keepOldFiles: whether something stands at `name` in `folder` and the entry is to be kept
// out (told); a folder there fails the entry instead, with the reason a write over it gets.
// Returns false, having told nothing, when the name is free. Raises CFileException when what
// stands there cannot be told.
bool UnpackRun::KeepsWhatStands(const FolderHandle& folder, const std::string& name, const CString& archivePath,
                                const CString& shownPath)
{
    switch (folder.StandingAt(name, shownPath)) {
    case FolderHandle::Standing::Nothing: return false;
    case FolderHandle::Standing::Folder:
        ReportFailure(archivePath, WithDetail(text::kReasonWriteFile, SystemReasonText(EISDIR)));
        return true;
    case FolderHandle::Standing::Other: break;
    }
    ReportKept(archivePath);
    return true;
}

void UnpackRun::Emit(const Failure& failure)
{
    if (failure.kept) {
        ++m_result.entriesKept;
        m_events.EntryKept(failure.path);
        return;
    }
    if (failure.warning) {
        ++m_result.entriesWarned;
        if (m_shownWarnings.size() < kShownFailures) m_shownWarnings.push_back(failure);
        m_events.EntryWarned(failure.path, failure.reason);
        return;
    }
    m_result.entriesFailed += failure.entries;
    if (m_shown.size() < kShownFailures) m_shown.push_back(failure);
    m_events.EntryFailed(failure.path, failure.reason, failure.entries);
}

// Inflates the job's record into its temporary file; never throws.
void UnpackRun::RunJob(Job& job, const DataFileReader& data)
{
    try {
        CFile& out = job.file->File();
        // A stream that ends correctly before the declared size gives the bytes it produced;
        // one whose output is whole is written as a reader of the format writes it, even when
        // its checksum is wrong or missing or its body reaches past the data file's end.
        InflateNotes notes;
        job.produced = data.Inflate(
            job.record, [&out](std::span<const std::uint8_t> chunk) { out.Write(chunk.data(), chunk.size()); }, &notes);
        job.warning = RecordWarning(job.record, notes);
    } catch (const InflateError& e) {
        job.failure = InflateFailureReason(job.record, e);
    } catch (const CFileException& e) {
        job.failure = WithDetail(text::kReasonWriteFile, ReasonOf(e));
    } catch (const std::bad_alloc&) {
        job.failure = text::kReasonOutOfMemory;
    } catch (const std::exception& e) {
        job.failure = WithDetail(text::kReasonUnexpected, CString(Utf8ToUtf16Lossy(e.what())));
    }
    job.done.set_value();
}

// Tells what the slot holds and puts its file in place: a file that replaces an older one
// reaches the disk before the rename, so that a power cut never leaves an empty file where a
// good one was; those go in batches, one sync each. New files are renamed at once: nothing is
// lost if they are cut short.
void UnpackRun::Retire(Slot& slot)
{
    m_retiring = true;
    if (slot.fileStarted) m_events.EntryStarted(slot.name, slot.index, m_result.fileEntries, slot.bytes);
    if (slot.failure) Emit(*slot.failure);
    if (slot.job) {
        SubmitBatch();
        slot.jobDone.wait();
        --m_jobsInFlight;
        if (const auto pending = m_pendingFiles.find(slot.pendingKey);
            pending != m_pendingFiles.end() && --pending->second == 0) {
            m_pendingFiles.erase(pending);
        }
        ReplacingFile& file = *slot.job->file;
        if (!slot.job->failure.IsEmpty()) {
            file.Discard();
            Emit({slot.archivePath, slot.job->failure, 1});
        } else {
            try {
                bool written = true;
                if (file.CommitIfNew()) {
                    ++m_result.filesWritten;
                    Placed(slot.archivePath, slot.job->produced);
                } else if (m_request.keepOldFiles) {
                    // The name was taken after the walk looked: what took it stays.
                    file.Discard();
                    written = false;
                    const FolderHandle& folder = file.Folder();
                    if (!KeepsWhatStands(folder, file.FinalName(), slot.archivePath, file.FinalPath())) {
                        ReportKept(slot.archivePath); // gone again already: it stood there all the same
                    }
                } else if (file.WouldReplace()) {
                    m_result.filesWritten += m_replacements.Add(file, slot.archivePath, slot.job->produced);
                } else {
                    file.Commit();
                    ++m_result.filesWritten;
                    Placed(slot.archivePath, slot.job->produced);
                }
                if (written && !slot.job->warning.IsEmpty()) Emit({slot.archivePath, slot.job->warning, 1, true});
                if (written && !slot.job->nameWarning.IsEmpty()) {
                    Emit({slot.archivePath, slot.job->nameWarning, 1, true});
                }
            } catch (const CFileException& e) {
                file.Discard();
                Emit({slot.archivePath, WithDetail(text::kReasonWriteFile, ReasonOf(e)), 1});
            }
        }
    }
    m_retiring = false;
}

// A folder is made where an earlier entry's file is still waiting for its rename: that file goes
// first, as it would have one entry at a time (the folder then fails, the file stays).
void UnpackRun::WaitForFileAt(std::u16string_view folderPath)
{
    if (m_pendingFiles.empty() || m_retiring) return;
    const std::u16string path = NormalizedArchivePath(folderPath);
    for (std::size_t end = path.find(u'/');; end = path.find(u'/', end + 1)) {
        if (m_pendingFiles.contains(path.substr(0, end))) {
            RetireAll();
            return;
        }
        if (end == std::u16string::npos) return;
    }
}

// After a stop, what the walk queued beyond the entry being told is dropped as if it had never
// started: its temporary files are removed and nothing of it is told. Returns true when it did.
bool UnpackRun::DropAfterStop()
{
    if (!m_stop.load() || m_window.empty() || m_window.front().told) return false;
    for (Slot& slot : m_window) {
        if (!slot.job) continue;
        SubmitBatch();
        slot.jobDone.wait();
        slot.job->file->Discard();
    }
    m_window.clear();
    m_jobsInFlight = 0;
    m_pendingFiles.clear();
    m_result.stopped = true;
    return true;
}

// Retires the slots at the front whose work is done; with `waitForFront`, waits for the first.
void UnpackRun::RetireReady(bool waitForFront)
{
    while (!m_window.empty()) {
        if (DropAfterStop()) return;
        Slot& front = m_window.front();
        if (front.job && !waitForFront &&
            front.jobDone.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return;
        }
        waitForFront = false;
        Retire(front);
        m_window.pop_front();
    }
}

void UnpackRun::RetireAll()
{
    while (!m_window.empty()) {
        if (DropAfterStop()) return;
        Retire(m_window.front());
        m_window.pop_front();
    }
}

// The folder `archivePath` below the output folder, made where missing; levels deeper than
// `createdLevels` must exist. Reports a failure for `entryPath` and returns null when it cannot
// be reached.
const FolderHandle* UnpackRun::ReachFolder(std::u16string_view archivePath, const CString& entryPath,
                                           std::uint32_t entries, std::size_t createdLevels)
{
    WaitForFileAt(archivePath);
    try {
        return &m_tree->Folder(archivePath, createdLevels);
    } catch (const CFileException& e) {
        ReportFailure(entryPath, FolderReason(e), entries);
        return nullptr;
    }
}

// The manifest, read and checked whole, and the data file, both from one version of the archive:
// the data file the caller opened is checked against what the path names now, and opened again
// when a pack has replaced the pair since. Throws ArchiveError when the archive cannot be used;
// nothing has been created then.
void UnpackRun::ReadArchive()
{
    CString& manPath = m_manPath;
    manPath = FindManifestPath(m_request.pakPath);
    std::vector<std::uint8_t> bytes;
    OpenOneVersion(m_request.pakPath, [&] {
        CFile manFile;
        bytes = ReadManifestFile(manFile, manPath);
        if (m_request.dataFile == nullptr || (m_dataFile.IsOpen() && !m_dataFile.IsFileAt(m_request.pakPath))) {
            CFileException openError;
            if (!m_dataFile.Open(m_request.pakPath, CFile::modeRead | CFile::shareDenyWrite, &openError)) {
                throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, m_request.pakPath, ReasonOf(openError));
            }
        }
    });
    m_manifest = ParseManifestBytes(std::move(bytes), manPath); // the manifest keeps the bytes
    m_result.fileEntries = CountFileEntries(m_manifest);

    const CString rootName = m_manifest.Text(m_manifest.RootName());
    // An empty root name, "/" or "./" names the output folder itself; one that climbs does not.
    m_rootIsOutput = NamesOutputFolder(rootName);
    if (const NameProblem problem = CheckArchiveName(rootName, true); !m_rootIsOutput && problem != NameProblem::None) {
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

// Marks what the request's selection selects, and counts its file entries as the run's total:
// progress and the space check then see only those. Nothing to do without a selection.
void UnpackRun::SelectEntries()
{
    PathSelection* selection = m_request.selection;
    if (selection == nullptr) return;
    selection->SetRootName(m_manifest.Text(m_manifest.RootName()));
    const auto folders = m_manifest.Folders();
    m_entrySelected.assign(m_manifest.Entries().size(), false);
    m_folderTouched.assign(folders.size(), false);
    std::uint32_t files = 0;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const CString folderPath = m_manifest.Text(folders[f].path);
        bool touched = selection->Selects(folderPath, true);
        for (std::uint32_t i = 0; i < folders[f].entryCount; ++i) {
            const ManifestEntry& entry = m_manifest.Entries()[folders[f].firstEntry + i];
            if (!selection->Selects(folderPath + CString(m_manifest.Text(entry.name)), entry.isSubfolder)) continue;
            m_entrySelected[folders[f].firstEntry + i] = true;
            touched = true;
            if (!entry.isSubfolder) ++files;
        }
        m_folderTouched[f] = touched;
    }
    m_result.fileEntries = files;
}

bool UnpackRun::IsSelected(const ManifestEntry& entry) const
{
    return m_entrySelected.empty() || m_entrySelected[static_cast<std::size_t>(&entry - m_manifest.Entries().data())];
}

// An entry left out of the selection still spells its folder, or its name in its folder, as it
// would in a whole unpack, so that what is selected lands where a whole unpack puts it (into a
// tree unpacked before, say). Nothing is made on disk.
void UnpackRun::NoteSpellingOf(const ManifestEntry& entry, const CString& name)
{
    if (CheckArchiveName(name, !entry.isSubfolder) != NameProblem::None) return;
    if (entry.isSubfolder) {
        m_spellings.Folder(m_folderPath + name);
        return;
    }
    FilePlace place = PlaceOf(m_folderPath, name);
    if (const std::optional<CString> folder = m_spellings.Folder(place.folder)) m_spellings.File(*folder, place.name);
}

// The output folder, made with every missing level, held open for the whole run. Throws
// ArchiveError (OutputUnusable) when it cannot be.
void UnpackRun::OpenOutputFolder()
{
    try {
        m_tree = std::make_unique<OutputTree>(FolderHandle::Open(m_request.outDir, true));
        // A folder nothing can be written to fails here, once, naming it; not once per entry.
        m_tree->Root().CheckWritable();
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::OutputUnusable, m_request.outDir, ReasonOf(e));
    }
}

// The root folder, already there from an earlier unpack, may be closed to writing where the
// output folder is not: then, too, the run stops before its first entry. Throws ArchiveError
// (OutputUnusable) naming it.
void UnpackRun::CheckRootWritable(const FolderHandle* root) const
{
    if (root == nullptr) return; // not reached: its failure is told already
    try {
        root->CheckWritable();
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::OutputUnusable, ShownPath(m_outDir + root->Path()), ReasonOf(e));
    }
}

// What the archive's records declare they will write, against the output folder's free space,
// before anything is written. Records that lie outside the data file are left out: they fail
// on their own. Throws ArchiveError (OutputTooSmall).
void UnpackRun::CheckSpace()
{
    std::uint64_t declared = 0;
    const auto entries = m_manifest.Entries();
    m_sizes.assign(entries.size(), KnownSizes{});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isSubfolder || !IsSelected(entries[i])) continue;
        KnownSizes& known = m_sizes[i];
        try {
            known.state =
                m_data->ReadSizes(entries[i].dataOffset, known.record) ? KnownSizes::Inside : KnownSizes::Outside;
            if (known.state == KnownSizes::Inside) declared += known.record.uncompressedSize;
        } catch (const CFileException&) {
            // Unreadable here is unreadable when its turn comes; it is read and reported then.
        }
    }
    std::uint64_t free = 0;
    try {
        free = m_tree->Root().FreeSpace();
    } catch (const CFileException&) {
        return; // no figure to compare with; each entry still meets the disk's own limit
    }
    // Only when the archive seems not to fit are the places of the files looked up: with
    // keepOldFiles what stands there already is kept, and needs no room.
    if (declared > free && m_request.keepOldFiles) declared -= BytesStandingAlready();
    if (declared > free) {
        throw ArchiveError(ArchiveError::Kind::OutputTooSmall, m_request.outDir,
                           FormatText(text::kReasonSpaceFigures, {DecimalText(declared), DecimalText(free)}));
    }
}

// What the space check counted for files whose place below the output folder is taken already
// (kept, or failed when a folder stands there: never written). Each place is looked up under the
// archive's own spelling and nothing is created; one that cannot be looked up (a level missing,
// a link, a name that climbs out) stays counted, so the check errs only towards refusing.
std::uint64_t UnpackRun::BytesStandingAlready()
{
    std::uint64_t standing = 0;
    for (const ManifestFolder& folder : m_manifest.Folders()) {
        const CString folderPath = FolderPathOf(folder);
        if (CheckArchiveName(folderPath, false) != NameProblem::None) continue;
        for (const ManifestEntry& entry : m_manifest.EntriesOf(folder)) {
            const KnownSizes& known = SizesOf(entry);
            if (known.state != KnownSizes::Inside) continue; // not counted: a folder, unselected, unread
            const CString name = m_manifest.Text(entry.name);
            if (CheckArchiveName(name, true) != NameProblem::None) continue;
            const FilePlace place = PlaceOf(folderPath, name);
            try {
                const FolderHandle& where = m_tree->Folder(place.folder, 0);
                if (where.StandingAt(NativePath(place.name), name) != FolderHandle::Standing::Nothing) {
                    standing += known.record.uncompressedSize;
                }
            } catch (const CFileException&) {
                // Not there, not to be reached without following a link, or not to be told.
            }
        }
    }
    return standing;
}

void UnpackRun::UnpackSubfolderEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name)
{
    const CString archivePath = ArchivePathOf(m_manifest, folder, entry);
    if (const NameProblem problem = CheckArchiveName(name, false); problem != NameProblem::None) {
        ReportFailure(archivePath, NameProblemText(problem));
        return;
    }
    const std::optional<CString> spelled = m_spellings.Folder(m_folderPath + name);
    if (!spelled) {
        ReportFailure(archivePath, text::kReasonNameIsFile);
        return;
    }
    ReachFolder(*spelled, archivePath);
}

// Inflates the record into a file beside the entry's path and renames it over that path only
// when everything succeeded, so an older file there stays whole on every failure.
void UnpackRun::UnpackFileEntry(const ManifestFolder& folder, const ManifestEntry& entry, const CString& name)
{
    const CString archivePath = ArchivePathOf(m_manifest, folder, entry);
    // On one thread nothing runs ahead: the file is told as it starts, as it is written, and a
    // stop asked for meanwhile is seen before the next entry. On several, its slot tells it in
    // turn.
    const bool ahead = m_threads > 1;
    if (ahead) {
        Slot& slot = m_window.emplace_back();
        slot.fileStarted = true;
        slot.name = name;
        slot.index = m_filesStarted++;
        slot.bytes = entry.fileSize;
        slot.archivePath = archivePath;
    } else {
        m_events.EntryStarted(name, m_filesStarted++, m_result.fileEntries, entry.fileSize);
    }
    if (const NameProblem problem = CheckArchiveName(name, true); problem != NameProblem::None) {
        ReportFailure(archivePath, NameProblemText(problem));
        return;
    }

    // The folder record's levels are made as needed; a separator inside the file's own name
    // ("X\\A.DDS") names a folder that must already be there, as on the game's file system.
    FilePlace place = PlaceOf(m_folderPath, name);
    const std::optional<CString> spelledFolder = m_spellings.Folder(place.folder);
    if (!spelledFolder) {
        ReportFailure(archivePath, text::kReasonNameIsFile);
        return;
    }
    const CString& folderOnDisk = *spelledFolder;
    // A name the folder holds already, exactly or in another case, is one file on the game's file
    // system: the later entry is written over the earlier one, under the earlier spelling. A
    // folder's name is not a file's: that entry fails.
    CString fileName = std::move(place.name);
    const NameSpellings::FileName spelling = m_spellings.File(folderOnDisk, fileName);
    if (spelling == NameSpellings::FileName::Folder) {
        ReportFailure(archivePath, text::kReasonNameIsFolder);
        return;
    }
    const CString nameWarning =
        spelling == NameSpellings::FileName::Again ? CString(text::kWarnDuplicateName) : CString();
    const FolderHandle* target = ReachFolder(folderOnDisk, archivePath, 1, ArchivePathDepth(m_folderPath));
    if (target == nullptr) return;
    // Errors name the file as it lies on disk below the output folder.
    CString shownPath = m_outDir + m_folderPath + name;
    shownPath.Replace(u'/', u'\\');
    // What stands there already is kept before anything is read for it.
    if (m_request.keepOldFiles) {
        try {
            if (KeepsWhatStands(*target, NativePath(fileName), archivePath, shownPath)) return;
        } catch (const CFileException& e) {
            ReportFailure(archivePath, e.Operation() == "convert" ? CString(text::kReasonBadName)
                                                                  : WithDetail(text::kReasonWriteFile, ReasonOf(e)));
            return;
        }
    }

    // The sizes as the space check read them; read again only when that read failed.
    const KnownSizes known = SizesOf(entry);
    DataRecord record = known.record;
    try {
        if (known.state == KnownSizes::Outside ||
            (known.state == KnownSizes::Unread && !m_data->ReadSizes(entry.dataOffset, record))) {
            ReportFailure(archivePath, text::kReasonRecordOutside);
            return;
        }
    } catch (const CFileException& e) {
        ReportFailure(archivePath, WithDetail(text::kReasonReadData, ReasonOf(e)));
        return;
    }
    // Each entry meets the space left before it starts, so that a bomb stops at its first
    // record rather than when the disk is full. The file system is asked once per folder and
    // the figure counted down by what each entry declares; an entry that does not fit the
    // count asks again, so a refusal always quotes a fresh figure.
    if (m_spaceFolder != target || record.uncompressedSize > m_spaceLeft) {
        try {
            m_spaceLeft = target->FreeSpace();
            m_spaceFolder = target;
        } catch (const CFileException&) {
            // No figure: the writes themselves will say when the disk is full.
            m_spaceLeft = UINT64_MAX;
            m_spaceFolder = nullptr;
        }
        if (record.uncompressedSize > m_spaceLeft) {
            ReportFailure(archivePath, FormatText(text::kReasonNoSpaceForEntry,
                                                  {DecimalText(record.uncompressedSize), DecimalText(m_spaceLeft)}));
            return;
        }
    }
    m_spaceLeft -= record.uncompressedSize;

    auto job = std::make_unique<Job>();
    job->record = record;
    try {
        job->file = std::make_unique<ReplacingFile>();
        job->file->CreateUnnamed(*target, fileName, shownPath);
        job->nameWarning = nameWarning;
    } catch (const CFileException& e) {
        ReportFailure(archivePath, e.Operation() == "convert" ? CString(text::kReasonBadName)
                                                              : WithDetail(text::kReasonWriteFile, ReasonOf(e)));
        return;
    }

    // The job joins this entry's slot: the last one, unless the walk queued a failure after it,
    // which it did not, having returned above on every failure.
    if (!ahead || m_window.empty()) {
        Slot& own = m_window.emplace_back();
        own.archivePath = archivePath;
        own.told = true;
    }
    Slot& slot = m_window.back();
    slot.pendingKey = NormalizedArchivePath(folderOnDisk + fileName);
    ++m_pendingFiles[slot.pendingKey];
    slot.jobDone = job->done.get_future();
    Job& work = *job;
    slot.job = std::move(job);
    ++m_jobsInFlight;
    if (m_threads <= 1) {
        RunJob(work, *m_data);
    } else {
        m_batch.push_back(&work);
        if (m_batch.size() >= kJobsPerBatch) SubmitBatch();
    }
    if (const std::size_t most = m_threads * kFilesInFlightPerThread; m_jobsInFlight >= most) {
        while (m_jobsInFlight > most / 2) RetireReady(true);
    }
}

// Hands the jobs gathered so far to the pool, as one piece of work.
void UnpackRun::SubmitBatch()
{
    if (m_batch.empty()) return;
    if (!m_pool) m_pool = std::make_unique<WorkerPool>(m_threads);
    m_pool->Submit([batch = std::move(m_batch), this] {
        for (Job* job : batch) RunJob(*job, *m_data);
    });
    m_batch.clear();
}

// The folder records in stored order. Returns false when a stop was asked for.
bool UnpackRun::WalkFolders()
{
    for (const ManifestFolder& folder : m_manifest.Folders()) {
        if (m_stop.load()) return false;
        const bool touched =
            m_folderTouched.empty() || m_folderTouched[static_cast<std::size_t>(&folder - m_manifest.Folders().data())];
        m_folderPath = FolderPathOf(folder);

        // A folder path that would climb out is reported once; none of its entries is written.
        if (const NameProblem problem = CheckArchiveName(m_folderPath, false); problem != NameProblem::None) {
            if (!touched) continue;
            ReportFailure(m_folderPath, NameProblemText(problem), std::max<std::uint32_t>(folder.entryCount, 1));
            continue;
        }
        // So is one whose levels pass through a file's name: none of its entries can be written.
        const std::optional<CString> spelled = m_spellings.Folder(m_folderPath);
        if (!spelled) {
            if (!touched) continue;
            ReportFailure(m_folderPath, text::kReasonNameIsFile, std::max<std::uint32_t>(folder.entryCount, 1));
            continue;
        }
        m_folderPath = *spelled;
        // A folder without entries gets its directory here, so empty folders survive.
        if (folder.entryCount == 0) {
            if (touched) ReachFolder(m_folderPath, m_folderPath);
            continue;
        }

        for (const ManifestEntry& entry : m_manifest.EntriesOf(folder)) {
            if (m_stop.load()) return false;
            const CString name = m_manifest.Text(entry.name);
            if (!IsSelected(entry)) {
                NoteSpellingOf(entry, name);
                continue;
            }
            try {
                if (entry.isSubfolder) {
                    UnpackSubfolderEntry(folder, entry, name);
                } else {
                    UnpackFileEntry(folder, entry, name);
                }
            } catch (const std::bad_alloc&) {
                ReportFailure(ArchivePathOf(m_manifest, folder, entry), text::kReasonOutOfMemory);
            } catch (const CFileException& e) {
                ReportFailure(ArchivePathOf(m_manifest, folder, entry),
                              WithDetail(text::kReasonUnexpected, ReasonOf(e)));
            }
            RetireReady(false);
        }
    }
    return true;
}

CString UnpackRun::CompletionMessage() const
{
    if (m_unusable) return m_unusable->Message();
    const std::uint32_t failed = m_result.entriesFailed;
    const std::uint32_t warned = m_result.entriesWarned;
    if (!m_result.stopped && failed == 0 && warned == 0) return text::kUnpackFinished;

    CString message;
    if (m_result.stopped) message = text::kUnpackStopped;
    if (failed > 0) {
        if (m_result.stopped) message += u'\n';
        message += FormatText(text::kUnpackFinishedWithErrors, {DecimalText(failed)});
        std::uint32_t listed = 0;
        for (const Failure& failure : m_shown) {
            message += OneLineName(failure.path) + u": " + OneLineName(failure.reason) + u'\n';
            listed += failure.entries;
        }
        if (listed < failed) message += FormatText(text::kMoreFailures, {DecimalText(failed - listed)});
    }
    if (warned > 0) {
        if (!message.IsEmpty() && message.back() != u'\n') message += u'\n';
        message += FormatText(message.IsEmpty() ? text::kUnpackFinishedWithWarnings : text::kUnpackWarningsToo,
                              {DecimalText(warned)});
        for (const Failure& warning : m_shownWarnings) {
            message += OneLineName(warning.path) + u": " + OneLineName(warning.reason) + u'\n';
        }
        if (m_shownWarnings.size() < warned) {
            message += FormatText(text::kMoreWarnings, {DecimalText(warned - m_shownWarnings.size())});
        }
    }
    return message;
}

UnpackResult UnpackRun::Run()
{
    try {
        ReadArchive();
        const CString rootName = m_manifest.Text(m_manifest.RootName());
        m_result.treePath = m_rootIsOutput ? m_request.outDir : m_outDir + CString(NormalizedArchivePath(rootName));
        SelectEntries();
        OpenOutputFolder();
        CheckSpace();
        // A selection that selects nothing makes nothing, not even the root folder.
        const bool anySelected =
            m_request.selection == nullptr || std::ranges::find(m_folderTouched, true) != m_folderTouched.end();
        if (!m_rootIsOutput && anySelected) CheckRootWritable(ReachFolder(rootName, rootName));
        std::uint64_t bytes = 0;
        for (const ManifestEntry& entry : m_manifest.Entries()) {
            if (!entry.isSubfolder && IsSelected(entry)) bytes += entry.fileSize;
        }
        m_events.RunStarting(m_result.fileEntries, bytes);
        m_result.stopped = !WalkFolders();
        // A manifest that breaks off gave what came before the break; the break itself is told
        // once, where it comes in the walk: after everything read before it.
        if (!m_result.stopped && m_manifest.Damage()) {
            RetireAll();
            ReportFailure(m_manPath, ManifestDamageReason(*m_manifest.Damage()));
        }
    } catch (const ArchiveError& e) {
        m_unusable = e;
    } catch (const std::bad_alloc&) {
        ReportFailure(m_request.pakPath, text::kReasonOutOfMemory);
    } catch (const std::exception& e) {
        ReportFailure(m_request.pakPath, WithDetail(text::kReasonUnexpected, CString(Utf8ToUtf16Lossy(e.what()))));
    }
    // What the walk queued is finished and told in order, also after a stop or a failure; then
    // the replacements still held are put in place.
    RetireAll();
    m_pool.reset();
    m_result.filesWritten += m_replacements.Finish();
    if (m_tree) m_result.foldersCreated = m_tree->FoldersCreated();
    m_tree.reset();
    m_data.reset();
    try {
        m_dataFile.Close();
    } catch (const CFileException&) {
        m_dataFile.Abort(); // nothing was written to it; a failing close loses nothing
    }
    m_result.archiveUnusable = m_unusable.has_value();
    m_result.unusable = m_unusable;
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
