// The folder walker: turns a folder tree into manifest records in g_manBuf and compressed
// data records in g_pakOut, depth first, in the order the listing returns the entries.
#pragma once

#include "pack/compress_pool.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The pack's shared state. The pack command opens and commits or discards g_pakOut, allocates
// and frees g_manBuf and starts g_manPos at 46; the walker appends to all three.
extern ReplacingFile g_pakOut; // the data file, written under a temporary name beside its target
extern std::uint8_t* g_manBuf; // kManifestBufferSize bytes from the C heap while a pack runs
extern std::int32_t g_manPos;  // offset of the next byte to write in g_manBuf

// Set (from a signal handler, say) to end a running pack before its next entry; the pack then
// fails like any other and leaves nothing behind. The pack command clears it when it starts.
extern std::atomic<bool> g_bStopPack;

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

// Told about the walk as it goes; the command line turns it into a progress line.
class PackProgress {
public:
    virtual ~PackProgress() = default;
    // A file is about to be read and compressed. `path` is its path on disk.
    virtual void FileStarted(const CString& path, std::uint64_t size) = 0;
    // A file was left out of the archive (`reason` says why); the pack goes on.
    virtual void FileSkipped(const CString& /*path*/, const CString& /*reason*/) {}
};

// Installs the receiver of progress for the walks that follow; returns the previous one.
PackProgress* SetPackProgress(PackProgress* progress);

class ReusableRecords;
// Installs the older archive whose records the walks that follow may copy (null: none);
// returns the previous one.
const ReusableRecords* SetPackReuse(const ReusableRecords* records);

// The deflate step the pack's workers call for every slice (zlib's deflate() unless a test
// replaces it to make compression fail; null puts deflate() back). Returns the previous one.
// Set it only while no pack runs.
using PackCompressor = BodyDeflater::Step;
PackCompressor SetPackCompressor(PackCompressor compressor);

// Appends an entry block at g_manPos: the entry record from its type code to its trailing field
// followed by the zero leading field of the next entry record (23 + 2n bytes). Throws
// PackError naming `diskPath` when the name is longer than 65,535 units or the block would
// pass the end of g_manBuf; nothing is written then.
void AppendEntryBlock(std::uint8_t typeCode, const CString& name, std::uint32_t dataOffset, std::uint32_t fileSize,
                      const CString& diskPath);

// Appends a folder block at g_manPos: one zero byte over the final byte of the record before,
// the folder record with entry count 0, and the zero leading field of the folder's first entry
// record (11 + 2n bytes). Same errors as AppendEntryBlock.
void AppendFolderBlock(const CString& folderPath, const CString& diskPath);

// A folder or file of an archive that a pack starts from (`corvidpak update`): the tree the
// archive describes, names as spelled in it (folders without their "/").
struct BaseEntry {
    CString name;
    bool isFolder = false;
    std::uint32_t dataOffset = 0;    // files: the record in the base archive
    std::vector<BaseEntry> children; // folders
};

// What a pack over a base archive replaced and added: files' archive paths ("MEDIA/UI/A.DDS"), in
// the order they were stored.
struct UpdateReport {
    std::vector<CString> replaced;
    std::vector<CString> added;
    std::uint64_t kept = 0; // files whose records were copied from the base archive
};

// A base archive for PackFolder: its records (read and copied from there) and its root folder.
struct PackBase {
    const ReusableRecords* records = nullptr;
    const BaseEntry* root = nullptr;
    UpdateReport* report = nullptr; // filled in when given
};

} // namespace corvid

// Walks one folder: appends its entry records, fills in its entry count (at the start position
// − 8, all 32 bits), then appends a folder record for each subfolder and walks it. The
// outermost call compresses the files on `threads` worker threads (kAllCores: one per core)
// while it walks, and returns once every data record is in g_pakOut, in walk order; the bytes
// written do not depend on the number of threads. `compression` chooses how (Fast only where
// FastDeflateAvailable()).
// `folderPath` is the folder on disk ending with "\"; `relativePath` the prefix of its
// subfolders' folder paths ("MEDIA\" for the root). Precondition: the folder's folder record
// and the leading field of its first entry record have just been appended, g_pakOut is open.
// Links are followed. Throws corvid::PackError or CFileException, naming the path, on the
// first entry that cannot be packed; g_manBuf and g_pakOut then hold a partial pack that the
// caller discards.
// With `base`, the walk stores the base archive's tree with the folder copied over it (see
// PackBase): a file on disk replaces the base's file of that path, names compared ignoring case
// and the base's spelling kept; the base's other files have their records copied as they stand
// (SubmitCopy); entries in the NTFS order a pack of that tree on disk would list.
void PackFolder(CString folderPath, CString relativePath, unsigned threads = corvid::kAllCores,
                corvid::PackCompression compression = corvid::PackCompression::Standard,
                const corvid::PackBase* base = nullptr);
