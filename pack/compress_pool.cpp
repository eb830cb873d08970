// The pack's compression pool: workers that read and deflate queued files in slices, and the
// hand-over that appends their records in queue order.
//
// The record at the front of the queue (the oldest unwritten one) belongs to the data file:
// its worker writes each chunk as deflate produces it, behind a header whose compressed size is
// filled in at the end. Any other worker keeps its output in memory until its record reaches
// the front, and waits when that would pass the budget. The front's worker never waits, so the
// queue always moves; when a record is done, its worker also writes the finished records that
// follow it.
#include "pack/compress_pool.h"

#include "archive/data_file_reader.h"
#include "archive/record_checker.h"
#include "platform/core/text_format.h"

#include "formats/layout.h"
#include "pack/folder_walker.h"
#include "res/strings.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace corvid {

namespace lo = corvid::layout;

struct CompressPool::Job {
    enum class State { Queued, Running, Done, Writing, Failed, Dropped };

    std::uint64_t sequence = 0;
    std::unique_ptr<CFile> file; // open until read
    CString path;
    NodeId id;
    std::uint32_t length = 0;
    std::uint8_t* entryFields = nullptr;
    std::optional<ReuseCandidate> reuse;
    bool* reused = nullptr; // set when `reuse` is copied for the file (Submit)
    bool copyOnly = false;  // no file: `reuse` is copied as it stands (SubmitCopy)
    // A record of `reuse`'s data file found fit to copy: its body's place there. The body is
    // copied when the record is written, straight from that file, never held here.
    bool copyBody = false;
    std::uint64_t copyFrom = 0;
    std::uint32_t copySize = 0;

    State state = State::Queued;
    // Output held back, the header's 8 bytes in front of the first chunk.
    std::vector<std::vector<std::uint8_t>> buffered;
    std::size_t bufferedBytes = 0; // counted against the budget, header included
    std::uint64_t compressed = 0;  // stream bytes produced so far
    bool streaming = false;        // the header is in the data file already
    std::uint64_t recordStart = 0;
    std::exception_ptr failure;
    bool compressionFailed = false;
};

struct CompressPool::Worker {
    Worker(std::size_t chunkSize, BodyDeflater::Step step, bool fast)
        : deflater(chunkSize, step), whole(fast ? std::make_unique<FastDeflater>() : nullptr)
    {
    }
    BodyDeflater deflater;
    std::unique_ptr<FastDeflater> whole; // PackCompression::Fast only
    std::vector<std::uint8_t> slice;     // a slice of the file, or (Fast) the whole file
    std::vector<std::uint8_t> stream;    // Fast: the stream of a whole file
    std::thread thread;
};

unsigned PackThreadCount(unsigned threads)
{
    if (threads != kAllCores) return threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

CompressPool::CompressPool(CFile& out, const PackPoolSettings& settings)
    : m_out(out), m_sliceSize(std::max<std::size_t>(settings.sliceSize, 1)),
      m_chunkSize(std::max<std::size_t>(settings.chunkSize, 1)), m_fast(settings.compression == PackCompression::Fast),
      m_fastWholeLimit(settings.fastWholeLimit),
      // A chunk and a header must always fit, or a worker could wait for ever.
      m_budget(
          std::max(settings.budget != 0 ? settings.budget : kPackBudgetPerThread * PackThreadCount(settings.threads),
                   settings.chunkSize + lo::kRecordHeaderSize)),
      // Files whose records are reused go through in microseconds, so the queue is deep enough
      // to keep the workers busy while the walk opens the next ones. Every queued file is held
      // open: keep well below the usual 1,024 descriptors.
      m_maxQueued(std::min<std::size_t>(64 * std::size_t{PackThreadCount(settings.threads)}, 256)),
      m_stop(settings.stop), m_syncStep(std::max<std::uint64_t>(settings.syncStep, 1)),
      m_compressionFailed(settings.compressionFailed), m_bytesRead(settings.bytesRead), m_outStart(out.GetPosition()),
      m_outEnd(m_outStart), m_syncedUpTo(m_outStart)
{
    m_outBuffer.reserve(kPackOutputBufferSize);
    const unsigned threads = PackThreadCount(settings.threads);
    for (unsigned i = 0; i < threads; ++i)
        m_workers.push_back(std::make_unique<Worker>(settings.chunkSize, settings.step, m_fast));
    try {
        for (auto& worker : m_workers) {
            worker->thread = std::thread([this, w = worker.get()] { WorkerLoop(*w); });
        }
    } catch (...) {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        for (auto& worker : m_workers) {
            if (worker->thread.joinable()) worker->thread.join();
        }
        throw;
    }
}

CompressPool::~CompressPool()
{
    StopSyncing();
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_limit = 0;
    }
    m_changed.notify_all();
    for (auto& worker : m_workers) {
        if (worker->thread.joinable()) worker->thread.join();
    }
}

std::size_t CompressPool::PeakBuffered() const
{
    const std::lock_guard lock(m_mutex);
    return m_peakBuffered;
}

CompressPool::Job* CompressPool::NextToTake() const
{
    const std::uint64_t index = m_taken - m_written;
    if (m_taken >= m_limit || index >= m_jobs.size()) return nullptr;
    return m_jobs[static_cast<std::size_t>(index)].get();
}

void CompressPool::WaitUntilReleased(const NodeId& id)
{
    std::unique_lock lock(m_mutex);
    ++m_releaseWaiters;
    m_walkerWake.wait(lock, [&] {
        return m_limit != UINT64_MAX ||
               std::none_of(m_jobs.begin(), m_jobs.end(), [&](const auto& job) { return job->file && job->id == id; });
    });
    --m_releaseWaiters;
}

void CompressPool::Submit(std::unique_ptr<CFile> file, const CString& path, const NodeId& id, std::uint32_t length,
                          std::uint8_t* entryFields, const std::optional<ReuseCandidate>& reuse, bool* reused)
{
    auto job = std::make_unique<Job>();
    job->reuse = reuse;
    job->reused = reused;
    job->file = std::move(file);
    job->path = path;
    job->id = id;
    job->length = length;
    job->entryFields = entryFields;
    Enqueue(std::move(job));
}

void CompressPool::SubmitCopy(const ReuseCandidate& record, const CString& path, std::uint8_t* entryFields)
{
    auto job = std::make_unique<Job>();
    job->reuse = record;
    job->copyOnly = true;
    job->path = path;
    job->entryFields = entryFields;
    Enqueue(std::move(job));
}

void CompressPool::Enqueue(std::unique_ptr<Job> job)
{
    std::unique_lock lock(m_mutex);
    // A full queue is left to drain to half before the walk goes on, so that the walk and the
    // workers hand over files in batches instead of waking each other for every file.
    if (m_jobs.size() >= m_maxQueued) {
        m_walkerWake.wait(lock, [&] { return m_jobs.size() <= m_maxQueued / 2 || m_limit != UINT64_MAX; });
    }
    if (m_limit != UINT64_MAX) {
        lock.unlock();
        Finish();
    }
    job->sequence = m_written + m_jobs.size();
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

void CompressPool::Finish()
{
    std::unique_lock lock(m_mutex);
    // Done when every record is written, or when the front failed and nothing runs any more.
    m_changed.wait(lock,
                   [&] { return m_running == 0 && (m_jobs.empty() || m_jobs.front()->state == Job::State::Failed); });
    if (!m_jobs.empty()) ThrowFailure(lock);
    lock.unlock();
    FlushOutput();
    StopSyncing();
}

void CompressPool::ThrowFailure(std::unique_lock<std::mutex>& lock)
{
    Job& failed = *m_jobs.front();
    const std::exception_ptr failure = failed.failure;
    // Reported once, however often it is thrown (Submit, then Finish on the way out).
    const bool compression = std::exchange(failed.compressionFailed, false);
    lock.unlock();
    if (compression && m_compressionFailed) m_compressionFailed();
    std::rethrow_exception(failure);
}

void CompressPool::WorkerLoop(Worker& worker)
{
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_closing || NextToTake() != nullptr; });
            job = NextToTake();
            if (job == nullptr) return;
            job->state = Job::State::Running;
            ++m_taken;
            ++m_running;
        }
        Run(*job, worker);
    }
}

void CompressPool::Run(Job& job, Worker& worker)
{
    try {
        if (job.copyOnly) {
            Copy(job);
            Complete(job);
            return;
        }
        if (job.reuse && Reuse(job, worker)) {
            // Read by the queueing thread after Finish(), which the pool's lock orders after this.
            if (job.reused != nullptr) *job.reused = true;
            Complete(job);
            return;
        }
        const bool whole = m_fast && job.length <= m_fastWholeLimit;
        if (!(whole ? CompressWhole(job, worker) : DeflateInSlices(job, worker))) return;
        Complete(job);
    } catch (const Abandoned&) {
        Drop(job);
    } catch (const std::bad_alloc&) {
        Fail(job, std::make_exception_ptr(PackError(job.path, text::kReasonOutOfMemory)));
    } catch (...) {
        Fail(job, std::current_exception());
    }
}

bool CompressPool::Reuse(Job& job, Worker& worker)
{
    CheckGoingOn(job);
    const ReuseCandidate& old = *job.reuse;
    DataRecord record;
    try {
        if (!old.reader->ReadSizes(old.dataOffset, record)) return false;
    } catch (const CFileException&) {
        return false;
    }
    // A record without a body is an empty file to a reader, but no stream: ours always has one.
    if (record.bodyPastEnd || record.compressedSize == 0 || record.uncompressedSize != job.length) return false;

    // The file is read alongside the record's output and compared chunk by chunk; the first
    // difference ends the inflation.
    class Differs {};
    bool same = false;
    try {
        same = old.reader->InflatesExactly(record, [&](std::span<const std::uint8_t> chunk) {
            CheckGoingOn(job);
            if (worker.slice.size() < chunk.size()) worker.slice.resize(chunk.size());
            ReadPart(job, worker.slice.data(), chunk.size(), false);
            if (!std::equal(chunk.begin(), chunk.end(), worker.slice.begin())) throw Differs();
        });
    } catch (const Differs&) {
    } catch (const CFileException&) { // the older data file, which only costs the reuse
    } catch (const std::bad_alloc&) {
    }
    if (!same) {
        try {
            job.file->Seek(0, CFile::begin);
        } catch (const CFileException& e) {
            throw PackError(job.path, WithDetail(text::kReasonCannotReadFile, e.Reason()));
        }
        return false;
    }
    // Read whole: the same checks as after a compression's last slice.
    try {
        CheckUnchanged(job);
    } catch (const CFileException& e) {
        throw PackError(job.path, WithDetail(text::kReasonCannotReadFile, e.Reason()));
    }
    ReleaseFile(job);
    CopyWhenWritten(job, record);
    return true;
}

namespace {

// Whether the record inflates whole and right by the fast decoder; no when it cannot tell.
bool InflatesWhole(const ReuseCandidate& old)
{
    try {
        DataRecord record;
        return old.reader->ReadSizes(old.dataOffset, record) && !record.bodyPastEnd && record.compressedSize != 0 &&
               old.reader->InflatesExactly(record, [](std::span<const std::uint8_t>) {});
    } catch (const CFileException&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

} // namespace

void CompressPool::Copy(Job& job)
{
    CheckGoingOn(job);
    const ReuseCandidate& old = *job.reuse;
    // The record is inflated once before it is copied: an archive made from it must read as well
    // as the record did, and one that does not inflate to its size whole and checked is refused
    // rather than passed on. The fast decoder answers for nearly every record; the strict check
    // examines the others and gives the reason for refusing them.
    if (!InflatesWhole(old)) {
        const RecordChecker::Outcome outcome = RecordChecker::CheckOne(*old.reader, old.dataOffset);
        if (!outcome.problem.IsEmpty()) throw PackError(job.path, outcome.problem);
    }
    DataRecord record;
    try {
        if (!old.reader->ReadSizes(old.dataOffset, record)) throw PackError(job.path, text::kReasonRecordOutside);
    } catch (const CFileException& e) {
        throw PackError(old.dataFile->GetFilePath(), WithDetail(text::kReasonCannotReadFile, e.Reason()));
    }
    if (record.bodyPastEnd || record.compressedSize == 0) throw PackError(job.path, text::kReasonRecordOutside);
    job.length = record.uncompressedSize;
    CopyWhenWritten(job, record);
}

void CompressPool::CopyWhenWritten(Job& job, const DataRecord& record)
{
    // The header is the one this record had (its uncompressed size is the file's length, its
    // compressed size the body's).
    job.copyBody = true;
    job.copyFrom = std::uint64_t{record.offset} + lo::kRecordHeaderSize;
    job.copySize = record.compressedSize;
}

void CompressPool::ReleaseFile(Job& job)
{
    job.file->Close();
    const std::lock_guard lock(m_mutex);
    job.file.reset();
    // The file is free for another open: the walk may be waiting for that.
    if (m_releaseWaiters != 0) m_walkerWake.notify_all();
}

void CompressPool::ReadPart(Job& job, std::uint8_t* buffer, std::size_t size, bool last)
{
    try {
        // A file that ends before the length it had at open was cut or rewritten meanwhile.
        if (job.file->Read(buffer, size) != size) throw PackError(job.path, text::kReasonFileChanged);
        if (m_bytesRead && size != 0) m_bytesRead(job.path, size);
        if (last) {
            CheckUnchanged(job);
            ReleaseFile(job);
        }
    } catch (const CFileException& e) {
        throw PackError(job.path, WithDetail(text::kReasonCannotReadFile, e.Reason()));
    }
}

void CompressPool::CheckUnchanged(const Job& job)
{
    // The record holds the length the file had at open, so the file must end there and still
    // carry the size, modification time and change time it had: else the record would hold
    // parts of two versions of a file rewritten in place (its modification time put back or
    // not), or the start of a growing one. The read past the
    // end is what catches a file that reports a size smaller than its content (size 0 in /proc),
    // whose stamp never moves; a stamp that did move names the file changed instead.
    std::uint8_t beyond = 0;
    const bool goesOn = job.file->Read(&beyond, 1) != 0;
    if (job.file->GetStamp() != job.file->StampAtOpen()) throw PackError(job.path, text::kReasonFileChanged);
    if (goesOn) throw PackError(job.path, text::kReasonFileLongerThanSize);
}

void CompressPool::CheckGoingOn(const Job& job)
{
    if (m_stop != nullptr && *m_stop) throw PackError(job.path, text::kReasonPackStopped);
    const std::lock_guard lock(m_mutex);
    if (job.sequence >= m_limit) throw Abandoned();
}

bool CompressPool::DeflateInSlices(Job& job, Worker& worker)
{
    if (worker.deflater.Begin() != Z_OK) {
        Fail(job, std::make_exception_ptr(PackError(job.path, text::kReasonCompression)), true);
        return false;
    }
    std::uint64_t left = job.length;
    do {
        CheckGoingOn(job);
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_sliceSize));
        if (worker.slice.size() < size) worker.slice.resize(size);
        left -= size;
        ReadPart(job, worker.slice.data(), size, left == 0);
        const int result = worker.deflater.Feed(std::span<const std::uint8_t>(worker.slice.data(), size), left == 0,
                                                [&](std::span<const std::uint8_t> chunk) { Emit(job, chunk); });
        if (result != Z_OK) {
            Fail(job, std::make_exception_ptr(PackError(job.path, text::kReasonCompression)), true);
            return false;
        }
    } while (left > 0);
    return true;
}

bool CompressPool::CompressWhole(Job& job, Worker& worker)
{
    CheckGoingOn(job);
    const std::size_t size = job.length; // at most the whole-file limit
    if (worker.slice.size() < size) worker.slice.resize(size);
    ReadPart(job, worker.slice.data(), size, true);
    if (worker.whole->Compress(std::span<const std::uint8_t>(worker.slice.data(), size), worker.stream) != Z_OK) {
        Fail(job, std::make_exception_ptr(PackError(job.path, text::kReasonCompression)), true);
        return false;
    }
    // Handed over in chunks as the streaming path hands them over, so that a record held back
    // is counted against the budget (and waits for room) the same way.
    const std::span<const std::uint8_t> stream(worker.stream);
    for (std::size_t at = 0; at < stream.size(); at += m_chunkSize) {
        Emit(job, stream.subspan(at, std::min(m_chunkSize, stream.size() - at)));
    }
    return true;
}

void CompressPool::Emit(Job& job, std::span<const std::uint8_t> chunk)
{
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (job.sequence >= m_limit) throw Abandoned();
            if (IsHead(job)) break;
            const std::size_t cost = chunk.size() + (job.buffered.empty() ? lo::kRecordHeaderSize : 0);
            if (m_buffered + cost <= m_budget) {
                if (job.buffered.empty()) {
                    job.buffered.emplace_back(lo::kRecordHeaderSize);
                    job.buffered.back().insert(job.buffered.back().end(), chunk.begin(), chunk.end());
                } else {
                    job.buffered.emplace_back(chunk.begin(), chunk.end());
                }
                job.bufferedBytes += cost;
                job.compressed += chunk.size();
                m_buffered += cost;
                m_peakBuffered = std::max(m_peakBuffered, m_buffered);
                return;
            }
            m_changed.wait(lock);
        }
    }
    // The oldest unwritten record: straight into the data file, behind what it held back.
    if (!job.streaming) {
        WriteHeader(job, chunk.size());
        WriteBuffered(job);
        job.streaming = true;
    }
    CheckRoom(job, chunk.size());
    WriteOutput(chunk);
    job.compressed += chunk.size();
}

void CompressPool::CheckRoom(const Job& job, std::uint64_t more) const
{
    // Data offsets and the data file itself are u32: the record must end below 4 GiB.
    const std::uint64_t end = job.recordStart + lo::kRecordHeaderSize + job.compressed + more;
    if (job.recordStart > lo::kMaxU32 || end > lo::kMaxU32) throw PackError(job.path, text::kReasonDataFileFull);
}

void CompressPool::WriteHeader(Job& job, std::size_t following)
{
    job.recordStart = m_outEnd;
    CheckRoom(job, following);
    // A header that goes out before the stream ends has a compressed size of 0 until
    // FinishRecord fills it in.
    std::uint8_t header[lo::kRecordHeaderSize];
    lo::PutU32(header + lo::kRecordUncompressedSizeOffset, job.length);
    lo::PutU32(header + lo::kRecordCompressedSizeOffset, static_cast<std::uint32_t>(job.compressed + following));
    if (job.buffered.empty()) {
        WriteOutput(header);
    } else {
        std::copy(std::begin(header), std::end(header), job.buffered.front().begin());
    }
}

void CompressPool::WriteBuffered(Job& job)
{
    for (const auto& piece : job.buffered) WriteOutput(piece);
    ReleaseBuffered(job);
}

void CompressPool::WriteOutput(std::span<const std::uint8_t> bytes)
{
    if (m_outBuffer.size() + bytes.size() > kPackOutputBufferSize) FlushOutput();
    if (bytes.size() >= kPackOutputBufferSize) {
        m_out.Write(bytes.data(), bytes.size());
        m_outStart += bytes.size();
        SyncInBackground();
    } else {
        m_outBuffer.insert(m_outBuffer.end(), bytes.begin(), bytes.end());
    }
    m_outEnd += bytes.size();
}

void CompressPool::PatchOutput(std::uint64_t position, std::span<const std::uint8_t> bytes)
{
    if (position >= m_outStart) {
        std::copy(bytes.begin(), bytes.end(), m_outBuffer.begin() + static_cast<std::ptrdiff_t>(position - m_outStart));
        return;
    }
    // Already in the file (a record longer than the buffer): write it there, then come back to
    // where the buffer goes.
    m_out.Seek(static_cast<std::int64_t>(position), CFile::begin);
    m_out.Write(bytes.data(), bytes.size());
    m_out.Seek(static_cast<std::int64_t>(m_outStart), CFile::begin);
}

void CompressPool::CopyOutput(const CFile& source, std::uint64_t from, std::uint32_t size)
{
    try {
        if (size < kPackCopyInSystemFrom) {
            // A small body joins the buffer: one write for many records.
            if (m_outBuffer.size() + size > kPackOutputBufferSize) FlushOutput();
            const std::size_t at = m_outBuffer.size();
            m_outBuffer.resize(at + size);
            try {
                source.ReadExactlyAt(from, m_outBuffer.data() + at, size);
            } catch (...) {
                m_outBuffer.resize(at);
                throw;
            }
        } else {
            FlushOutput();
            m_out.AppendFrom(source, from, size);
            m_outStart += size;
            SyncInBackground();
        }
    } catch (const CFileException& e) {
        // Only the older data file is read here; the data file's own failures go as they are.
        if (e.Operation() != "read") throw;
        throw PackError(source.GetFilePath(), WithDetail(text::kReasonCannotReadFile, e.Reason()));
    }
    m_outEnd += size;
}

void CompressPool::FlushOutput()
{
    if (!m_outBuffer.empty()) {
        m_out.Write(m_outBuffer.data(), m_outBuffer.size());
        m_outStart += m_outBuffer.size();
        m_outBuffer.clear();
    }
    SyncInBackground();
}

void CompressPool::SyncInBackground()
{
    if (m_outStart - m_syncedUpTo < m_syncStep) return;
    m_syncedUpTo = m_outStart;
    {
        const std::lock_guard lock(m_syncMutex);
        if (m_syncStopping) return;
        if (!m_syncThread.joinable()) {
            try {
                m_syncThread = std::thread([this] { SyncLoop(); });
            } catch (const std::system_error&) {
                return; // no thread: the flush before the commit does it all, as it would anyway
            }
        }
        m_syncWanted = true;
    }
    m_syncWake.notify_one();
}

void CompressPool::SyncLoop()
{
    std::unique_lock lock(m_syncMutex);
    for (;;) {
        m_syncWake.wait(lock, [&] { return m_syncWanted || m_syncStopping; });
        if (m_syncStopping) return;
        m_syncWanted = false;
        lock.unlock();
        // A failure here is the data file's: the flush before the commit meets it and reports it.
        (void)m_out.SyncWritten();
        lock.lock();
    }
}

void CompressPool::StopSyncing()
{
    {
        const std::lock_guard lock(m_syncMutex);
        m_syncStopping = true;
    }
    m_syncWake.notify_one();
    if (m_syncThread.joinable()) m_syncThread.join();
}

void CompressPool::ReleaseBuffered(Job& job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_buffered -= job.bufferedBytes;
        job.bufferedBytes = 0;
    }
    std::vector<std::vector<std::uint8_t>>().swap(job.buffered);
    m_changed.notify_all();
}

void CompressPool::FinishRecord(Job& job)
{
    if (job.copyBody) {
        WriteHeader(job, job.copySize);
        CopyOutput(*job.reuse->dataFile, job.copyFrom, job.copySize);
        job.compressed = job.copySize;
    } else if (!job.streaming) {
        WriteHeader(job, 0);
        WriteBuffered(job);
    } else {
        std::uint8_t size[4];
        lo::PutU32(size, static_cast<std::uint32_t>(job.compressed));
        PatchOutput(job.recordStart + lo::kRecordCompressedSizeOffset, size);
    }
    lo::PutU32(job.entryFields, static_cast<std::uint32_t>(job.recordStart));
    lo::PutU32(job.entryFields + 4, job.length);
}

void CompressPool::Complete(Job& job)
{
    std::unique_lock lock(m_mutex);
    --m_running;
    if (job.sequence >= m_limit) {
        job.state = Job::State::Dropped;
        lock.unlock();
        ReleaseBuffered(job);
        return;
    }
    job.state = Job::State::Done;
    // Writes the front and every finished record behind it; a record still running is written
    // by its own worker once it finds itself at the front. The record being written is marked,
    // so that a worker finishing meanwhile does not write it too.
    while (!m_jobs.empty() && m_jobs.front()->state == Job::State::Done) {
        Job& front = *m_jobs.front();
        front.state = Job::State::Writing;
        lock.unlock();
        try {
            FinishRecord(front);
        } catch (...) {
            lock.lock();
            front.state = Job::State::Failed;
            front.failure = std::current_exception();
            m_limit = std::min(m_limit, front.sequence + 1);
            break;
        }
        lock.lock();
        m_jobs.pop_front();
        ++m_written;
    }
    const bool wakeWalker = m_jobs.size() <= m_maxQueued / 2 || m_limit != UINT64_MAX;
    lock.unlock();
    m_changed.notify_all();
    if (wakeWalker) m_walkerWake.notify_all();
}

void CompressPool::Fail(Job& job, std::exception_ptr failure, bool compression)
{
    ReleaseBuffered(job);
    {
        const std::lock_guard lock(m_mutex);
        --m_running;
        job.file.reset();
        if (job.sequence >= m_limit) {
            job.state = Job::State::Dropped;
        } else {
            job.state = Job::State::Failed;
            job.failure = std::move(failure);
            job.compressionFailed = compression;
            m_limit = job.sequence + 1;
        }
    }
    m_changed.notify_all();
    m_walkerWake.notify_all();
}

void CompressPool::Drop(Job& job)
{
    ReleaseBuffered(job);
    {
        const std::lock_guard lock(m_mutex);
        --m_running;
        job.file.reset();
        job.state = Job::State::Dropped;
    }
    m_changed.notify_all();
    m_walkerWake.notify_all();
}

} // namespace corvid
