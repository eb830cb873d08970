// The pack's compression pool: files are read and deflated in slices on a few worker threads
// while the walk goes on, and their data records are appended to the data file strictly in the
// order the walk queued them, so the data file is the same whatever the number of threads.
#pragma once

#include "archive/data_file_reader.h"
#include "formats/data_record.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace corvid {

class DataFileReader;
struct DataRecord;

// A record of an older archive that may hold a queued file's bytes (ReusableRecords finds it):
// the data file it is in, a reader of that file, and its data offset.
struct ReuseCandidate {
    const CFile* dataFile = nullptr;
    const DataFileReader* reader = nullptr;
    std::uint32_t dataOffset = 0;
};

// A folder or file as the file system identifies it, after links are followed.
using NodeId = FileIdentity;

// Fuzz builds (FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION) pack files of a few KiB. The sizes
// below are then small enough that such files still span several slices and chunks, records
// outgrow the output buffer and reused bodies are copied by the system, as with large files;
// and AddressSanitizer, which maps, poisons and unmaps every block of 128 KiB or more afresh,
// no longer spends most of a pack on its buffers.
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
inline constexpr bool kFuzzSizedBuffers = true;
#else
inline constexpr bool kFuzzSizedBuffers = false;
#endif

// A file is read and deflated this much at a time: large files never sit whole in memory.
inline constexpr std::size_t kPackSliceSize = kFuzzSizedBuffers ? 1024 : std::size_t{1} << 20;
// Deflate hands its output over in chunks of this size.
inline constexpr std::size_t kPackChunkSize = kFuzzSizedBuffers ? 512 : std::size_t{1} << 18;
// Compressed output that waits for the records before it, per thread. Beyond the budget a
// worker waits; the worker of the oldest unwritten record never does, since it writes.
inline constexpr std::size_t kPackBudgetPerThread = std::size_t{4} << 20;

// Records go to the data file through a buffer of this size: one write for many small records,
// and a record's compressed size filled in while it is still in memory.
inline constexpr std::size_t kPackOutputBufferSize = kFuzzSizedBuffers ? 4096 : std::size_t{1} << 20;
// Each time this much more has gone to the data file, a thread of the pool makes it durable in
// the background (CFile::SyncWritten), so that the flush before the commit waits for the last
// step only: a third of a second less for a 400 MB archive on a virtual disk.
inline constexpr std::uint64_t kPackSyncStep = std::uint64_t{64} << 20;
// A reused record's body this large or larger is copied by the system from the older data file
// (CFile::AppendFrom); a smaller one is read into the buffer with its neighbours.
inline constexpr std::size_t kPackCopyInSystemFrom = kFuzzSizedBuffers ? 2048 : std::size_t{64} << 10;

// How the records' streams are made. Standard: byte for byte compress()'s at the default level,
// the default and the only choice of the dialog. Fast (`corvidpak pack --fast`, only where
// FastDeflateAvailable()): libdeflate's zlib stream at the same level 6 for every file up to
// the whole-file limit, compress()'s for larger ones. Every reader of the format reads both;
// Fast bytes are the same for every thread count, but only for one libdeflate version.
enum class PackCompression { Standard, Fast };

// With PackCompression::Fast a file up to this size is read whole and compressed in one call
// (libdeflate compresses whole buffers only); a larger one is deflated by zlib in slices as with
// Standard, so a file of any size still packs within a few slices of memory. Why 32 MiB and
// not kPackBudgetPerThread: the speed-up only reaches the bytes libdeflate compresses, and a
// game's bytes sit largely in a few big assets. In bench's large tree 54% of the bytes are in
// files above 4 MiB (2048² ARGB textures of 16 MiB + 128 bytes, music of 8 to 9 MiB): with a
// 4 MiB limit --fast needed 0.80 of the default pack's CPU time, with 32 MiB 0.45. The price is
// memory: a thread compressing a file whole holds it and its stream, up to about 2 × 32 MiB,
// so a pack may peak near 64 MiB per thread instead of a few MiB (91 MiB for that tree on 2
// threads). Files above 32 MiB are rare enough that streaming them costs little speed.
inline constexpr std::size_t kPackFastWholeLimit = std::size_t{32} << 20;

// 0 threads: one per core.
inline constexpr unsigned kAllCores = 0;
// The thread count `threads` stands for: itself, or one per core (at least one).
unsigned PackThreadCount(unsigned threads);

struct PackPoolSettings {
    unsigned threads = 1;
    std::size_t sliceSize = kPackSliceSize;
    std::size_t chunkSize = kPackChunkSize;
    std::size_t budget = 0; // 0: kPackBudgetPerThread per thread
    PackCompression compression = PackCompression::Standard;
    std::size_t fastWholeLimit = kPackFastWholeLimit; // Fast: the largest file compressed whole
    BodyDeflater::Step step = nullptr;                // deflate() unless a test fails it
    const std::atomic<bool>* stop = nullptr;          // abandons the work at the next slice
    std::uint64_t syncStep = kPackSyncStep;           // see kPackSyncStep
    // Told, on the queueing thread, once when the failure Submit or Finish throws is a
    // compression step's.
    std::function<void()> compressionFailed;
    // Told by the workers (several at once) as they read each slice of a file: its path and the
    // slice's length.
    std::function<void(const CString&, std::uint64_t)> bytesRead;
};

// Appends one data record per queued file to `out`, at its current position and on, in
// queue order: u32 uncompressed size, u32 compressed size, then the zlib stream, byte for byte
// compress()'s (with PackCompression::Fast: libdeflate's for files up to the whole-file limit). A record's offset and size go into its entry's two fields when it is appended.
// Queued files are read by the workers (never by the queueing thread) and closed once read.
// A file queued with a ReuseCandidate whose record inflates to exactly the file's bytes gets
// that record copied instead: the same 8 bytes of sizes (the file's length, the body's length)
// and the body byte for byte. Any other record (another size, a damaged or cut stream, a body
// past the data file's end, other bytes, no body at all) is passed over and the file compressed.
//
// Failures: the first failing record in queue order is the one reported (by Submit or Finish,
// on the queueing thread), as the exception its worker met: PackError naming the file (read,
// a file changed between its open and the end of its read, compression, stop, 4 GiB data file)
// or CFileException of the data file. Records after it are abandoned; records before it are all
// written first.
class CompressPool {
public:
    // Starts the workers; raises std::bad_alloc, or std::system_error when a thread cannot start.
    // PackCompression::Fast needs FastDeflateAvailable() (std::logic_error otherwise).
    CompressPool(CFile& out, const PackPoolSettings& settings);
    // Abandons whatever is not written yet and waits for the workers.
    ~CompressPool();
    CompressPool(const CompressPool&) = delete;
    CompressPool& operator=(const CompressPool&) = delete;

    // Waits until no queued file is the file `id` (an open file shuts out every other open of
    // it, and a tree may reach one file twice through links).
    void WaitUntilReleased(const NodeId& id);
    // Queues `file`, opened and `length` bytes long, whose entry fields (data offset, file size)
    // are the 8 bytes at `entryFields`. Waits while too many files are queued. Throws the first
    // failure when one is known. `*reused` (when given) is set once `reuse`'s record was found to
    // hold the file's bytes and is copied; it may be read after Finish() returned.
    void Submit(std::unique_ptr<CFile> file, const CString& path, const NodeId& id, std::uint32_t length,
                std::uint8_t* entryFields, const std::optional<ReuseCandidate>& reuse = std::nullopt,
                bool* reused = nullptr);
    // Queues a copy of the record `record` names as it stands, for the entry whose fields are the
    // 8 bytes at `entryFields` (its file size is the record's uncompressed size); `path` names the
    // entry in failures. The record is inflated once first: one that does not inflate whole to
    // its size with a right checksum fails the pack (PackError naming `path`), as does a record
    // outside its data file or a read error of that file.
    void SubmitCopy(const ReuseCandidate& record, const CString& path, std::uint8_t* entryFields);
    // Waits until every queued record is written; throws the first failure. When a compression
    // step failed, calls the settings' compressionFailed before throwing.
    void Finish();

    // The most compressed bytes ever held back at once, and the most allowed.
    std::size_t PeakBuffered() const;
    std::size_t Budget() const { return m_budget; }

private:
    struct Job;
    struct Worker;
    class Abandoned {};

    void WorkerLoop(Worker& worker);
    void Run(Job& job, Worker& worker);
    // Compares the job's file with its candidate record by inflating the record, and copies the
    // record when they are the same. Returns false, with the file read from its start again,
    // when the record cannot be used; throws PackError when the file cannot be read. (The
    // record's body is copied when it is written: CopyOutput.)
    bool Reuse(Job& job, Worker& worker);
    // A SubmitCopy job: checks its record and has it copied.
    void Copy(Job& job);
    // Marks the body of `record` (of the job's candidate's data file) to be copied when the
    // job's record is written.
    void CopyWhenWritten(Job& job, const DataRecord& record);
    void Enqueue(std::unique_ptr<Job> job);
    // Reads the rest of the job's file into the worker's slice and deflates it as it goes.
    // Returns false when compression failed (the job failed then).
    bool DeflateInSlices(Job& job, Worker& worker);
    // Reads the job's whole file and compresses it in one libdeflate call. Returns false when
    // compression failed (the job failed then).
    bool CompressWhole(Job& job, Worker& worker);
    // Reads the job's next `size` bytes into `buffer`; with `last` (the file's length at open is
    // then read whole) checks that the file has not changed since its open and closes it. Every
    // way of compressing reads through here. Throws PackError naming the file: cannot read, or
    // changed (ended early, goes on past its length, or another size, modification time or
    // change time).
    void ReadPart(Job& job, std::uint8_t* buffer, std::size_t size, bool last);
    void CheckUnchanged(const Job& job);
    // Closes the job's file once it is read whole, and lets a walk waiting for it go on.
    void ReleaseFile(Job& job);
    // Throws PackError when the pack is stopped and Abandoned when the job is abandoned.
    void CheckGoingOn(const Job& job);
    void Emit(Job& job, std::span<const std::uint8_t> chunk);
    void Complete(Job& job);
    void Fail(Job& job, std::exception_ptr failure, bool compression = false);
    void Drop(Job& job);
    // Writing, by the worker whose record is the oldest unwritten one (the lock not held).
    void WriteHeader(Job& job, std::size_t following);
    void WriteBuffered(Job& job);
    void FinishRecord(Job& job);
    // The data file through m_outBuffer: appends; overwrites bytes already appended.
    void WriteOutput(std::span<const std::uint8_t> bytes);
    void PatchOutput(std::uint64_t position, std::span<const std::uint8_t> bytes);
    // Appends `size` bytes of `source` from `from` on; a failure to read them is a PackError
    // naming `source`.
    void CopyOutput(const CFile& source, std::uint64_t from, std::uint32_t size);
    void FlushOutput();
    // Asks the sync thread (started the first time) to make the data file durable so far, once
    // the sync step more went to it since the last time.
    void SyncInBackground();
    void SyncLoop();
    void StopSyncing();
    void ReleaseBuffered(Job& job);
    void CheckRoom(const Job& job, std::uint64_t more) const;

    bool IsHead(const Job& job) const { return !m_jobs.empty() && m_jobs.front().get() == &job; }
    Job* NextToTake() const;
    [[noreturn]] void ThrowFailure(std::unique_lock<std::mutex>& lock);

    CFile& m_out;
    const std::size_t m_sliceSize;
    const std::size_t m_chunkSize;
    const bool m_fast;
    const std::size_t m_fastWholeLimit;
    const std::size_t m_budget;
    const std::size_t m_maxQueued;
    const std::atomic<bool>* m_stop;
    const std::uint64_t m_syncStep;
    const std::function<void()> m_compressionFailed;
    const std::function<void(const CString&, std::uint64_t)> m_bytesRead;

    // Written by whichever worker writes the oldest unwritten record, one at a time (see
    // Complete), and by Finish once nothing runs.
    std::vector<std::uint8_t> m_outBuffer;
    std::uint64_t m_outStart;   // the data file's position: where m_outBuffer's first byte goes
    std::uint64_t m_outEnd;     // where the next byte appended goes
    std::uint64_t m_syncedUpTo; // where the data file stood when a sync was last asked for

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;    // the workers and Finish wait on it
    std::condition_variable m_walkerWake; // the walk waits on it: room in the queue, a file released, a failure
    unsigned m_releaseWaiters = 0;
    std::deque<std::unique_ptr<Job>> m_jobs; // queued, not yet written; front: the oldest
    std::uint64_t m_written = 0;             // records written: the front's sequence number
    std::uint64_t m_taken = 0;               // jobs handed to workers
    std::uint64_t m_limit = UINT64_MAX;      // jobs from this sequence number on are abandoned
    unsigned m_running = 0;
    bool m_closing = false;
    std::size_t m_buffered = 0;
    std::size_t m_peakBuffered = 0;

    std::vector<std::unique_ptr<Worker>> m_workers;

    // The background sync (SyncInBackground); its own lock, so that it never holds up the workers.
    std::mutex m_syncMutex;
    std::condition_variable m_syncWake;
    bool m_syncWanted = false;
    bool m_syncStopping = false;
    std::thread m_syncThread;
};

} // namespace corvid
