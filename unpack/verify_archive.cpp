// corvidpak verify's walk: names checked in entry order, records inflated on a worker pool and
// their outcomes told in entry order from a bounded window.
#include "unpack/verify_archive.h"

#include "archive/archive_names.h"
#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "archive/name_spellings.h"
#include "archive/record_checker.h"
#include "formats/manifest_reader.h"
#include "platform/core/text_format.h"
#include "platform/core/worker_pool.h"
#include "res/strings.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace corvid {

namespace {

// One record's inflation; several entries may wait for it when they name the same record.
struct RecordJob {
    RecordChecker::Outcome outcome;
    bool inflated = false; // its sizes were read and its inflation began
    std::promise<void> done;
    std::shared_future<void> ready;
};

// What one name or file entry has to tell, in entry order.
struct Slot {
    CString path;
    CString nameProblem;                  // a name's problem, told as it is
    const ManifestEntry* entry = nullptr; // a file entry: its record's outcome is told
    std::shared_ptr<RecordJob> job;
    bool ownsJob = false; // the job was started for this entry (not for an earlier one)
};

class VerifyRun {
public:
    VerifyRun(const Manifest& manifest, const DataFileReader& data, unsigned threads, const VerifyProblemSink& problem)
        : m_manifest(manifest), m_data(data), m_threads(ThreadCountFor(threads)), m_problem(problem),
          m_sharedOffsets(RecordChecker::SharedOffsets(manifest))
    {
    }

    // Lets the records under way finish before their slots go (the workers write into them).
    ~VerifyRun() { m_pool.reset(); }

    // Tells the name's problem, if it has one, as unpack would meet it; true when it has none.
    bool Name(const CString& path, std::u16string_view name, bool mustNameSomething)
    {
        const NameProblem problem = CheckArchiveName(name, mustNameSomething);
        if (problem == NameProblem::None) return true;
        Problem(path, NameProblemText(problem));
        return false;
    }

    // Tells a problem of the manifest (not of a record), in entry order.
    void Problem(const CString& path, const CString& reason)
    {
        if (m_window.empty()) {
            Tell(path, reason);
            return;
        }
        Slot& slot = m_window.emplace_back();
        slot.path = path;
        slot.nameProblem = reason;
        RetireReady(false);
    }

    void File(const ManifestFolder& folder, const ManifestEntry& entry)
    {
        ++m_counts.files;
        Slot& slot = m_window.emplace_back();
        slot.path = ArchivePathOf(m_manifest, folder, entry);
        slot.entry = &entry;
        slot.job = JobFor(folder, entry, slot.ownsJob);
        RetireReady(false);
        while (m_jobsInFlight >= m_threads * kRecordsInFlightPerThread) RetireReady(true);
    }

    VerifyCounts Finish()
    {
        while (!m_window.empty()) RetireReady(true);
        return m_counts;
    }

private:
    void Tell(const CString& path, const CString& reason)
    {
        ++m_counts.problems;
        m_problem(path, reason);
    }

    // The job for the record `entry` names: the one an earlier entry started, or a new one.
    std::shared_ptr<RecordJob> JobFor(const ManifestFolder& folder, const ManifestEntry& entry, bool& started)
    {
        const bool shared = std::ranges::binary_search(m_sharedOffsets, entry.dataOffset);
        if (shared) {
            if (const auto found = m_sharedJobs.find(entry.dataOffset); found != m_sharedJobs.end()) {
                return found->second;
            }
        }
        auto job = std::make_shared<RecordJob>();
        job->outcome.firstFolder = &folder;
        job->outcome.firstEntry = &entry;
        job->ready = job->done.get_future().share();
        if (shared) m_sharedJobs.emplace(entry.dataOffset, job);
        started = true;
        ++m_jobsInFlight;
        if (m_threads <= 1) {
            Run(*job, m_data, entry.dataOffset);
        } else {
            if (!m_pool) m_pool = std::make_unique<WorkerPool>(m_threads);
            m_pool->Submit([job, this, offset = entry.dataOffset] { Run(*job, m_data, offset); });
        }
        return job;
    }

    // Inflates the record on a worker; never throws (a failure is handed to the waiting entry).
    static void Run(RecordJob& job, const DataFileReader& data, std::uint32_t offset)
    {
        try {
            RecordChecker::Outcome outcome = RecordChecker::CheckOne(data, offset, &job.inflated);
            outcome.firstFolder = job.outcome.firstFolder;
            outcome.firstEntry = job.outcome.firstEntry;
            job.outcome = std::move(outcome);
            job.done.set_value();
        } catch (...) {
            job.done.set_exception(std::current_exception());
        }
    }

    // Tells the slots at the front whose records are done; with `waitForFront`, waits for the
    // first one at least.
    void RetireReady(bool waitForFront)
    {
        while (!m_window.empty()) {
            Slot& slot = m_window.front();
            if (slot.job &&
                !(waitForFront || slot.job->ready.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
                return;
            }
            waitForFront = false;
            Slot taken = std::move(slot);
            m_window.pop_front();
            Retire(taken);
        }
    }

    void Retire(Slot& slot)
    {
        if (!slot.job) {
            Tell(slot.path, slot.nameProblem);
            return;
        }
        if (slot.ownsJob) --m_jobsInFlight;
        slot.job->ready.get(); // rethrows what the worker could not turn into an outcome
        if (slot.ownsJob && slot.job->inflated) ++m_counts.inflations;
        const RecordChecker::Outcome& outcome = slot.job->outcome;
        const ManifestEntry& entry = *slot.entry;
        if (outcome.firstEntry != &entry) {
            Tell(slot.path, FormatText(text::kVerifySharedRecord,
                                       {ArchivePathOf(m_manifest, *outcome.firstFolder, *outcome.firstEntry)}));
        }
        if (!outcome.problem.IsEmpty()) Tell(slot.path, outcome.problem);
        if (outcome.inflated && entry.hasFileSize && outcome.uncompressedSize != entry.fileSize) {
            Tell(slot.path, FormatText(text::kVerifyEntrySizeMismatch,
                                       {DecimalText(outcome.uncompressedSize), DecimalText(entry.fileSize)}));
        }
    }

    const Manifest& m_manifest;
    const DataFileReader& m_data;
    unsigned m_threads;
    const VerifyProblemSink& m_problem;
    std::vector<std::uint32_t> m_sharedOffsets; // sorted; records named more than once
    std::unordered_map<std::uint32_t, std::shared_ptr<RecordJob>> m_sharedJobs;
    std::deque<Slot> m_window;
    std::size_t m_jobsInFlight = 0;
    VerifyCounts m_counts;
    std::unique_ptr<WorkerPool> m_pool; // made with the first record; none for one thread
};

} // namespace

VerifyCounts VerifyArchive(const Manifest& manifest, const DataFileReader& data, unsigned threads,
                           const VerifyProblemSink& problem)
{
    VerifyRun run(manifest, data, threads, problem);
    // Names are judged as unpack judges them: a root name without a component is the output
    // folder itself, a name the folder holds already (ignoring case) is a problem, and so is a
    // folder's name given to a file or a file's name given to a folder.
    const CString rootName = manifest.Text(manifest.RootName());
    const bool rootIsOutput = NamesOutputFolder(rootName);
    if (!rootIsOutput) run.Name(rootName, rootName, true);
    NameSpellings spellings;
    for (const ManifestFolder& folder : manifest.Folders()) {
        CString folderPath = manifest.Text(folder.path);
        if (rootIsOutput && folderPath.starts_with(rootName)) folderPath.erase(0, rootName.size());
        bool folderFine = run.Name(folderPath, folderPath, false);
        if (folderFine) {
            if (std::optional<CString> spelled = spellings.Folder(folderPath)) {
                folderPath = std::move(*spelled);
            } else {
                run.Problem(folderPath, text::kReasonNameIsFile);
                folderFine = false;
            }
        }
        for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
            const CString path = ArchivePathOf(manifest, folder, entry);
            const CString name = manifest.Text(entry.name);
            const bool nameFine = run.Name(path, name, !entry.isSubfolder);
            if (folderFine && nameFine) {
                if (entry.isSubfolder) {
                    if (!spellings.Folder(folderPath + name)) run.Problem(path, text::kReasonNameIsFile);
                } else {
                    const std::size_t split = name.find_last_of(u"/\\");
                    CString fileName = split == CString::npos ? name : CString(name.substr(split + 1));
                    // A separator inside a file's own name names a folder that must already be
                    // there: unpack makes only the folder record's own levels.
                    const CString nameFolder = split == CString::npos ? CString() : CString(name.substr(0, split + 1));
                    if (!ComponentsFitFileSystem(name)) {
                        run.Problem(path, text::kReasonNameTooLongForDisk);
                    } else if (!spellings.Knows(folderPath + nameFolder)) {
                        run.Problem(path, text::kReasonFolderNotInArchive);
                    } else {
                        // Known, so no level of it is a file's name.
                        const CString spelled = *spellings.Folder(folderPath + nameFolder);
                        switch (spellings.File(spelled, fileName)) {
                        case NameSpellings::FileName::New: break;
                        case NameSpellings::FileName::Again: run.Problem(path, text::kWarnDuplicateName); break;
                        case NameSpellings::FileName::Folder: run.Problem(path, text::kReasonNameIsFolder); break;
                        }
                    }
                }
            }
            if (!entry.isSubfolder) run.File(folder, entry);
        }
    }
    return run.Finish();
}

} // namespace corvid
