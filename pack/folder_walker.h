// The folder walker: turns a folder tree into manifest records in a run's manifest buffer and
// compressed data records in its data file, depth first, in the order the listing returns the
// entries.
#pragma once

#include "pack/compress_pool.h"
#include "pack/pack_events.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {

// The manifest is built whole in this buffer and stored with one write; a manifest that does
// not fit is refused rather than cut.
// Fuzz builds make it 1 MiB: their inputs (4 KiB at most) give manifests of a few KiB, far from
// either size, and AddressSanitizer's work on a fresh 8 MiB block (its 1 MiB of shadow poisoned
// on malloc and again on free, a page fault for every page of it) took a third of each pack.
inline constexpr std::size_t kManifestBufferSize = kFuzzSizedBuffers ? std::size_t{1} << 20 : 8388608;

// Why a pack stopped: the path it stopped at (on disk, as listed) and a reason for the user.
class PackError : public std::runtime_error {
public:
    PackError(CString path, CString reason);
    const CString& Path() const { return m_path; }
    const CString& Reason() const { return m_reason; }

private:
    CString m_path;
    CString m_reason;
};

class ReusableRecords;
struct PackBase;

// The deflate step the pack's workers call for every slice: zlib's deflate() unless a test
// replaces it to make compression fail.
using PackCompressor = BodyDeflater::Step;

// A folder or file of an archive that a pack starts from (`corvidpak update`): the tree the
// archive describes, names as spelled in it (folders without their "/").
struct BaseEntry {
    CString name;
    bool isFolder = false;
    std::uint32_t dataOffset = 0;    // files: the record in the base archive
    std::vector<BaseEntry> children; // folders
};

// What a pack over a base archive replaced and added: files' archive paths ("MEDIA/UI/A.DDS"), in
// the order they were stored. A file of the folder whose bytes are the base archive's file's is
// no change: it is `unchanged`, not `replaced`.
struct UpdateReport {
    std::vector<CString> replaced;
    std::vector<CString> added;
    std::vector<CString> unchanged;
    std::uint64_t kept = 0; // files the folder does not hold, whose records were copied from the base archive
};

// A base archive for PackFolder: its records (read and copied from there) and its root folder.
struct PackBase {
    const ReusableRecords* records = nullptr;
    const BaseEntry* root = nullptr;
    UpdateReport* report = nullptr; // filled in when given
};

// One pack's state, from the moment its data file is created to its commit or discard: the
// data file, the manifest buffer and its write position, what the walk is told to do, and the
// stop flag the caller owns. Whatever the run still holds is released when it is destroyed: the
// data file, unless committed, is closed and removed, the buffer freed.
class PackRun {
public:
    explicit PackRun(const std::atomic<bool>& stop, PackEvents* events = nullptr);
    PackRun(const PackRun&) = delete;
    PackRun& operator=(const PackRun&) = delete;

    // How the walk compresses: on `threads` threads (kAllCores: one per core), the bytes
    // written being the same for every count; `compression` Fast only where
    // FastDeflateAvailable(); `deflate` replaces deflate() when set (tests).
    unsigned threads = kAllCores;
    PackCompression compression = PackCompression::Standard;
    PackCompressor deflate = nullptr;
    // An older archive whose records the walk may copy for unchanged files (null: none).
    const ReusableRecords* reuse = nullptr;
    // The archive the folder is copied over (update; null: a plain pack).
    const PackBase* base = nullptr;

    // The data file, written under a temporary name beside its target.
    ReplacingFile& DataFile() { return m_pakOut; }
    // Allocates the manifest buffer (kManifestBufferSize bytes) and copies the fixed start into
    // it: the write position is then 46. Throws std::bad_alloc.
    void StartManifest();
    // The manifest as far as it is written: the first ManifestPosition() bytes of the buffer.
    std::span<const std::uint8_t> Manifest() const;
    std::int32_t ManifestPosition() const { return m_manPos; }
    void SetManifestPosition(std::int32_t position) { m_manPos = position; }
    std::uint8_t* ManifestBuffer() { return m_manBuf.get(); }

    // Appends an entry block at the write position: the entry record from its type code to its
    // trailing field followed by the zero leading field of the next entry record (23 + 2n
    // bytes). Throws PackError naming `diskPath` when the name is longer than 65,535 units or
    // the block would pass the end of the buffer; nothing is written then.
    void AppendEntryBlock(std::uint8_t typeCode, const CString& name, std::uint32_t dataOffset, std::uint32_t fileSize,
                          const CString& diskPath);
    // Appends a folder block: one zero byte over the final byte of the record before, the
    // folder record with entry count 0, and the zero leading field of the folder's first entry
    // record (11 + 2n bytes). Same errors as AppendEntryBlock.
    void AppendFolderBlock(const CString& folderPath, const CString& diskPath);

    const std::atomic<bool>& Stop() const { return m_stop; }
    PackEvents* Events() const { return m_events; }
    // A compression step failed during the walk (the pack then failed).
    bool CompressionFailed() const { return m_compressionFailed; }
    void NoteCompressionFailed() { m_compressionFailed = true; }

private:
    struct FreeBuffer {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    ReplacingFile m_pakOut;
    // From the C heap and not zero-filled: every block is zeroed as it is claimed.
    std::unique_ptr<std::uint8_t, FreeBuffer> m_manBuf;
    std::int32_t m_manPos = 0; // offset of the next byte to write in m_manBuf
    const std::atomic<bool>& m_stop;
    PackEvents* m_events;
    bool m_compressionFailed = false;
};

} // namespace corvid

// Walks the folder of a run: appends its entry records, fills in its entry count (at the start
// position − 8, all 32 bits), then appends a folder record for each subfolder and walks it. The
// files are compressed on the run's threads while the walk goes on; returns once every data
// record is in the run's data file, in walk order; the bytes written do not depend on the
// number of threads.
// `folderPath` is the folder on disk ending with ""; `relativePath` the prefix of its
// subfolders' folder paths ("MEDIA\" for the root). Precondition: the folder's folder record
// and the leading field of its first entry record have just been appended, the run's data file
// is open. Links are followed. Throws corvid::PackError or CFileException, naming the path, on
// the first entry that cannot be packed; the run then holds a partial pack that it discards.
// With the run's `base`, the walk stores the base archive's tree with the folder copied over it
// (see PackBase): a file on disk replaces the base's file of that path, names compared ignoring
// case and the base's spelling kept; the base's other files have their records copied as they
// stand (SubmitCopy); entries in the NTFS order a pack of that tree on disk would list.
void PackFolder(corvid::PackRun& run, CString folderPath, CString relativePath);
